// tivel info: what a scene file holds.
#include <ostream>
#include <string>

#include "tivel/commands/commands.h"
#include "tivel/commands/scene_input.h"
#include "tivel/common/file_io.h"
#include "tivel/common/tool_error.h"
#include "tivel/inspect/info_report.h"

namespace tivel::tool {

// Opens the input and reports its contents as text or JSON, refusing only what was not recognised
// as a scene; a recognised scene with problems still gets past that check.
void AddInfoCommand(CLI::App& app, CommandOutput& output) {
  struct Options {
    std::string input;
    bool json = false;
    bool matrix = false;
  };
  auto options = std::make_shared<Options>();
  CLI::App* command = app.add_subcommand(
      "info", "Show a scene's version, chunks, presets, rooms, boxes and placements");
  command->add_option("scene", options->input, "Scene file (or a .json description)")->required();
  command->add_flag("--json", options->json, "Write JSON instead of text");
  command->add_flag(
      "--matrix", options->matrix,
      "With --json, list every room pair's material, not only the count per material");
  command->callback([options, &output] {
    const SceneInput input = OpenSceneInput(options->input);
    if (!input.file.isScene) {
      // Taking the front relies on a file that is not a scene having at least one recorded
      // problem.
      const std::string& why = input.file.problems.front().what;
      // The prefix is added only where the problem does not already start with it, so that the
      // message does not say it twice.
      throw ToolError(DisplayName(options->input) + ": " +
                      (why.starts_with("not a scene file") ? why : "not a scene file: " + why));
    }
    if (options->json) {
      // The matrix flag is passed only here, so it has no effect on the text report.
      WriteSceneInfoJson(output.out, input.file, options->matrix);
    } else {
      WriteSceneInfo(output.out, options->input, input.file);
    }
  });
}

}  // namespace tivel::tool
