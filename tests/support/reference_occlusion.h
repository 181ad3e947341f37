// A plain, literal rendering of room location results, source evaluation,
// obstruction gathering and the box test, written for clarity rather than
// speed: recursive, scanning every room and every box from the start. The
// optimised library code is checked against it.
#pragma once

#include <tivelman/tivelman.h>

#include "manager/manager_state.h"
#include "support/source_answer.h"

namespace tivel::reference {

using testing::SourceAnswer;

int32_t BoxObstruction(const ManagerState& state, const Vector3& source, const ObstacleBox& box);

// Recursive over the rooms below `room`; do not use on deep parent chains.
int32_t GatherObstruction(const ManagerState& state, int32_t set, const Vector3& source,
                          int32_t room);

int32_t TopLevelRoom(const ManagerState& state, int32_t room);

// `set` must name a geometry set that exists.
SourceAnswer EvaluateSource(const ManagerState& state, int32_t set, const Vector3& source,
                            uint32_t flags);

}  // namespace tivel::reference
