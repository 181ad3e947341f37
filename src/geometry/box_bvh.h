// BoxBvh: a four-wide bounding volume hierarchy over groups of static boxes,
// built once when a scene is loaded, that finds every box of a group whose
// padded bounds a segment may touch.
#pragma once

#include <tivelman/tivelman.h>

#include <cstdint>

#include "geometry/lane_node.h"
#include "geometry/obstruction_bounds.h"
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

  // Calls visit(box) for every box of `group` whose padded bounds the probe
  // may touch, roughly nearest the source first, until visit returns true.
  // True when visit stopped the walk. Allocates nothing.
  template <class Visit>
  bool Query(int32_t group, const SegmentProbe& probe, Visit&& visit) const noexcept;

 private:
  static constexpr int32_t kNoRoot = INT32_MIN;
  // Every level splits its path at least once, and a path holds at most 63
  // splits by sort code bits plus 31 halvings of runs with equal codes (see
  // the build): at most 94 levels, each leaving at most 3 siblings behind.
  static constexpr int kStackSize = 3 * 94 + 2;  // one more for the last write

  struct Builder;

  HeapArray<uint8_t> nodeStorage_;  // nodes_ lies inside, aligned to a cache line
  const LaneNode* nodes_ = nullptr;
  const ObstacleBox* boxes_ = nullptr;  // the caller's; leaves name them by index
  HeapArray<int32_t> roots_;            // per group: node, ~box, or kNoRoot
};

template <class Visit>
bool BoxBvh::Query(int32_t group, const SegmentProbe& probe, Visit&& visit) const noexcept {
  const int32_t root = roots_[static_cast<size_t>(group)];
  if (root == kNoRoot) return false;
  if (root < 0) return visit(boxes_[static_cast<size_t>(~root)]);
  return WalkLanes<kStackSize>(
      [this](int32_t index) noexcept -> const LaneNode& {
        return nodes_[static_cast<size_t>(index)];
      },
      root, probe,
      [this](int32_t box) noexcept -> const ObstacleBox& {
        return boxes_[static_cast<size_t>(box)];
      },
      static_cast<Visit&&>(visit));
}

}  // namespace tivel
