// Groups each set's box runs by the top-level room whose gathering tests
// them, and builds one box hierarchy per set over those groups.
#include "geometry/hierarchy/static_box_index.h"

#include <cstring>

#include "format/scene_format.h"
#include "geometry/rooms/room_hierarchy.h"

namespace tivel {

StaticBoxIndex::~StaticBoxIndex() {
  for (int32_t set = 0; set < setCount_; ++set) HeapDelete(sets_[static_cast<size_t>(set)]);
}

// Works in two stages: rooms are first mapped to groups, which all sets share, then each set's
// boxes are listed group by group and handed to a BoxBvh. After a failed allocation or build the
// index is deleted with the hierarchies it holds so far, and the result is null.
StaticBoxIndex* StaticBoxIndex::Build(RoomTable rooms, StaticBoxTable boxTable,
                                      const RoomHierarchy* hierarchy,
                                      PreparedBoxIndex* prepared) noexcept {
  if (hierarchy == nullptr) return nullptr;
  StaticBoxIndex* index = HeapNew<StaticBoxIndex>();
  if (index == nullptr) return nullptr;
  const int32_t roomCount = rooms.count > 0 ? rooms.count : 0;
  const int32_t setCount = boxTable.setCount > 0 ? boxTable.setCount : 0;
  if (!index->entries_.Allocate(int64_t{roomCount} + 1) ||
      (setCount > 0 && !index->sets_.Allocate(setCount))) {
    HeapDelete(index);
    return nullptr;
  }
  // Set only once sets_ exists: the destructor loops up to setCount_ and would otherwise index an
  // array that was never allocated.
  index->setCount_ = setCount;

  // Group 0 holds room -1's boxes; each room without a parent has its own.
  HeapArray<int32_t> groupRooms;
  if (!groupRooms.Allocate(int64_t{roomCount} + 1)) {
    HeapDelete(index);
    return nullptr;
  }
  int32_t groupCount = 0;
  // entries_ is shifted by one so that room -1 has slot 0. If room 1 lies in room 0, and rooms 0
  // and 2 have no parent, entries_ becomes 0, 1, -1, 2 and groupRooms -1, 0, 2.
  index->entries_[0] = groupCount;
  groupRooms[static_cast<size_t>(groupCount++)] = -1;
  for (int32_t room = 0; room < roomCount; ++room) {
    const bool top = ParentRoom(rooms, room) < 0;
    index->entries_[static_cast<size_t>(room) + 1] = top ? groupCount : -1;
    if (top) groupRooms[static_cast<size_t>(groupCount++)] = room;
  }

  HeapArray<int32_t> groupStarts;
  if (!groupStarts.Allocate(int64_t{groupCount} + 1)) {
    HeapDelete(index);
    return nullptr;
  }
  for (int32_t set = 0; set < setCount; ++set) {
    const StaticBoxes setBoxes = boxTable.Of(set);
    const ObstacleBox* boxes = setBoxes.first;
    const int32_t boxCount = setBoxes.count;
    // Such a set gets no hierarchy; WrittenSize and Write give it a bare header.
    if (boxCount <= 0) continue;
    HeapArray<int32_t> order;
    if (!order.Allocate(boxCount)) {
      HeapDelete(index);
      return nullptr;
    }
    int32_t filled = 0;
    for (int32_t group = 0; group < groupCount; ++group) {
      // Group g owns the entries of order from groupStarts[g] up to groupStarts[g + 1], so groups
      // of 2, 0 and 3 boxes give 0, 2, 2, 5; the last value is written after the loop.
      groupStarts[static_cast<size_t>(group)] = filled;
      const BoxRunRange runs =
          hierarchy->RunsAtOrBelow(set, groupRooms[static_cast<size_t>(group)]);
      for (const BoxRun* run = runs.first; run != runs.last; ++run) {
        for (int32_t i = run->begin; i < run->end; ++i) order[static_cast<size_t>(filled++)] = i;
      }
    }
    groupStarts[static_cast<size_t>(groupCount)] = filled;
    BoxBvh* bvh = HeapNew<BoxBvh>();
    index->sets_[static_cast<size_t>(set)] = bvh;
    if (bvh == nullptr) {
      HeapDelete(index);
      return nullptr;
    }
    // A prepared hierarchy is tried first, with the same order and groups that Build would use. If
    // Adopt refuses it, this set alone is built anew, and other sets may still be adopted.
    if (prepared != nullptr && bvh->Adopt(prepared->Set(set), boxes, boxCount, order.get(),
                                          groupStarts.get(), groupCount)) {
      ++index->adoptedSets_;
    } else if (!bvh->Build(boxes, order.get(), groupStarts.get(), groupCount)) {
      HeapDelete(index);
      return nullptr;
    }
  }
  return index;
}

// Must match Write byte for byte, because Write is given no size for `out` and relies on the
// caller to provide this many bytes.
int64_t StaticBoxIndex::WrittenSize() const noexcept {
  int64_t size = sizeof(PreparedHierarchiesHeader);
  for (int32_t set = 0; set < setCount_; ++set) {
    const BoxBvh* bvh = sets_[static_cast<size_t>(set)];
    size += bvh != nullptr ? bvh->WrittenSize() : int64_t{sizeof(PreparedSetHeader)};
  }
  return size;
}

void StaticBoxIndex::Write(RoomTable rooms, StaticBoxTable boxes, uint8_t* out) const noexcept {
  const PreparedHierarchiesHeader header{kPreparedHierarchiesVersion,
                                         kWideNodeLayoutVersion,
                                         sizeof(WideNode),
                                         kWideLanes,
                                         kRelativePad,
                                         kAbsolutePad,
                                         setCount_,
                                         rooms.count > 0 ? rooms.count : 0};
  std::memcpy(out, &header, sizeof header);
  out += sizeof header;
  for (int32_t set = 0; set < setCount_; ++set) {
    const BoxBvh* bvh = sets_[static_cast<size_t>(set)];
    const int32_t boxCount = boxes.Of(set).count;
    if (bvh != nullptr) {
      bvh->Write(boxCount, out);
      out += bvh->WrittenSize();
    } else {
      // Zero groups and nodes tell ReadSetBlock that nothing follows this header.
      const PreparedSetHeader empty{boxCount, 0, 0};
      std::memcpy(out, &empty, sizeof empty);
      out += sizeof empty;
    }
  }
}

}  // namespace tivel
