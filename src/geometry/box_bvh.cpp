// BoxBvh construction. Boxes are ordered along a 63-bit Morton curve of
// their centres and split top-down where the codes first differ; a node
// opens its largest part until it has four children, and four boxes or
// fewer fill one node's lanes. Each split either shortens the codes' common
// prefix or halves a run of equal codes, which bounds the depth without any
// balancing; building costs a sort and a binary search per split.
#include "geometry/box_bvh.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <span>

namespace tivel {
namespace {

constexpr int kMaxAxisBits = 21;
constexpr int32_t kInsertionSortLimit = 48;

// Bits per axis for a group of `count` boxes: about 16 cells per box along
// each axis, so that codes tell boxes apart as well as 21 bits would, while
// the sort runs over as few digits as the group needs.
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

// Where the centre lies between low and high, as a cell index below
// `cells`; centres that are not finite (unbounded boxes) go to a clamped or
// the first cell.
uint64_t Cell(float centre, double low, double scale, double cells) noexcept {
  const double cell = (centre - low) * scale;
  if (!(cell > 0.0)) return 0;
  return cell >= cells ? static_cast<uint64_t>(cells) : static_cast<uint64_t>(cell);
}

// The centre of the bounds along `axis`, all the sort needs.
float Centre(const Aabb& bounds, int axis) noexcept {
  return bounds.bound[axis] * 0.5f + bounds.bound[axis + 3] * 0.5f;
}

}  // namespace

struct BoxBvh::Builder {
  // Kept boxes of all groups, by kept index: the padded bounds and the
  // index of the source box.
  HeapArray<Aabb> keptBounds;
  HeapArray<int32_t> source;
  // Per tree position: the kept index and its code, sorted by code within
  // each group; and scratch space of the same size for the sort.
  HeapArray<int32_t> sorted;
  HeapArray<uint64_t> codes;
  HeapArray<int32_t> scratchSorted;
  HeapArray<uint64_t> scratchCodes;
  // Per tree position once sorted: the bounds and the source box, read in
  // order by the build.
  HeapArray<Aabb> sortedBounds;
  HeapArray<int32_t> sortedSource;
  LaneNode* nodes = nullptr;
  int32_t nextNode = 0;

  void CodeRange(int32_t begin, int32_t end) noexcept;
  void SortRange(int32_t begin, int32_t end) noexcept;
  void GatherRange(int32_t begin, int32_t end) noexcept;
  int32_t Split(int32_t begin, int32_t end) const noexcept;
  // The two to four child ranges of a node over [begin, end), as bounds
  // [edges[i], edges[i + 1]); returns the child count.
  int32_t ChildRanges(int32_t begin, int32_t end, int32_t (&edges)[5]) const noexcept;
  int64_t CountNodes(int32_t begin, int32_t end) const noexcept;
  Aabb BuildNode(int32_t begin, int32_t end) noexcept;
};

void BoxBvh::Builder::CodeRange(int32_t begin, int32_t end) noexcept {
  double low[3];
  double high[3];
  for (int axis = 0; axis < 3; ++axis) {
    low[axis] = INFINITY;
    high[axis] = -INFINITY;
  }
  for (int32_t i = begin; i < end; ++i) {
    for (int axis = 0; axis < 3; ++axis) {
      const float centre = Centre(keptBounds[i], axis);
      if (!std::isfinite(centre)) continue;
      if (centre < low[axis]) low[axis] = centre;
      if (centre > high[axis]) high[axis] = centre;
    }
  }
  // One scale for all axes, so that cells are cubes: a flat scene (a city's
  // height against its width) must not spend as many splits on its thin
  // axis as on the others.
  double widest = 0.0;
  for (int axis = 0; axis < 3; ++axis) {
    if (high[axis] - low[axis] > widest) widest = high[axis] - low[axis];
    if (!(low[axis] <= high[axis])) low[axis] = 0.0;
  }
  const double cells = static_cast<double>((1u << AxisBits(end - begin)) - 1);
  const double scale = widest > 0.0 ? cells / widest : 0.0;
  for (int32_t i = begin; i < end; ++i) {
    uint64_t code = 0;
    for (int axis = 0; axis < 3; ++axis) {
      code |= SpreadBits(Cell(Centre(keptBounds[i], axis), low[axis], scale, cells)) << (2 - axis);
    }
    codes[i] = code;
    sorted[i] = i;
  }
}

// Orders positions [begin, end) by code: insertion sort for short ranges,
// else a least significant digit radix sort over the bits any code uses,
// on digits whose histogram suits the count, skipping the passes in which
// every key has the same digit.
void BoxBvh::Builder::SortRange(int32_t begin, int32_t end) noexcept {
  const int32_t count = end - begin;
  uint64_t* key = codes.get() + begin;
  int32_t* index = sorted.get() + begin;
  if (count <= kInsertionSortLimit) {
    for (int32_t i = 1; i < count; ++i) {
      const uint64_t k = key[i];
      const int32_t v = index[i];
      int32_t j = i;
      for (; j > 0 && key[j - 1] > k; --j) {
        key[j] = key[j - 1];
        index[j] = index[j - 1];
      }
      key[j] = k;
      index[j] = v;
    }
    return;
  }
  uint64_t* otherKey = scratchCodes.get() + begin;
  int32_t* otherIndex = scratchSorted.get() + begin;
  uint64_t usedBits = 0;
  for (int32_t i = 0; i < count; ++i) usedBits |= key[i];
  const int digitBits = count < 4096 ? 8 : 11;
  const uint64_t digitMask = (uint64_t{1} << digitBits) - 1;
  const int bits = std::bit_width(usedBits);
  for (int shift = 0; shift < bits; shift += digitBits) {
    int32_t histogram[1 << 11];
    const std::span buckets(histogram, static_cast<size_t>(digitMask) + 1);
    std::fill(buckets.begin(), buckets.end(), 0);
    for (int32_t i = 0; i < count; ++i) ++histogram[(key[i] >> shift) & digitMask];
    if (histogram[(key[0] >> shift) & digitMask] == count) continue;
    int32_t offset = 0;
    for (int32_t& bucket : buckets) {
      const int32_t size = bucket;
      bucket = offset;
      offset += size;
    }
    for (int32_t i = 0; i < count; ++i) {
      const int32_t slot = histogram[(key[i] >> shift) & digitMask]++;
      otherKey[slot] = key[i];
      otherIndex[slot] = index[i];
    }
    std::memcpy(key, otherKey, sizeof(uint64_t) * static_cast<size_t>(count));
    std::memcpy(index, otherIndex, sizeof(int32_t) * static_cast<size_t>(count));
  }
}

// Sources and their padded bounds in tree order, read by the build in
// order.
void BoxBvh::Builder::GatherRange(int32_t begin, int32_t end) noexcept {
  for (int32_t i = begin; i < end; ++i) {
    sortedSource[i] = source[sorted[i]];
    sortedBounds[i] = keptBounds[sorted[i]];
  }
}

int32_t BoxBvh::Builder::Split(int32_t begin, int32_t end) const noexcept {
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

int32_t BoxBvh::Builder::ChildRanges(int32_t begin, int32_t end,
                                     int32_t (&edges)[5]) const noexcept {
  int32_t count = 0;
  if (end - begin <= 4) {
    for (int32_t i = begin; i <= end; ++i) edges[count++] = i;
    return count - 1;
  }
  // Open the largest child until there are four; a child of four boxes or
  // fewer stays whole, to become one node with a box in every lane.
  edges[0] = begin;
  edges[1] = end;
  count = 1;
  while (count < 4) {
    int32_t widest = -1;
    for (int32_t i = 0; i < count; ++i) {
      const int32_t size = edges[i + 1] - edges[i];
      if (size > 4 && (widest < 0 || size > edges[widest + 1] - edges[widest])) widest = i;
    }
    if (widest < 0) break;
    const int32_t middle = Split(edges[widest], edges[widest + 1]);
    for (int32_t i = count + 1; i > widest + 1; --i) edges[i] = edges[i - 1];
    edges[widest + 1] = middle;
    ++count;
  }
  return count;
}

int64_t BoxBvh::Builder::CountNodes(int32_t begin, int32_t end) const noexcept {
  int32_t edges[5];
  const int32_t children = ChildRanges(begin, end, edges);
  int64_t count = 1;
  for (int32_t i = 0; i < children; ++i) {
    if (edges[i + 1] - edges[i] >= 2) count += CountNodes(edges[i], edges[i + 1]);
  }
  return count;
}

Aabb BoxBvh::Builder::BuildNode(int32_t begin, int32_t end) noexcept {
  LaneNode& node = nodes[nextNode++];
  int32_t edges[5];
  const int32_t children = ChildRanges(begin, end, edges);
  Aabb total = EmptyAabb();
  for (int32_t lane = 0; lane < 4; ++lane) {
    Aabb child = EmptyAabb();
    node.child[lane] = ~int32_t{0};
    if (lane < children) {
      const int32_t first = edges[lane];
      const int32_t last = edges[lane + 1];
      if (last - first == 1) {
        node.child[lane] = ~sortedSource[first];
        node.itemLanes |= static_cast<uint8_t>(1u << lane);
        child = sortedBounds[first];
      } else {
        node.child[lane] = nextNode;
        child = BuildNode(first, last);
      }
    }
    SetLaneBounds(node, lane, child);
    GrowAabb(total, child);
  }
  SetLaneOrders(node);
  return total;
}

bool BoxBvh::Build(const ObstacleBox* boxes, const int32_t* order, const int32_t* groupStarts,
                   int32_t groupCount) noexcept {
  Release();
  if (groupCount <= 0) return false;
  const int64_t total = int64_t{groupStarts[groupCount]} - groupStarts[0];
  // Box references are ~index in an int32, with INT32_MIN kept for kNoRoot.
  if (total < 0 || total >= INT32_MAX) return false;

  Builder builder;
  HeapArray<int32_t> keptStarts;
  if (!keptStarts.Allocate(int64_t{groupCount} + 1)) return false;
  const int64_t capacity = total > 0 ? total : 1;

  // Scratch space, every element written before it is read.
  if (!builder.keptBounds.AllocateForOverwrite(capacity) ||
      !builder.source.AllocateForOverwrite(capacity) ||
      !builder.sorted.AllocateForOverwrite(capacity) ||
      !builder.codes.AllocateForOverwrite(capacity) ||
      !builder.scratchSorted.AllocateForOverwrite(capacity) ||
      !builder.scratchCodes.AllocateForOverwrite(capacity) ||
      !builder.sortedBounds.AllocateForOverwrite(capacity) ||
      !builder.sortedSource.AllocateForOverwrite(capacity)) {
    return false;
  }

  int32_t kept = 0;
  for (int32_t group = 0; group < groupCount; ++group) {
    keptStarts[group] = kept;
    for (int32_t i = groupStarts[group]; i < groupStarts[group + 1]; ++i) {
      const int32_t boxIndex = order[i];
      if (!ObstructionBounds(boxes[boxIndex], &builder.keptBounds[kept])) continue;
      builder.source[kept++] = boxIndex;
    }
  }
  keptStarts[groupCount] = kept;

  int64_t nodeCount = 0;
  for (int32_t group = 0; group < groupCount; ++group) {
    const int32_t begin = keptStarts[group];
    const int32_t end = keptStarts[group + 1];
    builder.CodeRange(begin, end);
    if (end - begin >= 2) builder.SortRange(begin, end);
    builder.GatherRange(begin, end);
    if (end - begin >= 2) nodeCount += builder.CountNodes(begin, end);
  }
  if (nodeCount >= INT32_MAX) return false;

  HeapArray<uint8_t> nodeStorage;
  HeapArray<int32_t> roots;
  const int64_t nodeBytes = nodeCount * int64_t{sizeof(LaneNode)} + alignof(LaneNode);
  if ((nodeCount > 0 && !nodeStorage.Allocate(nodeBytes)) || !roots.Allocate(groupCount)) {
    return false;
  }
  LaneNode* nodes = nullptr;
  if (nodeCount > 0) {
    const auto address = reinterpret_cast<uintptr_t>(nodeStorage.get());
    nodes = reinterpret_cast<LaneNode*>((address + alignof(LaneNode) - 1) &
                                        ~uintptr_t{alignof(LaneNode) - 1});
  }
  builder.nodes = nodes;
  for (int32_t group = 0; group < groupCount; ++group) {
    const int32_t begin = keptStarts[group];
    const int32_t end = keptStarts[group + 1];
    if (end == begin) {
      roots[group] = kNoRoot;
    } else if (end - begin == 1) {
      roots[group] = ~builder.sortedSource[begin];
    } else {
      roots[group] = builder.nextNode;
      builder.BuildNode(begin, end);
    }
  }
  nodeStorage_ = static_cast<HeapArray<uint8_t>&&>(nodeStorage);
  nodes_ = nodes;
  boxes_ = boxes;
  roots_ = static_cast<HeapArray<int32_t>&&>(roots);
  return true;
}

void BoxBvh::Release() noexcept {
  nodeStorage_.Reset();
  nodes_ = nullptr;
  boxes_ = nullptr;
  roots_.Reset();
}

}  // namespace tivel
