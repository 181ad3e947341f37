// Box obstruction test. Positions, corners, the crossing point, the edge
// point, the segment parameter and the unit vectors are single precision;
// everything computed between them is double, so that no result depends on
// how the compiler keeps float intermediates.
#include "geometry/box_obstruction.h"

#include <bit>
#include <cmath>

namespace tivel {
namespace {

// The single-precision value nearest to 1/90, which turns whole degrees into
// the fraction of a right angle.
constexpr float kAngleScale = std::bit_cast<float>(0x3C360B61u);

enum Axis : int32_t { AXIS_X = 0, AXIS_Y = 1, AXIS_Z = 2 };

float Coordinate(const Vector3& v, int32_t axis) noexcept {
  return axis == AXIS_X ? v.x : (axis == AXIS_Y ? v.y : v.z);
}

float& Coordinate(Vector3& v, int32_t axis) noexcept {
  return axis == AXIS_X ? v.x : (axis == AXIS_Y ? v.y : v.z);
}

// The two coordinates that span each face kind's rectangle, and the one of
// them along which the crossing moves to an edge.
struct FaceAxes {
  int32_t first;
  int32_t second;
  int32_t edge;
};

constexpr FaceAxes kFaceAxes[6] = {
    {AXIS_X, AXIS_Y, AXIS_Y},  // FACE_Z_MIN
    {AXIS_X, AXIS_Y, AXIS_Y},  // FACE_Z_MAX
    {AXIS_X, AXIS_Z, AXIS_Z},  // FACE_Y_MAX
    {AXIS_X, AXIS_Z, AXIS_Z},  // FACE_Y_MIN
    {AXIS_Z, AXIS_Y, AXIS_Y},  // FACE_X_MIN
    {AXIS_Z, AXIS_Y, AXIS_Y},  // FACE_X_MAX
};

uint32_t AxisCode(float value, float low, float high, uint32_t below, uint32_t above) noexcept {
  if (value < low) return below;
  return value > high ? above : 0u;
}

double Dot(const Vector3& a, const Vector3& b) noexcept {
  return static_cast<double>(a.x) * b.x + static_cast<double>(a.y) * b.y +
         static_cast<double>(a.z) * b.z;
}

// (to - from) scaled to unit length and rounded to single precision; the
// zero vector when the two points coincide.
Vector3 UnitDirection(const Vector3& from, const Vector3& to) noexcept {
  const double dx = static_cast<double>(to.x) - from.x;
  const double dy = static_cast<double>(to.y) - from.y;
  const double dz = static_cast<double>(to.z) - from.z;
  const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
  if (!(length > 0.0)) return {0.0f, 0.0f, 0.0f};
  return {static_cast<float>(dx / length), static_cast<float>(dy / length),
          static_cast<float>(dz / length)};
}

}  // namespace

uint32_t RegionCode(const Vector3& point, const Vector3& minCorner,
                    const Vector3& maxCorner) noexcept {
  return AxisCode(point.x, minCorner.x, maxCorner.x, REGION_X_BELOW, REGION_X_ABOVE) |
         AxisCode(point.y, minCorner.y, maxCorner.y, REGION_Y_BELOW, REGION_Y_ABOVE) |
         AxisCode(point.z, minCorner.z, maxCorner.z, REGION_Z_BELOW, REGION_Z_ABOVE);
}

int32_t CandidateFaces(uint32_t code, const Vector3& minCorner, const Vector3& maxCorner,
                       BoxFace (&faces)[3]) noexcept {
  int32_t count = 0;
  if (code & REGION_X_BELOW) faces[count++] = {FACE_X_MIN, {-1.0f, 0.0f, 0.0f}, minCorner};
  if (code & REGION_X_ABOVE) faces[count++] = {FACE_X_MAX, {1.0f, 0.0f, 0.0f}, maxCorner};
  if (code & REGION_Y_BELOW) faces[count++] = {FACE_Y_MIN, {0.0f, -1.0f, 0.0f}, minCorner};
  if (code & REGION_Y_ABOVE) faces[count++] = {FACE_Y_MAX, {0.0f, 1.0f, 0.0f}, maxCorner};
  if (code & REGION_Z_BELOW) faces[count++] = {FACE_Z_MIN, {0.0f, 0.0f, -1.0f}, minCorner};
  if (code & REGION_Z_ABOVE) faces[count++] = {FACE_Z_MAX, {0.0f, 0.0f, 1.0f}, maxCorner};
  return count;
}

Vector3 IntersectSegmentPlane(const Vector3& from, const Vector3& to, const Vector3& planePoint,
                              const Vector3& normal) noexcept {
  const double toPlane = (static_cast<double>(planePoint.x) - from.x) * normal.x +
                         (static_cast<double>(planePoint.y) - from.y) * normal.y +
                         (static_cast<double>(planePoint.z) - from.z) * normal.z;
  const double along = (static_cast<double>(to.x) - from.x) * normal.x +
                       (static_cast<double>(to.y) - from.y) * normal.y +
                       (static_cast<double>(to.z) - from.z) * normal.z;
  const double t = static_cast<float>(toPlane / along);
  const double s = 1.0 - t;
  return {static_cast<float>(s * from.x + t * to.x), static_cast<float>(s * from.y + t * to.y),
          static_cast<float>(s * from.z + t * to.z)};
}

bool PointInFace(const Vector3& point, int32_t kind, const Vector3& minCorner,
                 const Vector3& maxCorner) noexcept {
  const auto within = [&](int32_t axis) noexcept {
    const float value = Coordinate(point, axis);
    return value >= Coordinate(minCorner, axis) && value <= Coordinate(maxCorner, axis);
  };
  return within(kFaceAxes[kind].first) && within(kFaceAxes[kind].second);
}

int32_t EdgeObstruction(const Vector3& listener, const Vector3& source, const Vector3& crossing,
                        int32_t kind, const Vector3& minCorner, const Vector3& maxCorner,
                        const ObstructionModel& model) noexcept {
  // The crossing moves to the bound on the far side of the face's middle;
  // a crossing exactly at the middle moves to the minimum.
  const int32_t axis = kFaceAxes[kind].edge;
  const double low = Coordinate(minCorner, axis);
  const double high = Coordinate(maxCorner, axis);
  Vector3 edge = crossing;
  float& edgeValue = Coordinate(edge, axis);
  edgeValue =
      edgeValue < (low - high) * 0.5 + high ? static_cast<float>(high) : static_cast<float>(low);

  // Cosine of the angle at the edge between the ways to listener and source:
  // -1 on the straight path, 0 for a right angle.
  const double cosine = Dot(UnitDirection(edge, listener), UnitDirection(edge, source));
  if (cosine >= 0.0) return model.floorLevel;
  const double bend = cosine + 1.0;
  const double limit = model.angle * static_cast<double>(kAngleScale);
  if (!(bend < limit) || !(limit > 0.0)) return model.floorLevel;
  return static_cast<int32_t>(model.floorLevel * bend / limit);
}

int32_t BoxObstruction(const Vector3& source, const ObstacleBox& box, const Vector3& listener,
                       const ObstructionModel& model) noexcept {
  const uint32_t sourceCode = RegionCode(source, box.minCorner, box.maxCorner);
  // Both beyond one face plane, or the source inside: nothing to intersect.
  if (sourceCode == 0 || (sourceCode & RegionCode(listener, box.minCorner, box.maxCorner)) != 0) {
    return 0;
  }
  BoxFace faces[3];
  const int32_t faceCount = CandidateFaces(sourceCode, box.minCorner, box.maxCorner, faces);
  for (int32_t i = 0; i < faceCount; ++i) {
    const BoxFace& face = faces[i];
    const Vector3 crossing = IntersectSegmentPlane(source, listener, face.planePoint, face.normal);
    if (PointInFace(crossing, face.kind, box.minCorner, box.maxCorner)) {
      return EdgeObstruction(listener, source, crossing, face.kind, box.minCorner, box.maxCorner,
                             model);
    }
  }
  return 0;
}

}  // namespace tivel
