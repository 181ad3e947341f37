// The command line of the tool.
#include <exception>
#include <ostream>

#include "tivel/commands/commands.h"

namespace tivel::tool {

int RunTivel(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app("tivel: build, inspect, check, query and draw TivelMan scenes", "tivel");
  app.require_subcommand(1);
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
