// StaticBoxIndex: per geometry set, one box hierarchy over the static boxes
// that a gathering over each top-level room (and over room -1) tests, so
// that the gathering reaches only the boxes a segment may touch.
#pragma once

#include "geometry/hierarchy/box_bvh.h"
#include "geometry/rooms/room_hierarchy.h"

namespace tivel {

class StaticBoxIndex {
 public:
  StaticBoxIndex() noexcept = default;
  ~StaticBoxIndex();
  StaticBoxIndex(const StaticBoxIndex&) = delete;
  StaticBoxIndex& operator=(const StaticBoxIndex&) = delete;

  // Built from the scene's static boxes and its room hierarchy; null
  // without a hierarchy and when out of memory.
  static StaticBoxIndex* Build(RoomTable rooms, StaticBoxTable boxes,
                               const RoomHierarchy* hierarchy) noexcept;

  // Whether gatherings over `room` (-1 or a room of the tables) are indexed:
  // room -1 and every room without a parent are.
  bool Covers(int32_t room) const noexcept { return entries_[static_cast<size_t>(room) + 1] >= 0; }

  // Calls visit(box) for the static boxes of `set` that a gathering over a
  // covered `room` tests and whose padded bounds the probe may touch, until
  // visit returns true; true when visit stopped the walk.
  template <class Visit>
  bool Query(int32_t set, int32_t room, const SegmentProbe& probe, Visit&& visit) const noexcept {
    const BoxBvh* bvh = sets_[static_cast<size_t>(set)];
    return bvh != nullptr &&
           bvh->Query(entries_[static_cast<size_t>(room) + 1], probe, static_cast<Visit&&>(visit));
  }

 private:
  HeapArray<int32_t> entries_;  // per room + 1: its group in each set's hierarchy, or -1
  HeapArray<BoxBvh*> sets_;     // per set, owned; null for a set without boxes
  int32_t setCount_ = 0;
};

}  // namespace tivel
