// The tool's commands. Each Add...Command registers one subcommand, its
// options and what it runs; RunTivel parses a command line and runs it.
#pragma once

#include <CLI/CLI.hpp>

#include <iosfwd>

namespace tivel::tool {

// Where a command writes its report, and the exit code it asks for. A
// command that fails throws; RunTivel prints the message.
struct CommandOutput {
  std::ostream& out;
  int exitCode = 0;
};

void AddBuildCommand(CLI::App& app, CommandOutput& output);
void AddBakeCommand(CLI::App& app, CommandOutput& output);
void AddInfoCommand(CLI::App& app, CommandOutput& output);
void AddValidateCommand(CLI::App& app, CommandOutput& output);
void AddQueryCommand(CLI::App& app, CommandOutput& output);
void AddRenderCommand(CLI::App& app, CommandOutput& output);
void AddDemoCommand(CLI::App& app, CommandOutput& output);
void AddGenerateCommand(CLI::App& app, CommandOutput& output);
void AddImportCommand(CLI::App& app, CommandOutput& output);
void AddListenCommand(CLI::App& app, CommandOutput& output);

// 0 on success, 1 when a command fails (its message on `err`), CLI11's code
// for a command line it cannot parse.
int RunTivel(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace tivel::tool
