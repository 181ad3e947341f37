// Derived data of a loaded scene: the room hierarchy with each set's static
// box runs. The obstacle table is not derived data: it outlives unloads.
#include "geometry/derived_data.h"

#include "geometry/room_hierarchy.h"

namespace tivel {

bool RebuildDerivedData(ManagerState& state) noexcept {
  ReleaseDerivedData(state);
  state.roomHierarchy = RoomHierarchy::Build(state);
  return state.roomHierarchy != nullptr;
}

void ReleaseDerivedData(ManagerState& state) noexcept {
  HeapDelete(state.roomHierarchy);
  state.roomHierarchy = nullptr;
}

}  // namespace tivel
