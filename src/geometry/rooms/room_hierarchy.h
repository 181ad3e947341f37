// The tree of rooms that roomParents describes, and which static boxes each
// room holds: the rooms below a room and their boxes, found without
// recursion and without scanning every room.
#pragma once

#include <tivelman/tivelman.h>

#include "platform/heap.h"

namespace tivel {

// The room tables in force: roomCount rooms and their parents (null without
// a parent table).
struct RoomTable {
  int32_t count;
  const int32_t* parents;
};

// `room` if it names a room of the tables (0 to count - 1), else -1: a tree
// of another geometry set, or a broken file, can give room numbers that the
// tables do not cover, and those count as no room.
inline int32_t KnownRoom(RoomTable rooms, int32_t room) noexcept {
  return room >= 0 && room < rooms.count ? room : -1;
}

// The parent of a room of the tables, or -1 when it has none: no parent
// table, a negative entry, or an entry that names no room.
int32_t ParentRoom(RoomTable rooms, int32_t room) noexcept;

class RoomHierarchy;

// The room at the top of a room's chain of parents, read from `hierarchy`
// when there is one. -1 without a parent table and for a room that is not
// known; -1 as well for a chain that does not end within count steps, which
// can only happen when it returns to a room already on it.
int32_t TopLevelRoom(RoomTable rooms, const RoomHierarchy* hierarchy, int32_t room) noexcept;

// The static boxes of a set as far as they exist: a load that ran out of
// memory can leave a count without its boxes, which then count as none.
struct StaticBoxes {
  const ObstacleBox* first;
  int32_t count;
};

// Every geometry set's static boxes: per set a box array (may be null) and
// its count; either table may be null.
struct StaticBoxTable {
  int32_t setCount;
  ObstacleBox* const* boxes;
  const int32_t* counts;

  StaticBoxes Of(int32_t set) const noexcept {
    const ObstacleBox* first = boxes != nullptr ? boxes[static_cast<size_t>(set)] : nullptr;
    if (first == nullptr || counts == nullptr) return {nullptr, 0};
    return {first, counts[static_cast<size_t>(set)]};
  }
};

// Calls visit(key, begin, end) for every run [begin, end) of boxes that a
// scan for one key finds, until visit returns true. The scan for key k stops
// at the first box whose key is k or greater and tests the boxes from there
// on while their key is k. Boxes are normally sorted by key, but the file is
// not trusted to be: the runs are exactly the boxes that start a new
// greatest key.
template <class Visit>
void ForEachBoxRun(const ObstacleBox* boxes, int32_t count, Visit&& visit) noexcept {
  int32_t i = 0;
  while (i < count) {
    const int32_t key = boxes[i].key;
    int32_t end = i + 1;
    while (end < count && boxes[end].key == key) ++end;
    if (visit(key, i, end)) return;
    // Boxes after a greater key are hidden from every scan.
    i = end;
    while (i < count && boxes[i].key <= key) ++i;
  }
}

// A run of static boxes of one set, [begin, end) of its box array, that the
// room at depth-first `position` holds; position -1 stands for room -1.
struct BoxRun {
  int32_t position;
  int32_t begin;
  int32_t end;
};

struct BoxRunRange {
  const BoxRun* first;
  const BoxRun* last;  // one past the end
};

// Rooms numbered in depth-first order (roots and children ascending), so
// that a room and every room below it take consecutive positions, and each
// set's box runs sorted by those positions: the boxes that a gathering over
// a room tests are one range of runs, found by two binary searches. Built
// once per scene; the scene never changes while it is loaded.
class RoomHierarchy {
 public:
  RoomHierarchy() noexcept = default;
  RoomHierarchy(const RoomHierarchy&) = delete;
  RoomHierarchy& operator=(const RoomHierarchy&) = delete;

  // Null when out of memory.
  static RoomHierarchy* Build(RoomTable rooms, StaticBoxTable boxes) noexcept;

  // The runs of `set` held by `room` or by any room below it; for room -1
  // the run of boxes keyed -1. `room` is -1 or a top-level room; a room
  // whose chain of parents returns to itself stands for itself alone.
  BoxRunRange RunsAtOrBelow(int32_t set, int32_t room) const noexcept;

  // TopLevelRoom of a known room, read from a table.
  int32_t TopOf(int32_t room) const noexcept { return topRooms_[static_cast<size_t>(room)]; }

 private:
  HeapArray<int32_t> positions_;    // per room: its depth-first position
  HeapArray<int32_t> topRooms_;     // per room: the top of its chain, -1 off every tree
  HeapArray<int32_t> subtreeEnds_;  // per room: one past its last descendant's position
  HeapArray<int32_t> runOffsets_;   // per set: its first run in runs_; one more at the end
  HeapArray<BoxRun> runs_;
};

}  // namespace tivel
