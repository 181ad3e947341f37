// Builds the BSP tree of a geometry set from its rooms.
//
// The side test of the manager puts a point that lies up to 1.0 (times the
// normal's length) behind a plane on the plane's front side. Every plane
// written here has a unit normal and stands 1.0 in front of the boundary it
// stands for, so that the front side begins exactly at that boundary: a
// room's walls are where the description puts them, and rooms that touch
// divide the space between them without a band of doubt (a point exactly on
// a shared wall may go to either room).
//
// The tree is an axis-aligned partition of the rooms' bounds, ending in short
// chains that test a point against each room's faces, innermost room first.
// The chains share their tails, so the nodes form a graph without cycles
// rather than a strict tree; the manager's walk takes it as it is.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "geometry/rooms/geometry_set.h"
#include "tivel/authoring/room_geometry.h"

namespace tivel::tool {

struct BspTree {
  int32_t root = -1;  // -1 without rooms: every point then lies in no room
  std::vector<BspNode> nodes;
  std::vector<BspLeaf> leaves;  // leaf 0 is room -1, leaf r + 1 is room r
};

// Two rooms whose insides meet although neither lies inside the other, or
// that cover the same space: no tree can say which of them holds a point.
class RoomConflict : public std::runtime_error {
 public:
  RoomConflict(int32_t firstRoom, int32_t secondRoom, bool sameSpace);
  int32_t firstRoom, secondRoom;
  bool sameSpace;
};

// A point inside room r (or on its boundary) is located in r; a point inside
// a room that lies within another is located in the inner one; a point in no
// room is located in -1. Throws RoomConflict.
BspTree BuildBspTree(const std::vector<RoomRegion>& rooms);

// The reference that a node's child holds for leaf `leaf`.
int32_t LeafReference(int32_t leaf);

}  // namespace tivel::tool
