// Padded box bounds and segment probes; see the header for the error bound
// that the padding covers.
#include "geometry/obstruction/obstruction_bounds.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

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

constexpr float kLargestFinite = std::numeric_limits<float>::max();

// a < b ? a : b and a > b ? a : b, so b where either is not a number: one
// instruction each, which is what the conditional expressions mean.
float Lesser(float a, float b) noexcept { return a < b ? a : b; }
float Greater(float a, float b) noexcept { return a > b ? a : b; }
FourFloats Lesser(FourFloats a, FourFloats b) noexcept {
#if defined(__SSE__)
  return __builtin_ia32_minps(a, b);
#else
  return a < b ? a : b;
#endif
}
FourFloats Greater(FourFloats a, FourFloats b) noexcept {
#if defined(__SSE__)
  return __builtin_ia32_maxps(a, b);
#else
  return a > b ? a : b;
#endif
}

// How far a bound moves outwards: kRelativePad of its size and kAbsolutePad,
// and no more than the largest float, so that an infinite bound stays as it
// is (the padding of a finite one is always far less).
template <class Value>
Value PaddingOf(Value bound) noexcept {
  return Lesser(kRelativePad * Magnitude(bound) + kAbsolutePad, Value{} + kLargestFinite);
}

// One axis of ObstructionBounds, for a float or four side by side: the same
// operations, so that both give the same bits. A corner not a number takes
// the other's value: as the high one is replaced here, and the lesser and
// the greater of a pair give the second where the first is not a number,
// both bounds are then the other corner. Where two corners differ only in
// the sign of zero, either may be taken: the padding gives the same bits.
template <class Value>
void AxisBounds(Value a, Value b, Value& low, Value& high) noexcept {
  b = b != b ? a : b;
  const Value lower = Lesser(a, b);
  const Value upper = Greater(a, b);
  low = lower - PaddingOf(lower);
  high = upper + PaddingOf(upper);
}

// The four floats of `box` from byte `offset` on.
FourFloats LoadFour(const ObstacleBox& box, size_t offset) noexcept {
  FourFloats values;
  std::memcpy(&values, reinterpret_cast<const unsigned char*>(&box) + offset, sizeof values);
  return values;
}

// Lanes 0 and 1 of a and b interleaved, or lanes 2 and 3.
FourFloats InterleaveLow(FourFloats a, FourFloats b) noexcept {
  return __builtin_shufflevector(a, b, 0, 4, 1, 5);
}
FourFloats InterleaveHigh(FourFloats a, FourFloats b) noexcept {
  return __builtin_shufflevector(a, b, 2, 6, 3, 7);
}
// The low halves of a and b, or the high ones, one after the other.
FourFloats JoinLow(FourFloats a, FourFloats b) noexcept {
  return __builtin_shufflevector(a, b, 0, 1, 4, 5);
}
FourFloats JoinHigh(FourFloats a, FourFloats b) noexcept {
  return __builtin_shufflevector(a, b, 2, 3, 6, 7);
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
    AxisBounds(low[axis], high[axis], bounds->bound[axis], bounds->bound[axis + 3]);
  }
  return true;
}

FourInts ObstructionBoundsOfFour(const ObstacleBox* const (&boxes)[4],
                                 FourFloats (&rows)[6]) noexcept {
  // Each box as two overlapping quads that stay within it, low x, y, z and
  // high x, then low z and high x, y, z, turned into rows of four boxes.
  constexpr size_t kHead = offsetof(ObstacleBox, minCorner);
  constexpr size_t kTail = offsetof(ObstacleBox, maxCorner) + sizeof(float[3]) - sizeof(FourFloats);
  static_assert(kTail == kHead + 2 * sizeof(float));
  FourFloats head[4];
  FourFloats tail[4];
  for (int i = 0; i < 4; ++i) {
    head[i] = LoadFour(*boxes[i], kHead);
    tail[i] = LoadFour(*boxes[i], kTail);
  }
  const FourFloats headLow01 = InterleaveLow(head[0], head[1]);
  const FourFloats headLow23 = InterleaveLow(head[2], head[3]);
  const FourFloats headHigh01 = InterleaveHigh(head[0], head[1]);
  const FourFloats headHigh23 = InterleaveHigh(head[2], head[3]);
  const FourFloats tailHigh01 = InterleaveHigh(tail[0], tail[1]);
  const FourFloats tailHigh23 = InterleaveHigh(tail[2], tail[3]);
  const FourFloats low[3] = {JoinLow(headLow01, headLow23), JoinHigh(headLow01, headLow23),
                             JoinLow(headHigh01, headHigh23)};
  const FourFloats high[3] = {JoinHigh(headHigh01, headHigh23), JoinLow(tailHigh01, tailHigh23),
                              JoinHigh(tailHigh01, tailHigh23)};
  FourInts obstructs = FourInts{} - 1;
  for (int axis = 0; axis < 3; ++axis) {
    obstructs &= (low[axis] == low[axis]) | (high[axis] == high[axis]);
    AxisBounds(low[axis], high[axis], rows[axis], rows[axis + 3]);
  }
  return obstructs;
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
