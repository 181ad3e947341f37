// Gathering obstruction over the boxes that lie between a source and the
// listener in one top-level room.
#include "manager/gather_obstruction.h"

#include "geometry/hierarchy/static_box_index.h"
#include "geometry/obstacles/obstacle_tree.h"
#include "geometry/obstruction/box_obstruction.h"
#include "geometry/obstruction/obstruction_bounds.h"
#include "geometry/rooms/room_hierarchy.h"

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

// The same boxes as ForEachTestedBox, less those whose padded bounds the
// probe's segment cannot touch: the obstacle trees of both lists and the
// static hierarchy of the room, which must cover it.
template <class Take>
void ForEachTouchedBox(const ManagerState& state, int32_t set, int32_t room,
                       const SegmentProbe& probe, Take&& take) noexcept {
  if (state.obstacleTree != nullptr) {
    if (state.obstacleTree->Query(state.globalObstacles.tree, probe, take)) return;
    if (state.setObstacles &&
        state.obstacleTree->Query(state.setObstacles[static_cast<size_t>(set)].tree, probe, take)) {
      return;
    }
  }
  state.staticBoxIndex->Query(set, room, probe, take);
}

}  // namespace

int32_t GatherObstruction(const ManagerState& state, int32_t set, const Vector3& source,
                          int32_t room) noexcept {
  const int32_t floorLevel = state.obstructionModel.floorLevel;
  const int32_t known = KnownRoom(state, room);
  // A box that the segment cannot touch gives level 0, which lowers nothing
  // and, with floorLevel below 0, ends nothing: leaving it out changes no
  // result. With floorLevel 0 or above the first tested box ends the
  // gathering whatever it gives, so every box counts, and the full walk
  // stops at its first box anyway.
  SegmentProbe probe;
  const bool touchedOnly = floorLevel < 0 && state.staticBoxIndex != nullptr &&
                           state.staticBoxIndex->Covers(known) &&
                           PrepareProbe(source, state.listenerPosition, &probe);
  int32_t result = 0;
  bool reachedFloor = false;
  // Once some box has lowered the level, a box whose every edge point bends
  // the path less than that level's bend cannot lower it further: its test
  // is skipped, which changes neither the minimum nor where the gathering
  // ends (only a lower level ends it). Only boxes the probe touches are held
  // against the bound: most of them are crossed and cost the whole box
  // test, while most boxes of a full walk lie far from the segment and the
  // box test dismisses them sooner than the bound could.
  BendSkip bendSkip(source, state.listenerPosition, state.obstructionModel);
  const auto take = [&](const ObstacleBox& box) noexcept {
    if (touchedOnly && result < 0 && bendSkip.CannotLower(box, result)) return false;
    const int32_t level =
        BoxObstruction(source, box, state.listenerPosition, state.obstructionModel);
    if (level < result) result = level;
    reachedFloor = result <= floorLevel;
    return reachedFloor;
  };
  if (touchedOnly) {
    ForEachTouchedBox(state, set, known, probe, take);
  } else {
    ForEachTestedBox(state, set, known, take);
  }
  return reachedFloor ? floorLevel : result;
}

}  // namespace tivel
