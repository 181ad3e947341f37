// BoxBvh construction. Boxes are ordered along a 63-bit Morton curve of
// their centres and split top-down where the codes first differ; a node
// opens its largest part until it has eight children, eight boxes or fewer
// fill one node's lanes, and lanes left free hold the boxes of the smallest
// children themselves. Each split either shortens the codes' common
// prefix or halves a run of equal codes, which bounds the depth without any
// balancing; building costs a sort and a binary search per split.
#include "geometry/hierarchy/box_bvh.h"

#include "geometry/hierarchy/lane_node.h"
#include "geometry/hierarchy/morton_order.h"
#include "geometry/hierarchy/radix_sort.h"

#include <cstring>

namespace tivel {
namespace {

constexpr int32_t kInsertionSortLimit = 48;

}  // namespace

struct BoxBvh::Builder {
  // One group's kept boxes, reused from group to group: their padded bounds
  // and source boxes, and their codes and order while sorted, with scratch
  // space for the sort.
  HeapArray<Aabb> groupBounds;
  HeapArray<int32_t> groupSource;
  HeapArray<uint64_t> groupCodes;
  HeapArray<int32_t> groupOrder;
  HeapArray<uint64_t> scratchCodes;
  HeapArray<int32_t> scratchOrder;
  // Per tree position, all groups: the bounds and source box in code
  // order, which the node writes read in order.
  HeapArray<Aabb> sortedBounds;
  HeapArray<int32_t> sortedSource;
  // Every node's children, depth first in the order the nodes are written:
  // the child count, then the tree position where each child after the
  // first begins. A node takes one entry per child, and each node and
  // each box is the child of at most one node, so two per box suffice.
  HeapArray<int32_t> splits;
  int64_t splitCount = 0;
  int64_t nextSplit = 0;
  WideNode* nodes = nullptr;
  int32_t nextNode = 0;

  void SortGroup(int32_t first, int32_t count) noexcept;
  int64_t RecordSplits(int32_t begin, int32_t end, int32_t first) noexcept;
  Aabb BuildNode(int32_t begin, int32_t end) noexcept;
};

// Codes the group's `count` kept boxes, sorts the codes (insertion sort for
// short groups, else a radix sort), and puts the boxes' bounds and sources
// in that order at tree positions [first, first + count).
void BoxBvh::Builder::SortGroup(int32_t first, int32_t count) noexcept {
  MortonFrame frame;
  for (int32_t i = 0; i < count; ++i) frame.AddCentre(groupBounds[i]);
  frame.Finish(count);
  uint64_t* key = groupCodes.get();
  int32_t* index = groupOrder.get();
  for (int32_t i = 0; i < count; ++i) {
    key[i] = frame.Code(groupBounds[i]);
    index[i] = i;
  }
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
  } else {
    uint64_t usedBits = 0;
    for (int32_t i = 0; i < count; ++i) usedBits |= key[i];
    RadixSort sort;
    sort.Begin(key, index, scratchCodes.get(), scratchOrder.get(), count, usedBits);
    while (!sort.Done()) sort.Step(count);
    if (sort.keys() != key) {
      std::memcpy(key, sort.keys(), sizeof(uint64_t) * static_cast<size_t>(count));
      std::memcpy(index, sort.values(), sizeof(int32_t) * static_cast<size_t>(count));
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    sortedSource[first + i] = groupSource[index[i]];
    sortedBounds[first + i] = groupBounds[index[i]];
  }
}

// Splits the group's sorted codes [begin, end) into the nodes over them,
// recorded with tree positions `first` further on; returns their count.
int64_t BoxBvh::Builder::RecordSplits(int32_t begin, int32_t end, int32_t first) noexcept {
  int32_t edges[kWideLanes + 1];
  const int32_t children = MortonChildRanges<kWideLanes>(groupCodes.get(), begin, end, edges);
  splits[splitCount++] = children;
  for (int32_t i = 1; i < children; ++i) splits[splitCount++] = first + edges[i];
  int64_t count = 1;
  for (int32_t i = 0; i < children; ++i) {
    if (edges[i + 1] - edges[i] >= 2) count += RecordSplits(edges[i], edges[i + 1], first);
  }
  return count;
}

Aabb BoxBvh::Builder::BuildNode(int32_t begin, int32_t end) noexcept {
  WideNode& node = nodes[nextNode++];
  int32_t edges[kWideLanes + 1];
  const int32_t children = splits[nextSplit++];
  edges[0] = begin;
  for (int32_t i = 1; i < children; ++i) edges[i] = splits[nextSplit++];
  edges[children] = end;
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

  int32_t largestGroup = 1;
  for (int32_t group = 0; group < groupCount; ++group) {
    const int32_t size = groupStarts[group + 1] - groupStarts[group];
    if (size > largestGroup) largestGroup = size;
  }

  Builder builder;
  HeapArray<int32_t> keptStarts;
  if (!keptStarts.Allocate(int64_t{groupCount} + 1)) return false;
  const int64_t capacity = total > 0 ? total : 1;

  // Scratch space, every element written before it is read.
  if (!builder.groupBounds.AllocateForOverwrite(largestGroup) ||
      !builder.groupSource.AllocateForOverwrite(largestGroup) ||
      !builder.groupCodes.AllocateForOverwrite(largestGroup) ||
      !builder.groupOrder.AllocateForOverwrite(largestGroup) ||
      !builder.scratchCodes.AllocateForOverwrite(largestGroup) ||
      !builder.scratchOrder.AllocateForOverwrite(largestGroup) ||
      !builder.sortedBounds.AllocateForOverwrite(capacity) ||
      !builder.sortedSource.AllocateForOverwrite(capacity) ||
      !builder.splits.AllocateForOverwrite(2 * capacity)) {
    return false;
  }

  int32_t kept = 0;
  int64_t nodeCount = 0;
  for (int32_t group = 0; group < groupCount; ++group) {
    int32_t count = 0;
    for (int32_t i = groupStarts[group]; i < groupStarts[group + 1]; ++i) {
      const int32_t boxIndex = order[i];
      if (!ObstructionBounds(boxes[boxIndex], &builder.groupBounds[count])) continue;
      builder.groupSource[count++] = boxIndex;
    }
    keptStarts[group] = kept;
    builder.SortGroup(kept, count);
    if (count >= 2) nodeCount += builder.RecordSplits(0, count, kept);
    kept += count;
  }
  keptStarts[groupCount] = kept;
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
  groupCount_ = groupCount;
  nodeCount_ = static_cast<int32_t>(nodeCount);
  return true;
}

void BoxBvh::Release() noexcept {
  nodeStorage_.Reset();
  nodes_ = nullptr;
  walk_ = nullptr;
  boxes_ = nullptr;
  roots_.Reset();
  groupCount_ = 0;
  nodeCount_ = 0;
}

}  // namespace tivel
