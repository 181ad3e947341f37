// The per-octant lane orders of a LaneNode.
#include "geometry/lane_node.h"

namespace tivel {

// For each octant, the lanes sorted by how far along the octant's diagonal
// their centres lie, farthest first; the opposite octant's order is the
// same list backwards, so four rankings serve all eight. A lane's rank is
// the number of lanes before it (ties by lane number), counted without
// branches. Where empty lanes stand does not matter: the walk never keeps
// them.
void SetLaneOrders(LaneNode& node) noexcept {
  float centre[4][3];
  for (int32_t lane = 0; lane < 4; ++lane) {
    for (int axis = 0; axis < 3; ++axis) {
      const float c = node.bounds[axis][lane] * 0.5f + node.bounds[axis + 3][lane] * 0.5f;
      centre[lane][axis] = c == c ? c : 0.0f;  // empty or unbounded lanes: anywhere
    }
  }
  for (uint32_t octant = 0; octant < 4; ++octant) {
    float key[4];
    for (int32_t lane = 0; lane < 4; ++lane) {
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
    for (int32_t lane = 0; lane < 4; ++lane) {
      uint32_t rank = 0;
      for (int32_t other = 0; other < 4; ++other) {
        // Bitwise, not short-circuit: no branch.
        rank += static_cast<uint32_t>((key[other] < key[lane]) |
                                      ((key[other] == key[lane]) & (other < lane)));
      }
      forward |= static_cast<uint32_t>(lane) << (2 * rank);
      backward |= static_cast<uint32_t>(lane) << (2 * (3 - rank));
    }
    node.order[octant] = static_cast<uint8_t>(forward);
    node.order[7 - octant] = static_cast<uint8_t>(backward);
  }
}

}  // namespace tivel
