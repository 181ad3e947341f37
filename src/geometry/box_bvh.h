// BoxBvh: a four-wide bounding volume hierarchy over groups of static boxes,
// built once when a scene is loaded, that finds every box of a group whose
// padded bounds a segment may touch.
#pragma once

#include <tivelman/tivelman.h>

#include <bit>
#include <cstdint>

#include "geometry/obstruction_bounds.h"
#include "platform/heap.h"

namespace tivel {

class BoxBvh {
 public:
  // Builds one tree per group over copies of the boxes. Group g holds
  // boxes[order[i]] for i from groupStarts[g] to groupStarts[g + 1] - 1;
  // boxes that can never obstruct are left out. False, with nothing kept,
  // when out of memory or when the boxes are too many for the layout.
  bool Build(const ObstacleBox* boxes, const int32_t* order, const int32_t* groupStarts,
             int32_t groupCount) noexcept;
  void Release() noexcept;
  bool Built() const noexcept { return static_cast<bool>(roots_); }

  // Calls visit(box) for every box of `group` whose padded bounds the probe
  // may touch, in no particular order, until visit returns true. True when
  // visit stopped the walk. Allocates nothing.
  template <class Visit>
  bool Query(int32_t group, const SegmentProbe& probe, Visit&& visit) const noexcept;

  int32_t NodeCount() const noexcept { return nodeCount_; }

 private:
  // Child references: >= 0 a node, < 0 the box ~reference. Unused lanes
  // hold empty bounds, which no probe touches. Two cache lines exactly.
  struct alignas(64) Node {
    FourFloats bounds[6];  // rows as in Aabb, one lane per child
    int32_t child[4];
    int32_t unused[4];
  };
  static_assert(sizeof(Node) == 128);
  static constexpr int32_t kNoRoot = INT32_MIN;
  // Every level splits its path at least once, and a path holds at most 63
  // splits by sort code bits plus 31 halvings of runs with equal codes (see
  // the build): at most 94 levels, each leaving at most 3 siblings behind.
  static constexpr int kStackSize = 3 * 94 + 1;

  struct Builder;

  HeapArray<uint8_t> nodeStorage_;  // nodes_ lies inside, aligned to a cache line
  const Node* nodes_ = nullptr;
  HeapArray<ObstacleBox> boxes_;  // in tree order
  HeapArray<int32_t> roots_;      // per group: node, ~box, or kNoRoot
  int32_t nodeCount_ = 0;
};

template <class Visit>
bool BoxBvh::Query(int32_t group, const SegmentProbe& probe, Visit&& visit) const noexcept {
  const int32_t root = roots_[static_cast<size_t>(group)];
  if (root == kNoRoot) return false;
  if (root < 0) return visit(boxes_[static_cast<size_t>(~root)]);
  int32_t stack[kStackSize];
  int top = 0;
  stack[top++] = root;
  while (top > 0) {
    const Node& node = nodes_[static_cast<size_t>(stack[--top])];
    uint32_t hits = LaneBits(ProbeSlabs(probe, node.bounds));
    while (hits != 0) {
      const int32_t child = node.child[std::countr_zero(hits)];
      hits &= hits - 1;
      if (child >= 0) {
        __builtin_prefetch(&nodes_[child]);
        stack[top++] = child;
      } else if (visit(boxes_[static_cast<size_t>(~child)])) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace tivel
