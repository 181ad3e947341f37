// Padded box bounds and segment probes; see the header for the error bound
// that the padding covers.
#include "geometry/obstruction/obstruction_bounds.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace tivel {
namespace {

// Coordinates up to this size keep every difference and product of the
// probe finite and its scale non-zero.
constexpr float kLargestProbeCoordinate = 1.2676506e30f;  // 2^100
// Axes along which the segment moves less than this are treated as fixed:
// the source then lies strictly inside any slab it must touch, by far more
// than the movement, and a large scale pushes the slab's parameters out of
// [0, 1] with the right sign.
constexpr float kSmallestStep = 7.888609e-31f;    // 2^-100
constexpr float kFixedAxisScale = 1.2676506e30f;  // 2^100

float PadDown(float value) noexcept {
  return std::isfinite(value) ? value - (kRelativePad * std::fabs(value) + kAbsolutePad) : value;
}

float PadUp(float value) noexcept {
  return std::isfinite(value) ? value + (kRelativePad * std::fabs(value) + kAbsolutePad) : value;
}

}  // namespace

bool ObstructionBounds(const ObstacleBox& box, Aabb* bounds) noexcept {
  const float low[3] = {box.minCorner.x, box.minCorner.y, box.minCorner.z};
  const float high[3] = {box.maxCorner.x, box.maxCorner.y, box.maxCorner.z};
  for (int axis = 0; axis < 3; ++axis) {
    if (std::isnan(low[axis]) && std::isnan(high[axis])) return false;
  }
  // Written straight into `bounds`: a copy assembled on the stack from
  // single floats and then moved in wider pieces waits for every store.
  for (int axis = 0; axis < 3; ++axis) {
    float a = low[axis];
    float b = high[axis];
    if (std::isnan(a)) a = b;
    if (std::isnan(b)) b = a;
    bounds->bound[axis] = PadDown(a < b ? a : b);
    bounds->bound[axis + 3] = PadUp(a < b ? b : a);
  }
  return true;
}

bool PrepareProbe(const Vector3& source, const Vector3& listener, SegmentProbe* probe) noexcept {
  const float from[3] = {source.x, source.y, source.z};
  const float to[3] = {listener.x, listener.y, listener.z};
  for (int axis = 0; axis < 3; ++axis) {
    if (!(std::fabs(from[axis]) <= kLargestProbeCoordinate) ||
        !(std::fabs(to[axis]) <= kLargestProbeCoordinate)) {
      return false;
    }
  }
  probe->octant = 0;
  for (int axis = 0; axis < 3; ++axis) {
    const float step = to[axis] - from[axis];
    const float inverse =
        std::fabs(step) >= kSmallestStep ? 1.0f / step : std::copysign(kFixedAxisScale, step);
    const float widen = kRelativePad * (std::fabs(from[axis]) + std::fabs(to[axis]));
    // The widening towards the near bound takes the direction's sign (the
    // scale is never zero): sign arithmetic rather than branches, which
    // segments in every direction would keep mispredicting.
    const float towardsNear = std::copysign(widen, inverse);
    probe->inverse[axis] = inverse;
    probe->nearShift[axis] = from[axis] + towardsNear;
    probe->farShift[axis] = from[axis] - towardsNear;
    probe->octant |= (std::bit_cast<uint32_t>(inverse) >> 31) << axis;
  }
  return true;
}

}  // namespace tivel
