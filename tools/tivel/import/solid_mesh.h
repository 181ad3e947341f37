// A marked mesh as a solid: vertices welded, closed, oriented outward, with
// its volume, and the questions the importer asks of it (a box? convex?
// made of axis-aligned faces only?).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include "tivel/authoring/room_geometry.h"
#include "tivel/import/level_model.h"

namespace tivel::tool {

// A mesh the importer cannot take; what() says why (the caller adds where).
class MeshError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SolidMesh {
  std::vector<Vec3d> vertices;                     // every position once
  std::vector<std::array<uint32_t, 3>> triangles;  // counter-clockwise seen from outside
  Bounds bounds;
  double volume = 0;
};

// Throws MeshError for a mesh without triangles, one that is not closed (an
// edge that borders one triangle, or triangles that disagree about which
// side is out) and one that encloses no volume.
SolidMesh MakeSolid(const LevelMesh& mesh);

// Whether the solid fills its bounds: it is an axis-aligned box.
bool FillsBounds(const SolidMesh& solid);

// The distinct planes of a convex solid (unit normals pointing out), or
// nothing when some vertex lies in front of some face.
std::optional<std::vector<Face>> ConvexFaces(const SolidMesh& solid);

// Whether every face of the solid is perpendicular to an axis.
bool AxisAlignedFaces(const SolidMesh& solid);

// How often the solid winds around a point off its surface: 1 inside, 0
// outside (the generalised winding number, robust to how faces are cut into
// triangles).
double WindingNumber(const SolidMesh& solid, const Vec3d& point);

// Coordinates that differ by less than this, relative to the solid's size,
// are the same: the input carries float precision.
double SolidTolerance(const SolidMesh& solid);

}  // namespace tivel::tool
