// ObstacleTree: bounding volume hierarchies over client obstacles, so that
// a gathering tests only the obstacles whose bounds the segment may touch
// while obstacles are added, moved and removed in logarithmic time.
#pragma once

#include <tivelman/tivelman.h>

#include <cstdint>
#include <initializer_list>

#include "geometry/hierarchy/lane_node.h"
#include "geometry/hierarchy/wide_node.h"
#include "geometry/obstruction/obstruction_bounds.h"

namespace tivel {

// One pool holding the obstacles of any number of trees, each named by a
// TreeId. A tree keeps its obstacles in two kinds of hierarchy. A settled
// hierarchy of eight-wide nodes is built over a snapshot of them along a
// Morton curve, as the static boxes' is at load time, which a segment
// crosses with half the node visits of a tree grown by insertion. An
// obstacle added or changed since the snapshot goes into a free lane of the
// settled hierarchy where one lies on its way down from the root (through
// lanes it grows by a quarter of their area at most), or shares a new node
// with the obstacle lane nearest it, from the room the build left; the
// walk then finds it among the nodes it visits anyway. Where it finds no
// place it goes to a dynamic R-tree of four-wide nodes instead: every
// obstacle sits in a lane of a leaf node, all leaves lie at the same depth,
// and every node but the root fills two to four lanes, so the depth stays
// below log2 of the obstacle count. Inserting takes the lane whose bounds
// grow least on each level and splits a full node in the way that leaves
// the least area; removing re-inserts what an emptied node still held.
//
// Once the R-tree, the obstacles put into the settled hierarchy and the
// lanes its own obstacles left empty reach a share of the tree's
// obstacles, a new settled hierarchy is built over all of them a bounded
// amount of work at a time, spread over the changes that follow: the
// R-tree of the moment is frozen (still searched, and obstacles still
// leave it), a new one takes the changes, obstacles that the snapshot does
// not hold are put into the new hierarchy too before it takes over, and
// the new hierarchy replaces the old one with the frozen tree when it is
// complete. Each change therefore costs a bounded amount more,
// never a rebuild at once, and nothing allocates except when a rebuild
// begins (which, if memory runs out, simply does not happen). Each obstacle
// keeps two R-tree nodes in reserve for the whole of its life, so that no
// change ever allocates a node, and node storage never moves.
class ObstacleTree {
 public:
  using Leaf = uint32_t;    // an obstacle's place in the pool; 0 is none
  using TreeId = uint32_t;  // 0 is none

  ObstacleTree() noexcept = default;
  ~ObstacleTree();
  ObstacleTree(const ObstacleTree&) = delete;
  ObstacleTree& operator=(const ObstacleTree&) = delete;

  // A new, empty tree; 0 when out of memory.
  TreeId NewTree() noexcept;
  // Storage for one obstacle, outside every tree; 0 when out of memory.
  // Constant time (amortised for the growth of the block directories).
  Leaf Acquire() noexcept;
  // Returns a leaf that is in no tree to the pool.
  void Release(Leaf leaf) noexcept;
  // Returns every tree, leaf and node to the pool; every TreeId the caller
  // holds must be reset to 0.
  void ReleaseAll() noexcept;

  // Trees made so far: their ids run from 1 to this count.
  uint32_t TreeCount() const noexcept { return recordCount_; }
  // Obstacles the pool's storage holds, live or free.
  uint32_t ObstacleCapacity() const noexcept { return blockCount_ * kPerBlock; }
  // For a pool that has made no tree yet: makes trees 1 to `trees`, empty,
  // and the storage by which `obstacles` calls of Acquire cannot fail.
  // False when out of memory.
  bool Reserve(uint32_t trees, uint32_t obstacles) noexcept;

  // Puts `leaf` for `box` into `tree`. The box is read again by Move and by
  // queries, so it must stay where it is while the leaf lives. A box that
  // can never obstruct stays out of every hierarchy.
  void Insert(TreeId tree, Leaf leaf, const ObstacleBox* box) noexcept;
  // The leaf's box has changed: it stays where it is if the bounds its
  // hierarchy holds above it still cover it, else it moves to the R-tree.
  void Move(Leaf leaf) noexcept;
  // Takes the leaf out of its tree (a no-op for a leaf in none).
  void Remove(Leaf leaf) noexcept;

  // Calls visit(box) for every box in the tree whose bounds the probe may
  // touch, until visit returns true; true when visit stopped the walk.
  template <class Visit>
  bool Query(TreeId tree, const SegmentProbe& probe, Visit&& visit) const noexcept;

  // A query's share of a rebuild under way, so that one begun before the
  // changes stopped still ends and the queries after it walk the settled
  // hierarchy alone: a sixth of a change's work, nothing allocated.
  void ContinueRebuild() noexcept;

  // Levels of R-tree nodes above the leaf nodes of the tree's current
  // R-tree: 0 for one node, -1 when empty.
  int32_t Height(TreeId tree) const noexcept;
  // Obstacles in the tree's current R-tree, and whether a rebuild of its
  // settled hierarchy is under way.
  int32_t RecentCount(TreeId tree) const noexcept;
  bool Rebuilding(TreeId tree) const noexcept;

 private:
  // Marks the members of one hierarchy; never 0, never reused (64 bits
  // outlast any count of rebuilds).
  using Serial = uint64_t;
  // A settled hierarchy: nodes in one block, the root at index 0, each
  // node's parent, the serial that marks its obstacles, and the walk chosen
  // for this processor when it was built.
  struct Settled {
    void* storage;      // owned
    WideNode* nodes;    // inside storage, aligned to a cache line; null when empty
    uint32_t* parents;  // inside storage, after the nodes
    uint32_t used;      // nodes written, by the build and for obstacles put in since
    uint32_t capacity;  // nodes the storage holds
    int32_t added;      // obstacles put into its lanes since it was built, still there
    Serial serial;
    WideWalk walk;
  };
  struct Record {
    Serial recentSerial;  // marks the obstacles of the R-tree that takes changes
    Serial frozenSerial;
    uint32_t recentRoot;  // the R-tree that takes changes
    uint32_t frozenRoot;  // the R-tree frozen by a rebuild under way, else 0
    int32_t recentCount;
    int32_t liveCount;  // obstacles in any hierarchy of the tree
    // Lanes of the current settled hierarchy's own obstacles emptied since
    // it was built, and obstacles put in since that grew its lanes.
    int32_t settledWear;
    uint32_t current;    // which of settled[] is searched
    Settled settled[2];  // the other is the one a rebuild fills
  };
  // Its lane holds the box's own bounds, and the nodes above cover those
  // bounds grown by a margin, so that a small move changes one lane only.
  // Membership in a hierarchy counts only while the serial it was put in
  // with is that hierarchy's, so that a whole hierarchy can be let go of at
  // once.
  struct Obstacle {
    const ObstacleBox* box;
    Serial rtreeSerial;  // of the R-tree it was put in, which may be gone
    Serial settledSerial[2];
    uint32_t node;  // the R-tree leaf node that holds it
    uint32_t lane;
    uint32_t nextFree;
    TreeId tree;
    uint32_t settledSlot[2];  // node * 8 + lane, or kPendingSlot | snapshot index
    bool placed[2];           // put into settled hierarchy i after it was built
    Aabb bounds;              // as in its lane
    Aabb cover;               // what the R-tree nodes above hold for it
  };
  static constexpr uint32_t kPendingSlot = 0x80000000u;
  // Writes the bounds of a settled hierarchy's lane named by its slot.
  static void SetSlotBounds(WideNode* nodes, uint32_t slot, const Aabb& bounds) noexcept {
    SetLaneBounds(nodes[slot / kWideLanes], static_cast<int32_t>(slot % kWideLanes), bounds);
  }
  // One item of a node's lanes: a node (>= 0) or ~leaf, with its bounds.
  struct Item {
    int32_t reference;
    Aabb bounds;
  };
  static constexpr uint32_t kPerBlock = 256;
  static constexpr uint32_t kMaxOwners = 0x3FFFFFFF;  // two nodes each fit an int32
  // Depth below 32 levels for any count of obstacles that fits an id.
  static constexpr int kStackSize = 3 * 32 + 2;

  // The rebuild under way, of one tree at a time.
  struct Rebuild;

  LaneNode& NodeAt(uint32_t id) const noexcept {
    return nodeBlocks_[id / (2 * kPerBlock)][id % (2 * kPerBlock)];
  }
  Obstacle& ObstacleAt(uint32_t leaf) const noexcept {
    return obstacleBlocks_[leaf / kPerBlock][leaf % kPerBlock];
  }
  Record& RecordOf(TreeId tree) const noexcept { return records_[tree - 1]; }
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
  void RemoveLeaf(uint32_t& root, Leaf leaf) noexcept;

  // The bounds an obstacle's item carries in the nodes above its lane.
  static Aabb WithMargin(const Aabb& bounds) noexcept;

  // Where an obstacle lives, and taking it out of there.
  bool InSettled(const Obstacle& obstacle, const Record& record) const noexcept;
  // Whether the obstacle is in the R-tree that takes changes, or in the
  // frozen one.
  static bool InRecent(const Obstacle& obstacle, const Record& record) noexcept {
    return obstacle.rtreeSerial == record.recentSerial;
  }
  static bool InFrozen(const Obstacle& obstacle, const Record& record) noexcept {
    return record.frozenSerial != 0 && obstacle.rtreeSerial == record.frozenSerial;
  }
  // Whether the rebuild under way has taken the obstacle into its snapshot,
  // and taking it out again, whether or not its lane is written yet.
  bool InRebuild(const Obstacle& obstacle) const noexcept;
  // Whether a rebuild under way is putting into its new hierarchy the
  // obstacles that its snapshot does not hold.
  bool Carrying(TreeId tree) const noexcept;
  void LeaveRebuild(Leaf leaf) noexcept;
  void InsertRecent(Record& record, Leaf leaf) noexcept;
  // Puts the obstacle in a lane of settled hierarchy `which` (of its
  // tree's two): the first free one on the way down from the root, through
  // the lanes its bounds grow least and at most by kPlacementGrowth, or else
  // a new node below there that it shares with the nearest obstacle lane.
  // False when there is no such place.
  bool PlaceInSettled(Record& record, uint32_t which, Leaf leaf) noexcept;
  // Empties the obstacle's lane in the current settled hierarchy.
  void EmptySettledLane(Record& record, Leaf leaf) noexcept;
  // Into the settled hierarchy where it finds a place, else into the
  // R-tree that takes changes.
  void InsertLive(Record& record, Leaf leaf) noexcept;
  // Takes the obstacle out of every hierarchy of its tree and out of the
  // rebuild's snapshot.
  void TakeOut(Leaf leaf) noexcept;
  // Whether a moved obstacle of the current settled hierarchy may stay:
  // bounds still within what the node above holds for its node.
  bool SettledStillCovers(const Record& record, const Obstacle& obstacle) const noexcept;

  // The rebuild's steps (obstacle_rebuild.cpp): starting one when a tree's
  // R-tree has grown, and spending a bounded amount of work on it.
  void AfterChange(TreeId tree) noexcept;
  bool BeginRebuild(TreeId tree) noexcept;
  void AdvanceRebuild(int64_t budget) noexcept;
  void EndRebuild() noexcept;

  LaneNode** nodeBlocks_ = nullptr;  // blocks of 2 * kPerBlock nodes, cache-line aligned
  void** nodeBlockStorage_ = nullptr;
  Obstacle** obstacleBlocks_ = nullptr;
  uint32_t blockCount_ = 0;  // of each kind
  uint32_t blockCapacity_ = 0;
  uint32_t obstacleCount_ = 1;  // obstacles handed out at least once, leaf 0 included
  uint32_t freeObstacle_ = 0;
  uint32_t nodeCount_ = 1;  // nodes handed out at least once, node 0 included
  uint32_t freeNode_ = 0;
  Record* records_ = nullptr;
  uint32_t recordCount_ = 0;
  uint32_t recordCapacity_ = 0;
  Serial lastSerial_ = 0;
  Rebuild* rebuild_ = nullptr;  // null when none is under way
};

template <class Visit>
bool ObstacleTree::Query(TreeId tree, const SegmentProbe& probe, Visit&& visit) const noexcept {
  if (tree == 0) return false;
  const Record& record = RecordOf(tree);
  const auto boxOf = [this](int32_t leaf) noexcept -> const ObstacleBox& {
    return *ObstacleAt(static_cast<uint32_t>(leaf)).box;
  };
  const Settled& settled = record.settled[record.current];
  if (settled.nodes != nullptr) {
    const auto visitLeaf = [&boxOf, &visit](int32_t leaf) noexcept { return visit(boxOf(leaf)); };
    if (settled.walk(settled.nodes, 0, probe, VisitorOf(visitLeaf))) return true;
  }
  const auto rtreeNodeAt = [this](int32_t id) noexcept -> const LaneNode& {
    return NodeAt(static_cast<uint32_t>(id));
  };
  for (const uint32_t root : {record.frozenRoot, record.recentRoot}) {
    if (root != 0 && WalkNodes<LaneNodeWalk, kStackSize>(rtreeNodeAt, static_cast<int32_t>(root),
                                                         probe, boxOf, visit)) {
      return true;
    }
  }
  return false;
}

}  // namespace tivel
