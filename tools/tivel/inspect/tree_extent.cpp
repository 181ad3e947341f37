// The extent of a set's tree.
#include "tivel/inspect/tree_extent.h"

#include <algorithm>
#include <cmath>

namespace tivel::tool {

std::optional<Extent> TreeExtent(const GeometrySetFile& set) {
  std::optional<Extent> extent;
  for (const BspNode& node : set.nodes) {
    const Vector3& p = node.planePoint;
    // A NaN in the first point would stick, because std::min and std::max keep their first
    // argument when a comparison fails; an infinite value would stretch the box without limit.
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
    // Seeding both corners from a real point keeps the origin out of the box.
    if (!extent) {
      extent = Extent{p, p};
      continue;
    }
    extent->min = {std::min(extent->min.x, p.x), std::min(extent->min.y, p.y),
                   std::min(extent->min.z, p.z)};
    extent->max = {std::max(extent->max.x, p.x), std::max(extent->max.y, p.y),
                   std::max(extent->max.z, p.z)};
  }
  return extent;
}

}  // namespace tivel::tool
