// Client obstacles and the obstruction model.
#pragma once

#include "manager/manager_state.h"

namespace tivel {

HRESULT SetObstructionModel(ManagerState& state, const ObstructionModel* model) noexcept;
HRESULT AddObstacle(ManagerState& state, int32_t set, const ObstacleBox* box,
                    ObstacleHandle* out) noexcept;
// UpdateObstacle and RemoveObstacle answer MGR_E_OBSTACLE, changing nothing,
// for a handle that is not live: never issued, already removed, or issued
// before the last unload.
HRESULT UpdateObstacle(ManagerState& state, ObstacleHandle handle, const ObstacleBox* box) noexcept;
HRESULT RemoveObstacle(ManagerState& state, ObstacleHandle handle) noexcept;

// Removes every obstacle of every list and releases setObstacles; every
// handle stops being live.
void RemoveAllObstacles(ManagerState& state) noexcept;

// Frees the handle table and the obstacle trees' storage. Only the manager's
// destruction calls it: the table (a few bytes per 256 slots once its
// blocks are returned) outlives every unload, so that a handle from before
// a reload never names an obstacle added after it.
void ReleaseObstacleStorage(ManagerState& state) noexcept;

}  // namespace tivel
