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
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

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
// widening, towards the near and the far bound; the octant tells which
// bound of each axis is the near one.
struct SegmentProbe {
  float inverse[3];
  float nearShift[3];
  float farShift[3];
  uint32_t octant;  // bit a set when the segment runs towards lower values on axis a
};

// False when a coordinate is not a number or beyond 2^100 in size; the
// bounds tests then prove nothing and the caller must test every box.
bool PrepareProbe(const Vector3& source, const Vector3& listener, SegmentProbe* probe) noexcept;

// Four or eight floats side by side, one per child of a hierarchy node: the
// probe tests four or eight bounds with the same operations it uses for
// one. Eight are used only in code compiled for AVX.
typedef float FourFloats __attribute__((vector_size(16)));
typedef float EightFloats __attribute__((vector_size(32)));
// Four int32 side by side: what comparing two FourFloats gives, and the
// bits of four floats.
typedef int32_t FourInts __attribute__((vector_size(16)));
static_assert(std::is_same_v<FourInts, decltype(FourFloats{} < FourFloats{})>);

// ObstructionBounds of four boxes at once, bit for bit, boxes[i] in lane i:
// rows[r] holds bound[r] of each box's bounds. -1 in the lanes whose box can
// obstruct; 0 in the others, whose rows are of no use.
FourInts ObstructionBoundsOfFour(const ObstacleBox* const (&boxes)[4],
                                 FourFloats (&rows)[6]) noexcept;

// The probe's terms with each value repeated over `Lanes` (float,
// FourFloats or EightFloats), to be held in registers for a whole walk.
template <class Lanes>
struct ProbeTerms {
  Lanes inverse[3];
  Lanes nearShift[3];
  Lanes farShift[3];
};

// Tag, where given, is the caller's own type: a caller private to a file
// compiled for another instruction set then keeps its instantiation apart
// when the linker merges the copies of inline functions that files emit.
template <class Lanes, class Tag = void>
inline ProbeTerms<Lanes> SpreadProbe(const SegmentProbe& probe) noexcept {
  ProbeTerms<Lanes> terms;
  for (int axis = 0; axis < 3; ++axis) {
    terms.inverse[axis] = Lanes{} + probe.inverse[axis];
    terms.nearShift[axis] = Lanes{} + probe.nearShift[axis];
    terms.farShift[axis] = Lanes{} + probe.farShift[axis];
  }
  return terms;
}

// Calls body(std::integral_constant<uint32_t, octant>) for the probe's
// octant, so that the rows each axis meets first are known when compiling.
template <class Body>
inline decltype(auto) WithOctant(uint32_t octant, Body&& body) noexcept {
  switch (octant & 7u) {
    case 0:
      return body(std::integral_constant<uint32_t, 0>{});
    case 1:
      return body(std::integral_constant<uint32_t, 1>{});
    case 2:
      return body(std::integral_constant<uint32_t, 2>{});
    case 3:
      return body(std::integral_constant<uint32_t, 3>{});
    case 4:
      return body(std::integral_constant<uint32_t, 4>{});
    case 5:
      return body(std::integral_constant<uint32_t, 5>{});
    case 6:
      return body(std::integral_constant<uint32_t, 6>{});
    default:
      return body(std::integral_constant<uint32_t, 7>{});
  }
}

// Whether a segment of octant kOctant may touch the bounds whose six rows
// (as in Aabb) rowAt(row) gives as `Lanes`: a bool for float, a lane mask
// (-1 where it may touch) for the vectors. Never says no for bounds from
// ObstructionBounds (or bounds holding them) of a box in which
// BoxObstruction finds a crossing.
template <uint32_t kOctant, class Lanes, class RowAt>
inline auto ProbeSlabs(const ProbeTerms<Lanes>& probe, const RowAt& rowAt) noexcept {
  Lanes tNear[3];
  Lanes tFar[3];
  for (int axis = 0; axis < 3; ++axis) {
    // A segment running towards lower values meets the high bound first.
    const bool backward = (kOctant >> axis) & 1u;
    // Finite shifts and a finite, non-zero scale: no NaN can arise, even
    // for empty or unbounded bounds.
    tNear[axis] = (rowAt(backward ? axis + 3 : axis) - probe.nearShift[axis]) * probe.inverse[axis];
    tFar[axis] = (rowAt(backward ? axis : axis + 3) - probe.farShift[axis]) * probe.inverse[axis];
  }
  // Without NaN, maximum and minimum may be taken in any order: a tree of
  // them rather than a chain, for a shorter dependency.
  const Lanes zero = Lanes{};
  const Lanes one = zero + 1.0f;
  const Lanes nearPair = tNear[0] > tNear[1] ? tNear[0] : tNear[1];
  const Lanes nearRest = tNear[2] > zero ? tNear[2] : zero;
  const Lanes farPair = tFar[0] < tFar[1] ? tFar[0] : tFar[1];
  const Lanes farRest = tFar[2] < one ? tFar[2] : one;
  const Lanes enter = nearPair > nearRest ? nearPair : nearRest;
  const Lanes leave = farPair < farRest ? farPair : farRest;
  return enter <= leave;
}

inline bool ProbeTouches(const SegmentProbe& probe, const Aabb& bounds) noexcept {
  const ProbeTerms<float> terms = SpreadProbe<float>(probe);
  return WithOctant(probe.octant, [&](auto octant) noexcept {
    return ProbeSlabs<decltype(octant)::value>(terms,
                                               [&](int row) noexcept { return bounds.bound[row]; });
  });
}

// The size of a float, or of each of four: the sign bit cleared.
inline float Magnitude(float value) noexcept { return std::fabs(value); }
inline FourFloats Magnitude(FourFloats values) noexcept {
  return std::bit_cast<FourFloats>(std::bit_cast<FourInts>(values) & 0x7fffffff);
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
