// tivel listen: renders a listener's walk through a scene into a WAV file,
// with every placed source playing a test signal, through OpenAL's loopback
// device and the reference integration.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "listen/source_signals.h"
#include "listen/walk_render.h"
#include "tivel/commands/command_arguments.h"
#include "tivel/commands/commands.h"
#include "tivel/commands/listen_command.h"
#include "tivel/common/file_io.h"
#include "tivel/common/tool_error.h"

namespace tivel::tool {

namespace {

// Turns a list of stops into a stereo WAV file. The stops become a timed path, the placed sources
// read back from the manager each get a signal, and the renderer plays both through the manager
// that holds the scene. The listen command fills a WalkRecording from its options, adds the
// obstacles and calls the same function that other commands can call with their own walk. The
// signals and the render share this one sample rate, so a change here keeps them in step.
constexpr int kSampleRate = 44100;

// Each placed source with its own signal: its preset's name spoken, a tone
// a major third above the last one's, or noise bursts at its own pace.
std::vector<listen::PlayingSource> PlayingSources(const Manager& manager, const SceneFile& file,
                                                  const std::string& signal) {
  std::vector<listen::PlayingSource> sources;
  for (int32_t preset = -1; preset < file.sources.count; ++preset) {
    const Result<int32_t> count = manager.CountSourcePlacements(preset);
    for (int32_t ordinal = 0; count && ordinal < count.value; ++ordinal) {
      const Result<Vector3> position = manager.GetSourcePlacement(preset, ordinal);
      if (!position) continue;
      // Counts the sources taken so far over all presets, so that two sources do not share a
      // number and a placement that cannot be read leaves no gap.
      const auto n = static_cast<int>(sources.size());
      std::vector<float> played;
      if (signal == "speech") {
        played = listen::Speech(SourceLabel(file, preset), 0.8 + 0.15 * n, kSampleRate);
      } else if (signal == "tone") {
        // Each source is four semitones above the last, and the pitch wraps after nine of them: n
        // of 0, 1, 2 and 3 give 220, 277, 349 and 440 Hz, n of 8 gives 1397, and n of 9 is back at
        // 220.
        played =
            listen::Tone(std::round(220 * std::pow(2.0, (4 * n % 36) / 12.0)), 0.15f, kSampleRate);
      } else {
        // Both the pace and the seed depend on n: the first source gets 0.75 and seed 1, the
        // second 0.85 and seed 2, so their bursts differ and a repeated run uses the same seeds.
        played = listen::NoiseBurst(0.25, 0.75 + 0.1 * n, 0.25f, static_cast<uint32_t>(n + 1),
                                    kSampleRate);
      }
      sources.push_back({position.value, preset, std::move(played)});
    }
  }
  return sources;
}

}  // namespace

void WriteWalkRecording(Manager& manager, const SceneInput& input, const WalkRecording& walk,
                        std::ostream& out) {
  const listen::ListenerPath path =
      listen::ListenerPath::Walking(walk.stops, walk.speed, walk.pause);
  const std::vector<listen::PlayingSource> sources =
      PlayingSources(manager, input.file, walk.signal);
  listen::RenderSettings settings;
  settings.geometrySet = walk.set;
  settings.sampleRate = kSampleRate;
  settings.tailSeconds = walk.tail;
  // The steady clock is not moved by changes to the system time. Preparing the signals and writing
  // the file fall outside the measured span.
  const auto started = std::chrono::steady_clock::now();
  listen::Sound sound;
  // Only the rendering is wrapped; an error from writing the file below passes through as it was
  // thrown.
  try {
    sound = listen::RenderWalk(manager, path, sources, settings);
  } catch (const std::exception& error) {
    throw ToolError(std::string("rendering the walk: ") + error.what());
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  WriteFileAtomically(walk.output, listen::WavBytes(sound));
  char line[256];
  std::snprintf(line, sizeof line,
                "wrote %s: %.1f s of stereo at %d Hz, %zu sources playing %s, rendered in "
                "%.2f s\n",
                walk.output.c_str(), path.Duration() + walk.tail, kSampleRate, sources.size(),
                walk.signal.c_str(), took.count());
  out << line;
}

void AddListenCommand(CLI::App& app, CommandOutput& output) {
  struct Options {
    std::string scene;
    std::vector<std::string> walk;
    std::vector<std::string> obstacles;
    std::string set = "0";
    WalkRecording recording;
  };
  auto options = std::make_shared<Options>();
  // WalkRecording leaves its output empty, so the default name has to be set before the parse,
  // which replaces it if -o is given.
  options->recording.output = "walk.wav";
  CLI::App* command = app.add_subcommand(
      "listen", "Render a listener's walk through a scene to a WAV file, sources playing");
  command->add_option("scene", options->scene, "Scene file or description (.json)")->required();
  command
      ->add_option("--walk", options->walk,
                   "Where the listener stops, X,Y,Z; give it once for each stop, in order")
      ->required();
  command->add_option("-o,--output", options->recording.output, "WAV file (default walk.wav)");
  command->add_option("--set", options->set, "Geometry set, by name or index (default 0)");
  command->add_option("--speed", options->recording.speed,
                      "Walking speed between stops, metres per second (default 1.4)");
  command->add_option("--pause", options->recording.pause, "Seconds at each stop (default 1)");
  command->add_option("--tail", options->recording.tail,
                      "Seconds rendered after the walk ends (default 1)");
  command
      ->add_option("--signal", options->recording.signal,
                   "What the sources play: speech (their names, by espeak-ng), tone or noise")
      ->check(CLI::IsMember({"speech", "tone", "noise"}));
  command->add_option("--obstacle", options->obstacles,
                      "A client obstacle MINX,MINY,MINZ,MAXX,MAXY,MAXZ in every set; repeatable");
  command->callback([options, &output] {
    const SceneInput input = OpenSceneInput(options->scene);
    Manager manager = LoadedManager(input);
    // Works on a copy, so the stops and the resolved set are added to it and the parsed options
    // stay as they were.
    WalkRecording recording = options->recording;
    // The set is kept as text until here because a name can be resolved only once the scene is
    // open.
    recording.set = ResolveSet(manager, input, options->set);
    for (const std::string& stop : options->walk) {
      recording.stops.push_back(ParsePoint(stop, "--walk"));
    }
    // These tests are negated so that NaN is refused too. A speed of 0 would never reach the next
    // stop, while a pause or tail of 0 is allowed.
    if (!(recording.speed > 0)) throw ToolError("--speed: must be above 0");
    if (!(recording.pause >= 0) || !(recording.tail >= 0)) {
      throw ToolError("--pause and --tail: must be 0 or more");
    }
    for (const std::string& text : options->obstacles) {
      // Set -1 places the obstacle in every set. This has to happen before the walk is rendered,
      // or the sources would be heard without it.
      const Result<ObstacleHandle> added =
          manager.AddObstacle(-1, ParseObstacle(text, "--obstacle"));
      if (!added) throw ToolError("--obstacle " + text + ": " + ResultText(added.code));
    }
    WriteWalkRecording(manager, input, recording, output.out);
  });
}

}  // namespace tivel::tool
