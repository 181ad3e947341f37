// Morton order for box hierarchies: codes of box centres along a curve of
// cubic cells, and the top-down splits of a range of sorted codes where
// they first differ. Shared by the hierarchy built at load time over static
// boxes and the one rebuilt step by step over client obstacles.
#pragma once

#include <cstdint>

#include "geometry/obstruction/obstruction_bounds.h"

namespace tivel {

// Cells over the centres of a set of bounds: one scale for all axes, so that
// cells are cubes, and a flat scene (a city's height against its width)
// spends no more splits on its thin axis than it needs.
class MortonFrame {
 public:
  // Empty: every centre goes to cell 0 until centres are added.
  MortonFrame() noexcept;
  void AddCentre(const Aabb& bounds) noexcept;
  // Fixes the cells for `count` boxes; call once, after every AddCentre.
  void Finish(int32_t count) noexcept;
  uint64_t Code(const Aabb& bounds) const noexcept;

 private:
  double low_[3];
  double high_[3];
  double cells_ = 0.0;
  double scale_ = 0.0;
};

// The position in sorted codes [begin, end) where the first differing bit
// changes from 0 to 1, or the middle when every code is the same; end -
// begin >= 2.
int32_t MortonSplit(const uint64_t* codes, int32_t begin, int32_t end) noexcept;

// The two to kLanes child ranges of a node over sorted codes [begin, end),
// as [edges[i], edges[i + 1]); returns the child count. The largest child
// opens until there are kLanes; kLanes boxes or fewer fill one node's
// lanes; lanes still free then take the boxes of the smallest children
// (ranges of one box) while they fit. Defined for nodes of eight lanes.
template <int32_t kLanes>
int32_t MortonChildRanges(const uint64_t* codes, int32_t begin, int32_t end,
                          int32_t (&edges)[kLanes + 1]) noexcept;

}  // namespace tivel
