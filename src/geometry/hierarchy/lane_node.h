// LaneNode: one node of a four-wide box hierarchy, as the client obstacles'
// R-trees use them, and what nodes of four or eight lanes have in common:
// their lanes' bounds and orders, and the blocks that hold them.
#pragma once

#include <cstdint>

#include "geometry/hierarchy/lane_walk.h"
#include "geometry/obstruction/obstruction_bounds.h"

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

// Lane `lane` of `node` (a LaneNode or a WideNode) gets `bounds`.
template <class Node>
inline void SetLaneBounds(Node& node, int32_t lane, const Aabb& bounds) noexcept {
  for (int row = 0; row < 6; ++row) node.bounds[row][lane] = bounds.bound[row];
}

// The bounds of lane `lane`.
template <class Node>
inline Aabb LaneBounds(const Node& node, int32_t lane) noexcept {
  Aabb bounds;
  for (int row = 0; row < 6; ++row) bounds.bound[row] = node.bounds[row][lane];
  return bounds;
}

// The lane of `node` that holds the child node `child`, one of its own.
template <class Node>
inline int32_t LaneOfChild(const Node& node, int32_t child) noexcept {
  int32_t lane = 0;
  while (node.child[lane] != child) ++lane;
  return lane;
}

// The lane orders of a node of `lanes` lanes (four or eight) whose bounds
// are the six rows of `lanes` floats at `rows`: for octant o, orders[o]
// lists the lanes farthest first, two bits per lane for four lanes and
// three for eight. Empty lanes come first, where the walk keeps nothing of
// them.
void RankLanes(const float* rows, int32_t lanes, uint32_t (&orders)[8]) noexcept;

// Recomputes order from the lane bounds.
void SetLaneOrders(LaneNode& node) noexcept;

// How the walk reads a LaneNode: lanes of four floats, the item lanes from
// their own byte.
struct LaneNodeWalk {
  using Node = LaneNode;
  using Lanes = FourFloats;
  static constexpr int kLanes = 4;
  static constexpr int kOrderBits = 2;
  template <uint32_t kOctant>
  static uint32_t Hits(const ProbeTerms<FourFloats>& probe, const LaneNode& node) noexcept {
    return LaneBits(ProbeLaneGroup<kOctant, LaneNodeWalk>(probe, node, 0));
  }
  static uint32_t ItemLanes(const LaneNode& node) noexcept { return node.itemLanes; }
};

}  // namespace tivel
