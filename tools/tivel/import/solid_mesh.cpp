// Welding, closing and orienting marked meshes.
#include "tivel/import/solid_mesh.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <tuple>

namespace tivel::tool {

namespace {

// Turns a triangle mesh into a closed solid with outward-facing triangles, and answers questions
// about its shape. MakeSolid welds equal positions, finds the bounds, checks the edges and only
// then measures the signed volume, whose sign shows whether the triangles must be flipped. The
// queries build on that result: ConvexFaces and WindingNumber need the outward orientation,
// FillsBounds the bounds and a positive volume. Tolerances are derived from the bounds, so these
// must be set first. A refused mesh raises MeshError, whose text does not say which mesh it was.
Vec3d TriangleNormal(const SolidMesh& solid, const std::array<uint32_t, 3>& t) {
  const Vec3d& a = solid.vertices[t[0]];
  return Cross(solid.vertices[t[1]] - a, solid.vertices[t[2]] - a);
}

// Refuses a mesh unless every edge is walked once in each direction by the
// triangles beside it: then the surface is closed and oriented one way.
void CheckClosed(const SolidMesh& solid) {
  std::map<std::pair<uint32_t, uint32_t>, int> walks;
  for (const auto& t : solid.triangles) {
    // Triangle (0, 1, 2) walks 0 to 1, 1 to 2 and 2 to 0, so its neighbour across the first edge
    // has to walk 1 to 0.
    for (int i = 0; i < 3; ++i) ++walks[{t[i], t[(i + 1) % 3]}];
  }
  for (const auto& [edge, forward] : walks) {
    const auto back = walks.find({edge.second, edge.first});
    const int backward = back == walks.end() ? 0 : back->second;
    // Only the balance counts: an edge walked twice each way passes too.
    if (forward == backward) continue;
    const std::string where = PositionText(solid.vertices[edge.first]) + " to " +
                              PositionText(solid.vertices[edge.second]);
    // One walk in total means a lone triangle; two walks the same way, for example, mean
    // neighbours with opposite windings.
    if (forward + backward == 1) {
      throw MeshError("is not closed: the edge from " + where + " borders only one triangle");
    }
    throw MeshError("is not closed: its triangles disagree about which side is out at the edge " +
                    where);
  }
}

}  // namespace

// One millionth of the largest coordinate or of the diagonal, whichever is greater, and at least
// 1e-6. Coordinates count because rounding error grows with distance from the origin. A cube from
// 0 to 10 has a diagonal of about 17.3, giving 1.73e-5.
double SolidTolerance(const SolidMesh& solid) {
  const Vec3d size = solid.bounds.max - solid.bounds.min;
  return 1.0e-6 *
         std::max({1.0, std::fabs(solid.bounds.min.x), std::fabs(solid.bounds.min.y),
                   std::fabs(solid.bounds.min.z), std::fabs(solid.bounds.max.x),
                   std::fabs(solid.bounds.max.y), std::fabs(solid.bounds.max.z), Length(size)});
}

SolidMesh MakeSolid(const LevelMesh& mesh) {
  SolidMesh solid;
  // Exporters split vertices by normal or texture coordinate; the solid
  // needs each position once.
  std::map<std::tuple<double, double, double>, uint32_t> welded;
  std::vector<uint32_t> remap(mesh.positions.size());
  for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
    const Vec3d& p = mesh.positions[i];
    // Positions weld only when exactly equal. emplace leaves an existing entry alone, so
    // duplicates all map to the first index.
    const auto [found, added] =
        welded.emplace(std::tuple{p.x, p.y, p.z}, static_cast<uint32_t>(solid.vertices.size()));
    if (added) solid.vertices.push_back(p);
    remap[i] = found->second;
  }
  for (const auto& t : mesh.triangles) {
    const std::array<uint32_t, 3> w{remap[t[0]], remap[t[1]], remap[t[2]]};
    // A triangle with two corners welded together has no area. Its remaining walks, such as 5 to 8
    // and 8 to 5, cancel out, so dropping it does not upset the edge check.
    if (w[0] != w[1] && w[1] != w[2] && w[0] != w[2]) solid.triangles.push_back(w);
  }
  // Also guarantees that there is a vertex for front() below.
  if (solid.triangles.empty()) throw MeshError("has no triangles");
  solid.bounds = {solid.vertices.front(), solid.vertices.front()};
  for (const Vec3d& p : solid.vertices) {
    solid.bounds.min = {std::min(solid.bounds.min.x, p.x), std::min(solid.bounds.min.y, p.y),
                        std::min(solid.bounds.min.z, p.z)};
    solid.bounds.max = {std::max(solid.bounds.max.x, p.x), std::max(solid.bounds.max.y, p.y),
                        std::max(solid.bounds.max.z, p.z)};
  }
  CheckClosed(solid);
  // The divergence theorem over the closed surface, taken about the centre
  // of the bounds to keep the products small.
  const Vec3d centre = (solid.bounds.min + solid.bounds.max) * 0.5;
  for (const auto& t : solid.triangles) {
    // Signed volume of the tetrahedron from the centre to this triangle. The sum is positive when
    // the triangles wind counterclockwise seen from outside.
    solid.volume += Dot(solid.vertices[t[0]] - centre,
                        Cross(solid.vertices[t[1]] - centre, solid.vertices[t[2]] - centre)) /
                    6.0;
  }
  const Vec3d size = solid.bounds.max - solid.bounds.min;
  const double tolerance = SolidTolerance(solid);
  // Tolerance times the squared diagonal is a volume, so the limit grows with the mesh; for a unit
  // cube it is about 5.2e-6. A flat sheet closed by its own back side ends here.
  if (std::fabs(solid.volume) <= tolerance * Dot(size, size)) {
    throw MeshError("encloses no volume");
  }
  if (solid.volume < 0) {
    // Swapping two corners reverses every walk, so the edges stay balanced while the normals turn
    // outward.
    for (auto& t : solid.triangles) std::swap(t[1], t[2]);
    solid.volume = -solid.volume;
  }
  return solid;
}

// A solid cannot exceed its bounds, so equal volumes mean it is the box itself. An L shape of
// volume 20 in a 2 by 3 by 4 box falls short of 24.
bool FillsBounds(const SolidMesh& solid) {
  const Vec3d size = solid.bounds.max - solid.bounds.min;
  const double boundsVolume = size.x * size.y * size.z;
  return std::fabs(boundsVolume - solid.volume) <= 1.0e-6 * boundsVolume;
}

// The solid is convex when no vertex lies in front of any face's plane; the first that does ends
// the search with nullopt. Triangles in one plane share a Face, so a cube's twelve give six.
std::optional<std::vector<Face>> ConvexFaces(const SolidMesh& solid) {
  const double tolerance = SolidTolerance(solid);
  std::vector<Face> faces;
  for (const auto& t : solid.triangles) {
    const Vec3d normal = TriangleNormal(solid, t);
    const double length = Length(normal);
    if (length <= tolerance * tolerance) continue;  // a sliver has no plane of its own
    const Face face{normal * (1.0 / length), Dot(normal, solid.vertices[t[0]]) / length};
    const bool known = std::any_of(faces.begin(), faces.end(), [&](const Face& other) {
      return Length(other.normal - face.normal) <= 1.0e-6 &&
             std::fabs(other.offset - face.offset) <= tolerance;
    });
    if (known) continue;
    for (const Vec3d& v : solid.vertices) {
      if (Dot(face.normal, v) > face.offset + tolerance) return std::nullopt;
    }
    faces.push_back(face);
  }
  return faces;
}

// Only along an axis does a normal's largest component equal its length; at 45 degrees it reaches
// about 0.71 of it. A triangle without area passes, as both sides are zero.
bool AxisAlignedFaces(const SolidMesh& solid) {
  return std::all_of(solid.triangles.begin(), solid.triangles.end(), [&](const auto& t) {
    const Vec3d n = TriangleNormal(solid, t);
    const double length = Length(n);
    const double largest = std::max({std::fabs(n.x), std::fabs(n.y), std::fabs(n.z)});
    return largest >= length * (1.0 - 1.0e-9);
  });
}

// Adds up the signed solid angles of the triangles and divides by the full sphere: about 1 for a
// point inside, about 0 outside.
double WindingNumber(const SolidMesh& solid, const Vec3d& point) {
  double total = 0;
  for (const auto& t : solid.triangles) {
    const Vec3d a = solid.vertices[t[0]] - point;
    const Vec3d b = solid.vertices[t[1]] - point;
    const Vec3d c = solid.vertices[t[2]] - point;
    const double la = Length(a), lb = Length(b), lc = Length(c);
    // The solid angle of the triangle seen from the point.
    const double numerator = Dot(a, Cross(b, c));
    const double denominator = la * lb * lc + Dot(a, b) * lc + Dot(a, c) * lb + Dot(b, c) * la;
    // atan2 gives half the angle and stays correct when the denominator is zero or negative, as
    // for a point close to a large triangle.
    total += 2.0 * std::atan2(numerator, denominator);
  }
  return total / (4.0 * std::numbers::pi);
}

}  // namespace tivel::tool
