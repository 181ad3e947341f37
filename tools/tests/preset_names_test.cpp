// Preset words by name: read by `build`, shown by `info`, checked against
// their ranges by `validate`.
#include <gtest/gtest.h>

#include <bit>
#include <string>

#include <nlohmann/json.hpp>
#include <tivelman/tivelman.hpp>

#include "tivel/authoring/scene_compiler.h"
#include "tivel/common/json_fields.h"
#include "tool_test_support.h"

namespace tivel::tool {
namespace {

using testing::RunTool;
using testing::ScratchDirectory;
using testing::WriteText;

// Checks that preset words given by name end up in the right place of the 32-bit records, and that
// `info` and `validate` use the same names. Description wraps one environment and one source in
// the smallest scene the tests need, a room with one placement. Loaded compiles such a description
// to an image and loads it into a Manager, whose records are compared with the built-in ones. The
// command tests go through a JSON file instead.
nlohmann::json Description(nlohmann::json environment, nlohmann::json source) {
  environment["name"] = "cellar";
  source["name"] = "drip";
  // Braces around a single object make an array of one element, so the presets are environments[0]
  // and sources[0], the paths the error messages are checked for.
  return {{"version", "2.5"},
          {"environments", {environment}},
          {"sources", {source}},
          {"geometry",
           {{{"name", "one"},
             {"rooms",
              {{{"name", "room"},
                {"environment", "cellar"},
                {"box", {{"min", {0, 0, 0}}, {"max", {4, 4, 3}}}}}}},
             {"placements", {{{"source", "drip"}, {"position", {1, 1, 1}}}}}}}}};
}

// A failed load is recorded and the test goes on with the manager as it is.
Manager Loaded(const nlohmann::json& description) {
  Result<Manager> manager = Manager::Create();
  EXPECT_TRUE(manager.value.LoadMemory(BuildSceneImage(description)).ok());
  // A member of a local variable is not moved from on its own; without std::move the return would
  // ask for a copy.
  return std::move(manager.value);
}

TEST(PresetNames, NamedWordsTakeThePlaceOfTheWordsTheyName) {
  const Manager builtIn = std::move(Manager::Create().value);
  // Index -1 gets the built-in record, with no scene loaded. Index 0 further down is the first
  // preset of the loaded scene.
  const EnvironmentPreset defaultEnvironment = builtIn.GetEnvironmentPreset(-1).value;
  const SourcePreset defaultSource = builtIn.GetSourcePreset(-1).value;

  // Names alone start from the built-in record.
  Manager named = Loaded(Description({{"decayTime", 2.8}, {"roomHFLevel", -700}, {"flags", "0x20"}},
                                     {{"directLevel", -300}, {"occlusionRoomRatio", 1.5}}));
  // Starts from the built-in record and changes the three named words, so the comparison of all
  // words also proves that the others were left alone.
  EnvironmentPreset expected = defaultEnvironment;
  // Float words are stored by their bits, so 2.8 is 0x40333333. Integer words are stored in two's
  // complement, so -700 becomes 0xFFFFFD44. Comparing the raw words catches a value stored as the
  // wrong kind.
  expected.words[3] = std::bit_cast<uint32_t>(2.8f);
  expected.words[1] = static_cast<uint32_t>(-700);
  expected.words[13] = 0x20;
  const EnvironmentPreset environment = named.GetEnvironmentPreset(0).value;
  EXPECT_TRUE(std::equal(std::begin(environment.words), std::end(environment.words),
                         std::begin(expected.words)));
  const SourcePreset source = named.GetSourcePreset(0).value;
  EXPECT_EQ(source.words[0], static_cast<uint32_t>(-300));
  EXPECT_EQ(source.words[9], std::bit_cast<uint32_t>(1.5f));
  // Word 19 is not named in the description, so it must keep its built-in value.
  EXPECT_EQ(source.words[19], defaultSource.words[19]);

  // A name overrides the positional word it names.
  const nlohmann::json words = {-1000, -100,  0, 9.0, 0.83, -2602, 0.007,
                                200,   0.011, 0, 7.5, 1.0,  -5.0,  63};
  Manager both =
      Loaded(Description({{"words", words}, {"decayTime", 0.5}}, nlohmann::json::object()));
  EXPECT_EQ(both.GetEnvironmentPreset(0).value.words[3], std::bit_cast<uint32_t>(0.5f));
}

TEST(PresetNames, FaultsNameThePresetAndTheField) {
  // One field name is misspelt on purpose, and one integer word gets a fraction. The expected text
  // starts with the path to the field, so a message without the preset's index would fail.
  const struct {
    nlohmann::json environment, source;
    const char* message;
  } cases[] = {
      {{{"decayTme", 1.0}},
       nlohmann::json::object(),
       "environments[0].decayTme: unknown field (neither \"words\" nor the name of a word)"},
      {nlohmann::json::object(),
       {{"coneInsideAngle", 90.5}},
       "sources[0].coneInsideAngle: this word is an integer; 90.5 is not"},
  };
  for (const auto& c : cases) {
    try {
      BuildSceneImage(Description(c.environment, c.source));
      // Reached only if the description compiled without an exception. An exception of another
      // type is not caught here and fails the test as well.
      ADD_FAILURE() << "built: " << c.message;
    } catch (const DescriptionError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

TEST(PresetNames, InfoShowsAndValidateChecksThemByName) {
  ScratchDirectory scratch;
  const std::string path = scratch.File("scene.json");
  // Two values lie outside their ranges: decayTime 40 is above 20, and flag 0x40 is bit 6, while
  // 0x3F covers bits 0 to 5. The ratio 0.6 must give no warning, which the count of 2 at the end
  // confirms.
  WriteText(
      path,
      Description({{"decayTime", 40.0}, {"flags", "0x40"}}, {{"occlusionLFRatio", 0.6}}).dump());

  const testing::ToolRun info = RunTool({"info", path});
  // Neither level is set in the description, so these are the built-in values, shown beside the
  // given ones.
  EXPECT_NE(info.out.find("cellar: roomLevel -1000, roomHFLevel -100,"), std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("decayTime 40,"), std::string::npos);
  EXPECT_NE(info.out.find("occlusionLFRatio 0.6,"), std::string::npos);
  const nlohmann::json json = nlohmann::json::parse(RunTool({"info", path, "--json"}).out);
  EXPECT_EQ(json["environments"][0]["decayTime"], 40.0);
  EXPECT_EQ(json["environments"][0]["words"][3], 40.0) << "the words stay beside the names";

  const testing::ToolRun validate = RunTool({"validate", path});
  // The file is a JSON description, not a compiled scene; the commands take it directly.
  EXPECT_EQ(validate.exitCode, 0) << "out of range is a warning, not an error";
  EXPECT_NE(validate.out.find("environment preset 0 (\"cellar\"): decayTime (word 3) is 40; the "
                              "convention's value lies in 0.1 to 20 s"),
            std::string::npos)
      << validate.out;
  EXPECT_NE(validate.out.find("flags (word 13) is 0x40; the convention's value defines only the "
                              "bits 0x3F"),
            std::string::npos);
  EXPECT_NE(validate.out.find("0 errors, 2 warnings"), std::string::npos) << validate.out;
}

}  // namespace
}  // namespace tivel::tool
