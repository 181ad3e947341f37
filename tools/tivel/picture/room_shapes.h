// The rooms of a slice as shapes: the set's tree cut down to the slice
// region, each leaf's convex cell clipped exactly by the planes above it,
// and the cells of each room merged into its outlines. Axis-aligned rooms
// come out as exact rectangles; slanted planes give exact slanted edges.
#pragma once

#include <cstdint>
#include <vector>

#include "tivel/inspect/scene_file.h"
#include "tivel/picture/slice_map.h"

namespace tivel::tool {

struct SlicePoint2 {
  double u = 0, v = 0;
};

// A closed outline, its last point joined to its first.
using Outline = std::vector<SlicePoint2>;

struct RoomShape {
  int32_t room = -1;  // -1: the part of the slice in no room
  // Outer outlines run counter-clockwise (u right, v up), holes clockwise,
  // so that a nonzero fill of all of them fills exactly the room.
  std::vector<Outline> outlines;
};

// One shape per room that the slice region shows, in order of room index
// (no room first). The cells follow the tree exactly as LocateRoom walks it,
// so a point strictly inside a shape is located in that shape's room; a
// tree whose references leave its arrays or loop gives -1 there, as
// LocateRoom does.
std::vector<RoomShape> SliceRoomShapes(const GeometrySetFile& set, const SlicePlane& plane,
                                       const SliceRegion& region);

// The area the shape covers, in slice units.
double ShapeArea(const RoomShape& shape);

// Whether the point lies inside the shape (nonzero winding of its outlines).
bool ShapeHolds(const RoomShape& shape, SlicePoint2 point);

}  // namespace tivel::tool
