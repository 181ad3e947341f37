// WideNode: one node of an eight-wide box hierarchy (the static boxes', and
// the settled hierarchies over client obstacles), and the walks that find
// every item whose bounds a segment may touch: one for any processor, one
// with AVX, chosen by what the processor supports.
#pragma once

#include <tivelman/tivelman.h>

#include <cstdint>
#include <type_traits>

#include "geometry/obstruction/obstruction_bounds.h"

namespace tivel {

// Lanes of a WideNode, and so the children of a node an eight-wide build
// writes.
inline constexpr int32_t kWideLanes = 8;

// Lane i holds a child node (child[i] >= 0) or an item (child[i] = ~item):
// the sign bits of the child row tell the walk which lanes are items. Unused
// lanes hold empty bounds, which no probe touches. order[o] lists the lanes
// farthest first for segments of octant o, three bits per lane (as
// RankLanes gives them). Four cache lines exactly.
struct alignas(64) WideNode {
  float bounds[6][kWideLanes];  // rows as in Aabb, one lane per child
  int32_t child[kWideLanes];
  uint32_t order[8];  // one per octant
};
static_assert(sizeof(WideNode) == 256);

// The version of WideNode's layout and of what decides its bounds, as scene
// files that carry prepared hierarchies name it: raise it with any change to
// the node's fields, to the order in which a build writes nodes, or to the
// rule of ObstructionBounds beyond its two padding constants (which the
// files name themselves). A file naming another version is not adopted.
inline constexpr int32_t kWideNodeLayoutVersion = 1;

// Levels a walk can descend: every level of a hierarchy built along the
// Morton curve splits its path at least once, and a path holds at most 63
// splits by sort code bits plus 31 halvings of runs with equal codes.
inline constexpr int kWideMaxDepth = 94;
// Ranges or nodes a depth-first build or walk keeps pending: every level
// leaves at most seven siblings behind; one more for the walk's last write.
inline constexpr int kWideStackSize = (kWideLanes - 1) * kWideMaxDepth + 2;

// What a walk calls for each item it reaches; true stops the walk.
struct ItemVisitor {
  bool (*visit)(void* context, int32_t item) noexcept;
  void* context;
};

// Calls the visitor for every item below node `root` whose lane bounds the
// probe may touch, roughly nearest the source first, until it returns true;
// true when it stopped the walk. Allocates nothing.
using WideWalk = bool (*)(const WideNode* nodes, int32_t root, const SegmentProbe& probe,
                          const ItemVisitor& visitor) noexcept;

// An ItemVisitor that calls visit(item) on a callable the caller keeps.
template <class Visit>
ItemVisitor VisitorOf(Visit& visit) noexcept {
  using Callable = std::remove_reference_t<Visit>;
  return {
      [](void* context, int32_t item) noexcept { return (*static_cast<Callable*>(context))(item); },
      const_cast<std::remove_const_t<Callable>*>(&visit)};
}

// The walk for this processor: the AVX one where it was compiled in and the
// processor and system run AVX, else the one for any processor; both visit
// the same boxes.
WideWalk ChosenWideWalk() noexcept;

// For tests: makes ChosenWideWalk give the walk for any processor (true)
// or the one for this processor again (false).
void ForceBaselineWideWalk(bool force) noexcept;

}  // namespace tivel
