// Values the manager takes without complaint but that are most likely a
// mistake: a source placed in no room, an obstruction angle above 90
// degrees, a level above 0 (levels only attenuate), a negative ratio,
// positions far beyond the rooms of their set.
#pragma once

#include "tivel/inspect/findings.h"
#include "tivel/inspect/scene_file.h"

namespace tivel::tool {

void CheckSuspiciousValues(const SceneFile& file, ValidationReport& report);

}  // namespace tivel::tool
