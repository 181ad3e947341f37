// `tivel listen`: a walk rendered to a WAV file, and its options.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "listen/wav_file.h"
#include "tool_test_support.h"

namespace tivel::tool {
namespace {

using testing::ReadBytes;
using testing::RunTool;
using testing::ScratchDirectory;
using testing::WriteText;

// One 10 m room with a source at its east end.
constexpr const char* kScene = R"({
  "version": "2.5",
  "environments": [{"name": "room", "decayTime": 0.3}],
  "sources": [{"name": "hum"}],
  "geometry": [{"name": "one",
    "rooms": [{"name": "room", "environment": "room", "box": {"min": [0, 0, 0], "max": [10, 4, 3]}}],
    "placements": [{"source": "hum", "position": [9, 2, 1.5]}]}]
})";

// Renders walks through a one-room scene with `tivel listen` and judges the WAV files by format,
// length and loudness. Rms reduces a sound to its root mean square over the samples of both
// channels, so an open and a walled rendering can be compared by one number. It needs at least one
// sample, as it divides by their count. The refusal test runs the command with faulty options and
// checks the message and that no file appears.
double Rms(const listen::Sound& sound) {
  double sum = 0;
  // Widened before the multiplication, so that a sum over some 220,000 samples is not rounded to
  // float at each step.
  for (const float sample : sound.samples) sum += double(sample) * sample;
  return std::sqrt(sum / static_cast<double>(sound.samples.size()));
}

TEST(ListenCommand, WritesTheWalkAsStereoWav) {
  ScratchDirectory scratch;
  const std::string scene = scratch.File("scene.json");
  WriteText(scene, kScene);
  const auto render = [&](const std::string& name, std::vector<std::string> extra) {
    // The two renderings share these options and differ in `extra` alone, so a difference in
    // loudness comes from the obstacle. The walk is 3 m long and takes 1 s at speed 3.
    std::vector<std::string> arguments = {"listen",   scene,     "--walk",  "1,2,1.5",
                                          "--walk",   "4,2,1.5", "--speed", "3",
                                          "--pause",  "0.5",     "--tail",  "0.5",
                                          "--signal", "tone",    "-o",      scratch.File(name)};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const testing::ToolRun run = RunTool(arguments);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("2.5 s of stereo at 44100 Hz, 1 sources playing tone"),
              std::string::npos)
        << run.out;
    return listen::ParseWav(ReadBytes(scratch.File(name)), name);
  };
  const listen::Sound open = render("open.wav", {});
  EXPECT_EQ(open.sampleRate, 44100);
  // Left and right samples alternate, hence the division by 2: 2.5 s are 110,250 sample pairs. The
  // tolerance of 0.02 s is one frame.
  EXPECT_EQ(open.channels, 2);
  // 0.5 s rest, 1 s walking, 0.5 s rest, 0.5 s tail, in 20 ms frames.
  EXPECT_NEAR(static_cast<double>(open.samples.size()) / 2 / 44100, 2.5, 0.02);
  // Rules out a silent file, which would have the right format and length as well.
  EXPECT_GT(Rms(open), 0.005);
  // A wall across the room between the listener and the source is heard.
  const listen::Sound walled = render("walled.wav", {"--obstacle", "6,0,0,6.2,4,3"});
  // The box spans the room's full width and height between x 6 and 6.2; the walk ends at x 4 and
  // the source is at x 9. A factor of 0.7 asks for a drop of about 3 dB.
  EXPECT_LT(Rms(walled), 0.7 * Rms(open));
}

TEST(ListenCommand, RefusesWhatItCannotRender) {
  ScratchDirectory scratch;
  const std::string scene = scratch.File("scene.json");
  WriteText(scene, kScene);
  // Each message is a fragment to search for, in some rows just the option's name. The set "none"
  // does not exist in the scene, whose set is called "one".
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{"listen", scene}, "--walk is required"},
      {{"listen", scene, "--walk", "1,2"}, "--walk"},
      {{"listen", scene, "--walk", "1,2,1", "--speed", "0"}, "--speed: must be above 0"},
      {{"listen", scene, "--walk", "1,2,1", "--signal", "drums"}, "--signal"},
      {{"listen", scene, "--walk", "1,2,1", "--set", "none"}, "none"},
  };
  for (const auto& c : cases) {
    const testing::ToolRun run = RunTool(c.arguments);
    EXPECT_NE(run.exitCode, 0) << c.message;
    // Both streams are joined, so the test does not fix which of them carries the message.
    EXPECT_NE((run.out + run.err).find(c.message), std::string::npos) << run.out << run.err;
    // The one entry is scene.json, written above.
    EXPECT_TRUE(scratch.Entries().size() == 1) << "no WAV written";
  }
}

}  // namespace
}  // namespace tivel::tool
