// Loading and unloading a manager's scene.
#include "manager/scene_load.h"

#include "format/byte_source.h"
#include "manager/derived_data.h"
#include "manager/obstacle_operations.h"
#include "scene/scene_reader.h"

namespace tivel {

HRESULT LoadScene(ManagerState& state, const void* source, int32_t kind) noexcept {
  UnloadScene(state);
  ByteSource bytes;
  bytes.SelectSource(kind, source);
  if (const HRESULT opened = bytes.OpenSource(); opened != S_OK) return opened;
  const HRESULT result = ReadSceneTables(state, bytes);
  bytes.CloseSource();
  // Derived data only speeds up queries; without it they answer the same.
  RebuildDerivedData(state);
  return result;
}

void UnloadScene(ManagerState& state) noexcept {
  RestoreDefaults(state);
  // Both still look at the tables, which go last.
  RemoveAllObstacles(state);
  ReleaseDerivedData(state);
  ReleaseSceneTables(state);
}

}  // namespace tivel
