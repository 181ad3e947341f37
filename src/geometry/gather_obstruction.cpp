// Gathering obstruction over the boxes that lie between a source and the
// listener in one top-level room.
#include "geometry/gather_obstruction.h"

#include "geometry/box_obstruction.h"
#include "geometry/room_hierarchy.h"

namespace tivel {
namespace {

// Whether `room` is `top` or lies below it. Used only without the room
// hierarchy; a chain longer than roomCount has returned to itself.
bool IsAtOrBelow(const ManagerState& state, int32_t room, int32_t top) noexcept {
  if (room == top) return true;
  if (top < 0 || KnownRoom(state, room) < 0) return false;
  for (int32_t step = 0; step < state.roomCount; ++step) {
    room = ParentRoom(state, room);
    if (room < 0) return false;
    if (room == top) return true;
  }
  return false;
}

// Calls take(box) for every box that the gathering tests, client obstacles
// first, until take returns true. Which boxes are tested is decided here
// and nowhere else. The order does not change the gathered level, which is
// a minimum; client obstacles are tested once, not once per room visited.
template <class Take>
void ForEachTestedBox(const ManagerState& state, int32_t set, int32_t room, Take&& take) noexcept {
  for (const ObstacleNode* node = state.globalObstacles.first; node != nullptr; node = node->next) {
    if (take(node->box)) return;
  }
  if (state.setObstacles) {
    const ObstacleList& list = state.setObstacles[static_cast<size_t>(set)];
    for (const ObstacleNode* node = list.first; node != nullptr; node = node->next) {
      if (take(node->box)) return;
    }
  }

  const StaticBoxes boxes = StaticBoxesOf(state, set);
  if (state.roomHierarchy != nullptr) {
    const BoxRunRange runs = state.roomHierarchy->RunsAtOrBelow(set, room);
    for (const BoxRun* run = runs.first; run != runs.last; ++run) {
      for (int32_t i = run->begin; i < run->end; ++i) {
        if (take(boxes.first[i])) return;
      }
    }
    return;
  }
  // No hierarchy (memory ran out when the scene was loaded): the same boxes,
  // found by one scan of the set's boxes and a walk up each run's chain.
  ForEachBoxRun(boxes.first, boxes.count, [&](int32_t key, int32_t begin, int32_t end) noexcept {
    if (!IsAtOrBelow(state, key, room)) return false;
    for (int32_t i = begin; i < end; ++i) {
      if (take(boxes.first[i])) return true;
    }
    return false;
  });
}

}  // namespace

int32_t GatherObstruction(const ManagerState& state, int32_t set, const Vector3& source,
                          int32_t room) noexcept {
  const int32_t floorLevel = state.obstructionModel.floorLevel;
  int32_t result = 0;
  bool reachedFloor = false;
  ForEachTestedBox(state, set, KnownRoom(state, room), [&](const ObstacleBox& box) noexcept {
    const int32_t level =
        BoxObstruction(source, box, state.listenerPosition, state.obstructionModel);
    if (level < result) result = level;
    reachedFloor = result <= floorLevel;
    return reachedFloor;
  });
  return reachedFloor ? floorLevel : result;
}

}  // namespace tivel
