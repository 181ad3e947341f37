// GatherObstruction: one obstruction level for a source, over the client
// obstacles and the static boxes of a room and of every room below it.
#pragma once

#include "manager/manager_state.h"

namespace tivel {

// The least level that any tested box gives between `source` and the
// committed listener, bounded below by floorLevel, and 0 when no box
// obstructs. The tested boxes are every client obstacle of globalObstacles
// and of `set`'s list, and the static boxes of `set` that belong to `room`
// or to a room below it. The gathering stops as soon as the level reaches
// floorLevel, so with floorLevel >= 0 the first tested box ends it with
// floorLevel; with no box to test the result is 0.
//
// `set` is a valid index of a geometry set that exists; `room` is -1 or a
// top-level room (TopLevelRoom). Allocates nothing.
int32_t GatherObstruction(const ManagerState& state, int32_t set, const Vector3& source,
                          int32_t room) noexcept;

}  // namespace tivel
