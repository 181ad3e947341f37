// LocateListener and EvaluateSource: rooms, materials and obstruction.
#pragma once

#include "manager/manager_state.h"

namespace tivel {

// Both answer MGR_E_INDEX, writing nothing, unless `set` names a geometry
// set that exists. A room that the set's tree gives beyond the room tables
// in force counts as no room wherever the tables are read; LocateListener
// still commits it as the tree gave it.

// The environment of the room at `position`; with TIVEL_LOCATE_COMMIT the
// position and room become the listener.
HRESULT LocateListener(ManagerState& state, int32_t set, const Vector3* position,
                       int32_t* environment, uint32_t flags) noexcept;

// Occlusion from the material between the listener's room and the
// source's, obstruction from an obstructing material and from the boxes
// between source and listener when both lie under one top-level room.
// positionCopy may be null. A gathering also takes its share of a rebuild
// of the obstacle trees under way; no answer depends on it.
HRESULT EvaluateSource(ManagerState& state, int32_t set, const Vector3* position,
                       int32_t* obstructionLevel, float* obstructionRatio, int32_t* occlusionLevel,
                       float* occlusionRatio, float* occlusionSecondRatio, Vector3* positionCopy,
                       uint32_t flags) noexcept;

}  // namespace tivel
