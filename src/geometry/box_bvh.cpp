// BoxBvh construction. Boxes are ordered along a 63-bit Morton curve of
// their centres and split top-down where the codes first differ; a node
// opens its largest part until it has eight children, eight boxes or fewer
// fill one node's lanes, and lanes left free hold the boxes of the smallest
// children themselves. Each split either shortens the codes' common
// prefix or halves a run of equal codes, which bounds the depth without any
// balancing; building costs a sort and a binary search per split.
#include "geometry/box_bvh.h"

#include "geometry/lane_node.h"
#include "geometry/morton_order.h"
#include "geometry/radix_sort.h"

#include <cstring>

namespace tivel {
namespace {

constexpr int32_t kInsertionSortLimit = 48;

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
  WideNode* nodes = nullptr;
  int32_t nextNode = 0;

  void CodeRange(int32_t begin, int32_t end) noexcept;
  void SortRange(int32_t begin, int32_t end) noexcept;
  void GatherRange(int32_t begin, int32_t end) noexcept;
  int64_t CountNodes(int32_t begin, int32_t end) const noexcept;
  Aabb BuildNode(int32_t begin, int32_t end) noexcept;
};

void BoxBvh::Builder::CodeRange(int32_t begin, int32_t end) noexcept {
  MortonFrame frame;
  for (int32_t i = begin; i < end; ++i) frame.AddCentre(keptBounds[i]);
  frame.Finish(end - begin);
  for (int32_t i = begin; i < end; ++i) {
    codes[i] = frame.Code(keptBounds[i]);
    sorted[i] = i;
  }
}

// Orders positions [begin, end) by code: insertion sort for short ranges,
// else a radix sort.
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
  uint64_t usedBits = 0;
  for (int32_t i = 0; i < count; ++i) usedBits |= key[i];
  RadixSort sort;
  sort.Begin(key, index, scratchCodes.get() + begin, scratchSorted.get() + begin, count, usedBits);
  while (!sort.Done()) sort.Step(count);
  if (sort.keys() != key) {
    std::memcpy(key, sort.keys(), sizeof(uint64_t) * static_cast<size_t>(count));
    std::memcpy(index, sort.values(), sizeof(int32_t) * static_cast<size_t>(count));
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

int64_t BoxBvh::Builder::CountNodes(int32_t begin, int32_t end) const noexcept {
  int32_t edges[kWideLanes + 1];
  const int32_t children = MortonChildRanges<kWideLanes>(codes.get(), begin, end, edges);
  int64_t count = 1;
  for (int32_t i = 0; i < children; ++i) {
    if (edges[i + 1] - edges[i] >= 2) count += CountNodes(edges[i], edges[i + 1]);
  }
  return count;
}

Aabb BoxBvh::Builder::BuildNode(int32_t begin, int32_t end) noexcept {
  WideNode& node = nodes[nextNode++];
  int32_t edges[kWideLanes + 1];
  const int32_t children = MortonChildRanges<kWideLanes>(codes.get(), begin, end, edges);
  Aabb total = EmptyAabb();
  for (int32_t lane = 0; lane < kWideLanes; ++lane) {
    Aabb child = EmptyAabb();
    node.child[lane] = ~int32_t{0};
    if (lane < children) {
      const int32_t first = edges[lane];
      const int32_t last = edges[lane + 1];
      if (last - first == 1) {
        node.child[lane] = ~sortedSource[first];
        child = sortedBounds[first];
      } else {
        node.child[lane] = nextNode;
        child = BuildNode(first, last);
      }
    }
    SetLaneBounds(node, lane, child);
    GrowAabb(total, child);
  }
  RankLanes(&node.bounds[0][0], kWideLanes, node.order);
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
  const int64_t nodeBytes = AlignedBlockBytes<WideNode>(nodeCount);
  if ((nodeCount > 0 && !nodeStorage.Allocate(nodeBytes)) || !roots.Allocate(groupCount)) {
    return false;
  }
  WideNode* nodes = nodeCount > 0 ? AlignedStart<WideNode>(nodeStorage.get()) : nullptr;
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
  walk_ = ChosenWideWalk();
  boxes_ = boxes;
  roots_ = static_cast<HeapArray<int32_t>&&>(roots);
  return true;
}

void BoxBvh::Release() noexcept {
  nodeStorage_.Reset();
  nodes_ = nullptr;
  walk_ = nullptr;
  boxes_ = nullptr;
  roots_.Reset();
}

}  // namespace tivel
