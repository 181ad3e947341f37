// ObstacleTree: a dynamic four-wide bounding volume tree over client
// obstacles, so that a gathering tests only the obstacles whose bounds the
// segment may touch while obstacles are added, moved and removed in
// logarithmic time.
#pragma once

#include <tivelman/tivelman.h>

#include <cstdint>

#include "geometry/lane_node.h"
#include "geometry/obstruction_bounds.h"

namespace tivel {

// One pool of nodes holding any number of trees, each named by its root
// node (0 = empty). The trees are R-trees: every obstacle sits in a lane of
// a leaf node, all leaves lie at the same depth, and every node but the
// root fills two to four lanes, so the depth stays below log2 of the
// obstacle count. Inserting takes the lane whose bounds grow least on each
// level and splits a full node in the way that leaves the least area;
// removing re-inserts what an emptied node still held. Each obstacle keeps
// a node in reserve for the whole of its life, so that no change ever
// allocates, and node storage never moves.
class ObstacleTree {
 public:
  using Leaf = uint32_t;  // an obstacle's place in the pool; 0 is none

  ObstacleTree() noexcept = default;
  ~ObstacleTree();
  ObstacleTree(const ObstacleTree&) = delete;
  ObstacleTree& operator=(const ObstacleTree&) = delete;

  // Storage for one obstacle, outside every tree; 0 when out of memory.
  // Constant time (amortised for the growth of the block directories).
  Leaf Acquire() noexcept;
  // Returns a leaf that is in no tree to the pool.
  void Release(Leaf leaf) noexcept;
  // Returns every leaf and node to the pool; every root the caller holds
  // must be reset to 0.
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

  // Levels of nodes above the leaf nodes: 0 for a tree of one node, -1 for
  // an empty tree.
  int32_t Height(uint32_t root) const noexcept;

 private:
  // Its lane holds the box's own bounds, and the nodes above cover those
  // bounds grown by a margin, so that a small move changes one lane only.
  struct Obstacle {
    const ObstacleBox* box;
    uint32_t node;  // the leaf node that holds it, 0 when in no tree
    uint32_t lane;
    uint32_t nextFree;
    Aabb bounds;  // as in its lane
    Aabb cover;   // what the nodes above hold for it
  };
  // One item of a node's lanes: a node (>= 0) or ~leaf, with its bounds.
  struct Item {
    int32_t reference;
    Aabb bounds;
  };
  static constexpr uint32_t kPerBlock = 256;
  static constexpr uint32_t kMaxOwners = 0x7FFFFFFF;  // leaf and node ids fit in an int32
  // Depth below 32 levels for any count of obstacles that fits an id.
  static constexpr int kStackSize = 3 * 32 + 2;

  LaneNode& NodeAt(uint32_t id) const noexcept {
    return nodeBlocks_[id / kPerBlock][id % kPerBlock];
  }
  Obstacle& ObstacleAt(uint32_t leaf) const noexcept {
    return obstacleBlocks_[leaf / kPerBlock][leaf % kPerBlock];
  }
  static uint32_t Level(const LaneNode& node) noexcept { return node.spare[0]; }

  bool Grow() noexcept;
  uint32_t NewNode(uint32_t level) noexcept;
  void FreeNode(uint32_t id) noexcept;
  // Puts `item` in `lane`; an obstacle's item carries its cover, and its
  // lane gets its own bounds.
  void Place(uint32_t id, int32_t lane, const Item& item) noexcept;
  // The bounds lane `lane` stands for in the nodes above: an obstacle's
  // cover, or the lane bounds of a child node.
  Aabb ItemBounds(const LaneNode& node, int32_t lane) const noexcept;
  // The bounds the parent's lane must hold for `node`.
  Aabb Cover(const LaneNode& node) const noexcept;
  uint32_t ChooseNode(uint32_t root, const Item& item, uint32_t level) const noexcept;
  void InsertItem(uint32_t& root, const Item& item, uint32_t level) noexcept;
  int32_t FarthestLane(const LaneNode& node, const Aabb& incoming) const noexcept;
  void InsertObstacle(uint32_t& root, const Item& item) noexcept;
  void AddToNode(uint32_t& root, uint32_t id, const Item& item) noexcept;
  void RemoveLane(uint32_t id, int32_t lane) noexcept;
  void RefitUpwards(uint32_t id) noexcept;
  int32_t LaneOf(uint32_t parent, uint32_t child) const noexcept;
  void RemoveLeaf(uint32_t& root, Leaf leaf) noexcept;

  LaneNode** nodeBlocks_ = nullptr;  // blocks of kPerBlock nodes, cache-line aligned
  void** nodeBlockStorage_ = nullptr;
  Obstacle** obstacleBlocks_ = nullptr;
  uint32_t blockCount_ = 0;  // of each kind
  uint32_t blockCapacity_ = 0;
  uint32_t obstacleCount_ = 1;  // obstacles handed out at least once, leaf 0 included
  uint32_t freeObstacle_ = 0;
  uint32_t nodeCount_ = 1;  // nodes handed out at least once, node 0 included
  uint32_t freeNode_ = 0;
};

template <class Visit>
bool ObstacleTree::Query(uint32_t root, const SegmentProbe& probe, Visit&& visit) const noexcept {
  if (root == 0) return false;
  return WalkLanes<kStackSize>(
      [this](int32_t id) noexcept -> const LaneNode& { return NodeAt(static_cast<uint32_t>(id)); },
      static_cast<int32_t>(root), probe,
      [this](int32_t leaf) noexcept -> const ObstacleBox& {
        return *ObstacleAt(static_cast<uint32_t>(leaf)).box;
      },
      static_cast<Visit&&>(visit));
}

}  // namespace tivel
