// tivel bake and the prepared hierarchies that tivel build writes: the
// chunk comes after every other chunk, replaces an older one, and changes
// no other byte's meaning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "authoring/scene_writer.h"
#include "format/scene_format.h"
#include "tivel/authoring/scene_compiler.h"
#include "tivel/commands/bake_command.h"
#include "tool_test_support.h"

namespace tivel::tool {
namespace {

using testing::ReadBytes;
using testing::RunTool;
using testing::ToolRun;

// The image with its RIFF size taken out, for comparing the bytes before
// the chunk.
std::vector<uint8_t> WithoutRiffSize(std::vector<uint8_t> image) {
  // Bytes 4 to 7 hold the RIFF size; an image too short to have them is returned as it is. The
  // parameter is a copy, so the caller's image keeps its size.
  if (image.size() >= 8) std::fill(image.begin() + 4, image.begin() + 8, uint8_t{0});
  return image;
}

TEST(BakeCommand, AddsTheChunkAfterEveryOtherByteAndReplacesAnOlderOne) {
  testing::ScratchDirectory directory;
  const std::string plain = directory.File("plain.tvl");
  const std::string baked = directory.File("baked.tvl");
  const std::string built = directory.File("built.tvl");
  ASSERT_EQ(RunTool({"build", "--no-prepared", testing::ExampleScene(), "-o", plain}).exitCode, 0);
  ASSERT_EQ(RunTool({"build", testing::ExampleScene(), "-o", built}).exitCode, 0);
  const ToolRun run = RunTool({"bake", plain, "-o", baked});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Searching from position 0 and expecting 0 makes this a prefix test, which leaves the text
  // after the parenthesis open.
  EXPECT_EQ(run.out.rfind("wrote " + baked + " (", 0), 0u) << run.out;

  const std::vector<uint8_t> plainBytes = ReadBytes(plain);
  const std::vector<uint8_t> bakedBytes = ReadBytes(baked);
  EXPECT_EQ(ReadBytes(built), bakedBytes) << "build writes what bake adds";
  // This has to stop the test on failure, because the prefix copy and the comparison below read
  // the baked image up to and beyond the plain length.
  ASSERT_GT(bakedBytes.size(), plainBytes.size());
  const std::vector<uint8_t> prefix(bakedBytes.begin(), bakedBytes.begin() + plainBytes.size());
  // The RIFF size is the one field that must grow with the added chunk, so it is blanked on both
  // sides.
  EXPECT_EQ(WithoutRiffSize(prefix), WithoutRiffSize(plainBytes));
  // The chunk's identifier must start exactly where the plain file ended.
  EXPECT_EQ(std::memcmp(bakedBytes.data() + plainBytes.size(), kPreparedHierarchiesId.bytes, 4), 0);

  // Baking a baked file, or one whose chunk is stale, writes the same file.
  const std::string again = directory.File("again.tvl");
  ASSERT_EQ(RunTool({"bake", baked, "-o", again}).exitCode, 0);
  EXPECT_EQ(ReadBytes(again), bakedBytes);
  // The stale chunk is 64 bytes of filler, so the result can match only if the old contents are
  // discarded.
  const std::vector<uint8_t> stale =
      ReplaceTopLevelChunk(plainBytes, kPreparedHierarchiesId, std::vector<uint8_t>(64, 0xAB));
  EXPECT_EQ(BakeSceneImage(stale, "stale.tvl"), bakedBytes);
}

TEST(BakeCommand, RefusesWhatIsNoCompleteSceneAndWritesNothing) {
  testing::ScratchDirectory directory;
  const std::string scene = directory.File("house.tvl");
  ASSERT_EQ(RunTool({"build", testing::ExampleScene(), "-o", scene}).exitCode, 0);
  std::vector<uint8_t> cut = ReadBytes(scene);
  // The RIFF size inside still states the full length, so it now promises 10 bytes more than the
  // file has.
  cut.resize(cut.size() - 10);
  const std::string cutPath = directory.File("cut.tvl");
  const std::string text = directory.File("notes.tvl");
  testing::WriteText(cutPath, std::string(cut.begin(), cut.end()));
  testing::WriteText(text, "not a scene at all");
  // An empty message means that only the start of the error, the program name and the path, is
  // compared.
  const struct {
    std::string input;
    const char* message;
  } cases[] = {
      {cutPath, ": not a scene file whose RIFF size gives its length\n"},
      {text, ": not a scene file whose RIFF size gives its length\n"},
      {directory.File("missing.tvl"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // All cases share this output path, so a file written by one would also fail the cases after
    // it.
    const std::string output = directory.File("out.tvl");
    const ToolRun run = RunTool({"bake", c.input, "-o", output});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.rfind("tivel: " + c.input, 0), 0u) << run.err;
    if (*c.message != '\0') {
      EXPECT_EQ(run.err, "tivel: " + c.input + c.message);
    }
    EXPECT_TRUE(ReadBytes(output).empty()) << "nothing written";
  }
  // The input is the intact scene, so the refusal comes from the output name.
  EXPECT_NE(RunTool({"bake", scene, "-o", directory.File("out.png")}).exitCode, 0);
}

}  // namespace
}  // namespace tivel::tool
