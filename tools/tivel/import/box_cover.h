// Axis-aligned boxes for solids: exactly the solid when all its faces are
// axis-aligned, or a cover within a tolerance for any other shape.
#pragma once

#include <vector>

#include "tivel/authoring/room_geometry.h"
#include "tivel/import/solid_mesh.h"

namespace tivel::tool {

// A solid whose faces are all axis-aligned, cut along the planes of its own
// faces into cells and the cells merged into few boxes. The boxes fill the
// solid exactly and do not overlap. Throws MeshError when the cut would take
// too many cells.
std::vector<Bounds> AxisAlignedBoxes(const SolidMesh& solid);

// Boxes that cover every point of the solid, none reaching farther than
// `tolerance` beyond it along any axis: cells of at most `tolerance` on a
// side that touch the solid, merged. A box-shaped solid is its own box.
// Throws MeshError when that would take too many cells.
std::vector<Bounds> CoverWithBoxes(const SolidMesh& solid, double tolerance);

}  // namespace tivel::tool
