// A plane slice through a geometry set, sampled on a grid: at each cell what
// the manager answers for a source there.
#pragma once

#include <tivelman/tivelman.hpp>

#include <cstdint>
#include <vector>

#include "tivel/inspect/scene_file.h"

namespace tivel::tool {

// The plane `axis` = `value` (axis 0 = x, 1 = y, 2 = z). Pictures show the
// other two axes in order, u to the right and v upwards: x-y for a z slice,
// x-z for a y slice, y-z for an x slice.
struct SlicePlane {
  int axis = 2;
  float value = 0;
};

int UAxis(const SlicePlane& plane);
int VAxis(const SlicePlane& plane);
float Coordinate(const Vector3& v, int axis);
Vector3 SlicePoint(const SlicePlane& plane, double u, double v);

struct SliceRegion {
  double minU = 0, minV = 0, maxU = 1, maxV = 1;
};

// Bounds of the set's planes (where each node's two sides meet), boxes,
// placements, the listener and the obstacles, with a margin.
SliceRegion DefaultRegion(const SceneFile& file, std::size_t set, const SlicePlane& plane,
                          const Vector3& listener, const std::vector<ObstacleBox>& obstacles);

struct SliceCell {
  int32_t obstructionLevel = 0;
  int32_t occlusionLevel = 0;
};

struct SliceMap {
  SlicePlane plane;
  SliceRegion region;
  int columns = 0, rows = 0;
  std::vector<SliceCell> cells;  // row by row, row 0 at the top (largest v)

  const SliceCell& at(int column, int row) const {
    return cells[static_cast<std::size_t>(row) * columns + column];
  }
  double CellWidth() const { return (region.maxU - region.minU) / columns; }
  double CellHeight() const { return (region.maxV - region.minV) / rows; }
};

// Samples the centre of every cell. The manager answers against the
// listener it has committed and the obstacles it holds.
SliceMap SampleSlice(const Manager& manager, int32_t set, const SlicePlane& plane,
                     const SliceRegion& region, int columns, int rows);

}  // namespace tivel::tool
