// Collecting the validator's findings.
#include "tivel/inspect/findings.h"

namespace tivel::tool {

// Names severities and collects findings into the shared report: Add counts each finding and lists
// it while its group is within the limit, and the destructor appends one summary line per overfull
// group, so the report must outlive the list.
const char* SeverityName(Severity severity) {
  switch (severity) {
    case Severity::kError:
      return "error";
    case Severity::kWarning:
      return "warning";
    case Severity::kHint:
      return "hint";
  }
  return "error";
}

FindingList::~FindingList() {
  for (const auto& [group, count] : counts_) {
    // With 14 findings in a group, ten are listed and this adds "4 more like the above". The line
    // itself is not counted, since Add has already counted all 14.
    if (count > kFindingsPerKind) {
      report_.findings.push_back({severity_, group,
                                  std::to_string(count - kFindingsPerKind) + " more like the above",
                                  0, 0});
    }
  }
}

void FindingList::Add(const std::string& where, const std::string& what, const std::string& group) {
  ++report_.counts[static_cast<std::size_t>(severity_)];
  // An empty group short-circuits the test, so such findings are listed without limit and leave no
  // entry in counts_.
  if (group.empty() || ++counts_[group] <= kFindingsPerKind) {
    report_.findings.push_back({severity_, where, what, 0, 0});
  }
}

}  // namespace tivel::tool
