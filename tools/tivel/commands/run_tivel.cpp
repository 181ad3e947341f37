// The command line of the tool.
#include <exception>
#include <ostream>
#include <string>

#include "tivel/commands/commands.h"

namespace tivel::tool {

int RunTivel(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app("tivel: build, inspect, check, query and draw TivelMan scenes", "tivel");
  app.require_subcommand(1);
  app.set_version_flag("--version", "tivel " TIVEL_VERSION, "Print the tool's version and exit");
  app.failure_message([](const CLI::App*, const CLI::Error& error) {
    return "tivel: " + std::string(error.what()) + "\nRun tivel --help for the commands.\n";
  });
  CommandOutput output{out};
  AddBuildCommand(app, output);
  AddInfoCommand(app, output);
  AddValidateCommand(app, output);
  AddQueryCommand(app, output);
  AddRenderCommand(app, output);
  AddDemoCommand(app, output);
  AddGenerateCommand(app, output);
  AddImportCommand(app, output);
  AddListenCommand(app, output);
  try {
    // Without this, CLI11 takes an unknown command for a stray argument and
    // complains that no command was given.
    const bool knownCommand =
        argc < 2 || argv[1][0] == '-' ||
        !app.get_subcommands([&](CLI::App* command) { return command->check_name(argv[1]); })
             .empty();
    if (!knownCommand) {
      throw CLI::ExtrasError("unknown command \"" + std::string(argv[1]) + "\"",
                             CLI::ExitCodes::ExtrasError);
    }
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error, out, err);
  } catch (const std::exception& error) {
    err << "tivel: " << error.what() << "\n";
    return 1;
  }
  return output.exitCode;
}

}  // namespace tivel::tool
