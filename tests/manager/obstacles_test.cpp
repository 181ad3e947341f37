// Client obstacles: the obstruction model, the lists, checked handles and
// the slot table behind them.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "geometry/obstacles/obstacle_table.h"
#include "geometry/obstacles/obstacle_tree.h"
#include "manager/obstacle_operations.h"
#include "manager/scene_load.h"
#include "support/hand_built_scene.h"
#include "support/scene_fixtures.h"
#include "support/source_answer.h"

namespace {

using tivel::ObstacleList;
using tivel::ObstacleNode;
using tivel::testing::ManagerPtr;
using tivel::testing::NewManager;

// A unit cube whose smallest corner is at x. The tests give their boxes different x values, so x
// identifies an obstacle when ListOrder reads the list back.
ObstacleBox ClientBox(float x) { return {OBSTACLE_KEY, {x, 0, 0}, {x + 1, 1, 1}}; }

// The boxes' x in list order, first to last, checking the back links.
std::vector<float> ListOrder(const ObstacleList& list) {
  std::vector<float> order;
  const ObstacleNode* previous = nullptr;
  for (const ObstacleNode* node = list.first; node != nullptr; node = node->next) {
    EXPECT_EQ(node->previous, previous);
    order.push_back(node->box.minCorner.x);
    previous = node;
  }
  // The last node visited must be the list's last; for an empty list both are null.
  EXPECT_EQ(list.last, previous);
  return order;
}

// The remainder keeps the sign of the given angle: 200 - 2 * 91 = 18, while -100 + 91 = -9.
// INT32_MIN leaves -37, as 91 * 23598721 is 2147483611, 37 short of 2147483648. Floor level and
// ratio are stored as given, even a ratio of 7.5.
TEST(ObstructionModel, AngleTakesTheTruncatingRemainderBy91) {
  const struct {
    int32_t given;
    int32_t stored;
  } cases[] = {{90, 90}, {91, 0}, {200, 18}, {-100, -9}, {0, 0}, {-91, 0}, {INT32_MIN, -37}};
  ManagerPtr manager = NewManager();
  for (const auto& c : cases) {
    const ObstructionModel model = {-123, 7.5f, c.given};
    ASSERT_EQ(manager->SetObstructionModel(&model), S_OK);
    EXPECT_EQ(manager->State().obstructionModel.angle, c.stored) << c.given;
    EXPECT_EQ(manager->State().obstructionModel.floorLevel, -123);
    EXPECT_EQ(manager->State().obstructionModel.ratio, 7.5f);
  }
  // Unloading puts the default model back even though no scene was loaded, so a client's model has
  // to be set again afterwards.
  manager->UnloadScene(0);
  EXPECT_EQ(manager->State().obstructionModel.floorLevel, -6000);
  EXPECT_EQ(manager->State().obstructionModel.angle, 90);
}

TEST(AddObstacle, RefusesBadKeysAndSetsWithoutTouchingTheHandle) {
  ManagerPtr manager = NewManager();
  // The handle's own address serves as a marker: a refused call that wrote null or anything else
  // to its output would be noticed.
  ObstacleHandle handle = &handle;
  for (int32_t key : {0, -1, 3}) {
    const ObstacleBox box = {key, {0, 0, 0}, {1, 1, 1}};
    EXPECT_EQ(manager->AddObstacle(-1, &box, &handle), MGR_E_OBSTACLE) << key;
  }
  const ObstacleBox box = ClientBox(0);
  // No scene is loaded, so even set 0 does not exist. Only -1 names the global list; -2 is not
  // taken for it.
  for (int32_t set : {0, -2, 1}) {
    EXPECT_EQ(manager->AddObstacle(set, &box, &handle), MGR_E_OBSTACLE) << set;
  }
  EXPECT_EQ(handle, &handle);
  EXPECT_EQ(manager->State().globalObstacles.first, nullptr);
}

TEST(AddObstacle, GlobalObstaclesNeedNoSceneAndAreDroppedByUnload) {
  ManagerPtr manager = NewManager();
  const ObstacleBox box = ClientBox(0);
  ObstacleHandle handle = nullptr;
  ASSERT_EQ(manager->AddObstacle(-1, &box, &handle), S_OK);
  EXPECT_NE(handle, nullptr);
  ASSERT_NE(manager->State().globalObstacles.first, nullptr);
  EXPECT_EQ(manager->State().globalObstacles.first->geometrySet, -1);
  manager->UnloadScene(0);
  EXPECT_EQ(manager->State().globalObstacles.first, nullptr);
  EXPECT_EQ(manager->State().globalObstacles.last, nullptr);
  EXPECT_EQ(manager->RemoveObstacle(handle), MGR_E_OBSTACLE);
}

TEST(ObstacleList, OrderOfAdditionSurvivesRemovals) {
  ManagerPtr manager = NewManager();
  // A reference into the manager's state, not a copy, so every ListOrder call below sees the list
  // as the last change left it.
  const ObstacleList& list = manager->State().globalObstacles;
  ObstacleHandle handles[4];
  for (int i = 0; i < 4; ++i) {
    const ObstacleBox box = ClientBox(static_cast<float>(i));
    ASSERT_EQ(manager->AddObstacle(-1, &box, &handles[i]), S_OK);
  }
  EXPECT_EQ(ListOrder(list), (std::vector<float>{0, 1, 2, 3}));
  ASSERT_EQ(manager->RemoveObstacle(handles[1]), S_OK);  // middle: 0 links to 2
  EXPECT_EQ(ListOrder(list), (std::vector<float>{0, 2, 3}));
  ASSERT_EQ(manager->RemoveObstacle(handles[0]), S_OK);  // first: 2 becomes first
  EXPECT_EQ(ListOrder(list), (std::vector<float>{2, 3}));
  ASSERT_EQ(manager->RemoveObstacle(handles[3]), S_OK);  // last: 2 becomes last
  EXPECT_EQ(ListOrder(list), (std::vector<float>{2}));
  const ObstacleBox added = ClientBox(9);
  ObstacleHandle newest;
  ASSERT_EQ(manager->AddObstacle(-1, &added, &newest), S_OK);  // reuses a slot, goes last
  EXPECT_EQ(ListOrder(list), (std::vector<float>{2, 9}));
  ASSERT_EQ(manager->RemoveObstacle(handles[2]), S_OK);
  ASSERT_EQ(manager->RemoveObstacle(newest), S_OK);  // the only one: list empty
  EXPECT_EQ(ListOrder(list), std::vector<float>{});
}

TEST(UpdateObstacle, ReplacesTheBoxInPlaceAndRefusesBadKeys) {
  ManagerPtr manager = NewManager();
  ObstacleHandle handles[3];
  for (int i = 0; i < 3; ++i) {
    const ObstacleBox box = ClientBox(static_cast<float>(i));
    ASSERT_EQ(manager->AddObstacle(-1, &box, &handles[i]), S_OK);
  }
  const ObstacleBox moved = ClientBox(7);
  // An update keeps the obstacle's place: the new box 7 stands first, where 0 was. Removing and
  // adding again would have put it last.
  ASSERT_EQ(manager->UpdateObstacle(handles[0], &moved), S_OK);
  EXPECT_EQ(ListOrder(manager->State().globalObstacles), (std::vector<float>{7, 1, 2}));
  for (int32_t key : {0, -1}) {
    // The box carries new corners as well as a bad key. The order checked after the loop still
    // shows 1, so a refused update must not have written part of the box.
    ObstacleBox keyed = ClientBox(8);
    keyed.key = key;
    EXPECT_EQ(manager->UpdateObstacle(handles[1], &keyed), MGR_E_OBSTACLE);
  }
  EXPECT_EQ(ListOrder(manager->State().globalObstacles), (std::vector<float>{7, 1, 2}));
}

TEST(UpdateObstacle, NextGatheringTestsTheNewBox) {
  tivel::SceneDescription scene;
  scene.minorVersion = 1;
  scene.geometrySets.push_back(tivel::testing::DescribeSet(tivel::testing::MakeSlabTree({}, {-1})));
  ManagerPtr manager = NewManager();
  ASSERT_EQ(tivel::testing::LoadFromMemory(*manager, tivel::WriteScene(scene)), S_OK);
  // The listener at z = 15 and the sources at z = -5 share x = 5 and y = 5, so the segment between
  // them runs through the middle of the cube. The box aside starts at x = 100 and is missed. Each
  // evaluation must therefore follow the latest update, not a box remembered from an earlier one.
  tivel::testing::CommitListener(*manager, 0, {5, 5, 15});
  const ObstacleBox cube = {OBSTACLE_KEY, {0, 0, 0}, {10, 10, 10}};
  const ObstacleBox aside = ClientBox(100);
  ObstacleHandle handle;
  ASSERT_EQ(manager->AddObstacle(0, &aside, &handle), S_OK);
  EXPECT_EQ(tivel::testing::Evaluate(*manager, 0, {5, 5, -5}).obstructionLevel, 0);
  ASSERT_EQ(manager->UpdateObstacle(handle, &cube), S_OK);
  EXPECT_EQ(tivel::testing::Evaluate(*manager, 0, {5, 5, -5}).obstructionLevel, -3316);
  ASSERT_EQ(manager->UpdateObstacle(handle, &aside), S_OK);
  EXPECT_EQ(tivel::testing::Evaluate(*manager, 0, {5, 5, -5}).obstructionLevel, 0);
  // First and last are the same node: three updates left the set with the one obstacle that was
  // added.
  EXPECT_EQ(manager->State().setObstacles[0].first, manager->State().setObstacles[0].last);
}

// A rebuild that the last change began ends with the evaluations that
// follow, which give the same answers all along.
TEST(EvaluateSource, FinishesARebuildThatChangesBegan) {
  tivel::SceneDescription scene;
  scene.minorVersion = 1;
  scene.geometrySets.push_back(tivel::testing::DescribeSet(tivel::testing::MakeSlabTree({}, {-1})));
  ManagerPtr manager = NewManager();
  ASSERT_EQ(tivel::testing::LoadFromMemory(*manager, tivel::WriteScene(scene)), S_OK);
  // The segment runs along z at x = 50.5, y = 1.1 and meets a single box of the grid below: number
  // 100, in column 20 (x from 50 to 51) and row 2 (y from 1 to 1.25). Other boxes cannot change
  // the answer, so the level must stay the same however far the rebuild has come.
  tivel::testing::CommitListener(*manager, 0, {50.5f, 1.1f, 1.5f});
  const tivel::ManagerState& state = manager->State();
  const auto rebuilding = [&] {
    return state.obstacleTree->Rebuilding(state.setObstacles[0].tree);
  };
  // Obstacles are added until one begins a rebuild of a list large enough
  // that the changes so far leave it under way.
  for (int i = 0; i < 8000 && !(i > 2000 && rebuilding()); ++i) {
    // Forty boxes to a row, with gaps in both directions: columns are 2.5 apart and 1 wide, rows
    // 0.5 apart and 0.25 high.
    const float x = static_cast<float>(i % 40) * 2.5f;
    const float y = static_cast<float>(i / 40) * 0.5f;
    const ObstacleBox box = {OBSTACLE_KEY, {x, y, 0}, {x + 1, y + 0.25f, 1}};
    ObstacleHandle handle;
    ASSERT_EQ(manager->AddObstacle(0, &box, &handle), S_OK);
  }
  ASSERT_TRUE(rebuilding());
  const Vector3 source{50.5f, 1.1f, -0.5f};
  const int32_t level = tivel::testing::Evaluate(*manager, 0, source).obstructionLevel;
  EXPECT_LT(level, 0);
  // Nothing is added or removed here, so only the evaluations can move the rebuild forward. The
  // limit of 100000 turns a rebuild that makes no progress into a failure instead of an endless
  // loop.
  for (int query = 0; query < 100000 && rebuilding(); ++query) {
    ASSERT_EQ(tivel::testing::Evaluate(*manager, 0, source).obstructionLevel, level);
  }
  EXPECT_FALSE(rebuilding());
  EXPECT_EQ(tivel::testing::Evaluate(*manager, 0, source).obstructionLevel, level);
}

TEST(ObstacleHandles, NotLiveHandlesAreRefusedAndChangeNothing) {
  ManagerPtr manager = NewManager();
  const ObstacleBox box = ClientBox(1);
  const ObstacleBox other = ClientBox(5);
  // Before any obstacle exists, and values never issued.
  EXPECT_EQ(manager->RemoveObstacle(nullptr), MGR_E_OBSTACLE);
  EXPECT_EQ(manager->UpdateObstacle(reinterpret_cast<ObstacleHandle>(1), &other), MGR_E_OBSTACLE);

  ObstacleHandle first;
  ASSERT_EQ(manager->AddObstacle(-1, &box, &first), S_OK);
  // Null, the live handle with its lowest bit flipped, the value after it, and all bits set. Near
  // misses matter most: a lookup that ignored part of the value would accept them and reach the
  // live obstacle.
  for (uintptr_t forged : {uintptr_t{0}, uintptr_t{1} ^ reinterpret_cast<uintptr_t>(first),
                           reinterpret_cast<uintptr_t>(first) + 1, ~uintptr_t{0}}) {
    const auto handle = reinterpret_cast<ObstacleHandle>(forged);
    EXPECT_EQ(manager->UpdateObstacle(handle, &other), MGR_E_OBSTACLE) << forged;
    EXPECT_EQ(manager->RemoveObstacle(handle), MGR_E_OBSTACLE) << forged;
  }

  // After removal: a new obstacle takes the slot but not the old handle.
  ASSERT_EQ(manager->RemoveObstacle(first), S_OK);
  ObstacleHandle second;
  ASSERT_EQ(manager->AddObstacle(-1, &box, &second), S_OK);
  EXPECT_NE(second, first);
  EXPECT_EQ(manager->UpdateObstacle(first, &other), MGR_E_OBSTACLE);
  EXPECT_EQ(manager->RemoveObstacle(first), MGR_E_OBSTACLE);
  // One obstacle, still at x = 1: the stale calls neither moved it to 5 nor removed it, although
  // it may occupy the slot they once named.
  EXPECT_EQ(ListOrder(manager->State().globalObstacles), std::vector<float>{1});

  // After an unload: nothing from before is live, and obstacles added
  // afterwards are not reached through old handles.
  manager->UnloadScene(0);
  ObstacleHandle third;
  ASSERT_EQ(manager->AddObstacle(-1, &box, &third), S_OK);
  for (ObstacleHandle stale : {first, second}) {
    EXPECT_NE(third, stale);
    EXPECT_EQ(manager->UpdateObstacle(stale, &other), MGR_E_OBSTACLE);
    EXPECT_EQ(manager->RemoveObstacle(stale), MGR_E_OBSTACLE);
  }
  EXPECT_EQ(ListOrder(manager->State().globalObstacles), std::vector<float>{1});
  EXPECT_EQ(manager->RemoveObstacle(third), S_OK);
}

TEST(ObstacleHandles, HandlesFromBeforeAReloadStayDead) {
  tivel::SceneDescription scene;
  scene.geometrySets.push_back(tivel::testing::DescribeSet(tivel::testing::MakeSlabTree({}, {-1})));
  const std::vector<uint8_t> image = tivel::WriteScene(scene);
  ManagerPtr manager = NewManager();
  ASSERT_EQ(tivel::testing::LoadFromMemory(*manager, image), S_OK);
  std::vector<ObstacleHandle> before(4);
  for (size_t i = 0; i < before.size(); ++i) {
    const ObstacleBox box = ClientBox(static_cast<float>(i));
    // i % 2 - 1 alternates between the global list (-1, for i = 0 and 2) and set 0 (for i = 1 and
    // 3), so both kinds of list go through the reload. The second batch is spread the same way,
    // which gives 10, 12 and 11, 13 below.
    ASSERT_EQ(manager->AddObstacle(static_cast<int32_t>(i % 2) - 1, &box, &before[i]), S_OK);
  }
  // A reload, and a load that fails before reading anything: both unload.
  ASSERT_EQ(tivel::testing::LoadFromMemory(*manager, image), S_OK);
  EXPECT_EQ(manager->State().globalObstacles.first, nullptr);
  EXPECT_EQ(manager->State().setObstacles[0].first, nullptr);
  std::vector<ObstacleHandle> after(4);
  for (size_t i = 0; i < after.size(); ++i) {
    const ObstacleBox box = ClientBox(static_cast<float>(10 + i));
    ASSERT_EQ(manager->AddObstacle(static_cast<int32_t>(i % 2) - 1, &box, &after[i]), S_OK);
  }
  const ObstacleBox moved = ClientBox(50);
  for (ObstacleHandle stale : before) {
    for (ObstacleHandle fresh : after) ASSERT_NE(stale, fresh);
    EXPECT_EQ(manager->UpdateObstacle(stale, &moved), MGR_E_OBSTACLE);
    EXPECT_EQ(manager->RemoveObstacle(stale), MGR_E_OBSTACLE);
  }
  EXPECT_EQ(ListOrder(manager->State().globalObstacles), (std::vector<float>{10, 12}));
  EXPECT_EQ(ListOrder(manager->State().setObstacles[0]), (std::vector<float>{11, 13}));

  EXPECT_EQ(manager->LoadScene("/nonexistent/scene.tvl", SCENE_SOURCE_FILE), MGR_E_OPEN);
  // The file could not be opened, yet the handles are already dead: a failed load does not keep
  // the previous scene or its obstacles.
  for (ObstacleHandle stale : after) EXPECT_EQ(manager->RemoveObstacle(stale), MGR_E_OBSTACLE);
  EXPECT_EQ(manager->State().globalObstacles.first, nullptr);
  EXPECT_FALSE(manager->State().setObstacles);
}

TEST(AddObstacle, OutOfMemoryAddsNothing) {
  const ObstacleBox box = ClientBox(0);
  // The first obstacle needs the table, its block directory and a block.
  for (int64_t failing = 1; failing <= 3; ++failing) {
    // A new manager for each round, made before the failure is armed, so that the count starts at
    // the first allocation of AddObstacle and the table does not exist yet.
    ManagerPtr manager = NewManager();
    ObstacleHandle handle = &handle;
    tivel::testing::FailAllocationAt(failing);
    EXPECT_EQ(manager->AddObstacle(-1, &box, &handle), E_OUTOFMEMORY) << failing;
    tivel::testing::FailAllocationAt(0);
    EXPECT_EQ(handle, &handle);
    EXPECT_EQ(manager->State().globalObstacles.first, nullptr);
    // The same manager must accept the obstacle once memory is available again, so the failed
    // attempt may leave nothing half built that blocks a retry or shows up in the list.
    ASSERT_EQ(manager->AddObstacle(-1, &box, &handle), S_OK);
    EXPECT_EQ(ListOrder(manager->State().globalObstacles), std::vector<float>{0});
  }
}

TEST(ObstacleHandles, ManyObstaclesStayReachableAcrossBlocks) {
  ManagerPtr manager = NewManager();
  std::vector<ObstacleHandle> handles(2000);
  for (size_t i = 0; i < handles.size(); ++i) {
    const ObstacleBox box = ClientBox(static_cast<float>(i));
    ASSERT_EQ(manager->AddObstacle(-1, &box, &handles[i]), S_OK);
  }
  // Removing every other obstacle leaves the odd ones. A handle resolved to a neighbouring slot or
  // the wrong block would take out another box and show in the order.
  for (size_t i = 0; i < handles.size(); i += 2)
    ASSERT_EQ(manager->RemoveObstacle(handles[i]), S_OK);
  std::vector<float> expected;
  for (size_t i = 1; i < handles.size(); i += 2) expected.push_back(static_cast<float>(i));
  EXPECT_EQ(ListOrder(manager->State().globalObstacles), expected);
}

// Obstacles in a row along x, 2 apart, each 1 wide.
std::vector<ObstacleHandle> AddRow(ITivelManager& manager, int count) {
  std::vector<ObstacleHandle> handles(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const ObstacleBox box = ClientBox(2.0f * static_cast<float>(i));
    EXPECT_EQ(manager.AddObstacle(-1, &box, &handles[static_cast<size_t>(i)]), S_OK);
  }
  return handles;
}

// The boxes the global list's tree finds on a segment along the row.
size_t FoundAlongTheRow(const tivel::ManagerState& state, float end) {
  tivel::SegmentProbe probe;
  // The probe runs through the middle of the unit boxes, from x = -1 in front of the row to end,
  // so it crosses each box that starts before end.
  EXPECT_TRUE(tivel::PrepareProbe({-1, 0.5f, 0.5f}, {end, 0.5f, 0.5f}, &probe));
  size_t found = 0;
  // This asks the tree directly instead of walking the list. The callback returns false to let the
  // search go on; the count depends on reaching every box.
  state.obstacleTree->Query(state.globalObstacles.tree, probe, [&found](const ObstacleBox&) {
    ++found;
    return false;
  });
  return found;
}

// A large removal gives its storage back to the heap, however it happens:
// one by one in any order or all at once by an unload. Handles from before
// stay dead, and the obstacles that stay are still all found.
TEST(ObstacleMemory, ALargeRemovalReturnsItsStorage) {
  constexpr int kCount = 60000;
  ManagerPtr manager = NewManager();
  // Measured after the manager exists, so its own allocation is not part of the growth. Back near
  // the start means within a fiftieth of what the row added.
  const int64_t start = tivel::testing::HeapBytesHeld();
  std::vector<ObstacleHandle> handles = AddRow(*manager, kCount);
  const int64_t grown = tivel::testing::HeapBytesHeld() - start;
  const auto nearStart = [&] { return tivel::testing::HeapBytesHeld() - start < grown / 50; };

  // All but every thousandth, in an order unrelated to their slots.
  std::vector<size_t> order(handles.size());
  // 7919 shares no factor with 60000, so the products modulo 60000 visit each index exactly once:
  // 1 gives 7919, 8 gives 3352. A count that is a multiple of 7919 would break this.
  for (size_t i = 0; i < order.size(); ++i) order[i] = (i * 7919) % order.size();
  for (size_t i : order) {
    if (i % 1000 != 0) {
      ASSERT_EQ(manager->RemoveObstacle(handles[i]), S_OK);
    }
  }
  // The survivors hold their handle blocks only: the trees have shrunk.
  EXPECT_LT(tivel::testing::HeapBytesHeld() - start, grown / 3);
  // The 60 survivors are numbers 0, 1000, up to 59000, the last at x = 118000, and the probe
  // reaches 120000. All of them must be found in a tree that has shrunk around them.
  EXPECT_EQ(FoundAlongTheRow(manager->State(), 2.0f * kCount), size_t{kCount / 1000});
  const ObstacleBox moved = ClientBox(1.0f);
  EXPECT_EQ(manager->UpdateObstacle(handles[0], &moved), S_OK);
  for (size_t i = 0; i < handles.size(); i += 1000) {
    ASSERT_EQ(manager->RemoveObstacle(handles[i]), S_OK);
  }
  EXPECT_TRUE(nearStart());

  const std::vector<ObstacleHandle> again = AddRow(*manager, kCount);
  // A sample, since each count walks all 60000 new handles. Steps of 997 meet a multiple of 1000
  // only at 0, so the sample holds one survivor of the first pass and 60 handles removed in it.
  for (size_t i = 0; i < handles.size(); i += 997) {
    ASSERT_EQ(manager->UpdateObstacle(handles[i], &moved), MGR_E_OBSTACLE) << i;
    ASSERT_EQ(std::count(again.begin(), again.end(), handles[i]), 0) << i;
  }
  ASSERT_EQ(manager->UnloadScene(0), S_OK);
  EXPECT_TRUE(nearStart());
}

TEST(ObstacleTable, ReturnedBlocksKeepTheirHandlesDead) {
  tivel::ObstacleTable table;
  const int64_t start = tivel::testing::HeapBytesHeld();
  std::vector<ObstacleHandle> first(4 * 256);
  for (ObstacleHandle& handle : first) ASSERT_NE(table.Acquire(&handle), nullptr);
  const int64_t full = tivel::testing::HeapBytesHeld() - start;
  for (ObstacleHandle handle : first) table.Release(handle);
  // One block stays for the next obstacles.
  EXPECT_LE(tivel::testing::HeapBytesHeld() - start, full / 3);
  std::vector<ObstacleHandle> second(first.size());
  for (ObstacleHandle& handle : second) ASSERT_NE(table.Acquire(&handle), nullptr);
  for (ObstacleHandle old : first) {
    EXPECT_EQ(table.Find(old), nullptr);
    // The new handles fill storage that was given back and allocated again, so the generations
    // must outlast the blocks; starting over would issue old values a second time.
    EXPECT_EQ(std::count(second.begin(), second.end(), old), 0);
  }
  for (ObstacleHandle fresh : second) EXPECT_NE(table.Find(fresh), nullptr);
}

TEST(SetObstacles, PerSetListsAndRemovalOfAll) {
  tivel::testing::HandBuiltScene scene;
  scene.SetGeometrySets(
      {{tivel::testing::MakeSlabTree({}, {-1}), {}}, {tivel::testing::MakeSlabTree({}, {-1}), {}}});
  tivel::ManagerState& state = scene.state;
  ObstacleHandle inSet1;
  ObstacleHandle global;
  const ObstacleBox box = ClientBox(3);
  ASSERT_EQ(tivel::AddObstacle(state, 1, &box, &inSet1), S_OK);
  ASSERT_EQ(tivel::AddObstacle(state, -1, &box, &global), S_OK);
  EXPECT_EQ(ListOrder(state.setObstacles[1]), std::vector<float>{3});
  EXPECT_EQ(state.setObstacles[1].first->geometrySet, 1);
  EXPECT_EQ(state.setObstacles[0].first, nullptr);
  // Sets 0 and 1 exist, so 2, equal to the count, is the first index refused.
  EXPECT_EQ(tivel::AddObstacle(state, 2, &box, &inSet1), MGR_E_OBSTACLE);

  // Removal of all obstacles drops the array of per-set lists itself, not just its contents, and
  // kills the handles of both the set's and the global obstacle.
  tivel::RemoveAllObstacles(state);
  EXPECT_FALSE(state.setObstacles);
  EXPECT_EQ(state.globalObstacles.first, nullptr);
  EXPECT_EQ(tivel::RemoveObstacle(state, inSet1), MGR_E_OBSTACLE);
  EXPECT_EQ(tivel::UpdateObstacle(state, global, &box), MGR_E_OBSTACLE);
}

TEST(ObstacleTable, ThirtyTwoBitLayoutRetiresASlotBeforeItsGenerationWraps) {
  // The 32-bit build's layout: 12 generation bits give each slot 4095 lives.
  tivel::ObstacleTable table(tivel::HandleLayout{20, 12});
  std::vector<ObstacleHandle> issued;
  // 4095 is 2^12 - 1. The index is in the low 20 bits and the generation above it, so slot 0 with
  // generation 0 would be the null handle.
  for (int life = 0; life < 4095; ++life) {
    ObstacleHandle handle;
    ASSERT_NE(table.Acquire(&handle), nullptr);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(handle) & 0xFFFFF, 0u) << "slot 0 is reused";
    // The handle must fit in 32 bits even where pointers are wider, since this layout stands for
    // the 32-bit build.
    ASSERT_LE(uint64_t{reinterpret_cast<uintptr_t>(handle)}, uint64_t{0xFFFFFFFFu});
    issued.push_back(handle);
    table.Release(handle);
  }
  ObstacleHandle next;
  ASSERT_NE(table.Acquire(&next), nullptr);
  // With its generations used up, slot 0 is given up for good and the table moves on to slot 1,
  // although slot 0 is free.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(next) & 0xFFFFF, 1u) << "slot 0 is retired";
  for (ObstacleHandle old : issued) {
    ASSERT_NE(old, next);
    ASSERT_EQ(table.Find(old), nullptr);
  }
  EXPECT_NE(table.Find(next), nullptr);
}

TEST(ObstacleTable, RunsOutOfHandleValuesInsteadOfReusingOne) {
  // Two index bits (3 slots) and two generation bits (3 lives each): nine
  // handles in all, then nothing more.
  tivel::ObstacleTable table(tivel::HandleLayout{2, 2});
  std::vector<ObstacleHandle> issued;
  ObstacleHandle handle;
  // Each handle is released at once, so a single obstacle is live at a time. The table ends the
  // loop because its values are spent, not because its slots are occupied.
  while (table.Acquire(&handle) != nullptr) {
    for (ObstacleHandle old : issued) ASSERT_NE(old, handle);
    issued.push_back(handle);
    table.Release(handle);
  }
  EXPECT_EQ(issued.size(), 9u);
}

TEST(ObstacleTable, ReleaseAllKeepsGenerations) {
  tivel::ObstacleTable table;
  ObstacleHandle a;
  ObstacleHandle b;
  ASSERT_NE(table.Acquire(&a), nullptr);
  ASSERT_NE(table.Acquire(&b), nullptr);
  // Both slots become free in one step, yet each must carry its generation on. If they started
  // again, c and d would equal a and b, and old handles would reach the new obstacles.
  table.ReleaseAll();
  EXPECT_EQ(table.Find(a), nullptr);
  EXPECT_EQ(table.Find(b), nullptr);
  ObstacleHandle c;
  ObstacleHandle d;
  ASSERT_NE(table.Acquire(&c), nullptr);
  ASSERT_NE(table.Acquire(&d), nullptr);
  for (ObstacleHandle fresh : {c, d}) {
    EXPECT_NE(fresh, a);
    EXPECT_NE(fresh, b);
    EXPECT_NE(table.Find(fresh), nullptr);
  }
}

}  // namespace
