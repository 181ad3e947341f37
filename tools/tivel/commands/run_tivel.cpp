// The command line of the tool.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <ostream>
#include <string>

#include "tivel/commands/commands.h"
#include "tivel/common/file_io.h"

namespace tivel::tool {

namespace {

// Memory held back until an allocation fails: the destructors that run while
// the failure unwinds may allocate (the JSON library's do), and would end
// the process if they found none.
constexpr std::size_t kUnwindingReserve = 64u << 20;
void* unwindingReserve = nullptr;

void ReleaseReserveAndFail() {
  std::free(unwindingReserve);
  unwindingReserve = nullptr;
  std::set_new_handler(nullptr);
  throw std::bad_alloc();
}

// An allocation can still fail where no exception may pass: inside a
// destructor, which the JSON library's allocate in, or another noexcept
// function. The process then ends here instead of in an abort: one message,
// no half-written output file, exit 1.
[[noreturn]] void EndWithOneMessage() noexcept {
  RemovePendingOutput();
  const char* message = "tivel: the command failed with an unexpected error\n";
  try {
    if (const std::exception_ptr failure = std::current_exception()) {
      std::rethrow_exception(failure);
    }
  } catch (const std::bad_alloc&) {
    message =
        "tivel: out of memory: the scene or its output needs more than the memory available\n";
  } catch (...) {
  }
  std::fputs(message, stderr);
  std::_Exit(1);
}

void HoldReserve() {
  std::set_terminate(EndWithOneMessage);
  if (unwindingReserve == nullptr) unwindingReserve = std::malloc(kUnwindingReserve);
  if (unwindingReserve != nullptr) std::set_new_handler(ReleaseReserveAndFail);
}

}  // namespace

int RunTivel(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  HoldReserve();
  CLI::App app(
      "tivel: build, import, bake, inspect, check, query, draw and listen to TivelMan scenes",
      "tivel");
  app.require_subcommand(1);
  app.set_version_flag("--version", "tivel " TIVEL_VERSION, "Print the tool's version and exit");
  app.failure_message([](const CLI::App*, const CLI::Error& error) {
    return "tivel: " + std::string(error.what()) + "\nRun tivel --help for the commands.\n";
  });
  CommandOutput output{out};
  AddBuildCommand(app, output);
  AddBakeCommand(app, output);
  AddInfoCommand(app, output);
  AddValidateCommand(app, output);
  AddQueryCommand(app, output);
  AddRenderCommand(app, output);
  AddDemoCommand(app, output);
  AddGenerateCommand(app, output);
  AddListenCommand(app, output);
  AddImportCommand(app, output);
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
  } catch (const std::bad_alloc&) {
    err << "tivel: out of memory: the scene or its output needs more than the memory available\n";
    return 1;
  } catch (const std::exception& error) {
    err << "tivel: " << error.what() << "\n";
    return 1;
  } catch (...) {
    err << "tivel: the command failed with an unexpected error\n";
    return 1;
  }
  return output.exitCode;
}

}  // namespace tivel::tool
