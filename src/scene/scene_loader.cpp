// Placeholder until the loader lands: only unloading works.
#include "scene/scene_loader.h"

#include "geometry/obstacles.h"

namespace tivel {

HRESULT LoadScene(ManagerState& state, const void*, int32_t) noexcept {
  UnloadScene(state);
  return E_NOTIMPL;
}

void UnloadScene(ManagerState& state) noexcept {
  RestoreDefaults(state);
  RemoveAllObstacles(state);
}

int32_t SceneSize(const ManagerState&) noexcept { return 0; }

}  // namespace tivel
