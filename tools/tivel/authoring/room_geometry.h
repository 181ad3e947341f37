// Rooms as convex regions: the faces that bound them, their corners and
// bounds, and how two rooms lie to each other. Double precision throughout;
// the scene file stores the result in single precision.
#pragma once

#include <tivelman/tivelman.h>

#include <stdexcept>
#include <vector>

namespace tivel::tool {

struct Vec3d {
  double x = 0, y = 0, z = 0;
};

// The coordinate on axis 0 (x), 1 (y) or 2 (z).
inline double& Axis(Vec3d& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }
inline double Axis(const Vec3d& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

Vec3d operator+(const Vec3d& a, const Vec3d& b);
Vec3d operator-(const Vec3d& a, const Vec3d& b);
Vec3d operator*(const Vec3d& a, double s);
double Dot(const Vec3d& a, const Vec3d& b);
Vec3d Cross(const Vec3d& a, const Vec3d& b);
double Length(const Vec3d& a);
Vec3d ToVec3d(const Vector3& v);
Vector3 ToVector3(const Vec3d& v);

// A face plane with its unit normal pointing out of the room: the room lies
// where Dot(normal, point) <= offset.
struct Face {
  Vec3d normal;
  double offset = 0;
};

struct Bounds {
  Vec3d min, max;
};

// A bounded convex region with a non-empty inside.
struct RoomRegion {
  std::vector<Face> faces;
  std::vector<Vec3d> corners;
  Bounds bounds;
  bool axisAligned = false;  // a box: faces are the six axis planes of `bounds`
};

// A shape that encloses no space or is not closed; what() says which.
class RegionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws RegionError unless min < max on every axis.
RoomRegion BoxRegion(const Vector3& minCorner, const Vector3& maxCorner);
// The region behind every plane (point, outward normal). Throws RegionError
// for a zero normal, an open region or one that encloses no space.
RoomRegion PlaneRegion(const std::vector<Vector3>& points, const std::vector<Vector3>& normals);

// The average of the region's corners: a point inside it.
Vec3d Centre(const RoomRegion& region);

enum class RegionRelation {
  kApart,         // the insides do not meet (the rooms may touch)
  kFirstInside,   // the first lies inside the second
  kSecondInside,  // the second lies inside the first
  kSame,          // both cover the same space
  kOverlap,       // the insides meet and neither holds the other
};

RegionRelation Relate(const RoomRegion& first, const RoomRegion& second);

}  // namespace tivel::tool
