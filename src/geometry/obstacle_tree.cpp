// The dynamic obstacle tree: insertion by least growth of surface area,
// removal that hands the departing owner's inner node back, and rotations
// that keep every tree height-balanced.
#include "geometry/obstacle_tree.h"

#include <cmath>
#include <cstring>

#include "platform/heap.h"

namespace tivel {
namespace {

// Node ids are 2 * owner + 1 at most.
constexpr uint32_t kMaxOwners = 0x7FFFFFFFu;
// A moved obstacle is re-inserted only once it leaves its bounds grown by
// this fraction of its largest extent, so small moves cost no tree work.
constexpr float kMarginFraction = 0.125f;
// Extents beyond this count as this much when areas are compared, which
// keeps unbounded boxes from producing infinities or NaN in the costs.
constexpr double kLargestExtent = 1e18;

Aabb Union(const Aabb& a, const Aabb& b) noexcept {
  Aabb result = a;
  GrowAabb(result, b);
  return result;
}

double SurfaceArea(const Aabb& bounds) noexcept {
  double extent[3];
  for (int axis = 0; axis < 3; ++axis) {
    const double d = static_cast<double>(bounds.bound[axis + 3]) - bounds.bound[axis];
    extent[axis] = d > 0.0 ? (d < kLargestExtent ? d : kLargestExtent) : 0.0;
  }
  return extent[0] * extent[1] + extent[1] * extent[2] + extent[2] * extent[0];
}

Aabb WithMargin(const Aabb& bounds) noexcept {
  float largest = 0.0f;
  for (int axis = 0; axis < 3; ++axis) {
    const float extent = bounds.bound[axis + 3] - bounds.bound[axis];
    if (extent > largest) largest = extent;  // NaN (unbounded both ways) is skipped
  }
  const float margin = largest * kMarginFraction;
  Aabb grown = bounds;
  for (int axis = 0; axis < 3; ++axis) {
    // Only finite bounds move: an infinite one minus an infinite margin
    // would not be a number.
    if (std::isfinite(grown.bound[axis])) grown.bound[axis] -= margin;
    if (std::isfinite(grown.bound[axis + 3])) grown.bound[axis + 3] += margin;
  }
  return grown;
}

}  // namespace

ObstacleTree::~ObstacleTree() {
  for (uint32_t i = 0; i < blockCount_; ++i) HeapRelease(blocks_[i]);
  HeapRelease(blocks_);
}

bool ObstacleTree::AddBlock() noexcept {
  if (blockCount_ == blockCapacity_) {
    const uint32_t capacity = blockCapacity_ == 0 ? 8 : 2 * blockCapacity_;
    Node** grown = HeapAllocateArray<Node*>(capacity);
    if (grown == nullptr) return false;
    if (blockCount_ > 0) std::memcpy(grown, blocks_, sizeof(Node*) * blockCount_);
    HeapRelease(blocks_);
    blocks_ = grown;
    blockCapacity_ = capacity;
  }
  Node* block = HeapAllocateArray<Node>(2 * kOwnersPerBlock);
  if (block == nullptr) return false;
  blocks_[blockCount_++] = block;
  return true;
}

ObstacleTree::Leaf ObstacleTree::Acquire() noexcept {
  uint32_t owner = freeHead_;
  if (owner != 0) {
    freeHead_ = At(2 * owner).parent;
  } else {
    if (ownerCount_ == kMaxOwners) return 0;
    if (ownerCount_ >= blockCount_ * kOwnersPerBlock && !AddBlock()) return 0;
    owner = ownerCount_++;
  }
  const Leaf leaf = 2 * owner;
  At(leaf) = Node{EmptyAabb(), 0, {0, 0}, -1, nullptr};
  At(leaf | 1) = Node{EmptyAabb(), 0, {0, 0}, -1, nullptr};
  return leaf;
}

void ObstacleTree::Release(Leaf leaf) noexcept {
  At(leaf).parent = freeHead_;  // the free list runs through the leaves' parent field
  freeHead_ = leaf >> 1;
}

void ObstacleTree::ReleaseAll() noexcept {
  ownerCount_ = 1;
  freeHead_ = 0;
}

int32_t ObstacleTree::Height(uint32_t root) const noexcept {
  return root == 0 ? -1 : At(root).height;
}

void ObstacleTree::Insert(uint32_t& root, Leaf leaf, const ObstacleBox* box) noexcept {
  Node& node = At(leaf);
  node.box = box;
  Aabb bounds;
  if (!ObstructionBounds(*box, &bounds)) return;
  node.bounds = WithMargin(bounds);
  InsertLeaf(root, leaf);
}

void ObstacleTree::Move(uint32_t& root, Leaf leaf) noexcept {
  Node& node = At(leaf);
  Aabb bounds;
  const bool obstructs = ObstructionBounds(*node.box, &bounds);
  if (node.height == 0) {
    if (obstructs && AabbContains(node.bounds, bounds)) return;
    RemoveLeaf(root, leaf);
  }
  if (obstructs) {
    node.bounds = WithMargin(bounds);
    InsertLeaf(root, leaf);
  }
}

void ObstacleTree::Remove(uint32_t& root, Leaf leaf) noexcept {
  if (At(leaf).height == 0) RemoveLeaf(root, leaf);
}

void ObstacleTree::InsertLeaf(uint32_t& root, uint32_t leaf) noexcept {
  Node& node = At(leaf);
  node.height = 0;
  node.parent = 0;
  if (root == 0) {
    root = leaf;
    return;
  }
  // Walk down to the sibling that makes the tree's surface grow least. The
  // walk may stop only at a node of height 1 or less: a leaf beside a taller
  // subtree would unbalance the tree by more than one rotation can repair.
  uint32_t sibling = root;
  while (At(sibling).height > 0) {
    const Node& current = At(sibling);
    const double combined = SurfaceArea(Union(current.bounds, node.bounds));
    const double here = 2.0 * combined;
    const double inherited = 2.0 * (combined - SurfaceArea(current.bounds));
    double below[2];
    for (int i = 0; i < 2; ++i) {
      const Node& child = At(current.child[i]);
      const double grown = SurfaceArea(Union(child.bounds, node.bounds));
      below[i] = inherited + (child.height == 0 ? grown : grown - SurfaceArea(child.bounds));
    }
    if (current.height <= 1 && here < below[0] && here < below[1]) break;
    sibling = current.child[below[0] < below[1] ? 0 : 1];
  }
  const uint32_t inner = leaf | 1;
  Node& siblingNode = At(sibling);
  const uint32_t oldParent = siblingNode.parent;
  Node& parent = At(inner);
  parent.parent = oldParent;
  parent.child[0] = sibling;
  parent.child[1] = leaf;
  parent.height = siblingNode.height + 1;
  parent.bounds = Union(siblingNode.bounds, node.bounds);
  parent.box = nullptr;
  siblingNode.parent = inner;
  node.parent = inner;
  Replace(root, oldParent, sibling, inner);
  FixUpwards(root, inner);
}

void ObstacleTree::RemoveLeaf(uint32_t& root, uint32_t leaf) noexcept {
  Node& node = At(leaf);
  node.height = -1;
  if (root == leaf) {
    root = 0;
    return;
  }
  const uint32_t parent = node.parent;
  Node& parentNode = At(parent);
  const uint32_t sibling = parentNode.child[0] == leaf ? parentNode.child[1] : parentNode.child[0];
  uint32_t grand = parentNode.parent;
  Replace(root, grand, parent, sibling);
  At(sibling).parent = grand;
  parentNode.height = -1;

  // The departing owner's inner node must be the one that falls free: if
  // it is still in use elsewhere, it moves into the freed parent's storage.
  const uint32_t own = leaf | 1;
  if (own != parent && At(own).height > 0) {
    const Node moved = At(own);
    At(parent) = moved;
    At(moved.child[0]).parent = parent;
    At(moved.child[1]).parent = parent;
    Replace(root, moved.parent, own, parent);
    At(own).height = -1;
    if (grand == own) grand = parent;
  }
  FixUpwards(root, grand);
}

void ObstacleTree::Replace(uint32_t& root, uint32_t parent, uint32_t from, uint32_t to) noexcept {
  if (parent == 0) {
    root = to;
    return;
  }
  Node& node = At(parent);
  node.child[node.child[0] == from ? 0 : 1] = to;
}

void ObstacleTree::FixUpwards(uint32_t& root, uint32_t id) noexcept {
  while (id != 0) {
    id = Balance(root, id);
    Node& node = At(id);
    const Node& first = At(node.child[0]);
    const Node& second = At(node.child[1]);
    node.height = 1 + (first.height > second.height ? first.height : second.height);
    node.bounds = Union(first.bounds, second.bounds);
    id = node.parent;
  }
}

// When one child of `id` is two levels taller than the other, the taller
// child takes its place and `id` takes the taller child's shorter child:
// children are unordered, so one rotation always restores the balance.
uint32_t ObstacleTree::Balance(uint32_t& root, uint32_t id) noexcept {
  Node& top = At(id);
  const int32_t difference = At(top.child[1]).height - At(top.child[0]).height;
  if (difference >= -1 && difference <= 1) return id;
  const int tallSide = difference > 1 ? 1 : 0;
  const uint32_t tall = top.child[tallSide];
  Node& tallNode = At(tall);
  const uint32_t a = tallNode.child[0];
  const uint32_t b = tallNode.child[1];
  // The shorter grandchild moves down beside the short child; of two equal
  // ones, the one whose union with it is smaller.
  bool giveB = At(a).height > At(b).height;
  if (At(a).height == At(b).height) {
    const Aabb& shortBounds = At(top.child[1 - tallSide]).bounds;
    giveB = SurfaceArea(Union(shortBounds, At(b).bounds)) <=
            SurfaceArea(Union(shortBounds, At(a).bounds));
  }
  const uint32_t keep = giveB ? a : b;
  const uint32_t give = giveB ? b : a;

  tallNode.parent = top.parent;
  Replace(root, top.parent, id, tall);
  tallNode.child[0] = id;
  tallNode.child[1] = keep;
  top.parent = tall;
  top.child[tallSide] = give;
  At(give).parent = id;

  const Node& first = At(top.child[0]);
  const Node& second = At(top.child[1]);
  top.height = 1 + (first.height > second.height ? first.height : second.height);
  top.bounds = Union(first.bounds, second.bounds);
  return tall;
}

}  // namespace tivel
