// The walk over a hierarchy of nodes with four or eight lanes that finds
// every item whose lane bounds a segment may touch. What differs between
// node kinds and instruction sets comes from a Walk type:
//   Node, Lanes          the node, and the vector the probe tests lanes in
//   kLanes, kOrderBits   lanes per node, bits per lane in node.order[octant]
//   Hits<kOctant>(probe, node)
//                        bit i set where the probe may touch lane i
//   ItemLanes(node)      bit i set where lane i holds an item, not a node
// A node holds bounds[6][kLanes] (rows as in Aabb), child[kLanes] (a node,
// or ~item in an item lane) and order[8] (the lanes farthest first for each
// octant). The walk itself calls only builtins and functions whose
// instantiations depend on Walk: a Walk type private to a file compiled for
// another instruction set keeps all of it in that file.
#pragma once

#include <cstdint>
#include <cstring>

#include "geometry/obstruction/obstruction_bounds.h"

namespace tivel {

// The probe's lane mask (-1 where it may touch) for the lanes of `node`
// from `first` on, as many as Walk::Lanes holds.
template <uint32_t kOctant, class Walk>
inline auto ProbeLaneGroup(const ProbeTerms<typename Walk::Lanes>& probe,
                           const typename Walk::Node& node, int first) noexcept {
  return ProbeSlabs<kOctant>(probe, [&](int row) noexcept {
    typename Walk::Lanes values;
    std::memcpy(&values, &node.bounds[row][first], sizeof values);
    return values;
  });
}

namespace lane_walk {

template <class Walk, int kStackSize, uint32_t kOctant, class NodeAt, class BoxOf, class Visit>
bool WalkOctant(const NodeAt& nodeAt, int32_t root, const ProbeTerms<typename Walk::Lanes>& probe,
                const BoxOf& boxOf, Visit&& visit) noexcept {
  using Node = typename Walk::Node;
  int32_t stack[kStackSize];
  int top = 0;
  int32_t current = root;
  for (;;) {
    const Node& node = nodeAt(current);
    const uint32_t hits = Walk::template Hits<kOctant>(probe, node);
    const uint32_t itemLanes = Walk::ItemLanes(node);
    const uint32_t nodeHits = hits & ~itemLanes;
    for (uint32_t items = hits & itemLanes; items != 0; items &= items - 1) {
      if (visit(boxOf(~node.child[__builtin_ctz(items)]))) return true;
    }
    if ((nodeHits & (nodeHits - 1)) == 0) {
      // One child or none: most nodes a segment reaches. The branch lets
      // the next node's loads start before this node's test is done,
      // whenever the predictor guesses it.
      if (nodeHits != 0) {
        current = node.child[__builtin_ctz(nodeHits)];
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
    constexpr uint32_t kLaneMask = (1u << Walk::kOrderBits) - 1;
    for (int k = 0; k < Walk::kLanes * Walk::kOrderBits; k += Walk::kOrderBits) {
      const uint32_t lane = (order >> k) & kLaneMask;
      stack[top] = node.child[lane];
      top += static_cast<int>((nodeHits >> lane) & 1u);
    }
    current = stack[--top];
    for (uint32_t pending = nodeHits; pending != 0; pending &= pending - 1) {
      const char* line = reinterpret_cast<const char*>(&nodeAt(node.child[__builtin_ctz(pending)]));
      for (int offset = 0; offset < static_cast<int>(sizeof(Node)); offset += 64) {
        __builtin_prefetch(line + offset);
      }
    }
  }
}

}  // namespace lane_walk

// Calls visit(box) for every item below `root` whose lane bounds the probe
// may touch, until visit returns true; true when visit stopped the walk.
// nodeAt(index) gives a node, boxOf(item) an item's box; kStackSize must
// exceed (kLanes - 1) times the tree's depth, plus one. Allocates nothing.
// The probe's terms are copied into registers first: the visits may write
// memory, so members of the probe would otherwise be read again for every
// node.
template <class Walk, int kStackSize, class NodeAt, class BoxOf, class Visit>
bool WalkNodes(const NodeAt& nodeAt, int32_t root, const SegmentProbe& probe, const BoxOf& boxOf,
               Visit&& visit) noexcept {
  using Lanes = typename Walk::Lanes;
  const ProbeTerms<Lanes> terms = SpreadProbe<Lanes, Walk>(probe);
  return WithOctant(probe.octant, [&](auto octant) noexcept {
    return lane_walk::WalkOctant<Walk, kStackSize, decltype(octant)::value>(nodeAt, root, terms,
                                                                            boxOf, visit);
  });
}

}  // namespace tivel
