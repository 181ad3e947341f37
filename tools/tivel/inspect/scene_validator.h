// Checks a scene file against every rule that the manager's loader trusts
// without checking (errors), notes what is legal but cannot do what its
// author meant (warnings), and points at values worth a second look (hints).
#pragma once

#include "tivel/inspect/findings.h"
#include "tivel/inspect/scene_file.h"

namespace tivel::tool {

// Every check, in one pass: the structure, the tables, the suspicious values
// (suspicious_values.h) and the preset ranges (preset_ranges.h).
ValidationReport ValidateScene(const SceneFile& file);

}  // namespace tivel::tool
