// LocateListener and EvaluateSource: rooms, materials and obstruction.
#pragma once

#include "scene/scene_state.h"

namespace tivel {

// Returns E_NOTIMPL for every input and leaves *environment unwritten, so check the result before
// reading it.
HRESULT LocateListener(ManagerState& state, int32_t set, const Vector3* position,
                       int32_t* environment, uint32_t flags) noexcept;

// Reads no argument, null or not, and returns E_NOTIMPL; the output variables keep whatever the
// caller stored there.
HRESULT EvaluateSource(const ManagerState& state, int32_t set, const Vector3* position,
                       int32_t* obstructionLevel, float* obstructionRatio, int32_t* occlusionLevel,
                       float* occlusionRatio, float* occlusionSecondRatio, Vector3* positionCopy,
                       uint32_t flags) noexcept;

}  // namespace tivel
