// Reads a JSON scene description (the text format documented in
// docs/scene-description.md) into an AuthoredScene, resolving every name.
#pragma once

#include <nlohmann/json.hpp>

#include "tivel/authoring/authored_scene.h"
#include "tivel/common/json_fields.h"

namespace tivel::tool {

// Records every fault in `faults`, in the order met (the order of the text,
// but that references within a list are checked after the list), going on
// wherever what follows can still be checked soundly. The scene is complete
// only when no fault was recorded.
AuthoredScene ParseDescription(const nlohmann::json& description, FaultLog& faults);

// Throws DescriptionError for the first fault.
AuthoredScene ParseDescription(const nlohmann::json& description);

}  // namespace tivel::tool
