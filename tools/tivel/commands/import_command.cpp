// tivel import: a level from a modelling tool (glTF 2.0 or OBJ) becomes a
// scene description, or a scene file built from it.
#include <cmath>
#include <filesystem>
#include <ostream>
#include <string>

#include "tivel/commands/commands.h"
#include "tivel/common/file_io.h"
#include "tivel/common/tool_error.h"
#include "tivel/import/level_description.h"
#include "tivel/import/level_readers.h"

namespace tivel::tool {

// Reads a level file, combines it with an optional mapping file and writes the result as a
// description or a built scene, chosen by the output's extension. The numbers and the output name
// are checked before any file is read, so a mistyped option costs no import. DescribeLevel returns
// the description, the image and the report together; the report is printed after the write, so a
// failed write prints none of it.
void AddImportCommand(CLI::App& app, CommandOutput& output) {
  struct Options {
    std::string input;
    std::string output;
    std::string map;
    double scale = 1.0;
    double boxTolerance = 0.1;
    double largestGap = 0.5;
    bool unmarkedAsObstacles = false;
  };
  auto options = std::make_shared<Options>();
  CLI::App* command = app.add_subcommand(
      "import",
      "Import a level (.gltf, .glb, .obj) as a scene description (.json) or scene (.tvl)");
  command->add_option("level", options->input, "Level file: .gltf, .glb or .obj")->required();
  command->add_option("-o,--output", options->output, "File to write: .json or .tvl")->required();
  command->add_option("--map", options->map,
                      "Mapping file (JSON): presets, mesh materials to material presets, room "
                      "settings");
  command->add_option("--scale", options->scale,
                      "Factor from the file's units to the scene's (default 1: glTF metres)");
  command->add_option("--box-tolerance", options->boxTolerance,
                      "How far an obstacle's boxes may reach beyond its mesh (default 0.1)");
  command->add_option("--largest-gap", options->largestGap,
                      "Report space in no room between rooms up to this wide (default 0.5)");
  command->add_flag("--unmarked-obstacles", options->unmarkedAsObstacles,
                    "Take meshes without a mark as static obstacles");
  command->callback([options, &output] {
    auto positive = [](double value, const char* option) {
      // The negated comparison also catches NaN, for which value > 0 is false. Infinity passes
      // that comparison and is refused by the second test.
      if (!(value > 0) || !std::isfinite(value)) {
        throw ToolError(std::string(option) + ": expected a positive number, found " +
                        std::to_string(value));
      }
    };
    positive(options->scale, "--scale");
    positive(options->boxTolerance, "--box-tolerance");
    positive(options->largestGap, "--largest-gap");
    const std::string& target = options->output;
    // The extension keeps its dot and its case, so house.tvl passes while house.TVL and a bare
    // house are refused.
    const std::string extension = std::filesystem::path(target).extension().string();
    if (extension != ".json" && extension != ".tvl") {
      throw ToolError("-o: expected a .json or .tvl file, found \"" + target + "\"");
    }
    LevelMap map;
    if (!options->map.empty()) {
      map.path = options->map;
      try {
        map.file = nlohmann::json::parse(ReadTextFile(options->map));
      } catch (const nlohmann::json::parse_error& error) {
        throw ToolError(options->map + ": " + error.what());
      }
      // A list or a lone number is valid JSON and parses without an error, so the outer shape
      // needs this test of its own.
      if (!map.file.is_object()) throw ToolError(options->map + ": expected a JSON object");
    }
    const ImportedLevel level =
        ReadLevel(options->input, {options->scale, options->unmarkedAsObstacles});
    LevelDescriptionOptions describe;
    describe.boxTolerance = options->boxTolerance;
    describe.largestGap = options->largestGap;
    // The set is named after the input without its directory and last extension, cut to 32 bytes:
    // levels/house.v2.glb gives house.v2.
    describe.setName = std::filesystem::path(options->input).stem().string().substr(0, 32);
    // A path that ends in a slash has an empty stem, and the set still needs a name.
    if (describe.setName.empty()) describe.setName = "level";
    const LevelDescription result = DescribeLevel(level, map, describe);
    if (extension == ".tvl") {
      WriteFileAtomically(target, result.image);
    } else {
      WriteFileAtomically(target, result.description.dump(1) + "\n");
    }
    for (const std::string& line : result.report) output.out << line << "\n";
    output.out << "wrote " << target << "\n";
  });
}

}  // namespace tivel::tool
