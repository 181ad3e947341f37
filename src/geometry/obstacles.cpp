// Placeholder until the obstacle operations land.
#include "geometry/obstacles.h"

namespace tivel {

// Each operation that returns an HRESULT ignores its arguments and answers E_NOTIMPL, so
// AddObstacle leaves `out` unwritten; RemoveAllObstacles returns with the state untouched.
HRESULT SetObstructionModel(ManagerState&, const ObstructionModel*) noexcept { return E_NOTIMPL; }
HRESULT AddObstacle(ManagerState&, int32_t, const ObstacleBox*, ObstacleHandle*) noexcept {
  return E_NOTIMPL;
}
HRESULT UpdateObstacle(ManagerState&, ObstacleHandle, const ObstacleBox*) noexcept {
  return E_NOTIMPL;
}
HRESULT RemoveObstacle(ManagerState&, ObstacleHandle) noexcept { return E_NOTIMPL; }
void RemoveAllObstacles(ManagerState&) noexcept {}

}  // namespace tivel
