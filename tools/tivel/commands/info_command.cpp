// tivel info: what a scene file holds.
#include <ostream>
#include <string>

#include "tivel/commands/commands.h"
#include "tivel/commands/scene_input.h"
#include "tivel/inspect/info_report.h"

namespace tivel::tool {

void AddInfoCommand(CLI::App& app, CommandOutput& output) {
  struct Options {
    std::string input;
    bool json = false;
  };
  auto options = std::make_shared<Options>();
  CLI::App* command = app.add_subcommand(
      "info", "Show a scene's version, chunks, presets, rooms, boxes and placements");
  command->add_option("scene", options->input, "Scene file (or a .json description)")->required();
  command->add_flag("--json", options->json, "Write JSON instead of text");
  command->callback([options, &output] {
    const SceneInput input = OpenSceneInput(options->input);
    if (options->json) {
      output.out << SceneInfoJson(input.file).dump(2) << "\n";
    } else {
      WriteSceneInfo(output.out, options->input, input.file);
    }
  });
}

}  // namespace tivel::tool
