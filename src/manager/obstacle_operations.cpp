// Client obstacles: the obstruction model, and adding, moving and removing
// boxes in their lists through checked handles. Each list's bounding tree
// follows every change, so that gatherings find the obstacles a segment may
// touch without walking the list.
#include "manager/obstacle_operations.h"

#include "geometry/obstacles/obstacle_table.h"
#include "geometry/obstacles/obstacle_tree.h"

namespace tivel {
namespace {

// Angles count in whole degrees from 0 to 90; the remainder keeps the sign
// of the given value.
constexpr int32_t kAngleModulus = 91;

ObstacleList& ListOf(ManagerState& state, int32_t set) noexcept {
  return set == -1 ? state.globalObstacles : state.setObstacles[static_cast<size_t>(set)];
}

void Unlink(ObstacleList& list, ObstacleNode& node) noexcept {
  if (list.first == &node) list.first = node.next;
  if (list.last == &node) list.last = node.previous;
  if (node.previous != nullptr) node.previous->next = node.next;
  if (node.next != nullptr) node.next->previous = node.previous;
}

ObstacleNode* LiveNode(const ManagerState& state, ObstacleHandle handle) noexcept {
  return state.obstacleTable == nullptr ? nullptr : state.obstacleTable->Find(handle);
}

// A pool this small is kept whatever it holds.
constexpr uint32_t kLeastShrunkCapacity = 512;

// Once removals leave the tree pool four times larger than the live
// obstacles, a new pool takes only those (each list keeps its tree id) and
// the old one goes back to the heap. The work is linear in what the old
// pool holds, and at least three quarters of that many removals came since
// it last grew or was made, so a removal costs amortised constant time more.
// When memory runs short the old pool simply stays.
void ShrinkObstacleTree(ManagerState& state) noexcept {
  const ObstacleTree& tree = *state.obstacleTree;
  const uint64_t capacity = tree.ObstacleCapacity();
  const uint32_t live = state.obstacleTable->LiveCount();
  // More trees than room for obstacles would make remaking them cost more
  // than the removals paid.
  if (capacity <= kLeastShrunkCapacity || 4 * uint64_t{live} > capacity ||
      tree.TreeCount() > capacity) {
    return;
  }
  ObstacleTree* fresh = HeapNew<ObstacleTree>();
  if (fresh == nullptr || !fresh->Reserve(tree.TreeCount(), live)) {
    HeapDelete(fresh);
    return;
  }
  state.obstacleTable->ForEachLive([&state, fresh](ObstacleNode& node) noexcept {
    node.treeLeaf = fresh->Acquire();  // cannot fail after Reserve
    fresh->Insert(ListOf(state, node.geometrySet).tree, node.treeLeaf, &node.box);
  });
  HeapDelete(state.obstacleTree);
  state.obstacleTree = fresh;
}

}  // namespace

HRESULT SetObstructionModel(ManagerState& state, const ObstructionModel* model) noexcept {
  state.obstructionModel.floorLevel = model->floorLevel;
  state.obstructionModel.ratio = model->ratio;
  state.obstructionModel.angle = model->angle % kAngleModulus;
  return S_OK;
}

HRESULT AddObstacle(ManagerState& state, int32_t set, const ObstacleBox* box,
                    ObstacleHandle* out) noexcept {
  if (box->key != OBSTACLE_KEY) return MGR_E_OBSTACLE;
  if (set != -1 && (!state.setObstacles || set < 0 || set >= state.geometrySetCount)) {
    return MGR_E_OBSTACLE;
  }
  if (state.obstacleTable == nullptr) {
    state.obstacleTable = HeapNew<ObstacleTable>();
    if (state.obstacleTable == nullptr) return E_OUTOFMEMORY;
  }
  if (state.obstacleTree == nullptr) {
    state.obstacleTree = HeapNew<ObstacleTree>();
    if (state.obstacleTree == nullptr) return E_OUTOFMEMORY;
  }
  ObstacleList& list = ListOf(state, set);
  if (list.tree == 0) {
    list.tree = state.obstacleTree->NewTree();
    if (list.tree == 0) return E_OUTOFMEMORY;
  }
  const ObstacleTree::Leaf leaf = state.obstacleTree->Acquire();
  if (leaf == 0) return E_OUTOFMEMORY;
  ObstacleHandle handle;
  ObstacleNode* node = state.obstacleTable->Acquire(&handle);
  if (node == nullptr) {
    state.obstacleTree->Release(leaf);
    return E_OUTOFMEMORY;
  }
  node->box = *box;
  node->geometrySet = set;
  node->treeLeaf = leaf;

  node->previous = list.last;
  if (list.last != nullptr) list.last->next = node;
  list.last = node;
  if (list.first == nullptr) list.first = node;
  state.obstacleTree->Insert(list.tree, leaf, &node->box);
  *out = handle;
  return S_OK;
}

HRESULT UpdateObstacle(ManagerState& state, ObstacleHandle handle,
                       const ObstacleBox* box) noexcept {
  ObstacleNode* node = LiveNode(state, handle);
  if (node == nullptr || box->key != OBSTACLE_KEY) return MGR_E_OBSTACLE;
  node->box = *box;
  state.obstacleTree->Move(node->treeLeaf);
  return S_OK;
}

HRESULT RemoveObstacle(ManagerState& state, ObstacleHandle handle) noexcept {
  ObstacleNode* node = LiveNode(state, handle);
  if (node == nullptr) return MGR_E_OBSTACLE;
  ObstacleList& list = ListOf(state, node->geometrySet);
  state.obstacleTree->Remove(node->treeLeaf);
  state.obstacleTree->Release(node->treeLeaf);
  Unlink(list, *node);
  state.obstacleTable->Release(handle);
  ShrinkObstacleTree(state);
  return S_OK;
}

void RemoveAllObstacles(ManagerState& state) noexcept {
  // Every node lives in the table, whichever list holds it, so releasing
  // the table's nodes empties every list at once. The trees go back to the
  // heap; the next obstacle makes a new pool.
  if (state.obstacleTable != nullptr) state.obstacleTable->ReleaseAll();
  HeapDelete(state.obstacleTree);
  state.obstacleTree = nullptr;
  state.globalObstacles = ObstacleList{};
  state.setObstacles.Reset();
}

void ReleaseObstacleStorage(ManagerState& state) noexcept {
  HeapDelete(state.obstacleTable);
  state.obstacleTable = nullptr;
  HeapDelete(state.obstacleTree);
  state.obstacleTree = nullptr;
}

}  // namespace tivel
