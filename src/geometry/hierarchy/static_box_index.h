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
  // without a hierarchy and when out of memory. Each set's hierarchy is
  // adopted from `prepared` (read from the scene file) where BoxBvh::Adopt
  // accepts it, and built where it does not.
  static StaticBoxIndex* Build(RoomTable rooms, StaticBoxTable boxes,
                               const RoomHierarchy* hierarchy,
                               PreparedBoxIndex* prepared = nullptr) noexcept;

  // How many sets' hierarchies were adopted rather than built.
  int32_t AdoptedSets() const noexcept { return adoptedSets_; }

  // The data of a prepared-hierarchies chunk (see scene_format.h) for this
  // index over `rooms` and `boxes`, the tables it was built from: its size,
  // and the bytes written to `out`, which must hold that many.
  int64_t WrittenSize() const noexcept;
  void Write(RoomTable rooms, StaticBoxTable boxes, uint8_t* out) const noexcept;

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
  int32_t adoptedSets_ = 0;
};

}  // namespace tivel
