// Box obstruction test. Positions, corners, the crossing point, the edge
// point, the segment parameter and the unit vectors are single precision;
// everything computed between them is double, so that no result depends on
// how the compiler keeps float intermediates.
#include "geometry/obstruction/box_obstruction.h"

#include <bit>
#include <cmath>

#include "geometry/obstruction/obstruction_bounds.h"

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

// Why the test holds. Let P be the edge point and alpha, beta the angles at
// the source S and the listener L of the triangle S P L; the bend is
// 1 - cos(alpha + beta) <= (alpha + beta)^2 / 2. When every point of the
// box projects onto the segment strictly between S and L, both angles are
// below a right angle, so alpha <= tan alpha = d / t and beta <= d / (D - t),
// with d P's distance from the line, t its distance along it from S and D
// the segment's length. With q the box centre minus S, h its half extents
// and u the segment's unit direction, t lies within q.u -+ h.|u|. P is the
// crossing X moved along the edge axis a to one of the box's bounds there:
// y for a face across x or z, z for a face across y, and only faces whose
// outer side holds the source are candidates. X lies on the segment but
// for rounding and within the box's bounds on axis a, so the move is at
// most the box's extent along a, and at most its distance from the
// segment's extremes there; it takes P away from the line by at most its
// length times sin(a, u). Edge points lie in the box's padded bounds (see
// obstruction_bounds.h) widened by the probe's padding, both covered by
// `pad` below with a wide margin (2^-16 against 2^-21), which also takes in
// the single-precision rounding of the centre and the half extents. X's
// own rounding, u's (within 2^-21), and the rounding of each sum here (a
// few 2^-24 of its terms' size) are all far below kFrameSlack per unit of
// size. The test itself rounds the edge point's unit directions to single
// precision (each at most 2^-24 off in length), so its cosine is less than
// 2^-22 above the exact one: kBendSlack. Coordinates that are not finite
// numbers make every comparison below fail, and the bounds on the allowed
// product keep the arithmetic clear of overflow and underflow.
namespace {

constexpr float kFrameSlack = 0x1p-16f;
constexpr float kBendSlack = 0x1p-20f;
// Segments shorter than this are left to the box test, since the squares
// below could lose their smallest terms, and so are ends larger than this,
// whose products would leave the allowed range.
constexpr float kShortestProbe = 0x1p-32f;
constexpr float kLargestProbeEnd = 0x1p24f;

FourFloats Lanes(const Vector3& v) noexcept { return FourFloats{v.x, v.y, v.z, 0.0f}; }

}  // namespace

BendProbe PrepareBendProbe(const Vector3& source, const Vector3& listener) noexcept {
  BendProbe probe;
  const FourFloats from = Lanes(source);
  const FourFloats to = Lanes(listener);
  probe.endSize = Magnitude(from) + Magnitude(to);
  const float endSize = probe.endSize[0] + probe.endSize[1] + probe.endSize[2];
  const FourFloats w = to - from;
  const FourFloats square = w * w;
  const float length = std::sqrt((square[0] + square[1]) + square[2]);
  probe.usable = length >= kShortestProbe && endSize <= kLargestProbeEnd;
  if (!probe.usable) return probe;
  const float inverse = 1.0f / length;
  probe.source = from;
  probe.segmentLow = from < to ? from : to;
  probe.segmentHigh = from < to ? to : from;
  probe.along = w * inverse;
  probe.alongSize = Magnitude(probe.along);
  probe.sinY = std::sqrt(square[0] + square[2]) * inverse * (1.0f + kFrameSlack);
  probe.sinZ = std::sqrt(square[0] + square[1]) * inverse * (1.0f + kFrameSlack);
  probe.length = length * (1.0f - kFrameSlack);
  probe.sizeSlack = kFrameSlack * (endSize + length);
  return probe;
}

bool EdgeBendsBelow(const BendProbe& probe, const ObstacleBox& box, float bend) noexcept {
  if (!probe.usable) return false;
  const FourFloats first = Lanes(box.minCorner);
  const FourFloats second = Lanes(box.maxCorner);
  const FourFloats low = first < second ? first : second;
  const FourFloats high = first < second ? second : first;
  const FourFloats pad =
      kRelativePad * (Magnitude(low) + Magnitude(high) + probe.endSize) + kAbsolutePad;
  const FourFloats q = 0.5f * (low + high) - probe.source;
  const FourFloats h = 0.5f * (high - low) + pad;
  const FourFloats size = Magnitude(q) + h;
  const float slack = kFrameSlack * ((size[0] + size[1]) + size[2]) + probe.sizeSlack;
  const FourFloats middle = q * probe.along;
  const FourFloats reach = h * probe.alongSize;
  const float centre = (middle[0] + middle[1]) + middle[2];
  const float spread = (reach[0] + reach[1]) + reach[2] + slack;
  const float fromSource = centre - spread;
  const float fromListener = probe.length - centre - spread;

  // Candidate faces as the box test finds them, from the unsorted corners.
  const auto outside = (probe.source < first) | (probe.source > second);
  const FourFloats extent = high - low;
  const FourFloats reachUp = high - probe.segmentLow;
  const FourFloats reachDown = probe.segmentHigh - low;
  const FourFloats furthest = reachUp > reachDown ? reachUp : reachDown;
  const FourFloats move = extent < furthest ? extent : furthest;
  const float moveY = (outside[0] | outside[2]) ? move[1] * probe.sinY : 0.0f;
  const float moveZ = outside[1] ? move[2] * probe.sinZ : 0.0f;
  const float away = (moveY > moveZ ? moveY : moveZ) + slack;
  // alpha + beta <= away (fromSource + fromListener) / (fromSource fromListener).
  const float sum = fromSource + fromListener;
  const float product = fromSource * fromListener;
  const float turned = (away * away) * (sum * sum) * (1.0f + kFrameSlack);
  const float allowed = 2.0f * (bend - kBendSlack) * (product * product) * (1.0f - kFrameSlack);
  // One branch at the end: which way each condition goes is no more
  // predictable than the answer.
  return (fromSource > 0.0f) & (fromListener > 0.0f) & (allowed > 0x1p-100f) &
         (allowed < 0x1p100f) & (turned < allowed);
}

float HarmlessBend(int32_t level, const ObstructionModel& model) noexcept {
  const double limit = model.angle * static_cast<double>(kAngleScale);
  if (!(level < 0) || !(level > model.floorLevel) || !(limit > 0.0)) {
    return -1.0f;
  }
  // Below this bend the level, floorLevel * bend / limit truncated towards
  // zero, stays at or above `level`; and the cosine stays below 0 and the
  // bend below the limit, where EdgeObstruction would give floorLevel.
  const double bend = static_cast<double>(level) / model.floorLevel * limit * (1.0 - 0x1p-20);
  return bend < 1.0 - 0x1p-20 ? static_cast<float>(bend) : 1.0f - 0x1p-20f;
}

bool BendSkip::CannotLower(const ObstacleBox& box, int32_t level) noexcept {
  if (level != level_) {
    if (level_ == 0) probe_ = PrepareBendProbe(source_, listener_);
    level_ = level;
    bend_ = HarmlessBend(level, model_);
  }
  return EdgeBendsBelow(probe_, box, bend_);
}

}  // namespace tivel
