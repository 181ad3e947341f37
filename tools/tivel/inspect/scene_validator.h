// Checks a scene file against every rule that the manager's loader trusts
// without checking, and notes what is legal but cannot do what its author
// meant.
#pragma once

#include <vector>

#include "tivel/inspect/scene_file.h"

namespace tivel::tool {

struct ValidationReport {
  // Broken rules: the manager may answer nonsense or fail to load.
  std::vector<Finding> violations;
  // Legal, but part of the scene has no effect.
  std::vector<Finding> warnings;
  // Long runs of one kind of finding are listed in part; these count all.
  std::size_t violationCount = 0;
  std::size_t warningCount = 0;
};

ValidationReport ValidateScene(const SceneFile& file);

}  // namespace tivel::tool
