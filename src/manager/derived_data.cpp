// Derived data of a loaded scene: the room hierarchy with each set's static
// box runs, the box hierarchies over those runs (adopted from the scene file
// where it carries them and they pass their checks), and each tree's room
// grid and axis cuts.
// The obstacle table and trees are not derived data: they outlive unloads.
#include "manager/derived_data.h"

#include "geometry/hierarchy/prepared_hierarchy.h"
#include "geometry/hierarchy/static_box_index.h"
#include "geometry/rooms/geometry_set.h"
#include "geometry/rooms/room_hierarchy.h"

namespace tivel {

bool RebuildDerivedData(ManagerState& state) noexcept {
  ReleaseDerivedData(state);
  state.roomHierarchy = RoomHierarchy::Build(RoomsOf(state), StaticBoxesOf(state));
  state.staticBoxIndex = StaticBoxIndex::Build(RoomsOf(state), StaticBoxesOf(state),
                                               state.roomHierarchy, state.preparedHierarchies);
  // What was adopted has moved out; the rest is not needed again.
  HeapDelete(state.preparedHierarchies);
  state.preparedHierarchies = nullptr;
  bool built = state.roomHierarchy != nullptr && state.staticBoxIndex != nullptr;
  for (int32_t set = 0; built && set < state.geometrySetCount && state.geometrySets; ++set) {
    GeometrySet* geometry = state.geometrySets[static_cast<size_t>(set)];
    if (geometry != nullptr) built = geometry->BuildLocationAids();
  }
  // All or nothing, so that a load short of memory leaves every query on
  // the scene fields themselves.
  if (!built) ReleaseDerivedData(state);
  return built;
}

void ReleaseDerivedData(ManagerState& state) noexcept {
  HeapDelete(state.roomHierarchy);
  state.roomHierarchy = nullptr;
  HeapDelete(state.staticBoxIndex);
  state.staticBoxIndex = nullptr;
  for (int32_t set = 0; set < state.geometrySetCount && state.geometrySets; ++set) {
    GeometrySet* geometry = state.geometrySets[static_cast<size_t>(set)];
    if (geometry != nullptr) geometry->ReleaseLocationAids();
  }
}

}  // namespace tivel
