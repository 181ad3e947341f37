// tivel demo: builds the example house, walks a listener through its rooms,
// prints what the manager answers at each step and draws the map.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tivel/commands/command_arguments.h"
#include "tivel/commands/commands.h"
#include "tivel/commands/listen_command.h"
#include "tivel/commands/scene_input.h"
#include "tivel/common/file_io.h"
#include "tivel/common/tool_error.h"
#include "tivel/inspect/room_locator.h"
#include "tivel/picture/map_picture.h"

namespace tivel::tool {

namespace {

struct PlacedSource {
  int32_t preset;
  Vector3 position;
};

// Every placement, read through the interface as a client reads them.
std::vector<PlacedSource> PlacedSources(const Manager& manager, const SceneFile& file) {
  std::vector<PlacedSource> sources;
  for (int32_t preset = -1; preset < file.sources.count; ++preset) {
    const Result<int32_t> count = manager.CountSourcePlacements(preset);
    for (int32_t ordinal = 0; count && ordinal < count.value; ++ordinal) {
      const Result<Vector3> position = manager.GetSourcePlacement(preset, ordinal);
      if (position) sources.push_back({preset, position.value});
    }
  }
  return sources;
}

// A point of each room that the tree locates in it: its centre, or, for a
// room that holds others there, the nearest of its own points.
std::vector<Vector3> RoomPoints(const AuthoredSet& set, const RoomLocator& rooms) {
  std::vector<Vector3> points;
  for (std::size_t r = 0; r < set.rooms.size(); ++r) {
    const auto room = static_cast<int32_t>(r);
    const RoomRegion& region = set.rooms[r].region;
    const Vec3d centre = Centre(region);
    Vector3 best = ToVector3(centre);
    if (rooms.Locate(0, best) != room) {
      // A grid over the room's bounds at the centre's height.
      constexpr int kSteps = 24;
      const Bounds& bounds = region.bounds;
      double bestDistance = HUGE_VAL;
      for (int i = 0; i < kSteps; ++i) {
        for (int j = 0; j < kSteps; ++j) {
          const Vec3d candidate{bounds.min.x + (bounds.max.x - bounds.min.x) * (i + 0.5) / kSteps,
                                bounds.min.y + (bounds.max.y - bounds.min.y) * (j + 0.5) / kSteps,
                                centre.z};
          const double distance = Length(candidate - centre);
          if (distance < bestDistance && rooms.Locate(0, ToVector3(candidate)) == room) {
            bestDistance = distance;
            best = ToVector3(candidate);
          }
        }
      }
    }
    points.push_back(best);
  }
  return points;
}

}  // namespace

void AddDemoCommand(CLI::App& app, CommandOutput& output) {
  struct Options {
    std::string scene = TIVEL_EXAMPLE_SCENE;
    std::string output = "house-map.png";
    int steps = 1;
  };
  auto options = std::make_shared<Options>();
  CLI::App* command = app.add_subcommand(
      "demo", "Walk a listener through the example house, print the answers, draw the map");
  command->add_option("--scene", options->scene, "Scene description to walk through")
      ->default_str(TIVEL_EXAMPLE_SCENE);
  command->add_option("-o,--output", options->output,
                      "Map picture to write (default house-map.png)");
  command->add_option("--steps", options->steps, "Steps between two rooms (default 1)");
  command->callback([options, &output] {
    std::ostream& out = output.out;
    const AuthoredScene authored = ReadDescriptionFile(options->scene);
    if (authored.sets.empty() || authored.sets[0].rooms.empty()) {
      throw ToolError(options->scene + ": the demo needs a geometry set with rooms");
    }
    const SceneInput input = DescribedSceneInput(options->scene, authored);
    Manager manager = LoadedManager(input);
    const SceneFile& file = input.file;
    const RoomLocator rooms(file);
    const std::vector<Vector3> stops = RoomPoints(authored.sets[0], rooms);
    std::vector<Vector3> walk;
    for (std::size_t i = 0; i < stops.size(); ++i) {
      walk.push_back(stops[i]);
      for (int step = 1; i + 1 < stops.size() && step <= options->steps; ++step) {
        const float t = static_cast<float>(step) / static_cast<float>(options->steps + 1);
        const Vector3& a = stops[i];
        const Vector3& b = stops[i + 1];
        walk.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t});
      }
    }
    const std::vector<PlacedSource> sources = PlacedSources(manager, file);
    out << "scene " << options->scene << ": " << file.sets[0].roomCount << " rooms, "
        << sources.size() << " placed sources, " << file.sets[0].boxCount << " static boxes\n";
    for (std::size_t step = 0; step < walk.size(); ++step) {
      const Vector3& listener = walk[step];
      const Result<int32_t> environment = manager.LocateListener(0, listener, Locate::kCommit);
      if (!environment)
        throw ToolError(std::string("LocateListener: ") + ResultText(environment.code));
      const int32_t room = rooms.Locate(0, listener);
      char line[256];
      std::snprintf(line, sizeof line, "\nstep %zu of %zu: listener at %s in %s, environment %s\n",
                    step + 1, walk.size(), PointText(listener, 2).c_str(),
                    RoomLabel(file, 0, room).c_str(),
                    EnvironmentLabel(file, environment.value).c_str());
      out << line;
      std::snprintf(line, sizeof line, "  %-12s %-22s %-12s %19s %14s\n", "source", "at", "room",
                    "occlusion", "obstruction");
      out << line;
      std::snprintf(line, sizeof line, "  %-12s %-22s %-12s %6s %5s %5s %8s %5s\n", "", "", "",
                    "level", "ratio", "2nd", "level", "ratio");
      out << line;
      for (const PlacedSource& source : sources) {
        const Result<SourceAcoustics> heard = manager.EvaluateSource(0, source.position);
        if (!heard) throw ToolError(std::string("EvaluateSource: ") + ResultText(heard.code));
        const SourceAcoustics& a = heard.value;
        std::snprintf(
            line, sizeof line, "  %-12.12s %-22s %-12.12s %6d %5.2f %5.2f %8d %5.2f\n",
            SourceLabel(file, source.preset).c_str(), PointText(source.position, 2).c_str(),
            RoomLabel(file, 0, rooms.Locate(0, source.position)).c_str(), a.occlusionLevel,
            a.occlusionRatio, a.occlusionSecondRatio, a.obstructionLevel, a.obstructionRatio);
        out << line;
      }
    }
    MapRequest request;
    request.listener = walk.front();
    request.plane = SlicePlane{2, request.listener.z};
    request.path = walk;
    char title[200];
    std::snprintf(title, sizeof title, "%s: the walk; levels for the listener at step 1 %s",
                  authored.sets[0].name.c_str(), PointText(request.listener, 2).c_str());
    request.title = title;
    request.format = FormatForPath(options->output);
    WriteFileAtomically(options->output, RenderMap(manager, input, request));
    out << "\nwrote the map " << options->output << "\n";
    WalkRecording recording;
    recording.stops = walk;
    recording.output =
        (std::filesystem::path(options->output).parent_path() / "house-walk.wav").string();
    WriteWalkRecording(manager, input, recording, out);
  });
}

}  // namespace tivel::tool
