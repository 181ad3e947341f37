// Morton codes over cubic cells and the splits of sorted codes.
#include "geometry/hierarchy/morton_order.h"

#include <bit>
#include <cmath>

namespace tivel {
namespace {

constexpr int kMaxAxisBits = 21;

// Bits per axis for `count` boxes: about 16 cells per box along each axis,
// so that codes tell boxes apart as well as 21 bits would, while a sort
// runs over as few digits as the count needs.
int AxisBits(int32_t count) noexcept {
  const int bits = (std::bit_width(static_cast<uint32_t>(count)) + 2) / 3 + 4;
  return bits < kMaxAxisBits ? bits : kMaxAxisBits;
}

// The 21 low bits of v moved to every third bit.
uint64_t SpreadBits(uint64_t v) noexcept {
  v &= 0x1FFFFF;
  v = (v | v << 32) & 0x1F00000000FFFFull;
  v = (v | v << 16) & 0x1F0000FF0000FFull;
  v = (v | v << 8) & 0x100F00F00F00F00Full;
  v = (v | v << 4) & 0x10C30C30C30C30C3ull;
  v = (v | v << 2) & 0x1249249249249249ull;
  return v;
}

float Centre(const Aabb& bounds, int axis) noexcept {
  return bounds.bound[axis] * 0.5f + bounds.bound[axis + 3] * 0.5f;
}

}  // namespace

MortonFrame::MortonFrame() noexcept {
  for (int axis = 0; axis < 3; ++axis) {
    low_[axis] = INFINITY;
    high_[axis] = -INFINITY;
  }
}

void MortonFrame::AddCentre(const Aabb& bounds) noexcept {
  for (int axis = 0; axis < 3; ++axis) {
    const float centre = Centre(bounds, axis);
    if (!std::isfinite(centre)) continue;
    if (centre < low_[axis]) low_[axis] = centre;
    if (centre > high_[axis]) high_[axis] = centre;
  }
}

void MortonFrame::Finish(int32_t count) noexcept {
  double widest = 0.0;
  for (int axis = 0; axis < 3; ++axis) {
    if (high_[axis] - low_[axis] > widest) widest = high_[axis] - low_[axis];
    if (!(low_[axis] <= high_[axis])) low_[axis] = 0.0;
  }
  cells_ = static_cast<double>((1u << AxisBits(count)) - 1);
  scale_ = widest > 0.0 ? cells_ / widest : 0.0;
}

uint64_t MortonFrame::Code(const Aabb& bounds) const noexcept {
  uint64_t code = 0;
  for (int axis = 0; axis < 3; ++axis) {
    // Centres that are not finite (unbounded boxes) go to a clamped or the
    // first cell.
    const double cell = (Centre(bounds, axis) - low_[axis]) * scale_;
    uint64_t index = 0;
    if (cell > 0.0)
      index = cell >= cells_ ? static_cast<uint64_t>(cells_) : static_cast<uint64_t>(cell);
    code |= SpreadBits(index) << (2 - axis);
  }
  return code;
}

int32_t MortonSplit(const uint64_t* codes, int32_t begin, int32_t end) noexcept {
  const uint64_t first = codes[begin];
  const uint64_t last = codes[end - 1];
  if (first == last) return begin + (end - begin) / 2;
  const uint64_t bit = uint64_t{1} << (63 - std::countl_zero(first ^ last));
  // Sorted codes that share every bit above `bit`: the ones without it come first.
  int32_t low = begin + 1;
  int32_t high = end - 1;
  while (low < high) {
    const int32_t middle = low + (high - low) / 2;
    if (codes[middle] & bit) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return low;
}

template <int32_t kLanes>
int32_t MortonChildRanges(const uint64_t* codes, int32_t begin, int32_t end,
                          int32_t (&edges)[kLanes + 1]) noexcept {
  int32_t count = 0;
  if (end - begin <= kLanes) {
    for (int32_t i = begin; i <= end; ++i) edges[count++] = i;
    return count - 1;
  }
  edges[0] = begin;
  edges[1] = end;
  count = 1;
  while (count < kLanes) {
    int32_t widest = -1;
    for (int32_t i = 0; i < count; ++i) {
      const int32_t size = edges[i + 1] - edges[i];
      if (size > kLanes && (widest < 0 || size > edges[widest + 1] - edges[widest])) widest = i;
    }
    if (widest < 0) break;
    const int32_t middle = MortonSplit(codes, edges[widest], edges[widest + 1]);
    for (int32_t i = count + 1; i > widest + 1; --i) edges[i] = edges[i - 1];
    edges[widest + 1] = middle;
    ++count;
  }
  // Lanes left free take the boxes of the smallest children themselves:
  // each child spared is a node that a walk would otherwise load and test
  // for the few boxes its lanes hold.
  for (;;) {
    int32_t smallest = -1;
    for (int32_t i = 0; i < count; ++i) {
      const int32_t size = edges[i + 1] - edges[i];
      if (size >= 2 && count + size - 1 <= kLanes &&
          (smallest < 0 || size < edges[smallest + 1] - edges[smallest])) {
        smallest = i;
      }
    }
    if (smallest < 0) return count;
    const int32_t size = edges[smallest + 1] - edges[smallest];
    for (int32_t i = count; i > smallest; --i) edges[i + size - 1] = edges[i];
    for (int32_t k = 1; k < size; ++k) edges[smallest + k] = edges[smallest] + k;
    count += size - 1;
  }
}

template int32_t MortonChildRanges<8>(const uint64_t*, int32_t, int32_t, int32_t (&)[9]) noexcept;

}  // namespace tivel
