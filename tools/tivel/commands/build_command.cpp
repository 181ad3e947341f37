// tivel build: a scene description becomes a scene file.
#include <filesystem>
#include <string>

#include "tivel/commands/bake_command.h"
#include "tivel/commands/command_arguments.h"
#include "tivel/commands/commands.h"
#include "tivel/commands/scene_input.h"
#include "tivel/common/counted.h"
#include "tivel/common/file_io.h"

namespace tivel::tool {

// Registers a command that compiles a JSON description in memory, bakes the box hierarchies into
// the image unless told not to, and writes it out once. The target name is settled and checked
// before the description is read, so a bad name costs no compile, and a failed compile or bake
// throws before anything is written.
void AddBuildCommand(CLI::App& app, CommandOutput& output) {
  struct Options {
    std::string input;
    std::string output;
    bool withoutHierarchies = false;
  };
  auto options = std::make_shared<Options>();
  CLI::App* command =
      app.add_subcommand("build", "Compile a scene description (.json) to a scene file");
  command->add_option("description", options->input, "Scene description (JSON; - for stdin)")
      ->required();
  command->add_option("-o,--output", options->output,
                      "Scene file to write, .tvl or - for stdout (default: the description's "
                      "name with .tvl; stdout for a description read from stdin)");
  command->add_flag("--no-prepared", options->withoutHierarchies,
                    "Leave out the prepared box hierarchies (the file loads slower; tivel bake "
                    "adds them later)");
  command->callback([options, &output] {
    std::string target = options->output;
    if (target.empty()) {
      // The stdin mark serves as the stdout mark too, so it is passed on as it is. A path swaps
      // its extension: town.json gives town.tvl in the same folder.
      target = IsStandardStream(options->input)
                   ? options->input
                   : std::filesystem::path(options->input).replace_extension(".tvl").string();
    }
    CheckOutputExtension(target, {".tvl"}, "-o");
    std::vector<uint8_t> image =
        CompileDescribedScene(options->input, ReadDescriptionFile(options->input));
    // Baking gets the target's name, so its errors name the file being made and not the
    // description.
    if (!options->withoutHierarchies) image = BakeSceneImage(image, target);
    WriteOutput(target, image, output.out);
    if (!IsStandardStream(target)) {
      output.out << "wrote " << target << " (" << Counted(image.size(), "byte") << ")\n";
    }
  });
}

}  // namespace tivel::tool
