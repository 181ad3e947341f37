// RoomGrid: a uniform grid over a BSP tree's extent that tells, for every
// cell, how far down the tree every position of the cell goes the same way,
// so that room location starts there instead of at the root. Built once
// per loaded tree; the walk from the recorded start gives exactly what the
// walk from the root gives.
#pragma once

#include <tivelman/tivelman.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "format/scene_format.h"
#include "platform/heap.h"

namespace tivel {

enum class BoxSide { kFront, kBack, kBoth };

// Whether every child reference of the nodes stays in the array and leads
// to a later node, or every one to an earlier node (trees written parent
// first or children first): no walk can then meet a node twice or leave
// the array, and walks need no guards.
bool LeadsOneWay(const BspNode* nodes, int32_t nodeCount) noexcept;

// Which way the child references of a tree lead through its array,
// gathered node by node without a branch on any reference, so that a pass
// over the nodes for other ends can take it too.
class ChildOrder {
 public:
  explicit ChildOrder(int32_t nodeCount) noexcept : nodeCount_(nodeCount) {}
  void Add(int32_t index, const BspNode& node) noexcept {
    for (const int32_t child : {node.frontChild, node.backChild}) {
      // Leaf references are negative and pass every test.
      inside_ &= child < nodeCount_;
      forward_ &= child < 0 || child > index;
      backward_ &= child < index;
    }
  }
  // Every reference to a node leads to a later one, or to an earlier one.
  bool Forward() const noexcept { return forward_; }
  bool Backward() const noexcept { return backward_; }
  // LeadsOneWay over the nodes added.
  bool LeadsOneWay() const noexcept { return inside_ && (forward_ || backward_); }

 private:
  int32_t nodeCount_;
  bool inside_ = true;
  bool forward_ = true;
  bool backward_ = true;
};

// Which child of `node` the walk takes for every position in the box from
// `low` to `high` (bounds included; an axis may be unbounded where the
// plane's normal has no component), under the walk's own arithmetic, where
// a position goes to the back child when its plane distance is below -band:
// kFront or kBack only when that holds for every such position, else kBoth.
BoxSide SideOfBox(const BspNode& node, const double (&low)[3], const double (&high)[3],
                  double band) noexcept;

class RoomGrid {
 public:
  enum class Outcome { kBuilt, kNone, kOutOfMemory };

  // Beyond this size a plane's differences could overflow to infinity.
  static constexpr float kLargestCoordinate = 1.2676506e30f;  // 2^100
  // Larger trees cost more to survey at load than their grid saves: a grid
  // this coarse leaves most of a large tree's walk to do.
  static constexpr int32_t kMaxNodes = 1 << 22;

  // Builds the grid for the tree from `root`, where a position goes to the
  // back child when its plane distance is below -band. A cell records the
  // deepest node that every position of it reaches. No grid (kNone) for a
  // tree whose child references do not all lead the same way through the
  // array (see LeadsOneWay), that no plane bounds on any axis, whose planes
  // cross the grid too often to pay, or that is too large for a grid to pay;
  // kOutOfMemory, with no grid either, when memory runs out.
  Outcome Build(const BspNode* nodes, int32_t nodeCount, int32_t root, double band) noexcept;
  // Replaces every node a cell records by that node's entry in `starts`
  // (one per node, none negative for a node the root reaches); cells that
  // reach a leaf keep it.
  void RecordStarts(const int32_t* starts) noexcept;
  void Release() noexcept;
  // The box the cells cover; an axis that no plane bounds gets 0 to 0.
  void Bounds(Vector3& low, Vector3& high) const noexcept;
  bool Built() const noexcept { return static_cast<bool>(cells_); }
  // Cells of the grid, 0 without one.
  int64_t CellCount() const noexcept {
    return Built() ? int64_t{dims_[0]} * dims_[1] * dims_[2] : 0;
  }

  // Where the walk for `position` starts: what its cell records (see
  // Build), or a leaf reference (top bit set) when the cell reaches that
  // leaf; `root` for positions outside the grid and for coordinates that
  // are not numbers or huge. `inside` tells which: inside, every coordinate
  // is a number no larger than kLargestCoordinate.
  int32_t Start(const Vector3& position, int32_t root, bool& inside) const noexcept {
    inside = false;
    const float coordinates[3] = {position.x, position.y, position.z};
    int32_t cell = 0;
    for (int axis = 2; axis >= 0; --axis) {
      const float f = (coordinates[axis] - origin_[axis]) * scale_[axis];
      // Unbounded axes have scale 0 and one cell, which any coordinate up
      // to kLargestCoordinate maps to.
      if (!(f >= 0.0f && f < cellsPerAxis_[axis]) ||
          !(std::fabs(coordinates[axis]) <= kLargestCoordinate)) {
        return root;
      }
      cell = cell * dims_[axis] + static_cast<int32_t>(f);
    }
    inside = true;
    return cells_[static_cast<size_t>(cell)];
  }

 private:
  struct Builder;

  float origin_[3] = {};
  float scale_[3] = {};         // cells per scene unit; 0 for an unbounded axis
  float cellsPerAxis_[3] = {};  // dims_ as floats, for the range test
  int32_t dims_[3] = {};
  HeapArray<int32_t> cells_;  // x fastest, then y, then z
};

}  // namespace tivel
