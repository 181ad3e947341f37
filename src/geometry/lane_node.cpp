// The per-octant lane orders of hierarchy nodes.
#include "geometry/lane_node.h"

namespace tivel {

// For each octant, the lanes sorted by how far along the octant's diagonal
// their centres lie, farthest first; the opposite octant's order is the
// same list backwards, so four rankings serve all eight. A lane's rank is
// the number of lanes before it (ties by lane number), counted without
// branches. Where empty lanes stand does not matter: the walk never keeps
// them.
void RankLanes(const float* rows, int32_t lanes, uint32_t (&orders)[8]) noexcept {
  constexpr int32_t kMaxLanes = 8;
  const uint32_t bits = lanes > 4 ? 3u : 2u;
  float centre[kMaxLanes][3];
  for (int32_t lane = 0; lane < lanes; ++lane) {
    for (int axis = 0; axis < 3; ++axis) {
      const float c = rows[axis * lanes + lane] * 0.5f + rows[(axis + 3) * lanes + lane] * 0.5f;
      centre[lane][axis] = c == c ? c : 0.0f;  // empty or unbounded lanes: anywhere
    }
  }
  for (uint32_t octant = 0; octant < 4; ++octant) {
    float key[kMaxLanes];
    for (int32_t lane = 0; lane < lanes; ++lane) {
      float along = 0.0f;
      for (int axis = 0; axis < 3; ++axis) {
        along += (octant >> axis & 1u) ? centre[lane][axis] : -centre[lane][axis];
      }
      // Centres infinite towards opposite sides of two axes give no
      // distance; without a number every comparison fails and ranks
      // would repeat, leaving a lane out of the order.
      key[lane] = along == along ? along : 0.0f;
    }
    uint32_t forward = 0;
    uint32_t backward = 0;
    for (int32_t lane = 0; lane < lanes; ++lane) {
      uint32_t rank = 0;
      for (int32_t other = 0; other < lanes; ++other) {
        // Bitwise, not short-circuit: no branch.
        rank += static_cast<uint32_t>((key[other] < key[lane]) |
                                      ((key[other] == key[lane]) & (other < lane)));
      }
      forward |= static_cast<uint32_t>(lane) << (bits * rank);
      backward |= static_cast<uint32_t>(lane) << (bits * (static_cast<uint32_t>(lanes) - 1 - rank));
    }
    orders[octant] = forward;
    orders[7 - octant] = backward;
  }
}

void SetLaneOrders(LaneNode& node) noexcept {
  uint32_t orders[8];
  RankLanes(&node.bounds[0][0], 4, orders);
  for (int octant = 0; octant < 8; ++octant)
    node.order[octant] = static_cast<uint8_t>(orders[octant]);
}

}  // namespace tivel
