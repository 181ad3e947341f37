// The per-octant lane orders of hierarchy nodes.
#include "geometry/hierarchy/lane_node.h"

#include <cstring>

namespace tivel {

namespace {

// For each octant, the lanes sorted by how far along the octant's diagonal
// their centres lie, farthest first; the opposite octant's order is the
// same list backwards, so four rankings serve all eight. A lane's rank is
// the number of lanes before it (ties by lane number), counted for four
// lanes at a time against one other lane at a time. Where empty lanes stand
// does not matter: the walk never keeps them.
template <int32_t kLanes>
void RankLanesOf(const float* rows, uint32_t (&orders)[8]) noexcept {
  constexpr int kQuads = kLanes / 4;
  constexpr uint32_t kBits = kLanes > 4 ? 3u : 2u;
  FourFloats centre[3][kQuads];
  FourInts lane[kQuads];
  for (int q = 0; q < kQuads; ++q) {
    for (int axis = 0; axis < 3; ++axis) {
      FourFloats low;
      FourFloats high;
      std::memcpy(&low, rows + axis * kLanes + 4 * q, sizeof low);
      std::memcpy(&high, rows + (axis + 3) * kLanes + 4 * q, sizeof high);
      const FourFloats c = low * 0.5f + high * 0.5f;
      centre[axis][q] = c == c ? c : FourFloats{};  // empty or unbounded lanes: anywhere
    }
    lane[q] = FourInts{0, 1, 2, 3} + 4 * q;
  }
  for (uint32_t octant = 0; octant < 4; ++octant) {
    FourFloats key[kQuads];
    for (int q = 0; q < kQuads; ++q) {
      FourFloats along{};
      for (int axis = 0; axis < 3; ++axis) {
        along += (octant >> axis & 1u) ? centre[axis][q] : -centre[axis][q];
      }
      // Centres infinite towards opposite sides of two axes give no
      // distance; without a number every comparison fails and ranks
      // would repeat, leaving a lane out of the order.
      key[q] = along == along ? along : FourFloats{};
    }
    float keys[kLanes];
    std::memcpy(keys, key, sizeof keys);
    FourInts rank[kQuads] = {};
    for (int32_t other = 0; other < kLanes; ++other) {
      const FourFloats otherKey = FourFloats{} + keys[other];
      for (int q = 0; q < kQuads; ++q) {
        rank[q] -= (otherKey < key[q]) | ((otherKey == key[q]) & (FourInts{} + other < lane[q]));
      }
    }
    int32_t ranks[kLanes];
    std::memcpy(ranks, rank, sizeof ranks);
    uint32_t forward = 0;
    uint32_t backward = 0;
    for (int32_t i = 0; i < kLanes; ++i) {
      const auto r = static_cast<uint32_t>(ranks[i]);
      forward |= static_cast<uint32_t>(i) << (kBits * r);
      backward |= static_cast<uint32_t>(i) << (kBits * (kLanes - 1 - r));
    }
    orders[octant] = forward;
    orders[7 - octant] = backward;
  }
}

}  // namespace

void RankLanes(const float* rows, int32_t lanes, uint32_t (&orders)[8]) noexcept {
  if (lanes > 4) {
    RankLanesOf<8>(rows, orders);
  } else {
    RankLanesOf<4>(rows, orders);
  }
}

void SetLaneOrders(LaneNode& node) noexcept {
  uint32_t orders[8];
  RankLanes(&node.bounds[0][0], 4, orders);
  for (int octant = 0; octant < 8; ++octant)
    node.order[octant] = static_cast<uint8_t>(orders[octant]);
}

}  // namespace tivel
