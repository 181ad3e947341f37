// Rebuilding a tree's settled hierarchy over its obstacles a bounded amount
// of work at a time: collecting a snapshot, Morton codes, a radix sort,
// writing nodes depth first, fitting their bounds bottom-up, putting into
// the new hierarchy what the snapshot does not hold, switching
// hierarchies, and handing the frozen R-tree's nodes back to the pool. An
// obstacle that changes after the snapshot took it leaves the snapshot (its
// lane, if written, is emptied) and goes where any change puts it, so the
// new hierarchy never holds stale bounds.
#include <cstdint>

#include "geometry/hierarchy/morton_order.h"
#include "geometry/hierarchy/radix_sort.h"
#include "geometry/obstacles/obstacle_tree.h"
#include "platform/heap.h"

namespace tivel {
namespace {

// A rebuild begins once the R-tree and the emptied lanes of the settled
// hierarchy together reach this share of the tree's obstacles, and at least
// kLeastChanges of them.
constexpr int32_t kShareDivisor = 16;
constexpr int32_t kLeastChanges = 8;
// Work that every change spends on a rebuild under way: about this many
// obstacles collected, coded or sorted, or an eighth as many eight-wide
// nodes written or fitted. A whole rebuild costs about 13 units per
// obstacle, and 16 more for each that the snapshot does not hold, so it
// takes about half as many changes as gather the next share.
constexpr int64_t kWorkPerChange = 384;
// Work that every query spends on a rebuild under way, which a rebuild
// begun by the last change of a burst needs to end.
constexpr int64_t kWorkPerQuery = kWorkPerChange / 6;
constexpr int64_t kNodeWork = 8;
constexpr int64_t kReclaimWork = 2;
// An obstacle put into the new hierarchy's lanes: a walk down its nodes.
constexpr int64_t kPlaceWork = 16;

}  // namespace

struct ObstacleTree::Rebuild {
  enum class Phase { kCollect, kCode, kSort, kBuild, kFit, kCarry, kReclaim };
  // Snapshot positions in code order of a node still to be written, and
  // the lane of its parent that takes it (-1 for the root).
  struct Range {
    int32_t begin;
    int32_t end;
    uint32_t parent;
    int32_t lane;
  };

  TreeId tree = 0;
  Serial serial = 0;
  uint32_t target = 0;  // the settled hierarchy being filled
  Phase phase = Phase::kCollect;
  uint32_t cursor = 0;     // the next leaf, key, node or position of the phase
  uint32_t leafBound = 0;  // leaves collected lie below it
  int32_t count = 0;       // obstacles in the snapshot
  int32_t capacity = 0;    // that the snapshot's arrays hold
  int32_t nodeCount = 0;   // nodes written
  uint64_t usedBits = 0;   // of every code
  // Per snapshot index: the leaf (0 once it has left) and its bounds.
  HeapArray<Leaf> leaves;
  HeapArray<Aabb> bounds;
  HeapArray<uint64_t> codes;
  HeapArray<uint64_t> scratchCodes;
  HeapArray<int32_t> order;
  HeapArray<int32_t> scratchOrder;
  MortonFrame frame;
  RadixSort sort;
  Range pending[kWideStackSize];
  int pendingTop = 0;
  uint32_t reclaimStack[kStackSize];
  int reclaimTop = 0;
};

bool ObstacleTree::Rebuilding(TreeId tree) const noexcept {
  return rebuild_ != nullptr && rebuild_->tree == tree;
}

bool ObstacleTree::Carrying(TreeId tree) const noexcept {
  return Rebuilding(tree) && rebuild_->phase == Rebuild::Phase::kCarry;
}

bool ObstacleTree::InRebuild(const Obstacle& obstacle) const noexcept {
  return rebuild_ != nullptr && rebuild_->tree == obstacle.tree &&
         rebuild_->phase != Rebuild::Phase::kReclaim &&
         obstacle.settledSerial[rebuild_->target] == rebuild_->serial;
}

void ObstacleTree::LeaveRebuild(Leaf leaf) noexcept {
  Obstacle& obstacle = ObstacleAt(leaf);
  Rebuild& rebuild = *rebuild_;
  const uint32_t slot = obstacle.settledSlot[rebuild.target];
  if (slot & kPendingSlot) {
    rebuild.leaves[slot & ~kPendingSlot] = 0;
  } else {
    Settled& target = RecordOf(rebuild.tree).settled[rebuild.target];
    SetSlotBounds(target.nodes, slot, EmptyAabb());
    if (obstacle.placed[rebuild.target]) --target.added;
  }
  obstacle.settledSerial[rebuild.target] = 0;
}

void ObstacleTree::AfterChange(TreeId tree) noexcept {
  if (rebuild_ == nullptr) {
    const Record& record = RecordOf(tree);
    const int32_t changes =
        record.recentCount + record.settledWear + record.settled[record.current].added;
    if (changes < kLeastChanges || changes < record.liveCount / kShareDivisor) return;
    if (!BeginRebuild(tree)) return;
  }
  AdvanceRebuild(kWorkPerChange);
}

void ObstacleTree::ContinueRebuild() noexcept {
  if (rebuild_ != nullptr) AdvanceRebuild(kWorkPerQuery);
}

bool ObstacleTree::BeginRebuild(TreeId tree) noexcept {
  Record& record = RecordOf(tree);
  // Slots (node * 8 + lane) of a larger hierarchy would reach the bit that
  // marks a pending one; such a tree keeps its R-tree.
  if (record.liveCount > static_cast<int32_t>(kPendingSlot / kWideLanes)) return false;
  const int64_t capacity = record.liveCount > 0 ? record.liveCount : 1;
  const int64_t nodes = capacity > 1 ? capacity - 1 : 1;
  Rebuild* rebuild = HeapNew<Rebuild>();
  if (rebuild == nullptr) return false;
  const uint32_t target = 1 - record.current;
  Settled& settled = record.settled[target];
  // Every node has two children at least: fewer nodes than obstacles.
  settled.storage = HeapAllocateArray<uint8_t>(
      AlignedBlockBytes<WideNode>(nodes) + nodes * int64_t{sizeof(uint32_t)}, false);
  if (settled.storage == nullptr || !rebuild->leaves.AllocateForOverwrite(capacity) ||
      !rebuild->bounds.AllocateForOverwrite(capacity) ||
      !rebuild->codes.AllocateForOverwrite(capacity) ||
      !rebuild->scratchCodes.AllocateForOverwrite(capacity) ||
      !rebuild->order.AllocateForOverwrite(capacity) ||
      !rebuild->scratchOrder.AllocateForOverwrite(capacity)) {
    HeapRelease(settled.storage);
    settled.storage = nullptr;
    HeapDelete(rebuild);
    return false;
  }
  settled.nodes = AlignedStart<WideNode>(settled.storage);
  settled.parents = reinterpret_cast<uint32_t*>(settled.nodes + nodes);
  settled.used = 0;
  settled.capacity = static_cast<uint32_t>(nodes);
  settled.added = 0;
  settled.walk = ChosenWideWalk();
  rebuild->tree = tree;
  rebuild->capacity = static_cast<int32_t>(capacity);
  rebuild->serial = ++lastSerial_;
  rebuild->target = target;
  rebuild->cursor = 1;
  rebuild->leafBound = obstacleCount_;
  settled.serial = rebuild->serial;
  // The R-tree of the moment is frozen into the snapshot; changes from now
  // on go to a new one.
  record.frozenRoot = record.recentRoot;
  record.frozenSerial = record.recentSerial;
  record.recentRoot = 0;
  record.recentSerial = ++lastSerial_;
  record.recentCount = 0;
  rebuild_ = rebuild;
  return true;
}

void ObstacleTree::AdvanceRebuild(int64_t budget) noexcept {
  Rebuild& rebuild = *rebuild_;
  Record& record = RecordOf(rebuild.tree);
  WideNode* nodes = record.settled[rebuild.target].nodes;
  uint32_t* parents = record.settled[rebuild.target].parents;
  int64_t spent = 0;
  while (spent < budget) {
    switch (rebuild.phase) {
      case Rebuild::Phase::kCollect: {
        for (; rebuild.cursor < rebuild.leafBound && spent < budget; ++rebuild.cursor, ++spent) {
          Obstacle& obstacle = ObstacleAt(rebuild.cursor);
          if (obstacle.tree != rebuild.tree) continue;
          if (!InFrozen(obstacle, record) && !InSettled(obstacle, record)) continue;
          // Obstacles put into the current hierarchy since the rebuild began
          // may fill the snapshot; those it leaves out join the new
          // hierarchy before it takes over.
          if (rebuild.count == rebuild.capacity) continue;
          const int32_t index = rebuild.count++;
          rebuild.leaves[index] = rebuild.cursor;
          rebuild.bounds[index] = obstacle.bounds;
          rebuild.frame.AddCentre(obstacle.bounds);
          obstacle.settledSerial[rebuild.target] = rebuild.serial;
          obstacle.settledSlot[rebuild.target] = kPendingSlot | static_cast<uint32_t>(index);
          obstacle.placed[rebuild.target] = false;
        }
        if (rebuild.cursor < rebuild.leafBound) break;
        rebuild.frame.Finish(rebuild.count);
        rebuild.cursor = 0;
        rebuild.phase = Rebuild::Phase::kCode;
        break;
      }
      case Rebuild::Phase::kCode: {
        const auto count = static_cast<uint32_t>(rebuild.count);
        for (; rebuild.cursor < count && spent < budget; ++rebuild.cursor, ++spent) {
          const uint64_t code = rebuild.frame.Code(rebuild.bounds[rebuild.cursor]);
          rebuild.codes[rebuild.cursor] = code;
          rebuild.usedBits |= code;
          rebuild.order[rebuild.cursor] = static_cast<int32_t>(rebuild.cursor);
        }
        if (rebuild.cursor < count) break;
        rebuild.sort.Begin(rebuild.codes.get(), rebuild.order.get(), rebuild.scratchCodes.get(),
                           rebuild.scratchOrder.get(), rebuild.count, rebuild.usedBits);
        rebuild.phase = Rebuild::Phase::kSort;
        break;
      }
      case Rebuild::Phase::kSort: {
        spent += rebuild.sort.Step(budget - spent);
        if (!rebuild.sort.Done()) break;
        rebuild.nodeCount = 0;
        rebuild.pendingTop = 0;
        if (rebuild.count > 0) rebuild.pending[rebuild.pendingTop++] = {0, rebuild.count, 0, -1};
        rebuild.phase = Rebuild::Phase::kBuild;
        break;
      }
      case Rebuild::Phase::kBuild: {
        // Depth first, each node's first child right after it, as a walk
        // meets them.
        const uint64_t* codes = rebuild.sort.keys();
        const int32_t* order = rebuild.sort.values();
        while (rebuild.pendingTop > 0 && spent < budget) {
          const Rebuild::Range range = rebuild.pending[--rebuild.pendingTop];
          const auto id = static_cast<uint32_t>(rebuild.nodeCount++);
          if (range.lane >= 0) nodes[range.parent].child[range.lane] = static_cast<int32_t>(id);
          WideNode& node = nodes[id];
          parents[id] = range.parent;
          int32_t edges[kWideLanes + 1];
          const int32_t children =
              MortonChildRanges<kWideLanes>(codes, range.begin, range.end, edges);
          for (int32_t lane = 0; lane < kWideLanes; ++lane) {
            SetLaneBounds(node, lane, EmptyAabb());
            node.child[lane] = ~int32_t{0};
            if (lane >= children || edges[lane + 1] - edges[lane] >= 2) continue;
            const int32_t index = order[edges[lane]];
            const Leaf leaf = rebuild.leaves[index];
            if (leaf == 0) continue;  // changed since the snapshot: stays empty
            node.child[lane] = ~static_cast<int32_t>(leaf);
            SetLaneBounds(node, lane, rebuild.bounds[index]);
            ObstacleAt(leaf).settledSlot[rebuild.target] =
                id * kWideLanes + static_cast<uint32_t>(lane);
          }
          // Child nodes take their lanes when they are written; their bounds
          // come when they are fitted.
          for (int32_t lane = children - 1; lane >= 0; --lane) {
            if (edges[lane + 1] - edges[lane] < 2) continue;
            rebuild.pending[rebuild.pendingTop++] = {edges[lane], edges[lane + 1], id, lane};
          }
          spent += kNodeWork;
        }
        if (rebuild.pendingTop > 0) break;
        rebuild.cursor = static_cast<uint32_t>(rebuild.nodeCount);
        rebuild.phase = Rebuild::Phase::kFit;
        break;
      }
      case Rebuild::Phase::kFit: {
        // Children lie after their parents, so fitting from the last node
        // back finds every child fitted already. Lanes of obstacles carry a
        // margin upwards, so that small moves stay in their lanes.
        for (; rebuild.cursor > 0 && spent < budget; --rebuild.cursor, spent += kNodeWork) {
          WideNode& node = nodes[rebuild.cursor - 1];
          for (int32_t lane = 0; lane < kWideLanes; ++lane) {
            if (node.child[lane] < 0) continue;  // an obstacle's lane, or an empty one
            const WideNode& child = nodes[node.child[lane]];
            Aabb total = EmptyAabb();
            for (int32_t below = 0; below < kWideLanes; ++below) {
              const Aabb bounds = LaneBounds(child, below);
              GrowAabb(total, child.child[below] < 0 ? WithMargin(bounds) : bounds);
            }
            SetLaneBounds(node, lane, total);
          }
          RankLanes(&node.bounds[0][0], kWideLanes, node.order);
        }
        if (rebuild.cursor > 0) break;
        record.settled[rebuild.target].used = static_cast<uint32_t>(rebuild.nodeCount);
        rebuild.cursor = 1;
        rebuild.phase = Rebuild::Phase::kCarry;
        break;
      }
      case Rebuild::Phase::kCarry: {
        // Obstacles of the current hierarchy or the frozen R-tree that the
        // snapshot does not hold (put in since it began, or left out of a
        // full one) go into the new hierarchy too, or else to the R-tree that
        // takes changes; from now on, changes put obstacles into both.
        for (; rebuild.cursor < obstacleCount_ && spent < budget; ++rebuild.cursor, ++spent) {
          const Leaf leaf = rebuild.cursor;
          const Obstacle& obstacle = ObstacleAt(leaf);
          if (obstacle.tree != rebuild.tree || InRebuild(obstacle)) continue;
          const bool frozen = InFrozen(obstacle, record);
          if (!frozen && !InSettled(obstacle, record)) continue;
          spent += kPlaceWork;
          if (PlaceInSettled(record, rebuild.target, leaf)) continue;
          if (frozen) {
            RemoveLeaf(record.frozenRoot, leaf);
          } else {
            EmptySettledLane(record, leaf);
          }
          --record.liveCount;
          InsertRecent(record, leaf);
        }
        if (rebuild.cursor < obstacleCount_) break;
        // The new hierarchy takes over, with every obstacle of the snapshot
        // that has not changed since; the old one and the frozen R-tree go.
        Settled& old = record.settled[record.current];
        HeapRelease(old.storage);
        old = Settled{};
        Settled& built = record.settled[rebuild.target];
        if (rebuild.nodeCount == 0) {
          HeapRelease(built.storage);
          built.storage = nullptr;
          built.nodes = nullptr;
        }
        record.current = rebuild.target;
        record.settledWear = 0;
        rebuild.reclaimTop = 0;
        if (record.frozenRoot != 0) rebuild.reclaimStack[rebuild.reclaimTop++] = record.frozenRoot;
        record.frozenRoot = 0;
        record.frozenSerial = 0;
        rebuild.phase = Rebuild::Phase::kReclaim;
        break;
      }
      case Rebuild::Phase::kReclaim: {
        while (rebuild.reclaimTop > 0 && spent < budget) {
          const uint32_t id = rebuild.reclaimStack[--rebuild.reclaimTop];
          const LaneNode& node = NodeAt(id);
          for (int32_t lane = 0; lane < node.count; ++lane) {
            if (!(node.itemLanes >> lane & 1u)) {
              rebuild.reclaimStack[rebuild.reclaimTop++] = static_cast<uint32_t>(node.child[lane]);
            }
          }
          FreeNode(id);
          spent += kReclaimWork;
        }
        if (rebuild.reclaimTop > 0) break;
        EndRebuild();
        return;
      }
    }
  }
}

void ObstacleTree::EndRebuild() noexcept {
  HeapDelete(rebuild_);
  rebuild_ = nullptr;
}

}  // namespace tivel
