// AxisCutTable: for every BSP node whose plane is perpendicular to an axis,
// the side test of room location turned into one comparison of a
// coordinate against a cut. The walk's own arithmetic (single-precision
// difference, double products and sum, compared against the negated band)
// is monotonic in the coordinate along the normal and blind to the other
// two while they are finite, so the positions it sends to the back child
// are exactly those on one side of a float; the build finds that float by
// evaluating the walk's own arithmetic, so no rounding argument is needed.
#pragma once

#include <tivelman/tivelman.h>

#include <cstdint>

#include "platform/heap.h"

namespace tivel {

struct BspNode;

struct AxisCut {
  // The axis that kGeneral marks leaves the decision to the node's plane.
  static constexpr uint32_t kGeneral = 3;

  float cut;      // the child below when the axis coordinate lies below it
  uint32_t axis;  // 0 to 2: x, y, z; kGeneral
  int32_t belowChild;
  int32_t aboveChild;
};
static_assert(sizeof(AxisCut) == 16);

class AxisCutTable {
 public:
  // Beyond this size the other coordinates' differences could become
  // infinite and their zero products not a number.
  static constexpr float kLargestCoordinate = 1.2676506e30f;  // 2^100

  // Builds one cut per node for a walk that sends a position to the back
  // child when its plane distance is below `backThreshold`. No table when
  // fewer than half the nodes are perpendicular to an axis (true), and
  // false, with no table, only when out of memory.
  bool Build(const BspNode* nodes, int32_t nodeCount, double backThreshold) noexcept;
  void Release() noexcept { cuts_.Reset(); }
  bool Built() const noexcept { return static_cast<bool>(cuts_); }

  // The walk from node `start` (or a leaf reference) down to the leaf
  // reference of `position`, which Serves; `planeStep` gives the child at a
  // node without a cut. The tree must be sound: no guards here.
  template <class PlaneStep>
  int32_t Walk(const Vector3& position, int32_t start, const PlaneStep& planeStep) const noexcept {
    const float* coordinates = &position.x;
    const AxisCut* cuts = cuts_.get();
    int32_t at = start;
    while (at >= 0) {
      const AxisCut& cut = cuts[at];
      if (cut.axis < AxisCut::kGeneral) {
        at = coordinates[cut.axis] < cut.cut ? cut.belowChild : cut.aboveChild;
      } else {
        at = planeStep(at);
      }
    }
    return at;
  }

  // Whether the cuts decide for `position`: every coordinate a number no
  // larger than kLargestCoordinate.
  static bool Serves(const Vector3& position) noexcept {
    return position.x <= kLargestCoordinate && position.x >= -kLargestCoordinate &&
           position.y <= kLargestCoordinate && position.y >= -kLargestCoordinate &&
           position.z <= kLargestCoordinate && position.z >= -kLargestCoordinate;
  }

 private:
  HeapArray<AxisCut> cuts_;
};

}  // namespace tivel
