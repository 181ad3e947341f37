// What a new user meets first: unknown commands, the version, standard input
// and output, output names that do not match their format, batch queries,
// and the demo over a built scene file.
#include <gtest/gtest.h>

#include <iostream>
#include <regex>
#include <sstream>

#include "tivel/authoring/scene_compiler.h"
#include "tivel/commands/bake_command.h"
#include "tool_test_support.h"

namespace tivel::tool {
namespace {

using testing::RunTool;
using testing::ToolRun;

// RunTool with `input` on standard input.
ToolRun RunWithInput(const std::string& input, std::vector<std::string> arguments) {
  // Swapping the buffer of std::cin serves only because the tool runs inside this process; a child
  // process would not see it. Setting the buffer also clears the stream's state flags, so an end
  // of file reached in one run does not carry over into the next.
  std::istringstream stream(input);
  std::streambuf* const saved = std::cin.rdbuf(stream.rdbuf());
  ToolRun run = RunTool(std::move(arguments));
  // The old buffer has to be back before `stream` goes out of scope, or std::cin would point into
  // a destroyed object and the next read from it would be undefined.
  std::cin.rdbuf(saved);
  return run;
}

// Builds the example description into house.tvl and returns its path. The check is an EXPECT
// because gtest's ASSERT macros need a function returning void, so after a failed build the caller
// still goes on and fails on its own. The scene is the one file this adds to the directory, which
// the refusal test below counts on.
std::string BuiltHouse(const testing::ScratchDirectory& directory) {
  const std::string scene = directory.File("house.tvl");
  const ToolRun built = RunTool({"build", testing::ExampleScene(), "-o", scene});
  EXPECT_EQ(built.exitCode, 0) << built.err;
  return scene;
}

// Parser errors end with a code above 100, which keeps them apart from the code 1 that the other
// tests expect when a command itself fails. Comparing `rfind(text, 0)` with 0 asks whether the
// output starts with the text, so whatever follows the first line, such as a usage hint, may
// change freely.
TEST(CommandLine, NamesAnUnknownCommandAndPrefixesParserMessages) {
  const ToolRun unknown = RunTool({"frobnicate"});
  EXPECT_GT(unknown.exitCode, 100);
  EXPECT_EQ(unknown.err.rfind("tivel: unknown command \"frobnicate\"\n", 0), 0u) << unknown.err;
  const ToolRun missing = RunTool({"query"});
  EXPECT_GT(missing.exitCode, 100);
  EXPECT_EQ(missing.err.rfind("tivel: scene is required\n", 0), 0u) << missing.err;
  const ToolRun none = RunTool({});
  EXPECT_EQ(none.err.rfind("tivel: A subcommand is required\n", 0), 0u) << none.err;
}

TEST(CommandLine, PrintsTheVersionWithoutTakingTheGeneratorsOption) {
  const ToolRun version = RunTool({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  // regex_match has to cover the whole output, so an extra line or a missing newline fails here.
  EXPECT_TRUE(std::regex_match(version.out, std::regex("tivel [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << version.out;
  // The generate command has a --version option of its own that takes a value. If the top-level
  // flag caught it first, the tool would print its version and 2.1 would be left over as a stray
  // argument.
  testing::ScratchDirectory directory;
  const ToolRun generated = RunTool(
      {"generate", "-o", directory.File("town.json"), "--buildings", "1,1", "--version", "2.1"});
  EXPECT_EQ(generated.exitCode, 0) << generated.err;
}

TEST(CommandLine, ReadsStandardInputAndWritesStandardOutput) {
  const std::vector<uint8_t> bytes = testing::ReadBytes(testing::ExampleScene());
  const std::string description(bytes.begin(), bytes.end());
  const ToolRun built = RunWithInput(description, {"build", "-", "-o", "-"});
  ASSERT_EQ(built.exitCode, 0) << built.err;
  // The expected bytes come from calling the library directly, so the command is held to the same
  // result as parse, build and bake in that order.
  const std::vector<uint8_t> image =
      BakeSceneImage(BuildSceneImage(nlohmann::json::parse(description)), "-");
  // The string is made from iterators, since a scene image is binary and a zero byte would end a C
  // string early. Comparing all of it also shows that no progress message slips into standard
  // output.
  EXPECT_EQ(built.out, std::string(image.begin(), image.end())) << "the scene and nothing else";
  EXPECT_EQ(RunWithInput(description, {"build", "-"}).out, built.out) << "stdout by default";

  // A scene file on standard input is told from a description by its header.
  const ToolRun validated = RunWithInput(built.out, {"validate", "-"});
  EXPECT_EQ(validated.exitCode, 0) << validated.out;
  EXPECT_NE(validated.out.find("standard input: 0 errors"), std::string::npos) << validated.out;
  const ToolRun queried =
      RunWithInput(built.out, {"query", "-", "--listener", "6,5,1.5", "--source", "16,5,0.5"});
  EXPECT_EQ(queried.exitCode, 0) << queried.err;
  EXPECT_NE(queried.out.find("room 6 (garden)"), std::string::npos) << queried.out;

  // The trailing comma makes the closing brace the unexpected character. Counting from 1, the key
  // takes columns 2 to 10, the colon 11, the number 13 to 15 and the comma 16, so the brace stands
  // in column 17.
  const ToolRun broken = RunWithInput("{\"version\": 2.5,}", {"build", "-"});
  EXPECT_EQ(broken.exitCode, 1);
  EXPECT_EQ(broken.err.rfind("tivel: standard input: line 1, column 17: ", 0), 0u) << broken.err;
  EXPECT_EQ(broken.out, "");
}

// Each case gives a valid command whose only fault is the output name: a picture name for a scene,
// an unsupported picture type, and no extension at all. The message must start with the option and
// the quoted name.
TEST(CommandLine, RefusesAnOutputNameThatDoesNotMatchTheFormat) {
  testing::ScratchDirectory directory;
  const std::string scene = BuiltHouse(directory);
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{"build", testing::ExampleScene(), "-o", directory.File("scene.png")},
       "\" does not end in .tvl"},
      {{"render", scene, "--listener", "6,5,1.5", "-o", directory.File("map.jpg")},
       "\" does not end in .png or .svg"},
      {{"demo", "--scene", scene, "-o", directory.File("map")}, "\" does not end in .png or .svg"},
  };
  for (const auto& c : cases) {
    const ToolRun run = RunTool(c.arguments);
    EXPECT_EQ(run.exitCode, 1) << c.arguments[0];
    EXPECT_EQ(run.err.rfind("tivel: -o: \"", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // The count is taken before the next run, which does write a file. One entry means that none of
  // the refused commands created or left an output.
  EXPECT_EQ(directory.Entries().size(), 1u) << "no file but the built scene";
  // An extension in capitals counts as a match, so the comparison must ignore case.
  const ToolRun upper = RunTool({"render", scene, "--listener", "6,5,1.5", "--size", "400x300",
                                 "-o", directory.File("MAP.SVG")});
  EXPECT_EQ(upper.exitCode, 0) << upper.err;
}

TEST(QueryCommand, AnswersABatchWithOneJsonLineEach) {
  testing::ScratchDirectory directory;
  const std::string scene = BuiltHouse(directory);
  const std::string batch = directory.File("positions.txt");
  // The file mixes a comment, an empty line, leading spaces and a tab as separator. Only two of
  // its lines hold positions, so exactly two answers are due.
  testing::WriteText(batch, "# listener source\n2,8,1.5 9,8,1.5\n\n  6,5,1.5\t16,5,0.5\n");
  const ToolRun run = RunTool({"query", scene, "--batch", batch});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::istringstream lines(run.out);
  std::string line;
  std::vector<nlohmann::json> answers;
  while (std::getline(lines, line)) answers.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(answers.size(), 2u) << run.out;
  // The second pair of the batch is asked again on its own; both ways of asking must give the same
  // JSON.
  const ToolRun single =
      RunTool({"query", scene, "--listener", "6,5,1.5", "--source", "16,5,0.5", "--json"});
  EXPECT_EQ(answers[1], nlohmann::json::parse(single.out));
  EXPECT_EQ(answers[0]["listener"]["roomName"], "kitchen");
  // Here the raw text is compared, not the parsed value: one compact line ended by a newline, with
  // the batch coming from standard input.
  EXPECT_EQ(RunWithInput("2,8,1.5 9,8,1.5\n", {"query", scene, "--batch", "-"}).out,
            answers[0].dump() + "\n");

  // The first line is good and the second lacks a coordinate. With answers printed as lines are
  // read, the first would already be on standard output when the second fails.
  testing::WriteText(batch, "2,8,1.5 9,8,1.5\n2,8 9,8,1.5\n");
  const ToolRun bad = RunTool({"query", scene, "--batch", batch});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.err, "tivel: " + batch + ": line 2: listener: expected X,Y,Z, found \"2,8\"\n");
  EXPECT_EQ(bad.out, "") << "nothing is answered before every line is read";
  const ToolRun both =
      RunTool({"query", scene, "--batch", batch, "--listener", "1,1,1", "--source", "1,1,1"});
  EXPECT_EQ(both.exitCode, 1);
}

// The same walk as over the demo's own house, but fed from a scene file. The first line of output
// is compared with the counts of rooms, sources and boxes, so a change to the example scene has to
// be followed here.
TEST(DemoCommand, WalksABuiltSceneFile) {
  testing::ScratchDirectory directory;
  const std::string scene = BuiltHouse(directory);
  const ToolRun run = RunTool({"demo", "--scene", scene, "-o", directory.File("map.svg")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out.rfind("scene " + scene + ": 7 rooms, 5 placed sources, 20 static boxes\n", 0),
            0u)
      << run.out;
  EXPECT_NE(run.out.find("step 13 of 13"), std::string::npos) << "every room is a stop";
  EXPECT_NE(run.out.find("in closet, environment closet"), std::string::npos);
  EXPECT_NE(run.out.find("in garden, environment"), std::string::npos);
}

}  // namespace
}  // namespace tivel::tool
