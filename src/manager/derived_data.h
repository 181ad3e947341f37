// Derived data of a loaded scene: structures built once at load time that
// answer the same questions as the scene fields, faster. Never observable.
#pragma once

#include "manager/manager_state.h"

namespace tivel {

// Rebuilds everything derived from the scene fields in force (the room
// hierarchy, the box hierarchies over the static boxes, each tree's room
// grid). Called at the end of every LoadScene, failed ones included, after
// the source is closed. False when out of memory, with no derived data left:
// the queries then answer from the scene fields directly, with the same
// results.
bool RebuildDerivedData(ManagerState& state) noexcept;

// Frees the derived data; UnloadScene calls it.
void ReleaseDerivedData(ManagerState& state) noexcept;

}  // namespace tivel
