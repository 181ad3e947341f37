// tivel generate: a large scene for benchmarks, as a description or built.
#include <cstdio>
#include <ostream>
#include <stdexcept>
#include <string>

#include "tivel/authoring/scene_compiler.h"
#include "tivel/authoring/scene_generator.h"
#include "tivel/commands/command_arguments.h"
#include "tivel/commands/commands.h"
#include "tivel/common/file_io.h"
#include "tivel/common/tool_error.h"

namespace tivel::tool {

namespace {

// A whole number as an int; the generator checks its range. Anything an int
// cannot hold is refused here, before the conversion.
int WholeCount(float value, const std::string& what) {
  // The range test is negated so that NaN, for which both comparisons are false, is refused as
  // well. It has to come first, because converting a float that an int cannot hold is undefined. A
  // value of 2.5 converts to 2, which differs from it and is refused, while 3 passes.
  if (!(value >= -1e9f && value <= 1e9f) || value != static_cast<float>(static_cast<int>(value))) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    throw ToolError(what + ": expected a whole number, found " + text);
  }
  return static_cast<int>(value);
}

}  // namespace

// CLI11 writes the parsed values into the shared options, and the callback's copy of the pointer
// keeps them alive after this function returns.
void AddGenerateCommand(CLI::App& app, CommandOutput& output) {
  struct Options {
    std::string output;
    std::string buildings = "10,10";
    std::string rooms = "3,3,2";
    int boxes = 3;
    uint32_t seed = 1;
    std::string version = "2.5";
  };
  auto options = std::make_shared<Options>();
  CLI::App* command = app.add_subcommand(
      "generate", "Write a large generated town scene (.json description, or .tvl built)");
  command->add_option("-o,--output", options->output, "File to write: .json or .tvl")->required();
  command->add_option("--buildings", options->buildings, "Buildings along x and y (default 10,10)");
  command->add_option("--rooms", options->rooms,
                      "Rooms of a building along x and y, and floors (default 3,3,2)");
  command->add_option("--boxes", options->boxes, "Furniture boxes per room (default 3)");
  command->add_option("--seed", options->seed, "Seed of the layout's random choices (default 1)");
  command->add_option("--version", options->version, "Scene version 2.1 or 2.5 (default 2.5)");
  command->callback([options, &output] {
    // ParseNumbers accepts only the exact count it is given, so the subscripts further down need
    // no size check of their own.
    const std::vector<float> buildings = ParseNumbers(options->buildings, 2, "--buildings", "X,Y");
    const std::vector<float> rooms = ParseNumbers(options->rooms, 3, "--rooms", "X,Y,FLOORS");
    if (options->version != "2.1" && options->version != "2.5") {
      throw ToolError("--version: expected 2.1 or 2.5, found \"" + options->version + "\"");
    }
    GeneratorOptions generator;
    generator.buildingsX = WholeCount(buildings[0], "--buildings: buildings along x");
    generator.buildingsY = WholeCount(buildings[1], "--buildings: buildings along y");
    generator.roomsX = WholeCount(rooms[0], "--rooms: rooms along x");
    generator.roomsY = WholeCount(rooms[1], "--rooms: rooms along y");
    generator.floors = WholeCount(rooms[2], "--rooms: floors");
    generator.boxesPerRoom = options->boxes;
    generator.seed = options->seed;
    generator.version25 = options->version == "2.5";
    nlohmann::json scene;
    // The generator reports an unusable option as std::invalid_argument; it is passed on as the
    // same ToolError that the checks above throw.
    try {
      scene = GenerateScene(generator);
    } catch (const std::invalid_argument& error) {
      throw ToolError(error.what());
    }
    const std::string& path = options->output;
    // The size test keeps the subtraction from wrapping around for names shorter than four
    // characters. A name that does not end in .tvl gets the JSON description.
    const bool built = path.size() >= 4 && path.compare(path.size() - 4, 4, ".tvl") == 0;
    if (built) {
      WriteFileAtomically(path, BuildSceneImage(scene));
    } else {
      WriteFileAtomically(path, scene.dump(1) + "\n");
    }
    // The counts are taken from the description in both cases, and only after the write, so that a
    // failed write does not report a finished file.
    const auto& set = scene["geometry"][0];
    output.out << "wrote " << path << ": " << set["rooms"].size() << " rooms, "
               << set["boxes"].size() << " boxes, " << set["placements"].size() << " placements\n";
  });
}

}  // namespace tivel::tool
