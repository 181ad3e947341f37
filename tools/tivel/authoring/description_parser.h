// Reads a JSON scene description (the text format documented in
// docs/scene-description.md) into an AuthoredScene, resolving every name.
#pragma once

#include <nlohmann/json.hpp>

#include "tivel/authoring/authored_scene.h"

namespace tivel::tool {

// Throws DescriptionError naming the place of the first fault.
AuthoredScene ParseDescription(const nlohmann::json& description);

}  // namespace tivel::tool
