// Room chains, and the depth-first numbering that turns "every room below a
// room" into one range.
#include "geometry/rooms/room_hierarchy.h"

#include <algorithm>

namespace tivel {

int32_t ParentRoom(RoomTable rooms, int32_t room) noexcept {
  if (rooms.parents == nullptr) return -1;
  return KnownRoom(rooms, rooms.parents[static_cast<size_t>(room)]);
}

int32_t TopLevelRoom(RoomTable rooms, const RoomHierarchy* hierarchy, int32_t room) noexcept {
  if (rooms.parents == nullptr) return -1;
  room = KnownRoom(rooms, room);
  if (room < 0) return room;
  if (hierarchy != nullptr) return hierarchy->TopOf(room);
  for (int32_t step = 0; step < rooms.count; ++step) {
    const int32_t parent = ParentRoom(rooms, room);
    if (parent < 0) return room;
    room = parent;
  }
  return -1;
}

namespace {

// Heap storage for `count` elements; a count of 0 needs none and succeeds.
template <class T>
bool AllocateOrEmpty(HeapArray<T>& array, int64_t count) noexcept {
  return count == 0 || array.Allocate(count);
}

// Depth-first positions of every room, one past the last position below
// each, and the root of each room's tree. Rooms that no root reaches (their
// chain of parents runs into a cycle) follow the trees, each on its own, and
// have no root (-1). Returns false when out of memory.
bool NumberRooms(RoomTable table, int32_t roomCount, int32_t* positions, int32_t* subtreeEnds,
                 int32_t* topRooms) noexcept {
  const auto rooms = static_cast<size_t>(roomCount);
  HeapArray<int32_t> childStarts;  // per room, then one more at the end
  HeapArray<int32_t> children;     // children of each room in ascending order
  HeapArray<int32_t> order;        // rooms by position; doubles as the walk's stack
  if (!childStarts.Allocate(roomCount + int64_t{1}) || !children.Allocate(roomCount) ||
      !order.Allocate(roomCount)) {
    return false;
  }

  // Child lists by counting: each room's count at its own entry, summed up
  // to where its children end, then filled from the back so that every
  // entry moves down to where its children start and they come out
  // ascending. Entry roomCount keeps the end of the last room's children.
  for (size_t room = 0; room < rooms; ++room) {
    const int32_t parent = ParentRoom(table, static_cast<int32_t>(room));
    if (parent >= 0) ++childStarts[static_cast<size_t>(parent)];
  }
  for (size_t room = 1; room < rooms; ++room) childStarts[room] += childStarts[room - 1];
  childStarts[rooms] = childStarts[rooms - 1];
  for (size_t room = rooms; room-- > 0;) {
    const int32_t parent = ParentRoom(table, static_cast<int32_t>(room));
    if (parent >= 0) {
      children[static_cast<size_t>(--childStarts[static_cast<size_t>(parent)])] =
          static_cast<int32_t>(room);
    }
  }
  for (size_t room = 0; room < rooms; ++room) positions[room] = -1;

  // Preorder walk with an explicit stack. The stack lives in the unused tail
  // of `order`: every room is pushed once (it has one parent), and a room
  // leaves the stack before it takes its place in the order.
  int32_t next = 0;
  for (size_t root = 0; root < rooms; ++root) {
    if (ParentRoom(table, static_cast<int32_t>(root)) >= 0) continue;
    size_t stackBottom = rooms;
    order[--stackBottom] = static_cast<int32_t>(root);
    while (stackBottom < rooms) {
      const int32_t room = order[stackBottom++];
      positions[static_cast<size_t>(room)] = next;
      order[static_cast<size_t>(next++)] = room;
      // Pushed last to first, so that the lowest child is taken first.
      const int32_t childBegin = childStarts[static_cast<size_t>(room)];
      for (int32_t c = childStarts[static_cast<size_t>(room) + 1]; c-- > childBegin;) {
        order[--stackBottom] = children[static_cast<size_t>(c)];
      }
    }
  }
  const int32_t treeRooms = next;
  for (size_t room = 0; room < rooms; ++room) {
    topRooms[room] = -1;
    if (positions[room] < 0) positions[room] = next++;
  }
  // Parents before children.
  for (int32_t position = 0; position < treeRooms; ++position) {
    const int32_t room = order[static_cast<size_t>(position)];
    const int32_t parent = ParentRoom(table, room);
    topRooms[static_cast<size_t>(room)] = parent < 0 ? room : topRooms[static_cast<size_t>(parent)];
  }

  // Subtree sizes, children before parents, then turned into ends.
  for (size_t room = 0; room < rooms; ++room) subtreeEnds[room] = 1;
  for (int32_t position = treeRooms; position-- > 0;) {
    const int32_t room = order[static_cast<size_t>(position)];
    const int32_t parent = ParentRoom(table, room);
    if (parent >= 0) {
      subtreeEnds[static_cast<size_t>(parent)] += subtreeEnds[static_cast<size_t>(room)];
    }
  }
  for (size_t room = 0; room < rooms; ++room) subtreeEnds[room] += positions[room];
  return true;
}

}  // namespace

RoomHierarchy* RoomHierarchy::Build(RoomTable rooms, StaticBoxTable boxTable) noexcept {
  RoomHierarchy* hierarchy = HeapNew<RoomHierarchy>();
  if (hierarchy == nullptr) return nullptr;
  const int32_t roomCount = rooms.count > 0 ? rooms.count : 0;
  const int32_t setCount = boxTable.setCount > 0 ? boxTable.setCount : 0;

  bool built =
      AllocateOrEmpty(hierarchy->positions_, roomCount) &&
      AllocateOrEmpty(hierarchy->subtreeEnds_, roomCount) &&
      AllocateOrEmpty(hierarchy->topRooms_, roomCount) &&
      hierarchy->runOffsets_.Allocate(setCount + int64_t{1}) &&
      (roomCount == 0 || NumberRooms(rooms, roomCount, hierarchy->positions_.get(),
                                     hierarchy->subtreeEnds_.get(), hierarchy->topRooms_.get()));

  // Only runs of rooms that a gathering can visit are kept: -1 and the
  // rooms of the tables.
  const auto kept = [roomCount](int32_t key) noexcept { return key >= -1 && key < roomCount; };
  if (built) {
    int32_t total = 0;
    for (int32_t set = 0; set < setCount; ++set) {
      const StaticBoxes boxes = boxTable.Of(set);
      ForEachBoxRun(boxes.first, boxes.count, [&](int32_t key, int32_t, int32_t) noexcept {
        if (kept(key)) ++total;
        return false;
      });
      hierarchy->runOffsets_[static_cast<size_t>(set) + 1] = total;
    }
    built = AllocateOrEmpty(hierarchy->runs_, total);
  }
  if (!built) {
    HeapDelete(hierarchy);
    return nullptr;
  }

  const int32_t* positions = hierarchy->positions_.get();
  for (int32_t set = 0; set < setCount; ++set) {
    BoxRun* setRuns = hierarchy->runs_.get() + hierarchy->runOffsets_[static_cast<size_t>(set)];
    BoxRun* cursor = setRuns;
    const StaticBoxes boxes = boxTable.Of(set);
    ForEachBoxRun(boxes.first, boxes.count, [&](int32_t key, int32_t begin, int32_t end) noexcept {
      if (kept(key)) *cursor++ = {key < 0 ? -1 : positions[key], begin, end};
      return false;
    });
    std::sort(setRuns, cursor,
              [](const BoxRun& a, const BoxRun& b) noexcept { return a.position < b.position; });
  }
  return hierarchy;
}

BoxRunRange RoomHierarchy::RunsAtOrBelow(int32_t set, int32_t room) const noexcept {
  const BoxRun* runs = runs_.get();
  const BoxRun* first = runs + runOffsets_[static_cast<size_t>(set)];
  const BoxRun* last = runs + runOffsets_[static_cast<size_t>(set) + 1];
  const int32_t low = room < 0 ? -1 : positions_[static_cast<size_t>(room)];
  const int32_t high = room < 0 ? 0 : subtreeEnds_[static_cast<size_t>(room)];
  const auto before = [](const BoxRun& run, int32_t position) noexcept {
    return run.position < position;
  };
  first = std::lower_bound(first, last, low, before);
  return {first, std::lower_bound(first, last, high, before)};
}

}  // namespace tivel
