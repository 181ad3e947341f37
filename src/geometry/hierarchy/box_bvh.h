// BoxBvh: an eight-wide bounding volume hierarchy over groups of static boxes,
// built once when a scene is loaded, that finds every box of a group whose
// padded bounds a segment may touch.
#pragma once

#include <tivelman/tivelman.h>

#include <cstdint>

#include "geometry/hierarchy/prepared_hierarchy.h"
#include "geometry/hierarchy/wide_node.h"
#include "geometry/obstruction/obstruction_bounds.h"
#include "platform/heap.h"

namespace tivel {

class BoxBvh {
 public:
  // Builds one tree per group over the boxes, which must stay where they
  // are while the hierarchy is used. Group g holds boxes[order[i]] for i
  // from groupStarts[g] to groupStarts[g + 1] - 1; boxes that can never
  // obstruct are left out. False, with nothing kept, when out of memory or
  // when the boxes are too many for the layout.
  bool Build(const ObstacleBox* boxes, const int32_t* order, const int32_t* groupStarts,
             int32_t groupCount) noexcept;
  void Release() noexcept;
  bool Built() const noexcept { return static_cast<bool>(roots_); }

  // Takes over a hierarchy read from a scene file in place of building one
  // over the same arguments (`boxCount` boxes at `boxes`), once one linear
  // pass has shown it safe: every reference in range; the nodes in the order
  // a build writes them (each group's tree depth first, children in lane
  // order, trees one after another) and no deeper than a walk descends;
  // each lane order a permutation of the lanes; every box that can obstruct
  // reached exactly once, from its own group's tree, and no other box; each
  // lane's bounds holding its child's lanes, or the bounds ObstructionBounds
  // gives its box. The storage moves out of `prepared` only on success;
  // false (nothing kept, `prepared` as it was) on any mismatch and when out
  // of memory.
  bool Adopt(PreparedBoxBvh& prepared, const ObstacleBox* boxes, int32_t boxCount,
             const int32_t* order, const int32_t* groupStarts, int32_t groupCount) noexcept;

  // The set block of a prepared-hierarchies chunk (see scene_format.h) for
  // this hierarchy over `boxCount` boxes: its size, and the bytes written
  // to `out`, which must hold that many. A hierarchy not built writes no
  // groups and no nodes.
  int64_t WrittenSize() const noexcept;
  void Write(int32_t boxCount, uint8_t* out) const noexcept;

  // Calls visit(box) for every box of `group` whose padded bounds the probe
  // may touch, roughly nearest the source first, until visit returns true.
  // True when visit stopped the walk. Allocates nothing.
  template <class Visit>
  bool Query(int32_t group, const SegmentProbe& probe, Visit&& visit) const noexcept;

 private:
  static constexpr int32_t kNoRoot = INT32_MIN;

  struct Builder;

  HeapArray<uint8_t> nodeStorage_;  // nodes_ lies inside, aligned to a cache line
  const WideNode* nodes_ = nullptr;
  WideWalk walk_ = nullptr;
  const ObstacleBox* boxes_ = nullptr;  // the caller's; leaves name them by index
  HeapArray<int32_t> roots_;            // per group: node, ~box, or kNoRoot
  int32_t groupCount_ = 0;
  int32_t nodeCount_ = 0;
};

template <class Visit>
bool BoxBvh::Query(int32_t group, const SegmentProbe& probe, Visit&& visit) const noexcept {
  const int32_t root = roots_[static_cast<size_t>(group)];
  if (root == kNoRoot) return false;
  if (root < 0) return visit(boxes_[static_cast<size_t>(~root)]);
  const auto visitBox = [this, &visit](int32_t box) noexcept {
    return visit(boxes_[static_cast<size_t>(box)]);
  };
  return walk_(nodes_, root, probe, VisitorOf(visitBox));
}

}  // namespace tivel
