/*
 * Builds BSP trees from cut positions and fills a ManagerState by hand, without reading a scene
 * image. The trees are plain vectors, which DescribeSet copies into a description for the scene
 * writer and SetGeometrySets copies into heap-allocated sets. Each setter writes a count together
 * with the arrays it governs; Rebuild comes after them, since it derives its data from what they
 * left.
 */
#include "support/hand_built_scene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "manager/derived_data.h"
#include "manager/obstacle_operations.h"
#include "manager/scene_load.h"
#include "support/scene_fixtures.h"

namespace tivel::testing {
namespace {

// Copies raw bytes, so T must be trivially copyable. No values means an absent array, not one of
// length 0, which is how the tests leave a table out.
template <class T>
void Fill(HeapArray<T>& array, const std::vector<T>& values) {
  if (values.empty()) {
    array.Reset();
    return;
  }
  ASSERT_TRUE(array.Allocate(static_cast<int64_t>(values.size())));
  std::memcpy(array.get(), values.data(), sizeof(T) * values.size());
}

}  // namespace

// Chains one node per cut: the back side is the leaf of that slab, the front side the next node
// or, at the last cut, the last leaf. Cuts {10, 20} give node 0 at x = 10 with leaf 0 behind and
// node 1 in front, and node 1 at x = 20 with leaf 1 behind and leaf 2 in front. Cuts must ascend.
SlabTree MakeSlabTree(const std::vector<float>& cuts, const std::vector<int32_t>& rooms) {
  SlabTree tree;
  tree.root = 0;
  for (int32_t room : rooms) tree.leaves.push_back({0u, room});
  if (cuts.empty()) {
    // The root is node 0 even without a cut, so one node is made whose two sides both lead to leaf
    // 0.
    tree.nodes.push_back({{0, 0, 0}, {1, 0, 0}, LeafRef(0), LeafRef(0)});
    return tree;
  }
  for (size_t i = 0; i < cuts.size(); ++i) {
    const int32_t front = i + 1 < cuts.size() ? static_cast<int32_t>(i + 1)
                                              : LeafRef(static_cast<int32_t>(cuts.size()));
    tree.nodes.push_back({{cuts[i], 0, 0}, {1, 0, 0}, front, LeafRef(static_cast<int32_t>(i))});
  }
  return tree;
}

GeometrySetDescription DescribeSet(const SlabTree& tree, std::vector<ObstacleBox> boxes) {
  GeometrySetDescription set;
  set.root = tree.root;
  set.nodes = tree.nodes;
  set.leaves = tree.leaves;
  set.boxes = std::move(boxes);
  return set;
}

HandBuiltScene::HandBuiltScene() {
  RestoreDefaults(state);
  state.defaultMaterial = kInitialMaterial;
}

HandBuiltScene::~HandBuiltScene() {
  UnloadScene(state);
  ReleaseObstacleStorage(state);
}

// The room count comes from environments alone, so parents needs one entry per room and matrix
// (rooms + 1) squared, as row and column 0 stand for no room. With 2 rooms that is 9 entries, and
// listener room 0 with source room 1 reads entry 1 * 3 + 2 = 5.
void HandBuiltScene::SetRooms(const std::vector<int32_t>& environments,
                              const std::vector<int32_t>& parents,
                              const std::vector<int32_t>& matrix) {
  state.roomCount = static_cast<int32_t>(environments.size());
  Fill(state.roomEnvironments, environments);
  Fill(state.roomParents, parents);
  Fill(state.roomMaterials, matrix);
}

// Drops the other two tables, whose sizes would belong to an earlier room count.
void HandBuiltScene::SetParents(const std::vector<int32_t>& parents) {
  state.roomCount = static_cast<int32_t>(parents.size());
  state.roomEnvironments.Reset();
  state.roomMaterials.Reset();
  Fill(state.roomParents, parents);
}

void HandBuiltScene::SetMaterials(const std::vector<MaterialPreset>& materials) {
  state.materialCount = static_cast<int32_t>(materials.size());
  Fill(state.materials, materials);
}

// The four arrays run in parallel, indexed by set. Boxes should ascend by key, because a search
// stops at the first key above its room: with keys 3, 1 it would never reach 1.
void HandBuiltScene::SetGeometrySets(const std::vector<HandBuiltSet>& sets) {
  const auto count = static_cast<int64_t>(sets.size());
  ASSERT_TRUE(state.geometrySets.Allocate(count) && state.boxCounts.Allocate(count) &&
              state.boxes.Allocate(count) && state.setObstacles.Allocate(count));
  state.geometrySetCount = static_cast<int32_t>(count);
  for (size_t i = 0; i < sets.size(); ++i) {
    const SlabTree& tree = sets[i].tree;
    auto* set = HeapNew<GeometrySet>(-1, static_cast<int32_t>(tree.nodes.size()),
                                     static_cast<int32_t>(tree.leaves.size()));
    ASSERT_NE(set, nullptr);
    // Stored before it is filled, so that a later ASSERT that returns early leaves the set with
    // the state.
    state.geometrySets[i] = set;
    set->root = tree.root;
    set->nodes.SetCount(static_cast<int32_t>(tree.nodes.size()));
    set->leaves.SetCount(static_cast<int32_t>(tree.leaves.size()));
    std::memcpy(set->nodes.data(), tree.nodes.data(), sizeof(BspNode) * tree.nodes.size());
    std::memcpy(set->leaves.data(), tree.leaves.data(), sizeof(BspLeaf) * tree.leaves.size());
    const std::vector<ObstacleBox>& boxes = sets[i].boxes;
    state.boxCounts[i] = static_cast<int32_t>(boxes.size());
    if (!boxes.empty()) {
      state.boxes[i] = HeapAllocateArray<ObstacleBox>(static_cast<int64_t>(boxes.size()));
      ASSERT_NE(state.boxes[i], nullptr);
      std::memcpy(state.boxes[i], boxes.data(), sizeof(ObstacleBox) * boxes.size());
    }
  }
}

void HandBuiltScene::Rebuild() { ASSERT_TRUE(RebuildDerivedData(state)); }

ObstacleBox Box(int32_t key, Vector3 minCorner, Vector3 maxCorner) {
  return {key, minCorner, maxCorner};
}

}  // namespace tivel::testing
