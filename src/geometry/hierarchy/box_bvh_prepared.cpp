// A BoxBvh as a scene file carries it: written as it lies in memory, and
// taken over from a file only after one linear pass has shown that a walk
// over it reaches exactly the boxes a built hierarchy would, and stays
// within the walk's stack.
#include <bit>
#include <cstring>
#include <limits>

#include "format/scene_format.h"
#include "geometry/hierarchy/box_bvh.h"
#include "geometry/hierarchy/lane_node.h"

namespace tivel {
namespace {

constexpr int32_t kUnusedLaneChild = ~int32_t{0};
constexpr uint32_t kAllLanes = (1u << kWideLanes) - 1;

// Lanes l to l + 3 of row `row`.
FourFloats RowQuad(const WideNode& node, int row, int first) noexcept {
  FourFloats values;
  std::memcpy(&values, &node.bounds[row][first], sizeof values);
  return values;
}

// The lanes the build leaves free: no child, and empty bounds, which no
// probe touches. One bit per lane.
uint32_t UnusedLanes(const WideNode& node) noexcept {
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  uint32_t unused = 0;
  for (int first = 0; first < kWideLanes; first += 4) {
    FourInts children;
    std::memcpy(&children, &node.child[first], sizeof children);
    FourInts empty = children == (FourInts{} + kUnusedLaneChild);
    for (int axis = 0; axis < 3; ++axis) {
      empty &= (RowQuad(node, axis, first) == (FourFloats{} + kInfinity)) &
               (RowQuad(node, axis + 3, first) == (FourFloats{} - kInfinity));
    }
    unused |= LaneBits(empty) << first;
  }
  return unused;
}

// The lanes whose bounds lie within `outer` (empty ones always do; bounds
// that are not numbers never do). One bit per lane.
uint32_t LanesWithin(const WideNode& node, const Aabb& outer) noexcept {
  uint32_t within = 0;
  for (int first = 0; first < kWideLanes; first += 4) {
    FourInts inside = FourInts{} - 1;
    for (int axis = 0; axis < 3; ++axis) {
      inside &= (RowQuad(node, axis, first) >= (FourFloats{} + outer.bound[axis])) &
                (RowQuad(node, axis + 3, first) <= (FourFloats{} + outer.bound[axis + 3]));
    }
    within |= LaneBits(inside) << first;
  }
  return within;
}

// The lanes whose child is a box (~box, below zero). One bit per lane.
uint32_t BoxLanes(const WideNode& node) noexcept {
  uint32_t boxes = 0;
  for (int first = 0; first < kWideLanes; first += 4) {
    FourInts children;
    std::memcpy(&children, &node.child[first], sizeof children);
    boxes |= LaneBits(children < 0) << first;
  }
  return boxes;
}

// Every octant's order lists each lane once, and nothing above its lanes:
// a walk pushes the touched children in that order, so a repeated lane
// would drop another one. Four orders at a time, without a loop over bits:
// lane l counts as the float 2^(l + 1), and eight lanes of 0 to 7 add up
// to 510 exactly when each appears once (a repeat leaves a sum with fewer
// bits set).
bool OrdersArePermutations(const WideNode& node) noexcept {
  constexpr int kOrderBits = 3 * kWideLanes;
  constexpr int kExponentShift = 23;
  constexpr int32_t kExponentOfTwo = 128;
  constexpr float kEveryLaneOnce = 510.0f;  // 2 + 4 + ... + 256
  constexpr int kOrders = 8;
  uint32_t valid = 0;
  for (int first = 0; first < kOrders; first += 4) {
    FourInts orders;
    std::memcpy(&orders, &node.order[first], sizeof orders);
    FourFloats sum = {};
    for (int field = 0; field < kOrderBits; field += 3) {
      const FourInts lane = (orders >> field) & 7;
      sum += std::bit_cast<FourFloats>((lane + kExponentOfTwo) << kExponentShift);
    }
    valid |= LaneBits((sum == kEveryLaneOnce) & ((orders >> kOrderBits) == 0)) << first;
  }
  return valid == (1u << kOrders) - 1;
}

// Boxes of the group under check not yet reached, one bit each.
class PendingBoxes {
 public:
  bool Allocate(int32_t boxCount) noexcept {
    boxCount_ = boxCount;
    return bits_.Allocate((int64_t{boxCount} + 63) / 64 + 1);
  }
  // Adds the boxes from `first` to `last`. A group's boxes come in runs:
  // the bits of one word are gathered in a register and stored once, rather
  // than each waiting for the store of the one before.
  void Add(const int32_t* first, const int32_t* last) noexcept {
    size_t word = 0;
    uint64_t gathered = 0;
    for (const int32_t* box = first; box != last; ++box) {
      if (Word(*box) != word) {
        bits_[word] |= gathered;
        word = Word(*box);
        gathered = 0;
      }
      gathered |= Bit(*box);
    }
    bits_[word] |= gathered;
  }
  // Whether `box`, one of the set's, is pending.
  bool Has(int32_t box) const noexcept { return (bits_[Word(box)] & Bit(box)) != 0; }
  // Whether `box` was pending; it is not any more.
  bool Take(int32_t box) noexcept {
    if (box < 0 || box >= boxCount_) return false;
    uint64_t& word = bits_[Word(box)];
    const bool pending = (word & Bit(box)) != 0;
    word &= ~Bit(box);
    return pending;
  }
  // Take for the box ~children[lane] of every lane in `lanes`, true when
  // all were pending. Which lanes fail is not needed: no branch on it.
  bool TakeLanes(const int32_t (&children)[kWideLanes], uint32_t lanes) noexcept {
    bool all = true;
    for (uint32_t rest = lanes; rest != 0; rest &= rest - 1) {
      const auto box = static_cast<uint32_t>(~children[__builtin_ctz(rest)]);
      const bool inRange = box < static_cast<uint32_t>(boxCount_);
      // A box out of range reads word 0 and clears nothing.
      uint64_t& word = bits_[inRange ? Word(static_cast<int32_t>(box)) : 0];
      const uint64_t bit = uint64_t{inRange} << (box & 63);
      all &= inRange & ((word & bit) != 0);
      word &= ~bit;
    }
    return all;
  }

 private:
  static size_t Word(int32_t box) noexcept { return static_cast<size_t>(box) >> 6; }
  static uint64_t Bit(int32_t box) noexcept { return uint64_t{1} << (box & 63); }
  HeapArray<uint64_t> bits_;
  int32_t boxCount_ = 0;
};

// Checks one group's tree at a time against the group's pending boxes; the
// trees must lie one after another in storage order.
struct TreeCheck {
  static constexpr int32_t kFetchAhead = 16;

  const WideNode* nodes;
  int32_t nodeCount;
  const ObstacleBox* boxes;
  uint32_t boxCount;
  PendingBoxes& pending;
  int32_t nextNode = 0;

  // A group's only box, which no bounds hold: pending and able to obstruct.
  bool TakeRootBox(int32_t box) noexcept {
    Aabb padded;
    return pending.Take(box) && ObstructionBounds(boxes[box], &padded);
  }

  // The boxes of lanes `lanes` of `node`: each pending, able to obstruct,
  // and within its lane's bounds.
  bool TakeLaneBoxes(const WideNode& node, uint32_t lanes) noexcept;

  bool CheckTree(int32_t root) noexcept;
};

bool TreeCheck::TakeLaneBoxes(const WideNode& node, uint32_t lanes) noexcept {
  // Lanes of other kinds, and boxes out of range, read this box instead:
  // their results are not used.
  static constexpr ObstacleBox kStandIn{};
  uint32_t held = 0;
  for (int first = 0; first < kWideLanes; first += 4) {
    const ObstacleBox* four[4];
    for (int i = 0; i < 4; ++i) {
      const auto box = static_cast<uint32_t>(~node.child[first + i]);
      four[i] = box < boxCount ? &boxes[box] : &kStandIn;
    }
    FourFloats padded[6];
    FourInts holds = ObstructionBoundsOfFour(four, padded);
    for (int axis = 0; axis < 3; ++axis) {
      holds &= (RowQuad(node, axis, first) <= padded[axis]) &
               (RowQuad(node, axis + 3, first) >= padded[axis + 3]);
    }
    held |= LaneBits(holds) << first;
  }
  return (lanes & ~held) == 0 && pending.TakeLanes(node.child, lanes);
}

bool TreeCheck::CheckTree(int32_t root) noexcept {
  struct Pending {
    int32_t node;
    int32_t depth;
    int32_t parent;  // the node whose lane `lane` holds it; -1 for the root
    int32_t lane;
  };
  // Every node leaves at most its other children pending besides the one
  // taken next, and depth is bounded as a walk's is.
  Pending stack[kWideStackSize];
  int top = 0;
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  const Aabb everywhere{{-kInfinity, -kInfinity, -kInfinity, kInfinity, kInfinity, kInfinity}};
  stack[top++] = {root, 1, -1, 0};
  while (top > 0) {
    const Pending current = stack[--top];
    if (current.node != nextNode || current.node >= nodeCount || current.depth > kWideMaxDepth) {
      return false;
    }
    ++nextNode;
    const WideNode& node = nodes[current.node];
    const Aabb outer =
        current.parent < 0 ? everywhere : LaneBounds(nodes[current.parent], current.lane);
    if (LanesWithin(node, outer) != kAllLanes || !OrdersArePermutations(node)) return false;
    // A node's boxes lie anywhere in the set's array, and nodes are checked
    // in storage order: the boxes of a node some way ahead are fetched now,
    // so that many are under way at once.
    if (current.node + kFetchAhead < nodeCount) {
      const WideNode& ahead = nodes[current.node + kFetchAhead];
      for (int32_t lane = 0; lane < kWideLanes; ++lane) {
        const auto box = static_cast<uint32_t>(~ahead.child[lane]);
        if (box < boxCount) __builtin_prefetch(&boxes[box]);
      }
    }
    const uint32_t used = kAllLanes & ~UnusedLanes(node);
    const uint32_t boxLanes = used & BoxLanes(node);
    if (!TakeLaneBoxes(node, boxLanes)) return false;
    // Children are written depth first in lane order: pushed last lane
    // first, so that the first lane's subtree is taken next.
    for (uint32_t lanes = used & ~boxLanes; lanes != 0;) {
      const int32_t lane = 31 - __builtin_clz(lanes);
      lanes &= ~(1u << lane);
      if (top == kWideStackSize) return false;
      stack[top++] = {node.child[lane], current.depth + 1, current.node, lane};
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
  TreeCheck check{prepared.nodes, prepared.nodeCount, boxes, static_cast<uint32_t>(boxCount),
                  pending};
  for (int32_t group = 0; group < groupCount; ++group) {
    const int32_t* first = order + groupStarts[group];
    const int32_t* last = order + groupStarts[group + 1];
    // The group's boxes lie in runs of the array: fetched in that order now,
    // they are at hand when its tree reaches them in any order.
    pending.Add(first, last);
    for (const int32_t* box = first; box != last; ++box) __builtin_prefetch(&boxes[*box]);
    const int32_t root = prepared.roots[static_cast<size_t>(group)];
    if (root >= 0) {
      if (!check.CheckTree(root)) return false;
    } else if (root != kNoRoot && !check.TakeRootBox(~root)) {
      return false;
    }
    // Only the boxes that can never obstruct are left out of the tree. They
    // stay pending: a later group's tree that reaches one fails on it as it
    // would on a box no longer pending.
    for (const int32_t* box = first; box != last; ++box) {
      Aabb unused;
      if (pending.Has(*box) && ObstructionBounds(boxes[*box], &unused)) return false;
    }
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
