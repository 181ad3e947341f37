// Turns an authored scene into the bytes of a scene file.
#pragma once

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "tivel/authoring/authored_scene.h"

namespace tivel::tool {

// The scene writer's description: every set's BSP tree built, its static
// boxes sorted by room (keeping the given order within a room). Throws
// DescriptionError naming the rooms that no tree can tell apart.
SceneDescription DescribeScene(const AuthoredScene& scene);

// The written scene: DescribeScene's chunks and the room-name chunk.
std::vector<uint8_t> CompileScene(const AuthoredScene& scene);

// ParseDescription, then CompileScene.
std::vector<uint8_t> BuildSceneImage(const nlohmann::json& description);

}  // namespace tivel::tool
