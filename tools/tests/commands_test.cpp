// The query, info, demo and generate commands, run as a user runs them.
#include <gtest/gtest.h>

#include "tivel/authoring/scene_generator.h"
#include "tivel/inspect/scene_file.h"
#include "tivel/inspect/scene_validator.h"
#include "tool_test_support.h"

namespace tivel::tool {
namespace {

using testing::RunTool;

// The listener stands in the kitchen and the source in the living room, so the occlusion values
// must be those of the material given for that pair, while obstruction is worked out from the
// boxes between the two points.
TEST(QueryCommand, AnswersAsTheDescriptionSays) {
  const testing::ToolRun run = RunTool({"query", testing::ExampleScene(), "--set", "house",
                                        "--listener", "2,8,1.5", "--source", "9,8,1.5", "--json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const nlohmann::json answer = nlohmann::json::parse(run.out);
  EXPECT_EQ(answer["listener"]["roomName"], "kitchen");
  EXPECT_EQ(answer["listener"]["environmentName"], "kitchen");
  EXPECT_EQ(answer["source"]["roomName"], "living room");
  // "interior wall" lies between the kitchen and the living room.
  EXPECT_EQ(answer["occlusionLevel"], -1800);
  // JSON numbers compare as doubles, and the float nearest 0.35 is not equal to the double 0.35.
  // The comparison holds only if the command writes a float as its short decimal, not widened to a
  // double.
  EXPECT_EQ(answer["occlusionRatio"], 0.35);
  EXPECT_EQ(answer["occlusionSecondRatio"], 0.6);
  // Just the sign is checked, since the amount depends on the obstruction model and on how far the
  // sound must bend.
  EXPECT_LT(answer["obstructionLevel"], 0) << "the kitchen's east wall is in the way";
}

TEST(QueryCommand, RegistersTheGivenObstacles) {
  // Runs one fixed query with extra options appended and returns its obstruction level, so that
  // two calls differ in nothing but the obstacle.
  auto obstruction = [](std::vector<std::string> extra) {
    std::vector<std::string> arguments = {
        "query", testing::ExampleScene(), "--listener", "6,9,1.5", "--source", "6,5,1.5", "--json"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const testing::ToolRun run = RunTool(arguments);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return nlohmann::json::parse(run.out)["obstructionLevel"].get<int>();
  };
  // The baseline must be 0, or the negative level below would not prove that the given obstacle
  // caused it.
  EXPECT_EQ(obstruction({}), 0) << "down the open hall";
  // The path runs along x = 6 at height 1.5 from y = 9 to y = 5. The obstacle spans x from 5.2 to
  // 6.8, y from 6.9 to 7.1 and z from 0 to 3, so it cuts the path at y = 7.
  EXPECT_LT(obstruction({"--obstacle", "5.2,6.9,0,6.8,7.1,3"}), 0);
}

// The whole text is compared, column alignment included, so any change of wording in the query
// output must be made here too. The listener's line carries an environment, the source's line only
// a room.
TEST(QueryCommand, PrintsTheRoomsEnvironmentAndOutputs) {
  const testing::ToolRun run =
      RunTool({"query", testing::ExampleScene(), "--listener", "6,5,1.5", "--source", "16,5,0.5"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out,
            "listener (6, 5, 1.5): room 0 (hall), environment preset 0 (hallway)\n"
            "source   (16, 5, 0.5): room 6 (garden)\n"
            "obstruction: level 0, ratio 0\n"
            "occlusion:   level -3200, ratio 0.25, second ratio 0.5\n");
}

// A bad value is reported under the option's name and an unreadable scene under its path. Both end
// with code 1, since the command line itself could be parsed.
TEST(QueryCommand, NamesTheBadOption) {
  const testing::ToolRun run =
      RunTool({"query", testing::ExampleScene(), "--listener", "6,5", "--source", "1,1,1"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "tivel: --listener: expected X,Y,Z, found \"6,5\"\n");
  const testing::ToolRun missing =
      RunTool({"query", "/nonexistent.tvl", "--listener", "1,1,1", "--source", "1,1,1"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "tivel: /nonexistent.tvl: cannot open the file\n");
}

// The command is given a description, not a built file, and still reports chunks and offsets, so
// what it shows is the scene image made from that description.
TEST(InfoCommand, ShowsChunksRoomsAndPresets) {
  const testing::ToolRun json = RunTool({"info", testing::ExampleScene(), "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const nlohmann::json info = nlohmann::json::parse(json.out);
  EXPECT_EQ(info["minorVersion"], 5);
  EXPECT_EQ(info["environments"].size(), 7u);
  // As with the ratios of a query, this equality with a double needs the float written in its
  // short decimal form.
  EXPECT_EQ(info["environments"][0]["words"][3], 1.49) << "floats as written";
  EXPECT_EQ(info["geometry"][0]["rooms"][4]["name"], "closet");
  EXPECT_EQ(info["geometry"][0]["rooms"][4]["parent"], 3);
  EXPECT_EQ(info["geometry"][0]["boxes"].size(), 20u);
  EXPECT_EQ(info["chunks"][0]["id"], "majv");
  // Offsets count from the start of the image, so the first chunk does not stand at 0: twelve
  // bytes come before it.
  EXPECT_EQ(info["chunks"][0]["offset"], 12);

  // The text form gives the parent by name where the JSON gives its index: parent 3 above is the
  // bedroom here.
  const testing::ToolRun text = RunTool({"info", testing::ExampleScene()});
  ASSERT_EQ(text.exitCode, 0);
  EXPECT_NE(text.out.find("LIST envp"), std::string::npos);
  EXPECT_NE(text.out.find("4  closet: environment 4 (closet), parent bedroom"), std::string::npos)
      << text.out;
}

// Without --scene the demo walks a house of its own, so this run needs no input file.
TEST(DemoCommand, WalksTheHouseAndDrawsTheMap) {
  testing::ScratchDirectory directory;
  const std::string picture = directory.File("house-map.png");
  const testing::ToolRun run = RunTool({"demo", "-o", picture});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(
      run.out.find("step 1 of 13: listener at (6.00, 5.00, 1.50) in hall, environment hallway"),
      std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("in closet, environment closet"), std::string::npos);
  EXPECT_NE(run.out.find("wrote the map " + picture), std::string::npos);
  const std::vector<uint8_t> bytes = testing::ReadBytes(picture);
  // Guards the iterator arithmetic below against a short file. A PNG file opens with an eight-byte
  // signature whose second to fourth bytes are the letters PNG.
  ASSERT_GT(bytes.size(), 8u);
  EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG");
}

TEST(GenerateCommand, WritesTownsThatBuildAndPassValidation) {
  testing::ScratchDirectory directory;
  // The counts follow from the options: 3 x 2 = 6 buildings of 2 x 2 x 3 = 12 rooms each. Boxes
  // come to 6 x (12 x 3 + 3 floors x 8) = 360.
  const testing::ToolRun run = RunTool(
      {"generate", "-o", directory.File("town.tvl"), "--buildings", "3,2", "--rooms", "2,2,3"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // 6 buildings of 12 rooms: 3 furniture boxes a room, and 8 wall boxes a floor.
  EXPECT_EQ(run.out.rfind("wrote " + directory.File("town.tvl") + ": 79 rooms, 360 boxes, ", 0), 0u)
      << run.out;
  const SceneFile file = ReadSceneFile(testing::ReadBytes(directory.File("town.tvl")));
  ASSERT_EQ(file.sets.size(), 1u);
  // Each building adds one room besides its 12, and the town adds one more: 1 + 6 x 13 = 79, the
  // number in the printed line.
  EXPECT_EQ(file.sets[0].roomCount, 1 + 6 * (1 + 12));
  EXPECT_EQ(ValidateScene(file).Count(Severity::kError), 0u);

  // The extension picks the format: a .tvl name gave a scene file above, a .json name gives a
  // description.
  const testing::ToolRun text =
      RunTool({"generate", "-o", directory.File("town.json"), "--buildings", "1,1"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  // The lower end of the range is tested with 0. The message names the axis, since one option
  // carries three numbers.
  const testing::ToolRun bad =
      RunTool({"generate", "-o", directory.File("bad.json"), "--rooms", "0,1,1"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.err, "tivel: --rooms: rooms along x 0 is out of range: from 1 to 50\n");
}

// Calling twice with equal options catches state kept between calls or a source of chance other
// than the seed. The last check needs a default seed other than 2, and would also fail if the seed
// were ignored.
TEST(Generator, TheSameSeedGivesTheSameTown) {
  GeneratorOptions options;
  options.buildingsX = options.buildingsY = 2;
  const nlohmann::json first = GenerateScene(options);
  EXPECT_EQ(GenerateScene(options), first);
  options.seed = 2;
  EXPECT_NE(GenerateScene(options), first);
}

}  // namespace
}  // namespace tivel::tool
