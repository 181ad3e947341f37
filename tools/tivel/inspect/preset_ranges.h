// Warnings for preset words outside the ranges of the documented preset
// convention (docs/integration.md): legal for the manager, which never reads
// them, but held to the range by an audio engine that follows it.
#pragma once

#include <vector>

#include "tivel/inspect/scene_file.h"

namespace tivel::tool {

std::vector<Finding> PresetRangeWarnings(const SceneFile& file);

}  // namespace tivel::tool
