// AxisCutTable: for every BSP node whose plane is perpendicular to an axis,
// the side test of room location turned into one comparison of a
// coordinate against a cut. The walk's own arithmetic (single-precision
// difference, double products and sum, compared against the negated band)
// is monotonic in the coordinate along the normal and blind to the other
// two while every coordinate is a number within kLargestCoordinate, so the
// positions it sends to the back child are exactly those on one side of a
// float; the build finds that float by evaluating the walk's own
// arithmetic, so no rounding argument is needed.
#pragma once

#include <tivelman/tivelman.h>

#include <cmath>
#include <cstdint>

#include "geometry/room_grid.h"
#include "platform/heap.h"

namespace tivel {

struct BspNode;

// The walk's step from one node over two levels: the node's cut and, for
// each child that is itself a node with a cut, the child's cut as well, so
// that one load of a grandchild's index follows two comparisons.
struct AxisCut {
  // The axis that kGeneral marks leaves the decision to the node's plane.
  static constexpr uint8_t kGeneral = 3;

  float cut;          // the child below when the axis coordinate lies below it
  float childCut[2];  // of the child below and the child above; infinite for
                      // a leaf or a node without a cut
  uint8_t axis;       // 0 to 2: x, y, z; kGeneral
  uint8_t childAxis[2];
  bool along;  // the normal points along the axis: below is behind
  // Below-below, below-above, above-below, above-above: a node's byte
  // offset in the table (sparing the walk a multiply on its chain of
  // dependent loads) or a leaf reference; a child without a cut stands in
  // both of its places.
  int32_t next[4];
};
static_assert(sizeof(AxisCut) == 32);

class AxisCutTable {
 public:
  // Beyond this size the other coordinates' differences could become
  // infinite and their zero products not a number. The grid's own bound,
  // so that a position inside the grid is one the cuts serve.
  static constexpr float kLargestCoordinate = RoomGrid::kLargestCoordinate;

  // Builds one step per node for a walk that sends a position to the back
  // child when its plane distance is below `backThreshold`. No table when
  // fewer than half the nodes are perpendicular to an axis, a child lies
  // beyond the nodes, or the nodes are too many for byte offsets (true), and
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
    const char* table = reinterpret_cast<const char*>(cuts_.get());
    int64_t at = start >= 0 ? int64_t{start} * kStride : start;
    while (at >= 0) {
      const AxisCut& cut = *reinterpret_cast<const AxisCut*>(table + at);
      if (cut.axis >= AxisCut::kGeneral) [[unlikely]] {
        const int32_t child = planeStep(static_cast<int32_t>(at / kStride));
        at = child >= 0 ? int64_t{child} * kStride : child;
      } else if (coordinates[cut.axis] < cut.cut) {
        at = coordinates[cut.childAxis[0]] < cut.childCut[0] ? cut.next[0] : cut.next[1];
      } else {
        at = coordinates[cut.childAxis[1]] < cut.childCut[1] ? cut.next[2] : cut.next[3];
      }
    }
    return static_cast<int32_t>(at);
  }

  // Whether the cuts decide for `position`: every coordinate a number no
  // larger than kLargestCoordinate.
  static bool Serves(const Vector3& position) noexcept {
    return std::fabs(position.x) <= kLargestCoordinate &&
           std::fabs(position.y) <= kLargestCoordinate &&
           std::fabs(position.z) <= kLargestCoordinate;
  }

 private:
  static constexpr int32_t kStride = sizeof(AxisCut);

  HeapArray<AxisCut> cuts_;
};

}  // namespace tivel
