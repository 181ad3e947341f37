// Corners, bounds and relations of convex rooms.
#include "tivel/authoring/room_geometry.h"

#include <algorithm>
#include <cmath>

namespace tivel::tool {

Vec3d operator+(const Vec3d& a, const Vec3d& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3d operator-(const Vec3d& a, const Vec3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3d operator*(const Vec3d& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(const Vec3d& a, const Vec3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3d Cross(const Vec3d& a, const Vec3d& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Length(const Vec3d& a) { return std::sqrt(Dot(a, a)); }
Vec3d ToVec3d(const Vector3& v) { return {v.x, v.y, v.z}; }
Vector3 ToVector3(const Vec3d& v) {
  return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

namespace {

// Regions farther out than this count as open; scenes stay far inside it.
constexpr double kFar = 1.0e7;

// Distances below this, scaled by the size of the coordinates, are taken as
// zero: float input carries about seven digits.
double Tolerance(const std::vector<Face>& faces) {
  // The scale does not drop below 1: a largest offset of 500 gives 5e-4, while a room within one
  // unit of the origin gets 1e-6.
  double scale = 1.0;
  for (const Face& face : faces) scale = std::max(scale, std::fabs(face.offset));
  return 1.0e-6 * scale;
}

// A face keeps the half-space Dot(normal, p) <= offset, its normal pointing out of the room.
// Normals must have unit length, or the tolerance would not be a distance. Points on a face count
// as inside, which Corners needs because its points lie on three of them.
bool Inside(const std::vector<Face>& faces, const Vec3d& point, double tolerance) {
  for (const Face& face : faces) {
    if (Dot(face.normal, point) > face.offset + tolerance) return false;
  }
  return true;
}

// Every point where three of the planes meet and that lies behind all of them.
std::vector<Vec3d> Corners(const std::vector<Face>& faces, double tolerance) {
  std::vector<Vec3d> corners;
  const std::size_t n = faces.size();
  // Tries each triple of planes once and tests its point against the faces, so the work grows with
  // up to the fourth power of the face count.
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      const Vec3d& a = faces[i].normal;
      const Vec3d& b = faces[j].normal;
      const Vec3d ab = Cross(a, b);
      for (std::size_t k = j + 1; k < n; ++k) {
        const Vec3d& c = faces[k].normal;
        // The determinant is zero when the three planes do not meet in a single point, as when two
        // are parallel. For x <= 2, y <= 3, z <= 4 it is 1, and the point below comes out as (2,
        // 3, 4).
        const double det = Dot(ab, c);
        if (std::fabs(det) < 1e-12) continue;
        // Cramer's rule in vector form.
        const Vec3d point =
            (Cross(b, c) * faces[i].offset + Cross(c, a) * faces[j].offset + ab * faces[k].offset) *
            (1.0 / det);
        if (!Inside(faces, point, tolerance)) continue;
        // Where more than three planes meet, as at a pyramid's tip, several triples give the same
        // corner.
        const bool known = std::any_of(corners.begin(), corners.end(), [&](const Vec3d& other) {
          return Length(other - point) <= tolerance;
        });
        if (!known) corners.push_back(point);
      }
    }
  }
  return corners;
}

double DistanceToLine(const Vec3d& p, const Vec3d& a, const Vec3d& b) {
  return Length(Cross(p - a, b - a)) / Length(b - a);
}

// Whether the points span a solid: four of them that are not coplanar.
bool Solid(const std::vector<Vec3d>& points, double tolerance) {
  if (points.size() < 4) return false;
  const Vec3d& a = points[0];
  auto farthest = [&](auto distance) {
    std::size_t best = 0;
    double bestDistance = -1;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const double d = distance(points[i]);
      if (d > bestDistance) bestDistance = d, best = i;
    }
    return std::pair{best, bestDistance};
  };
  // Widens the span one dimension at a time: the point farthest from a, then from the line ab,
  // then from the plane abc. A unit square gives 1.41, 0.71 and 0, so it is flat.
  const auto [bIndex, ab] = farthest([&](const Vec3d& p) { return Length(p - a); });
  // Without this, coinciding points would make DistanceToLine divide by zero; the check on abc
  // does the same for normalLength.
  if (ab <= tolerance) return false;
  const Vec3d& b = points[bIndex];
  const auto [cIndex, abc] = farthest([&](const Vec3d& p) { return DistanceToLine(p, a, b); });
  if (abc <= tolerance) return false;
  const Vec3d normal = Cross(b - a, points[cIndex] - a);
  const double normalLength = Length(normal);
  const double abcd =
      farthest([&](const Vec3d& p) { return std::fabs(Dot(p - a, normal)) / normalLength; }).second;
  return abcd > tolerance;
}

Bounds BoundsOf(const std::vector<Vec3d>& points) {
  Bounds bounds{points.front(), points.front()};
  for (const Vec3d& p : points) {
    bounds.min = {std::min(bounds.min.x, p.x), std::min(bounds.min.y, p.y),
                  std::min(bounds.min.z, p.z)};
    bounds.max = {std::max(bounds.max.x, p.x), std::max(bounds.max.y, p.y),
                  std::max(bounds.max.z, p.z)};
  }
  return bounds;
}

// Testing the corners is enough because both regions are convex.
bool InsideAll(const RoomRegion& inner, const RoomRegion& outer, double tolerance) {
  return std::all_of(inner.corners.begin(), inner.corners.end(),
                     [&](const Vec3d& p) { return Inside(outer.faces, p, tolerance); });
}

double Component(const Vec3d& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

}  // namespace

RoomRegion BoxRegion(const Vector3& minCorner, const Vector3& maxCorner) {
  // Written as a negated test so that NaN coordinates fail too, along with boxes of no thickness.
  if (!(minCorner.x < maxCorner.x && minCorner.y < maxCorner.y && minCorner.z < maxCorner.z)) {
    throw RegionError("the box's min must lie below its max on every axis");
  }
  RoomRegion region;
  region.axisAligned = true;
  region.bounds = {ToVec3d(minCorner), ToVec3d(maxCorner)};
  const Vec3d lo = region.bounds.min;
  const Vec3d hi = region.bounds.max;
  region.faces = {{{1, 0, 0}, hi.x},   {{-1, 0, 0}, -lo.x}, {{0, 1, 0}, hi.y},
                  {{0, -1, 0}, -lo.y}, {{0, 0, 1}, hi.z},   {{0, 0, -1}, -lo.z}};
  // Bits 0, 1 and 2 of the index choose the high side on x, y and z: corner 5 is (hi.x, lo.y,
  // hi.z).
  for (int corner = 0; corner < 8; ++corner) {
    region.corners.push_back(
        {corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z});
  }
  return region;
}

RoomRegion PlaneRegion(const std::vector<Vector3>& points, const std::vector<Vector3>& normals) {
  RoomRegion region;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Vec3d normal = ToVec3d(normals[i]);
    const double length = Length(normal);
    if (!(length > 0)) throw RegionError("plane " + std::to_string(i) + " has a zero normal");
    // Unit length makes the offset a distance: normal (0, 2, 0) through (5, 3, 1) gives (0, 1, 0)
    // and 3.
    const Vec3d unit = normal * (1.0 / length);
    region.faces.push_back({unit, Dot(unit, ToVec3d(points[i]))});
  }
  // Close the region far out, so that an open one shows corners out there.
  std::vector<Face> closed = region.faces;
  for (int axis = 0; axis < 3; ++axis) {
    Vec3d unit;
    (axis == 0 ? unit.x : (axis == 1 ? unit.y : unit.z)) = 1;
    closed.push_back({unit, kFar});
    closed.push_back({unit * -1.0, kFar});
  }
  // Taken from the room's own faces: with the far planes included it would be at least 1e-6 * 1e7
  // = 10 units.
  const double tolerance = Tolerance(region.faces);
  std::vector<Vec3d> corners = Corners(closed, tolerance);
  // Comes first because corners may be empty here, and BoundsOf reads the first one unasked.
  if (!Solid(corners, tolerance)) throw RegionError("the planes enclose no space");
  for (const Vec3d& corner : corners) {
    for (int axis = 0; axis < 3; ++axis) {
      // A corner on a far plane has a component near 1e7; half of that leaves room for rounding. A
      // closed room that reaches 5e6 is refused as well.
      if (std::fabs(Component(corner, axis)) >= kFar * 0.5) {
        throw RegionError("the planes leave the region open; it needs planes on every side");
      }
    }
  }
  region.corners = std::move(corners);
  region.bounds = BoundsOf(region.corners);
  return region;
}

// The mean of the corners lies inside a convex room but need not be its centre of volume: many
// corners on one side pull it there.
Vec3d Centre(const RoomRegion& region) {
  Vec3d sum;
  for (const Vec3d& corner : region.corners) sum = sum + corner;
  return sum * (1.0 / static_cast<double>(region.corners.size()));
}

RegionRelation Relate(const RoomRegion& first, const RoomRegion& second) {
  std::vector<Face> both = first.faces;
  both.insert(both.end(), second.faces.begin(), second.faces.end());
  const double tolerance = Tolerance(both);
  for (int axis = 0; axis < 3; ++axis) {
    // Rooms that merely share a wall are apart: x from 0 to 4 and x from 4 to 8 meet the second
    // test.
    if (Component(first.bounds.min, axis) >= Component(second.bounds.max, axis) - tolerance ||
        Component(second.bounds.min, axis) >= Component(first.bounds.max, axis) - tolerance) {
      return RegionRelation::kApart;
    }
  }
  const bool firstInside = InsideAll(first, second, tolerance);
  const bool secondInside = InsideAll(second, first, tolerance);
  // Must precede the single tests, which would report equal rooms as one inside the other.
  if (firstInside && secondInside) return RegionRelation::kSame;
  if (firstInside) return RegionRelation::kFirstInside;
  if (secondInside) return RegionRelation::kSecondInside;
  // Two boxes whose bounds overlap share inside; other shapes may only touch.
  if (first.axisAligned && second.axisAligned) return RegionRelation::kOverlap;
  // The faces of both together bound the shared space. Two wedges touching along a slanted face
  // can have overlapping bounds, but what they share is flat, so they are apart.
  return Solid(Corners(both, tolerance), tolerance) ? RegionRelation::kOverlap
                                                    : RegionRelation::kApart;
}

}  // namespace tivel::tool
