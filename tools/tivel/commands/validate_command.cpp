// tivel validate: every rule the loader trusts, checked, and values that are
// legal but suspicious, noted; exit 1 when a rule is broken.
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "tivel/commands/commands.h"
#include "tivel/commands/scene_input.h"
#include "tivel/common/counted.h"
#include "tivel/common/file_io.h"
#include "tivel/inspect/scene_validator.h"

namespace tivel::tool {

namespace {

// A description that cannot be built is reported like a broken scene file:
// each of its faults an error, placed as the description reader places it.
ValidationReport ValidateInput(const std::string& path) {
  try {
    // Other errors, such as a file that cannot be opened, are not caught here: they end the
    // command with a message from RunTivel instead of a report.
    return ValidateScene(OpenSceneInput(path).file);
  } catch (const DescriptionFileError& error) {
    ValidationReport report;
    for (const DescriptionFault& fault : error.faults()) {
      report.findings.push_back(
          {Severity::kError, fault.where, fault.what, fault.place.line, fault.place.column});
    }
    // The findings were pushed directly, so the tally is set to match; without it the report would
    // list errors and still count as valid.
    report.counts[static_cast<std::size_t>(Severity::kError)] = report.findings.size();
    return report;
  }
}

// "scene.json:12:5" for a finding placed in the text, else the name alone.
std::string FindingPlace(const std::string& name, const ValidationFinding& finding) {
  if (finding.line == 0) return name;
  return name + ":" + std::to_string(finding.line) + ":" + std::to_string(finding.column);
}

// One error and two hints read "1 error, 0 warnings, 2 hints"; zero counts are written too.
std::string Summary(const ValidationReport& report) {
  return Counted(report.Count(Severity::kError), "error") + ", " +
         Counted(report.Count(Severity::kWarning), "warning") + ", " +
         Counted(report.Count(Severity::kHint), "hint");
}

// Builds the same report for programs to read. Only errors make "valid" false; warnings and hints
// leave it true, in step with the exit code.
nlohmann::json ReportJson(const std::string& name, const ValidationReport& report) {
  nlohmann::json findings = nlohmann::json::array();
  for (const ValidationFinding& finding : report.findings) {
    nlohmann::json& item =
        findings.emplace_back(nlohmann::json{{"severity", SeverityName(finding.severity)},
                                             {"where", finding.where},
                                             {"message", finding.what}});
    // A finding without a place gets no line or column keys at all, so a reader must not expect
    // them.
    if (finding.line != 0) {
      item["line"] = finding.line;
      item["column"] = finding.column;
    }
  }
  return {{"file", name},
          {"valid", report.Count(Severity::kError) == 0},
          {"errors", report.Count(Severity::kError)},
          {"warnings", report.Count(Severity::kWarning)},
          {"hints", report.Count(Severity::kHint)},
          {"findings", findings}};
}

}  // namespace

void AddValidateCommand(CLI::App& app, CommandOutput& output) {
  struct Options {
    std::string input;
    bool json = false;
  };
  // Shared with the callback, which runs during the parse, after this function has returned.
  auto options = std::make_shared<Options>();
  CLI::App* command = app.add_subcommand(
      "validate",
      "Check a scene against every rule the manager trusts and note suspicious values "
      "(exit 1 if a rule is broken)");
  command->add_option("scene", options->input, "Scene file or .json description (- for stdin)")
      ->required();
  command->add_flag("--json", options->json, "Write the report as JSON");
  command->callback([options, &output] {
    const ValidationReport report = ValidateInput(options->input);
    const std::string name = DisplayName(options->input);
    // The JSON form writes the one object and nothing else, so that the output can be parsed as it
    // stands.
    if (options->json) {
      output.out << ReportJson(name, report).dump(2) << "\n";
    } else {
      for (const ValidationFinding& finding : report.findings) {
        // An empty place within the scene is left out together with its colon, which avoids a bare
        // ": : " in the line.
        output.out << FindingPlace(name, finding) << ": " << SeverityName(finding.severity) << ": "
                   << (finding.where.empty() ? "" : finding.where + ": ") << finding.what << "\n";
      }
      output.out << name << ": " << Summary(report) << "\n";
    }
    // A broken rule is a result, not an exception: the report is written in full, and RunTivel
    // returns this code after the parse.
    output.exitCode = report.Count(Severity::kError) == 0 ? 0 : 1;
  });
}

}  // namespace tivel::tool
