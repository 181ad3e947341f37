// Conservative bounds of what one box can obstruct, and a segment test
// against such bounds that never misses a box the box test would see.
//
// Why padding is needed: BoxObstruction rounds the segment parameter and the
// crossing point to single precision, so it can find a crossing on a face
// that the exact segment only grazes or misses by a few units in the last
// place. Every crossing it accepts lies within
//   delta_c <= 8u (|source_c| + |listener_c| + |bound_c|),  u = 2^-24,
// of the box on each axis c (the crossing is a rounded convex combination
// of the two end points; the parameter carries a relative error of a few u).
// The bounds below are widened by kRelativePad |bound| + kAbsolutePad, and
// the probe widens them again by kRelativePad (|source_c| + |listener_c|).
// kRelativePad = 256u leaves more than 200u beyond delta, which is far more
// than the relative error of the probe's own float arithmetic (about 4u on
// every slab parameter): the segment then passes a slab of width at least
// 200u in parameter space around the crossing, and rounding cannot lose it.
#pragma once

#include <tivelman/tivelman.h>

#include <bit>
#include <cstdint>
#include <limits>

namespace tivel {

static_assert(std::numeric_limits<float>::is_iec559,
              "the probe relies on IEEE infinities for empty and unbounded slabs");

inline constexpr float kRelativePad = 1.0f / 65536.0f;
inline constexpr float kAbsolutePad = 1.0f / 1099511627776.0f;  // 2^-40

// Axis-aligned bounds: bound[0..2] the low x, y, z, bound[3..5] the high
// ones.
struct Aabb {
  float bound[6];
};

// Low +inf and high -inf on every axis: no segment touches it, and the union
// with any bounds gives those bounds.
inline Aabb EmptyAabb() noexcept {
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  return {{kInfinity, kInfinity, kInfinity, -kInfinity, -kInfinity, -kInfinity}};
}

inline void GrowAabb(Aabb& into, const Aabb& other) noexcept {
  for (int axis = 0; axis < 3; ++axis) {
    // Conditional expressions, not branches: the comparisons go either way.
    into.bound[axis] = other.bound[axis] < into.bound[axis] ? other.bound[axis] : into.bound[axis];
    into.bound[axis + 3] =
        other.bound[axis + 3] > into.bound[axis + 3] ? other.bound[axis + 3] : into.bound[axis + 3];
  }
}

inline bool AabbContains(const Aabb& outer, const Aabb& inner) noexcept {
  bool contains = true;
  for (int axis = 0; axis < 3; ++axis) {
    contains &=
        (outer.bound[axis] <= inner.bound[axis]) & (outer.bound[axis + 3] >= inner.bound[axis + 3]);
  }
  return contains;
}

// Padded bounds that hold every crossing that BoxObstruction can find for
// `box` (its key is ignored). Corners are taken as the box test takes them:
// an axis whose minimum exceeds its maximum can only be crossed on its two
// planes, which the sorted pair spans; an axis with one corner not a number
// can only be crossed on the other corner's plane. False when the box can
// never obstruct (both corners of an axis not a number); `bounds` is then
// left alone.
bool ObstructionBounds(const ObstacleBox& box, Aabb* bounds) noexcept;

// One segment, prepared for many bounds tests. Per axis: the parameter
// scale 1 / (listener - source), and the source shifted by the probe's own
// widening, towards the near and the far bound.
struct SegmentProbe {
  float inverse[3];
  float nearShift[3];
  float farShift[3];
  int32_t nearRow[3];  // row of the bound met first along the axis: low or high
  int32_t farRow[3];
  uint32_t octant;  // bit a set when the segment runs towards lower values on axis a
};

// False when a coordinate is not a number or beyond 2^100 in size; the
// bounds tests then prove nothing and the caller must test every box.
bool PrepareProbe(const Vector3& source, const Vector3& listener, SegmentProbe* probe) noexcept;

// Four floats side by side, one per child of a hierarchy node: the probe
// tests four bounds with the same operations it uses for one.
typedef float FourFloats __attribute__((vector_size(16)));

// Whether the segment may touch the bounds stored as six rows (as in Aabb)
// of `Lanes`: float for one bounds, FourFloats for four, giving a bool or a
// lane mask (-1 where it may touch). Never says no for bounds from
// ObstructionBounds (or bounds holding them) of a box in which
// BoxObstruction finds a crossing.
template <class Lanes>
inline auto ProbeSlabs(const SegmentProbe& probe, const Lanes (&rows)[6]) noexcept {
  Lanes enter = Lanes{};
  Lanes leave = enter + 1.0f;
  for (int axis = 0; axis < 3; ++axis) {
    // Finite shifts and a finite, non-zero scale: no NaN can arise, even
    // for empty or unbounded bounds.
    const Lanes tNear = (rows[probe.nearRow[axis]] - probe.nearShift[axis]) * probe.inverse[axis];
    const Lanes tFar = (rows[probe.farRow[axis]] - probe.farShift[axis]) * probe.inverse[axis];
    enter = tNear > enter ? tNear : enter;
    leave = tFar < leave ? tFar : leave;
  }
  return enter <= leave;
}

inline bool ProbeTouches(const SegmentProbe& probe, const Aabb& bounds) noexcept {
  return ProbeSlabs(probe, bounds.bound);
}

// Bit i set where lane i of a FourFloats comparison holds.
template <class LaneMask>
inline uint32_t LaneBits(LaneMask mask) noexcept {
#if defined(__SSE__)
  return static_cast<uint32_t>(__builtin_ia32_movmskps(std::bit_cast<FourFloats>(mask)));
#else
  return (mask[0] & 1u) | (mask[1] & 2u) | (mask[2] & 4u) | (mask[3] & 8u);
#endif
}

}  // namespace tivel
