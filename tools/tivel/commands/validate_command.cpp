// tivel validate: every rule the loader trusts, checked; exit 1 when one is broken.
#include <ostream>
#include <string>

#include "tivel/commands/commands.h"
#include "tivel/commands/scene_input.h"
#include "tivel/inspect/scene_validator.h"

namespace tivel::tool {

void AddValidateCommand(CLI::App& app, CommandOutput& output) {
  auto input = std::make_shared<std::string>();
  CLI::App* command = app.add_subcommand(
      "validate", "Check a scene file against every rule the manager trusts (exit 1 if broken)");
  command->add_option("scene", *input, "Scene file (or a .json description)")->required();
  command->callback([input, &output] {
    const ValidationReport report = ValidateScene(OpenSceneInput(*input).file);
    for (const Finding& finding : report.violations) {
      output.out << *input << ": error: " << finding.where << ": " << finding.what << "\n";
    }
    for (const Finding& finding : report.warnings) {
      output.out << *input << ": warning: " << finding.where << ": " << finding.what << "\n";
    }
    output.out << *input << ": " << report.violationCount << " errors, " << report.warningCount
               << " warnings\n";
    output.exitCode = report.violations.empty() ? 0 : 1;
  });
}

}  // namespace tivel::tool
