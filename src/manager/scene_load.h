// The load sequence of a manager: unload, read the scene tables, build the
// derived data.
#pragma once

#include "manager/manager_state.h"

namespace tivel {

// Unloads, then reads a scene from a path (kind != SCENE_SOURCE_MEMORY) or a
// complete image. S_OK, MGR_E_OPEN, MGR_E_FORMAT, MGR_E_VERSION or
// E_OUTOFMEMORY; a failed load keeps what it read before the failure.
HRESULT LoadScene(ManagerState& state, const void* source, int32_t kind) noexcept;

// Restores the defaults, removes every obstacle, frees the derived data and
// the scene.
void UnloadScene(ManagerState& state) noexcept;

}  // namespace tivel
