// A BoxBvh as a scene file carries it: written as it lies in memory, and
// taken over from a file only after one linear pass has shown that a walk
// over it reaches exactly the boxes a built hierarchy would, and stays
// within the walk's stack.
#include <cstring>
#include <limits>

#include "format/scene_format.h"
#include "geometry/hierarchy/box_bvh.h"
#include "geometry/hierarchy/lane_node.h"

namespace tivel {
namespace {

constexpr int32_t kUnusedLaneChild = ~int32_t{0};

// A lane the build leaves free: empty bounds, which no probe touches.
bool IsUnusedLane(const WideNode& node, int32_t lane) noexcept {
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  if (node.child[lane] != kUnusedLaneChild) return false;
  for (int axis = 0; axis < 3; ++axis) {
    if (!(node.bounds[axis][lane] == kInfinity) || !(node.bounds[axis + 3][lane] == -kInfinity)) {
      return false;
    }
  }
  return true;
}

// Every octant's order lists each lane once, and nothing above its lanes:
// a walk pushes the touched children in that order, so a repeated lane
// would drop another one.
bool OrdersArePermutations(const WideNode& node) noexcept {
  constexpr uint32_t kOrderBits = 3 * kWideLanes;
  for (const uint32_t order : node.order) {
    if ((order >> kOrderBits) != 0) return false;
    uint32_t lanes = 0;
    for (uint32_t k = 0; k < kOrderBits; k += 3) lanes |= 1u << ((order >> k) & 7u);
    if (lanes != (1u << kWideLanes) - 1) return false;
  }
  return true;
}

// The boxes of the group under check that can obstruct and are not yet
// reached, one bit each.
class PendingBoxes {
 public:
  bool Allocate(int32_t boxCount) noexcept {
    boxCount_ = boxCount;
    return bits_.Allocate((int64_t{boxCount} + 63) / 64 + 1);
  }
  void Add(int32_t box) noexcept { bits_[Word(box)] |= Bit(box); }
  // Whether `box` was pending; it is not any more.
  bool Take(int32_t box) noexcept {
    if (box < 0 || box >= boxCount_) return false;
    uint64_t& word = bits_[Word(box)];
    const bool pending = (word & Bit(box)) != 0;
    word &= ~Bit(box);
    return pending;
  }
  bool Has(int32_t box) const noexcept { return (bits_[Word(box)] & Bit(box)) != 0; }

 private:
  static size_t Word(int32_t box) noexcept { return static_cast<size_t>(box) >> 6; }
  static uint64_t Bit(int32_t box) noexcept { return uint64_t{1} << (box & 63); }
  HeapArray<uint64_t> bits_;
  int32_t boxCount_ = 0;
};

// Checks one group's tree from `root`, which must be the next node in
// storage order, against the group's pending boxes; counts the boxes it
// reaches.
struct TreeCheck {
  const WideNode* nodes;
  int32_t nodeCount;
  const ObstacleBox* boxes;
  PendingBoxes& pending;
  int32_t nextNode = 0;
  int64_t reached = 0;

  bool TakeBox(int32_t box, const Aabb& lane) noexcept {
    if (!pending.Take(box)) return false;
    ++reached;
    Aabb bounds;
    // Only boxes that can obstruct are pending.
    ObstructionBounds(boxes[box], &bounds);
    return AabbContains(lane, bounds);
  }

  bool CheckTree(int32_t root) noexcept;
};

bool TreeCheck::CheckTree(int32_t root) noexcept {
  struct Pending {
    int32_t node;
    int32_t depth;
    Aabb bounds;  // of the parent's lane that holds the node
  };
  // Every node leaves at most its other children pending besides the one
  // taken next, and depth is bounded as a walk's is.
  Pending stack[kWideStackSize];
  int top = 0;
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  stack[top++] = {root, 1, {{-kInfinity, -kInfinity, -kInfinity, kInfinity, kInfinity, kInfinity}}};
  while (top > 0) {
    const Pending current = stack[--top];
    if (current.node != nextNode || current.node >= nodeCount || current.depth > kWideMaxDepth) {
      return false;
    }
    ++nextNode;
    const WideNode& node = nodes[current.node];
    if (!OrdersArePermutations(node)) return false;
    // Children are written depth first in lane order: pushed last lane
    // first, so that the first lane's subtree is taken next.
    for (int32_t lane = kWideLanes; lane-- > 0;) {
      if (IsUnusedLane(node, lane)) continue;
      const Aabb bounds = LaneBounds(node, lane);
      if (!AabbContains(current.bounds, bounds)) return false;
      const int32_t child = node.child[lane];
      if (child < 0) {
        if (!TakeBox(~child, bounds)) return false;
      } else {
        if (top == kWideStackSize) return false;
        stack[top++] = {child, current.depth + 1, bounds};
      }
    }
  }
  return true;
}

}  // namespace

bool BoxBvh::Adopt(PreparedBoxBvh& prepared, const ObstacleBox* boxes, int32_t boxCount,
                   const int32_t* order, const int32_t* groupStarts, int32_t groupCount) noexcept {
  Release();
  if (groupCount <= 0 || prepared.groupCount != groupCount || prepared.boxCount != boxCount ||
      (prepared.nodeCount > 0 && prepared.nodes == nullptr)) {
    return false;
  }
  PendingBoxes pending;
  if (!pending.Allocate(boxCount)) return false;
  TreeCheck check{prepared.nodes, prepared.nodeCount, boxes, pending};
  for (int32_t group = 0; group < groupCount; ++group) {
    int64_t expected = 0;
    for (int32_t i = groupStarts[group]; i < groupStarts[group + 1]; ++i) {
      const int32_t box = order[i];
      Aabb bounds;
      if (pending.Has(box) || !ObstructionBounds(boxes[box], &bounds)) continue;
      pending.Add(box);
      ++expected;
    }
    check.reached = 0;
    const int32_t root = prepared.roots[static_cast<size_t>(group)];
    if (root >= 0) {
      if (!check.CheckTree(root)) return false;
    } else if (root != kNoRoot) {
      // A group of one box has no bounds to hold it.
      if (!pending.Take(~root)) return false;
      check.reached = 1;
    }
    if (check.reached != expected) return false;
  }
  if (check.nextNode != prepared.nodeCount) return false;

  nodeStorage_ = static_cast<HeapArray<uint8_t>&&>(prepared.nodeStorage);
  nodes_ = prepared.nodes;
  prepared.nodes = nullptr;
  walk_ = ChosenWideWalk();
  boxes_ = boxes;
  roots_ = static_cast<HeapArray<int32_t>&&>(prepared.roots);
  groupCount_ = groupCount;
  nodeCount_ = prepared.nodeCount;
  return true;
}

int64_t BoxBvh::WrittenSize() const noexcept {
  return int64_t{sizeof(PreparedSetHeader)} + 4 * int64_t{groupCount_} +
         int64_t{sizeof(WideNode)} * nodeCount_;
}

void BoxBvh::Write(int32_t boxCount, uint8_t* out) const noexcept {
  const PreparedSetHeader header{boxCount, groupCount_, nodeCount_};
  std::memcpy(out, &header, sizeof header);
  out += sizeof header;
  if (groupCount_ > 0) std::memcpy(out, roots_.get(), 4 * static_cast<size_t>(groupCount_));
  out += 4 * static_cast<size_t>(groupCount_);
  if (nodeCount_ > 0) std::memcpy(out, nodes_, sizeof(WideNode) * static_cast<size_t>(nodeCount_));
}

}  // namespace tivel
