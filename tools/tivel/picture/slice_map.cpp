// Sampling a slice cell by cell.
#include "tivel/picture/slice_map.h"

#include <algorithm>
#include <cmath>

#include "tivel/common/tool_error.h"

namespace tivel::tool {

int UAxis(const SlicePlane& plane) { return plane.axis == 0 ? 1 : 0; }
int VAxis(const SlicePlane& plane) { return plane.axis == 2 ? 1 : 2; }

float Coordinate(const Vector3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

// The axis must be 0, 1 or 2, as it indexes the array unchecked. For those values the three
// indices differ, so every element is set: a y slice at 3 with u = 5, v = 7 gives (5, 3, 7).
Vector3 SlicePoint(const SlicePlane& plane, double u, double v) {
  float coordinates[3];
  coordinates[plane.axis] = plane.value;
  coordinates[UAxis(plane)] = static_cast<float>(u);
  coordinates[VAxis(plane)] = static_cast<float>(v);
  return Vector3{coordinates[0], coordinates[1], coordinates[2]};
}

// Grows a box that starts as the single point of the listener. Points are projected onto the
// slice, so geometry far off the plane still widens the region.
SliceRegion DefaultRegion(const SceneFile& file, std::size_t set, const SlicePlane& plane,
                          const Vector3& listener, const std::vector<ObstacleBox>& obstacles) {
  const int u = UAxis(plane), v = VAxis(plane);
  SliceRegion region{Coordinate(listener, u), Coordinate(listener, v), Coordinate(listener, u),
                     Coordinate(listener, v)};
  auto include = [&](const Vector3& point) {
    const double pu = Coordinate(point, u), pv = Coordinate(point, v);
    // One infinite coordinate would stretch the region without limit, so the whole point is
    // dropped.
    if (!std::isfinite(pu) || !std::isfinite(pv)) return;
    region.minU = std::min(region.minU, pu);
    region.maxU = std::max(region.maxU, pu);
    region.minV = std::min(region.minV, pv);
    region.maxV = std::max(region.maxV, pv);
  };
  for (const ObstacleBox& box : obstacles) {
    include(box.minCorner);
    include(box.maxCorner);
  }
  // An index beyond the sets leaves a region around the listener and obstacles only.
  if (set < file.sets.size()) {
    const GeometrySetFile& geometry = file.sets[set];
    for (const BspNode& node : geometry.nodes) {
      // The node's sides meet 1.0 (in units of the normal's length) behind
      // its plane point.
      const Vector3& n = node.planeNormal;
      const double lengthSquared = static_cast<double>(n.x) * n.x + static_cast<double>(n.y) * n.y +
                                   static_cast<double>(n.z) * n.z;
      // Written as a negation so that a NaN length is skipped along with a zero normal, before the
      // division.
      if (!(lengthSquared > 0)) continue;
      // Moving by n / |n|² lowers the dot product with n by exactly 1. For normal (0, 0, 2) back
      // is 0.25, the point moves 0.5 along z, and 2 * 0.5 = 1.
      const double back = 1.0 / lengthSquared;
      include(Vector3{static_cast<float>(node.planePoint.x - n.x * back),
                      static_cast<float>(node.planePoint.y - n.y * back),
                      static_cast<float>(node.planePoint.z - n.z * back)});
    }
    for (const ObstacleBox& box : geometry.boxes) {
      include(box.minCorner);
      include(box.maxCorner);
    }
    for (const Vector3& position : geometry.placementPositions) include(position);
  }
  // Worked out before any edge moves, and the same on both axes. The minimum of 1 gives a lone
  // listener a region with area; a span of 100 by 10 gets 5.
  const double margin =
      std::max({1.0, 0.05 * (region.maxU - region.minU), 0.05 * (region.maxV - region.minV)});
  region.minU -= margin;
  region.maxU += margin;
  region.minV -= margin;
  region.maxV += margin;
  return region;
}

// Columns and rows must be positive, since the cell sizes divide by them.
SliceMap SampleSlice(const Manager& manager, int32_t set, const SlicePlane& plane,
                     const SliceRegion& region, int columns, int rows) {
  SliceMap map{plane, region, columns, rows, {}};
  map.cells.resize(static_cast<std::size_t>(columns) * rows);
  for (int row = 0; row < rows; ++row) {
    // Rows run downwards while v runs upwards. For v from 0 to 10 in 5 rows, row 0 samples 9 and
    // row 4 samples 1.
    const double v = region.maxV - (row + 0.5) * map.CellHeight();
    for (int column = 0; column < columns; ++column) {
      const double u = region.minU + (column + 0.5) * map.CellWidth();
      const Vector3 position = SlicePoint(plane, u, v);
      const Result<SourceAcoustics> heard = manager.EvaluateSource(set, position);
      // The first failed answer abandons the whole map, so a returned map has an answer in every
      // cell.
      if (!heard) throw ToolError(std::string("EvaluateSource: ") + ResultText(heard.code));
      SliceCell& cell = map.cells[static_cast<std::size_t>(row) * columns + column];
      cell.obstructionLevel = heard.value.obstructionLevel;
      cell.occlusionLevel = heard.value.occlusionLevel;
    }
  }
  return map;
}

}  // namespace tivel::tool
