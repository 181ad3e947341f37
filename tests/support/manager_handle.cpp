/*
 * Wraps new managers in a releasing pointer and loads images by address, without their size.
 */
#include "support/manager_handle.h"

namespace tivel::testing {

ManagerPtr NewManager() { return ManagerPtr(TivelManager::Create()); }

HRESULT LoadFromMemory(ITivelManager& manager, const std::vector<uint8_t>& image) {
  return manager.LoadScene(image.data(), SCENE_SOURCE_MEMORY);
}

}  // namespace tivel::testing
