// Loading, unloading and sizing a scene.
#pragma once

#include "scene/scene_state.h"

namespace tivel {

// Unloads, then reads a scene from a path (kind != SCENE_SOURCE_MEMORY) or a
// complete image. S_OK, MGR_E_OPEN, MGR_E_FORMAT, MGR_E_VERSION or
// E_OUTOFMEMORY; a failed load keeps what it read before the failure.
HRESULT LoadScene(ManagerState& state, const void* source, int32_t kind) noexcept;

// Restores the defaults, frees the scene and removes every obstacle.
void UnloadScene(ManagerState& state) noexcept;

// Byte count of the loaded scene by the fixed formula.
int32_t SceneSize(const ManagerState& state) noexcept;

}  // namespace tivel
