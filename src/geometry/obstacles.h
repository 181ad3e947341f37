// Client obstacles and the obstruction model.
#pragma once

#include "scene/scene_state.h"

namespace tivel {

HRESULT SetObstructionModel(ManagerState& state, const ObstructionModel* model) noexcept;
HRESULT AddObstacle(ManagerState& state, int32_t set, const ObstacleBox* box,
                    ObstacleHandle* out) noexcept;
HRESULT UpdateObstacle(ManagerState& state, ObstacleHandle handle, const ObstacleBox* box) noexcept;
HRESULT RemoveObstacle(ManagerState& state, ObstacleHandle handle) noexcept;

// Removes every obstacle of every list and releases setObstacles; every
// handle stops being live.
void RemoveAllObstacles(ManagerState& state) noexcept;

}  // namespace tivel
