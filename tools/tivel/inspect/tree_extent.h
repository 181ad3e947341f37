// A rough extent of a geometry set's rooms, as far as a scene file tells
// it: the box around the points of its tree's planes.
#pragma once

#include <tivelman/tivelman.h>

#include <optional>

#include "tivel/inspect/scene_file.h"

namespace tivel::tool {

struct Extent {
  Vector3 min, max;
};

// None for a set without nodes (or with no finite plane point).
std::optional<Extent> TreeExtent(const GeometrySetFile& set);

}  // namespace tivel::tool
