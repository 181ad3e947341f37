// ObstacleTree: a dynamic bounding volume tree over client obstacles, so
// that a gathering tests only the obstacles whose bounds the segment may
// touch while obstacles are added, moved and removed in logarithmic time.
#pragma once

#include <tivelman/tivelman.h>

#include <cstdint>

#include "geometry/obstruction_bounds.h"

namespace tivel {

// One pool of nodes holding any number of trees, each named by its root
// (0 = empty). Every obstacle owns two nodes for its whole life, its leaf
// and one inner node: a tree of n leaves needs n - 1 inner nodes, so
// inserting, moving and removing never allocate, and node storage never
// moves. Trees stay height-balanced (children's heights differ by at most
// one), so every operation walks O(log n) nodes.
class ObstacleTree {
 public:
  using Leaf = uint32_t;  // 0 is no leaf

  ObstacleTree() noexcept = default;
  ~ObstacleTree();
  ObstacleTree(const ObstacleTree&) = delete;
  ObstacleTree& operator=(const ObstacleTree&) = delete;

  // Storage for one obstacle, outside every tree; 0 when out of memory.
  // Constant time (amortised for the growth of the block directory).
  Leaf Acquire() noexcept;
  // Returns a leaf that is in no tree to the pool.
  void Release(Leaf leaf) noexcept;
  // Returns every leaf to the pool; every root the caller holds must be
  // reset to 0.
  void ReleaseAll() noexcept;

  // Puts `leaf` for `box` into the tree `root`. The box is read again by
  // Move and by queries, so it must stay where it is while the leaf lives.
  // A box that can never obstruct stays out of the tree.
  void Insert(uint32_t& root, Leaf leaf, const ObstacleBox* box) noexcept;
  // The leaf's box has changed: re-inserts the leaf unless its new bounds
  // still lie within the margin it was inserted with.
  void Move(uint32_t& root, Leaf leaf) noexcept;
  // Takes the leaf out of its tree (a no-op for a leaf in none).
  void Remove(uint32_t& root, Leaf leaf) noexcept;

  // Calls visit(box) for every box in the tree whose bounds the probe may
  // touch, until visit returns true; true when visit stopped the walk.
  template <class Visit>
  bool Query(uint32_t root, const SegmentProbe& probe, Visit&& visit) const noexcept;

  // Height of a tree: 0 for a single leaf, -1 for an empty tree.
  int32_t Height(uint32_t root) const noexcept;

 private:
  // A node id is 2 * owner + (1 for the inner node); owner 0 is never used,
  // so 0 means none.
  struct Node {
    Aabb bounds;  // leaf: padded box bounds with margin; inner: children's union
    uint32_t parent;
    uint32_t child[2];
    int32_t height;          // leaf 0; inner node in use >= 1; not in a tree -1
    const ObstacleBox* box;  // leaves only
  };
  static constexpr uint32_t kOwnersPerBlock = 256;
  // Heights of balanced trees stay below 1.45 log2(n + 2) < 48 for any
  // number of nodes that fits in a node id.
  static constexpr int kStackSize = 64;

  Node& At(uint32_t id) const noexcept {
    return blocks_[(id >> 1) / kOwnersPerBlock][2 * ((id >> 1) % kOwnersPerBlock) + (id & 1)];
  }
  bool AddBlock() noexcept;
  void InsertLeaf(uint32_t& root, uint32_t leaf) noexcept;
  void RemoveLeaf(uint32_t& root, uint32_t leaf) noexcept;
  // Refits bounds and heights from `id` up to the root, rotating where the
  // children's heights differ by more than one.
  void FixUpwards(uint32_t& root, uint32_t id) noexcept;
  uint32_t Balance(uint32_t& root, uint32_t id) noexcept;
  void Replace(uint32_t& root, uint32_t parent, uint32_t from, uint32_t to) noexcept;

  Node** blocks_ = nullptr;
  uint32_t blockCount_ = 0;
  uint32_t blockCapacity_ = 0;
  uint32_t ownerCount_ = 1;  // owners handed out at least once, owner 0 included
  uint32_t freeHead_ = 0;    // most recently released owner, 0 for none
};

template <class Visit>
bool ObstacleTree::Query(uint32_t root, const SegmentProbe& probe, Visit&& visit) const noexcept {
  if (root == 0) return false;
  uint32_t stack[kStackSize];
  int top = 0;
  stack[top++] = root;
  while (top > 0) {
    const Node& node = At(stack[--top]);
    if (!ProbeTouches(probe, node.bounds)) continue;
    if (node.height == 0) {
      if (visit(*node.box)) return true;
    } else {
      stack[top++] = node.child[0];
      stack[top++] = node.child[1];
    }
  }
  return false;
}

}  // namespace tivel
