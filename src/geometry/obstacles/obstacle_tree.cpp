// The dynamic obstacle tree: changes put into free lanes of the settled
// hierarchy where they fit; R-tree insertion by least growth of area, the
// best split of a full node, and removal that hands an emptied node's last
// lane back to the tree; and where each obstacle lives as it changes.
#include "geometry/obstacles/obstacle_tree.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "platform/heap.h"

namespace tivel {
namespace {

// A moved obstacle is re-inserted only once it leaves its bounds grown by
// this fraction of its largest extent, so small moves cost no tree work.
constexpr float kMarginFraction = 0.125f;
// Extents beyond this count as this much when areas are compared, which
// keeps unbounded boxes from producing infinities or NaN in the costs.
constexpr double kLargestExtent = 1e18;
// An obstacle put into a settled hierarchy may grow the lanes it passes
// through by at most this share of their area.
constexpr double kPlacementGrowth = 0.25;

Aabb Union(const Aabb& a, const Aabb& b) noexcept {
  Aabb result = a;
  GrowAabb(result, b);
  return result;
}

Aabb Intersection(const Aabb& a, const Aabb& b) noexcept {
  Aabb result;
  for (int axis = 0; axis < 3; ++axis) {
    result.bound[axis] = a.bound[axis] > b.bound[axis] ? a.bound[axis] : b.bound[axis];
    result.bound[axis + 3] =
        a.bound[axis + 3] < b.bound[axis + 3] ? a.bound[axis + 3] : b.bound[axis + 3];
  }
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

struct LaneGrowth {
  int32_t lane = -1;  // -1 when no lane was a candidate
  double growth = INFINITY;
  double area = INFINITY;
};

// Of the first `lanes` lanes of `node` that `candidate` accepts, the one
// whose area `item` grows least, ties going to the smaller lane.
template <class Node, class Candidate>
LaneGrowth LeastGrowthLane(const Node& node, int32_t lanes, const Aabb& item,
                           const Candidate& candidate) noexcept {
  LaneGrowth best;
  for (int32_t lane = 0; lane < lanes; ++lane) {
    if (!candidate(lane)) continue;
    const Aabb bounds = LaneBounds(node, lane);
    const double area = SurfaceArea(bounds);
    const double growth = SurfaceArea(Union(bounds, item)) - area;
    if (growth < best.growth || (growth == best.growth && area < best.area)) {
      best = {lane, growth, area};
    }
  }
  return best;
}

}  // namespace

Aabb ObstacleTree::WithMargin(const Aabb& bounds) noexcept {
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

ObstacleTree::~ObstacleTree() {
  ReleaseAll();
  for (uint32_t i = 0; i < blockCount_; ++i) {
    HeapRelease(nodeBlockStorage_[i]);
    HeapRelease(obstacleBlocks_[i]);
  }
  HeapRelease(nodeBlocks_);
  HeapRelease(nodeBlockStorage_);
  HeapRelease(obstacleBlocks_);
  HeapRelease(records_);
}

// One more block of obstacles and one of twice as many nodes.
bool ObstacleTree::Grow() noexcept {
  if (blockCount_ == blockCapacity_) {
    const uint32_t capacity = blockCapacity_ == 0 ? 8 : 2 * blockCapacity_;
    LaneNode** nodes = HeapAllocateArray<LaneNode*>(capacity);
    void** storage = HeapAllocateArray<void*>(capacity);
    Obstacle** obstacles = HeapAllocateArray<Obstacle*>(capacity);
    if (nodes == nullptr || storage == nullptr || obstacles == nullptr) {
      HeapRelease(nodes);
      HeapRelease(storage);
      HeapRelease(obstacles);
      return false;
    }
    if (blockCount_ > 0) {
      std::memcpy(nodes, nodeBlocks_, sizeof(LaneNode*) * blockCount_);
      std::memcpy(storage, nodeBlockStorage_, sizeof(void*) * blockCount_);
      std::memcpy(obstacles, obstacleBlocks_, sizeof(Obstacle*) * blockCount_);
    }
    HeapRelease(nodeBlocks_);
    HeapRelease(nodeBlockStorage_);
    HeapRelease(obstacleBlocks_);
    nodeBlocks_ = nodes;
    nodeBlockStorage_ = storage;
    obstacleBlocks_ = obstacles;
    blockCapacity_ = capacity;
  }
  void* storage = HeapAllocateArray<uint8_t>(AlignedBlockBytes<LaneNode>(2 * kPerBlock), false);
  Obstacle* obstacles = HeapAllocateArray<Obstacle>(kPerBlock);
  if (storage == nullptr || obstacles == nullptr) {
    HeapRelease(storage);
    HeapRelease(obstacles);
    return false;
  }
  nodeBlockStorage_[blockCount_] = storage;
  nodeBlocks_[blockCount_] = AlignedStart<LaneNode>(storage);
  obstacleBlocks_[blockCount_] = obstacles;
  ++blockCount_;
  return true;
}

ObstacleTree::Leaf ObstacleTree::Acquire() noexcept {
  Leaf leaf = freeObstacle_;
  if (leaf != 0) {
    freeObstacle_ = ObstacleAt(leaf).nextFree;
  } else {
    if (obstacleCount_ >= kMaxOwners - 4) return 0;
    // An R-tree has no more nodes than obstacles, but for the two a split
    // adds before its parent takes one; the frozen R-tree of a finished
    // rebuild, whose nodes go back to the pool a few at a time, once held
    // no more nodes than there are obstacles. Node 0 is never used.
    if (obstacleCount_ + 4 > blockCount_ * kPerBlock && !Grow()) return 0;
    leaf = obstacleCount_++;
  }
  ObstacleAt(leaf) = Obstacle{};
  return leaf;
}

void ObstacleTree::Release(Leaf leaf) noexcept {
  Obstacle& obstacle = ObstacleAt(leaf);
  obstacle.tree = 0;
  obstacle.nextFree = freeObstacle_;
  freeObstacle_ = leaf;
}

void ObstacleTree::ReleaseAll() noexcept {
  EndRebuild();
  for (uint32_t i = 0; i < recordCount_; ++i) {
    for (Settled& settled : records_[i].settled) HeapRelease(settled.storage);
  }
  recordCount_ = 0;
  obstacleCount_ = 1;
  freeObstacle_ = 0;
  nodeCount_ = 1;
  freeNode_ = 0;
}

bool ObstacleTree::Reserve(uint32_t trees, uint32_t obstacles) noexcept {
  while (recordCount_ < trees) {
    if (NewTree() == 0) return false;
  }
  // As Acquire asks: room for four more than are handed out.
  while (uint64_t{obstacleCount_} + obstacles + 4 > uint64_t{blockCount_} * kPerBlock) {
    if (!Grow()) return false;
  }
  return true;
}

ObstacleTree::TreeId ObstacleTree::NewTree() noexcept {
  if (recordCount_ == recordCapacity_) {
    const uint32_t capacity = recordCapacity_ == 0 ? 4 : 2 * recordCapacity_;
    if (capacity > kMaxOwners) return 0;
    Record* records = HeapAllocateArray<Record>(capacity);
    if (records == nullptr) return 0;
    if (recordCount_ > 0) std::memcpy(records, records_, sizeof(Record) * recordCount_);
    HeapRelease(records_);
    records_ = records;
    recordCapacity_ = capacity;
  }
  Record& record = records_[recordCount_++];
  record = Record{};
  record.recentSerial = ++lastSerial_;
  return recordCount_;
}

int32_t ObstacleTree::Height(TreeId tree) const noexcept {
  const uint32_t root = RecordOf(tree).recentRoot;
  return root == 0 ? -1 : static_cast<int32_t>(Level(NodeAt(root)));
}

int32_t ObstacleTree::RecentCount(TreeId tree) const noexcept { return RecordOf(tree).recentCount; }

uint32_t ObstacleTree::NewNode(uint32_t level) noexcept {
  uint32_t id = freeNode_;
  if (id != 0) {
    freeNode_ = NodeAt(id).parent;  // the free list runs through the parent field
  } else {
    id = nodeCount_++;
  }
  LaneNode& node = NodeAt(id);
  for (int32_t lane = 0; lane < 4; ++lane) {
    SetLaneBounds(node, lane, EmptyAabb());
    node.child[lane] = 0;
  }
  node.itemLanes = 0;
  node.count = 0;
  node.spare[0] = static_cast<uint8_t>(level);
  node.parent = 0;
  SetLaneOrders(node);
  return id;
}

void ObstacleTree::FreeNode(uint32_t id) noexcept {
  NodeAt(id).parent = freeNode_;
  freeNode_ = id;
}

void ObstacleTree::Place(uint32_t id, int32_t lane, const Item& item) noexcept {
  LaneNode& node = NodeAt(id);
  node.child[lane] = item.reference;
  const auto bit = static_cast<uint8_t>(1u << lane);
  if (item.reference >= 0) {
    SetLaneBounds(node, lane, item.bounds);
    node.itemLanes = static_cast<uint8_t>(node.itemLanes & ~bit);
    NodeAt(static_cast<uint32_t>(item.reference)).parent = id;
  } else {
    Obstacle& obstacle = ObstacleAt(static_cast<uint32_t>(~item.reference));
    obstacle.cover = item.bounds;
    SetLaneBounds(node, lane, obstacle.bounds);
    node.itemLanes = static_cast<uint8_t>(node.itemLanes | bit);
    obstacle.node = id;
    obstacle.lane = static_cast<uint32_t>(lane);
  }
}

Aabb ObstacleTree::ItemBounds(const LaneNode& node, int32_t lane) const noexcept {
  if (node.itemLanes >> lane & 1u)
    return ObstacleAt(static_cast<uint32_t>(~node.child[lane])).cover;
  return LaneBounds(node, lane);
}

Aabb ObstacleTree::Cover(const LaneNode& node) const noexcept {
  Aabb total = EmptyAabb();
  for (int32_t lane = 0; lane < 4; ++lane) GrowAabb(total, ItemBounds(node, lane));
  return total;
}

// New bounds of `id` reach every node above it, as far as they change.
void ObstacleTree::RefitUpwards(uint32_t id) noexcept {
  for (uint32_t parent = NodeAt(id).parent; parent != 0; parent = NodeAt(id).parent) {
    LaneNode& above = NodeAt(parent);
    const int32_t lane = LaneOfChild(above, static_cast<int32_t>(id));
    const Aabb bounds = Cover(NodeAt(id));
    const Aabb old = LaneBounds(above, lane);
    if (std::memcmp(&bounds, &old, sizeof bounds) == 0) return;
    SetLaneBounds(above, lane, bounds);
    SetLaneOrders(above);
    id = parent;
  }
}

// Adds `item` to node `id`; a full node splits into two, and the new one
// goes to the parent in turn (or a new root holds both).
void ObstacleTree::AddToNode(uint32_t& root, uint32_t id, const Item& item) noexcept {
  LaneNode& node = NodeAt(id);
  if (node.count < 4) {
    Place(id, node.count, item);
    ++node.count;
    SetLaneOrders(node);
    RefitUpwards(id);
    return;
  }
  Item items[5];
  for (int32_t lane = 0; lane < 4; ++lane) items[lane] = {node.child[lane], ItemBounds(node, lane)};
  items[4] = item;
  // Of the ten ways to part five items into two and three, the one whose
  // two groups cover the least area.
  uint32_t bestPair = 0;
  double bestCost = INFINITY;
  for (uint32_t pair = 0; pair < 32; ++pair) {
    if (std::popcount(pair) != 2) continue;
    Aabb first = EmptyAabb();
    Aabb second = EmptyAabb();
    for (int32_t i = 0; i < 5; ++i) GrowAabb((pair >> i & 1u) ? first : second, items[i].bounds);
    const double cost = SurfaceArea(first) + SurfaceArea(second);
    if (cost < bestCost) {
      bestCost = cost;
      bestPair = pair;
    }
  }
  const uint32_t level = Level(node);
  const uint32_t sibling = NewNode(level);
  for (int32_t lane = 0; lane < 4; ++lane) SetLaneBounds(node, lane, EmptyAabb());
  node.count = 0;
  node.itemLanes = 0;
  LaneNode& other = NodeAt(sibling);
  for (int32_t i = 0; i < 5; ++i) {
    if (bestPair >> i & 1u) {
      Place(id, node.count++, items[i]);
    } else {
      Place(sibling, other.count++, items[i]);
    }
  }
  SetLaneOrders(node);
  SetLaneOrders(other);
  const Item split = {static_cast<int32_t>(sibling), Cover(other)};
  if (id == root) {
    root = NewNode(level + 1);
    LaneNode& top = NodeAt(root);
    Place(root, 0, {static_cast<int32_t>(id), Cover(node)});
    Place(root, 1, split);
    top.count = 2;
    SetLaneOrders(top);
    return;
  }
  const uint32_t parent = node.parent;
  LaneNode& above = NodeAt(parent);
  SetLaneBounds(above, LaneOfChild(above, static_cast<int32_t>(id)), Cover(node));
  AddToNode(root, parent, split);
}

// The node of `level` (0 for an obstacle, one above its own for a node)
// that `item` should join, down the lanes whose bounds grow least. Only an
// obstacle can meet an empty tree, and a node waiting to go back always
// lies below the root: a removal changes one lane of the root at most, and
// an inner root never keeps fewer than two.
uint32_t ObstacleTree::ChooseNode(uint32_t root, const Item& item, uint32_t level) const noexcept {
  uint32_t id = root;
  while (Level(NodeAt(id)) > level) {
    const LaneNode& node = NodeAt(id);
    // Growths are finite (areas are capped), so some lane always wins.
    const int32_t best =
        LeastGrowthLane(node, node.count, item.bounds, [](int32_t) noexcept { return true; }).lane;
    id = static_cast<uint32_t>(node.child[best]);
  }
  return id;
}

void ObstacleTree::InsertItem(uint32_t& root, const Item& item, uint32_t level) noexcept {
  if (root == 0) root = NewNode(0);
  AddToNode(root, ChooseNode(root, item, level), item);
}

// The lane of a full leaf node lying farthest from the common centre of its
// four lanes and `incoming`, or -1 when `incoming` lies farthest itself.
int32_t ObstacleTree::FarthestLane(const LaneNode& node, const Aabb& incoming) const noexcept {
  const Aabb all = Union(Cover(node), incoming);
  const auto distance = [&](const Aabb& bounds) noexcept {
    double sum = 0.0;
    for (int axis = 0; axis < 3; ++axis) {
      const double offset = (double{bounds.bound[axis]} + bounds.bound[axis + 3]) -
                            (double{all.bound[axis]} + all.bound[axis + 3]);
      sum += offset * offset;
    }
    return sum;  // not a number for unbounded boxes, which then stay
  };
  int32_t farthest = -1;
  double farthestDistance = distance(incoming);
  for (int32_t lane = 0; lane < 4; ++lane) {
    const double d = distance(ItemBounds(node, lane));
    if (d > farthestDistance) {
      farthest = lane;
      farthestDistance = d;
    }
  }
  return farthest;
}

// Obstacles that arrive in no spatial order would leave loose leaves: when
// the leaf node an obstacle reaches is full, the one of the five that lies
// farthest from their common centre goes back to the top once instead, and
// only an overflow on that second insertion splits a node.
void ObstacleTree::InsertObstacle(uint32_t& root, const Item& item) noexcept {
  if (root == 0) root = NewNode(0);
  const uint32_t id = ChooseNode(root, item, 0);
  LaneNode& node = NodeAt(id);
  const int32_t farthest = node.count < 4 ? -1 : FarthestLane(node, item.bounds);
  if (farthest < 0) {
    AddToNode(root, id, item);
    return;
  }
  const Item evicted = {node.child[farthest], ItemBounds(node, farthest)};
  Place(id, farthest, item);
  SetLaneOrders(node);
  RefitUpwards(id);
  InsertItem(root, evicted, 0);
}

// Empties `lane`: the last lane in use moves into it.
void ObstacleTree::RemoveLane(uint32_t id, int32_t lane) noexcept {
  LaneNode& node = NodeAt(id);
  const int32_t last = node.count - 1;
  if (lane != last) Place(id, lane, {node.child[last], ItemBounds(node, last)});
  SetLaneBounds(node, last, EmptyAabb());
  node.itemLanes = static_cast<uint8_t>(node.itemLanes & ~(1u << last));
  --node.count;
  SetLaneOrders(node);
}

// Takes the leaf out; a node left with fewer than two lanes leaves the tree
// and its last item is inserted again. At most one item per level waits.
void ObstacleTree::RemoveLeaf(uint32_t& root, Leaf leaf) noexcept {
  Obstacle& obstacle = ObstacleAt(leaf);
  uint32_t id = obstacle.node;
  RemoveLane(id, static_cast<int32_t>(obstacle.lane));
  obstacle.node = 0;

  Item waiting[kStackSize];
  uint32_t waitingLevel[kStackSize];
  int32_t waitingCount = 0;
  // Only the nodes that lose a lane can fall below two; the first that
  // keeps enough ends the climb, and only its bounds travel further.
  while (id != root && NodeAt(id).count < 2) {
    LaneNode& node = NodeAt(id);
    const uint32_t parent = node.parent;
    for (int32_t lane = 0; lane < node.count; ++lane) {
      waiting[waitingCount] = {node.child[lane], ItemBounds(node, lane)};
      waitingLevel[waitingCount++] = Level(node);
    }
    RemoveLane(parent, LaneOfChild(NodeAt(parent), static_cast<int32_t>(id)));
    FreeNode(id);
    id = parent;
  }
  RefitUpwards(id);
  if (NodeAt(root).count == 0) {
    FreeNode(root);
    root = 0;
  }
  for (int32_t i = 0; i < waitingCount; ++i) InsertItem(root, waiting[i], waitingLevel[i]);
  // A root with one child gives way to it.
  while (root != 0 && Level(NodeAt(root)) > 0 && NodeAt(root).count == 1) {
    const uint32_t child = static_cast<uint32_t>(NodeAt(root).child[0]);
    FreeNode(root);
    root = child;
    NodeAt(root).parent = 0;
  }
}

bool ObstacleTree::InSettled(const Obstacle& obstacle, const Record& record) const noexcept {
  const Serial serial = obstacle.settledSerial[record.current];
  return serial != 0 && serial == record.settled[record.current].serial;
}

void ObstacleTree::InsertRecent(Record& record, Leaf leaf) noexcept {
  Obstacle& obstacle = ObstacleAt(leaf);
  obstacle.rtreeSerial = record.recentSerial;
  InsertObstacle(record.recentRoot, {~static_cast<int32_t>(leaf), WithMargin(obstacle.bounds)});
  ++record.recentCount;
  ++record.liveCount;
}

bool ObstacleTree::PlaceInSettled(Record& record, uint32_t which, Leaf leaf) noexcept {
  Settled& settled = record.settled[which];
  if (settled.nodes == nullptr || settled.used == 0) return false;
  Obstacle& obstacle = ObstacleAt(leaf);
  // Each lane on the way down must hold the bounds grown by the margin, so
  // that small moves stay where the obstacle is put, as they do for the
  // obstacles the hierarchy was built over; the root has nothing above.
  const Aabb grown = WithMargin(obstacle.bounds);
  uint32_t wayNode[kWideMaxDepth];
  int32_t wayLane[kWideMaxDepth];
  int depth = 0;
  bool grows = false;
  const auto putInLane = [&](uint32_t id, int32_t lane, Leaf placed, const Aabb& bounds) noexcept {
    WideNode& node = settled.nodes[id];
    node.child[lane] = ~static_cast<int32_t>(placed);
    SetLaneBounds(node, lane, bounds);
    ObstacleAt(placed).settledSerial[which] = settled.serial;
    ObstacleAt(placed).settledSlot[which] = id * kWideLanes + static_cast<uint32_t>(lane);
  };
  for (uint32_t id = 0;;) {
    WideNode& node = settled.nodes[id];
    const auto obstacleLane = [&node](int32_t lane) noexcept { return node.child[lane] < 0; };
    const auto emptyLane = [&node](int32_t lane) noexcept {
      return !(node.bounds[0][lane] <= node.bounds[3][lane]);
    };
    // An obstacle lane left empty by the build or by an obstacle that has
    // gone.
    int32_t free = -1;
    for (int32_t lane = 0; lane < kWideLanes && free < 0; ++lane) {
      if (obstacleLane(lane) && emptyLane(lane)) free = lane;
    }
    if (free < 0 && depth + 1 < kWideMaxDepth) {
      const LaneGrowth next = LeastGrowthLane(
          node, kWideLanes, grown, [&](int32_t lane) noexcept { return !obstacleLane(lane); });
      if (next.lane >= 0 && next.growth <= kPlacementGrowth * next.area) {
        wayNode[depth] = id;
        wayLane[depth++] = next.lane;
        grows |= next.growth > 0.0;
        id = static_cast<uint32_t>(node.child[next.lane]);
        continue;
      }
    }
    // At a full node, the obstacle lane that would make the smallest node
    // with this one.
    int32_t pair = -1;
    if (free < 0) {
      double bestPair = INFINITY;
      for (int32_t lane = 0; lane < kWideLanes; ++lane) {
        if (!obstacleLane(lane) || emptyLane(lane)) continue;
        const double area = SurfaceArea(Union(LaneBounds(node, lane), grown));
        if (area < bestPair) {
          pair = lane;
          bestPair = area;
        }
      }
    }
    if (free >= 0) {
      putInLane(id, free, leaf, obstacle.bounds);
    } else if (pair >= 0 && depth + 2 < kWideMaxDepth && settled.used < settled.capacity) {
      // A full node: the obstacle lane nearest this one becomes a node of
      // the two, from the storage the build left over.
      const uint32_t fresh = settled.used++;
      WideNode& below = settled.nodes[fresh];
      for (int32_t lane = 0; lane < kWideLanes; ++lane) {
        SetLaneBounds(below, lane, EmptyAabb());
        below.child[lane] = ~int32_t{0};
      }
      const Aabb pairBounds = LaneBounds(node, pair);
      putInLane(fresh, 0, static_cast<Leaf>(~node.child[pair]), pairBounds);
      putInLane(fresh, 1, leaf, obstacle.bounds);
      RankLanes(&below.bounds[0][0], kWideLanes, below.order);
      settled.parents[fresh] = id;
      node.child[pair] = static_cast<int32_t>(fresh);
      // Within what the lane above holds for this node once it has grown,
      // so that every lane lies inside the lanes above it, which is what
      // lets a moved obstacle stay by a look at its own node's lane alone.
      Aabb lane = Union(WithMargin(pairBounds), grown);
      if (depth > 0) {
        const WideNode& above = settled.nodes[wayNode[depth - 1]];
        lane = Intersection(lane, Union(LaneBounds(above, wayLane[depth - 1]), grown));
      }
      SetLaneBounds(node, pair, lane);
    } else {
      return false;
    }
    RankLanes(&node.bounds[0][0], kWideLanes, node.order);
    for (int level = 0; level < depth; ++level) {
      WideNode& above = settled.nodes[wayNode[level]];
      SetLaneBounds(above, wayLane[level], Union(LaneBounds(above, wayLane[level]), grown));
    }
    obstacle.placed[which] = true;
    ++settled.added;
    // Grown lanes stay grown after the obstacle has gone: they count
    // towards a rebuild as emptied lanes do, so that obstacles that keep
    // moving far cannot wear the hierarchy down without one.
    if (grows && which == record.current) ++record.settledWear;
    return true;
  }
}

void ObstacleTree::EmptySettledLane(Record& record, Leaf leaf) noexcept {
  Obstacle& obstacle = ObstacleAt(leaf);
  SetSlotBounds(record.settled[record.current].nodes, obstacle.settledSlot[record.current],
                EmptyAabb());
  obstacle.settledSerial[record.current] = 0;
  if (obstacle.placed[record.current]) {
    --record.settled[record.current].added;
  } else {
    ++record.settledWear;
  }
}

void ObstacleTree::InsertLive(Record& record, Leaf leaf) noexcept {
  Obstacle& obstacle = ObstacleAt(leaf);
  if (PlaceInSettled(record, record.current, leaf)) {
    // While a rebuild takes in what the current hierarchy gained since its
    // snapshot, the new hierarchy must hold the obstacle too.
    if (!Carrying(obstacle.tree) || PlaceInSettled(record, 1 - record.current, leaf)) {
      obstacle.rtreeSerial = 0;
      ++record.liveCount;
      return;
    }
    EmptySettledLane(record, leaf);
  }
  InsertRecent(record, leaf);
}

bool ObstacleTree::SettledStillCovers(const Record& record,
                                      const Obstacle& obstacle) const noexcept {
  const Settled& settled = record.settled[record.current];
  const uint32_t id = obstacle.settledSlot[record.current] / kWideLanes;
  if (id == 0) return true;  // nothing above the root
  const WideNode& parent = settled.nodes[settled.parents[id]];
  return AabbContains(LaneBounds(parent, LaneOfChild(parent, static_cast<int32_t>(id))),
                      obstacle.bounds);
}

void ObstacleTree::TakeOut(Leaf leaf) noexcept {
  Obstacle& obstacle = ObstacleAt(leaf);
  Record& record = RecordOf(obstacle.tree);
  bool wasLive = true;
  if (InRecent(obstacle, record)) {
    RemoveLeaf(record.recentRoot, leaf);
    --record.recentCount;
  } else if (InFrozen(obstacle, record)) {
    RemoveLeaf(record.frozenRoot, leaf);
  } else if (InSettled(obstacle, record)) {
    EmptySettledLane(record, leaf);
  } else {
    wasLive = false;
  }
  obstacle.rtreeSerial = 0;
  if (InRebuild(obstacle)) LeaveRebuild(leaf);
  if (wasLive) --record.liveCount;
}

void ObstacleTree::Insert(TreeId tree, Leaf leaf, const ObstacleBox* box) noexcept {
  Obstacle& obstacle = ObstacleAt(leaf);
  obstacle.box = box;
  obstacle.tree = tree;
  if (ObstructionBounds(*box, &obstacle.bounds)) InsertLive(RecordOf(tree), leaf);
  AfterChange(tree);
}

void ObstacleTree::Move(Leaf leaf) noexcept {
  Obstacle& obstacle = ObstacleAt(leaf);
  const TreeId tree = obstacle.tree;
  Record& record = RecordOf(tree);
  const bool obstructs = ObstructionBounds(*obstacle.box, &obstacle.bounds);
  if (obstructs && InRecent(obstacle, record) && AabbContains(obstacle.cover, obstacle.bounds)) {
    // The nodes above still cover it: only its own lane changes.
    LaneNode& node = NodeAt(obstacle.node);
    SetLaneBounds(node, static_cast<int32_t>(obstacle.lane), obstacle.bounds);
    SetLaneOrders(node);
  } else if (obstructs && !InRebuild(obstacle) && InSettled(obstacle, record) &&
             SettledStillCovers(record, obstacle)) {
    // The same in the settled hierarchy, whose order stays as built.
    SetSlotBounds(record.settled[record.current].nodes, obstacle.settledSlot[record.current],
                  obstacle.bounds);
  } else {
    TakeOut(leaf);
    if (obstructs) InsertLive(record, leaf);
  }
  AfterChange(tree);
}

void ObstacleTree::Remove(Leaf leaf) noexcept {
  const TreeId tree = ObstacleAt(leaf).tree;
  if (tree == 0) return;
  TakeOut(leaf);
  AfterChange(tree);
}

}  // namespace tivel
