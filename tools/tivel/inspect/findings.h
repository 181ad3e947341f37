// What `tivel validate` reports: findings, each with a severity, and the
// list that collects them. A check adds to a FindingList of one severity;
// long runs of one kind of finding are listed in part and counted in full.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace tivel::tool {

enum class Severity {
  kError,    // a broken rule: the manager may answer nonsense or fail to load
  kWarning,  // legal, but part of the scene has no effect or is likely a mistake
  kHint,     // legal and deliberate perhaps, but worth a look
};

// "error", "warning", "hint".
const char* SeverityName(Severity severity);

struct ValidationFinding {
  Severity severity;
  std::string where;
  std::string what;
  // Where a finding of a text file stands, counted from 1; 0 when unknown.
  std::size_t line = 0;
  std::size_t column = 0;
};

struct ValidationReport {
  // Errors first, then warnings, then hints; within each, in the order found.
  std::vector<ValidationFinding> findings;
  // Every finding, including those a long run leaves unlisted.
  std::array<std::size_t, 3> counts{};

  std::size_t Count(Severity severity) const { return counts[static_cast<std::size_t>(severity)]; }
};

// A broken rule can repeat thousands of times in a large table; after this
// many findings of one kind in one place the rest are counted.
inline constexpr int kFindingsPerKind = 10;

// Adds findings of one severity to a report. Findings of one `group` (say,
// "geometry set 0: leaf room") beyond the first few are only counted, and
// when the list ends a line "N more like the above" stands for them.
class FindingList {
 public:
  FindingList(ValidationReport& report, Severity severity) : report_(report), severity_(severity) {}
  ~FindingList();
  FindingList(const FindingList&) = delete;
  FindingList& operator=(const FindingList&) = delete;

  void Add(const std::string& where, const std::string& what, const std::string& group = {});

 private:
  ValidationReport& report_;
  Severity severity_;
  std::map<std::string, int> counts_;
};

}  // namespace tivel::tool
