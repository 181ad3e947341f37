// LaneNode: one node of a four-wide box hierarchy, and the walk that finds
// every item whose bounds a segment may touch. Shared by the static
// hierarchy over a scene's boxes and the dynamic tree over client
// obstacles.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "geometry/obstruction_bounds.h"

namespace tivel {

// Lane i holds a child node (child[i] >= 0) or an item (child[i] = ~item);
// itemLanes has bit i set for items. Unused lanes hold empty bounds, which
// no probe touches. order[o] lists the lanes farthest first for segments of
// octant o, two bits per lane, so that the walk takes the nearest child
// next and meets boxes roughly in the order the segment does. Two cache
// lines exactly.
struct alignas(64) LaneNode {
  // Rows as in Aabb, one lane per child; plain floats, so that lanes are
  // written one by one without touching their neighbours, and read four at
  // a time by the walk.
  float bounds[6][4];
  int32_t child[4];
  uint8_t order[8];
  uint8_t itemLanes;
  uint8_t count;  // lanes in use, from lane 0 on (kept by the dynamic tree)
  uint8_t spare[2];
  uint32_t parent;  // kept by the dynamic tree
};
static_assert(sizeof(LaneNode) == 128);

// Lane `lane` of `node` gets `bounds`.
inline void SetLaneBounds(LaneNode& node, int32_t lane, const Aabb& bounds) noexcept {
  for (int row = 0; row < 6; ++row) node.bounds[row][lane] = bounds.bound[row];
}

// The bounds of lane `lane`.
inline Aabb LaneBounds(const LaneNode& node, int32_t lane) noexcept {
  Aabb bounds;
  for (int row = 0; row < 6; ++row) bounds.bound[row] = node.bounds[row][lane];
  return bounds;
}

// The lane of `node` that holds the child node `child`, one of its own.
inline int32_t LaneOfChild(const LaneNode& node, int32_t child) noexcept {
  int32_t lane = 0;
  while (node.child[lane] != child) ++lane;
  return lane;
}

// Recomputes order from the lane bounds; empty lanes come first, where the
// walk keeps nothing of them.
void SetLaneOrders(LaneNode& node) noexcept;

// Heap blocks hold nodes from their first cache line boundary on: a block
// for `count` nodes takes this many bytes, and its nodes start at the
// address LaneNodesIn gives.
constexpr int64_t LaneNodeBytes(int64_t count) noexcept {
  return count * int64_t{sizeof(LaneNode)} + int64_t{alignof(LaneNode)};
}
inline LaneNode* LaneNodesIn(void* storage) noexcept {
  const auto address = reinterpret_cast<uintptr_t>(storage);
  return reinterpret_cast<LaneNode*>((address + alignof(LaneNode) - 1) &
                                     ~uintptr_t{alignof(LaneNode) - 1});
}

namespace lane_walk {

template <int kStackSize, uint32_t kOctant, class NodeAt, class BoxOf, class Visit>
bool WalkOctant(const NodeAt& nodeAt, int32_t root, const ProbeTerms<FourFloats>& probe,
                const BoxOf& boxOf, Visit&& visit) noexcept {
  int32_t stack[kStackSize];
  int top = 0;
  int32_t current = root;
  for (;;) {
    const LaneNode& node = nodeAt(current);
    const uint32_t hits = LaneBits(ProbeSlabs<kOctant>(probe, [&](int row) noexcept {
      FourFloats values;
      std::memcpy(&values, node.bounds[row], sizeof values);
      return values;
    }));
    const uint32_t nodeHits = hits & ~uint32_t{node.itemLanes};
    for (uint32_t items = hits & node.itemLanes; items != 0; items &= items - 1) {
      if (visit(boxOf(~node.child[std::countr_zero(items)]))) return true;
    }
    if ((nodeHits & (nodeHits - 1)) == 0) {
      // One child or none: most nodes a segment reaches. The branch lets
      // the next node's loads start before this node's test is done,
      // whenever the predictor guesses it.
      if (nodeHits != 0) {
        current = node.child[std::countr_zero(nodeHits)];
        continue;
      }
      if (top == 0) return false;
      current = stack[--top];
      continue;
    }
    // Several children: all are written to the stack, the touched ones
    // kept, farthest first, and the nearest taken next; no predictor would
    // guess branches on the lanes. Every touched one is fetched meanwhile,
    // the nearest included.
    const uint32_t order = node.order[kOctant];
    for (int k = 0; k < 8; k += 2) {
      const uint32_t lane = (order >> k) & 3u;
      stack[top] = node.child[lane];
      top += static_cast<int>((nodeHits >> lane) & 1u);
    }
    current = stack[--top];
    for (uint32_t pending = nodeHits; pending != 0; pending &= pending - 1) {
      const char* line =
          reinterpret_cast<const char*>(&nodeAt(node.child[std::countr_zero(pending)]));
      __builtin_prefetch(line);
      __builtin_prefetch(line + 64);
    }
  }
}

}  // namespace lane_walk

// Calls visit(box) for every item below `root` whose lane bounds the probe
// may touch, until visit returns true; true when visit stopped the walk.
// nodeAt(index) gives a node, boxOf(item) an item's box; kStackSize must
// exceed three times the tree's depth, plus one. Allocates nothing. The
// probe's terms are copied into registers first: the visits may write
// memory, so members of the probe would otherwise be read again for every
// node.
template <int kStackSize, class NodeAt, class BoxOf, class Visit>
bool WalkLanes(const NodeAt& nodeAt, int32_t root, const SegmentProbe& probe, const BoxOf& boxOf,
               Visit&& visit) noexcept {
  const ProbeTerms<FourFloats> terms = SpreadProbe<FourFloats>(probe);
  return WithOctant(probe.octant, [&](auto octant) noexcept {
    return lane_walk::WalkOctant<kStackSize, decltype(octant)::value>(nodeAt, root, terms, boxOf,
                                                                      visit);
  });
}

}  // namespace tivel
