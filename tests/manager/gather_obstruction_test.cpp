// Which boxes a gathering tests, how their levels combine, and the room
// hierarchy that finds the rooms below a room.
#include "manager/gather_obstruction.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <random>
#include <vector>

#include "geometry/obstruction/box_obstruction.h"
#include "manager/derived_data.h"
#include "manager/obstacle_operations.h"
#include "geometry/rooms/room_hierarchy.h"
#include "support/hand_built_scene.h"
#include "support/reference_occlusion.h"

namespace {

using tivel::GatherObstruction;
using tivel::testing::Box;
using tivel::testing::HandBuiltScene;
using tivel::testing::MakeSlabTree;

// The segment runs from kSource to kListener along z through x = y = 5.
constexpr Vector3 kSource = {5, 5, -5};
constexpr Vector3 kListener = {5, 5, 15};
// Entered at the middle of its face: -3316 with the default model.
ObstacleBox Cube(int32_t key) { return Box(key, {0, 0, 0}, {10, 10, 10}); }
// Its edge point lies beyond the segment's side: the floor level.
ObstacleBox Deep(int32_t key) { return Box(key, {0, -6, 0}, {10, 10, 10}); }
// Away from the segment: 0.
ObstacleBox Aside(int32_t key) { return Box(key, {100, 100, 100}, {101, 101, 101}); }

// A floor level above 0 makes the first tested box end the gathering with
// it, so the result tells whether any box was tested at all.
constexpr int32_t kProbeFloor = 100;

void CommitListener(tivel::ManagerState& state) { state.listenerPosition = kListener; }

// One geometry set of one room (-1 everywhere) with the given static boxes,
// over `parents.size()` rooms.
void MakeScene(HandBuiltScene& scene, const std::vector<int32_t>& parents,
               const std::vector<ObstacleBox>& boxes) {
  scene.SetParents(parents);
  scene.SetGeometrySets({{MakeSlabTree({}, {-1}), boxes}});
  scene.Rebuild();
  CommitListener(scene.state);
}

TEST(GatherObstruction, NothingToTestGivesZero) {
  HandBuiltScene scene;
  MakeScene(scene, {}, {});
  EXPECT_EQ(GatherObstruction(scene.state, 0, kSource, -1), 0);
  scene.state.obstructionModel.floorLevel = kProbeFloor;
  EXPECT_EQ(GatherObstruction(scene.state, 0, kSource, -1), 0);
}

TEST(GatherObstruction, LeastLevelOverTheTestedBoxes) {
  HandBuiltScene scene;
  MakeScene(scene, {-1}, {Cube(0), Aside(0)});
  const ObstacleBox lower = {OBSTACLE_KEY, {0, 0, 0}, {10, 12, 10}};  // crossing below its middle
  ObstacleHandle handle;
  ASSERT_EQ(tivel::AddObstacle(scene.state, -1, &lower, &handle), S_OK);
  const int32_t lowerLevel =
      tivel::BoxObstruction(kSource, lower, kListener, scene.state.obstructionModel);
  ASSERT_LT(lowerLevel, -3316);
  ASSERT_GT(lowerLevel, -6000);

  EXPECT_EQ(GatherObstruction(scene.state, 0, kSource, 0), lowerLevel);
  ASSERT_EQ(tivel::RemoveObstacle(scene.state, handle), S_OK);
  EXPECT_EQ(GatherObstruction(scene.state, 0, kSource, 0), -3316);
  // Box levels scale with the floor, so none falls below it.
  scene.state.obstructionModel.floorLevel = -3000;
  EXPECT_EQ(GatherObstruction(scene.state, 0, kSource, 0), -1658);
  // A floor of 0 ends at the first tested box with 0.
  scene.state.obstructionModel.floorLevel = 0;
  EXPECT_EQ(GatherObstruction(scene.state, 0, kSource, 0), 0);
}

TEST(GatherObstruction, ClientObstaclesOfTheSetAndOfAllSetsForEveryRoom) {
  HandBuiltScene scene;
  scene.SetParents({-1, -1});
  scene.SetGeometrySets({{MakeSlabTree({}, {-1}), {}}, {MakeSlabTree({}, {-1}), {}}});
  scene.Rebuild();
  CommitListener(scene.state);
  const ObstacleBox cube = Cube(OBSTACLE_KEY);
  ObstacleHandle handle;
  ASSERT_EQ(tivel::AddObstacle(scene.state, 1, &cube, &handle), S_OK);
  for (int32_t room : {-1, 0, 1}) {
    EXPECT_EQ(GatherObstruction(scene.state, 0, kSource, room), 0) << room;
    EXPECT_EQ(GatherObstruction(scene.state, 1, kSource, room), -3316) << room;
  }
  ASSERT_EQ(tivel::RemoveObstacle(scene.state, handle), S_OK);
  ASSERT_EQ(tivel::AddObstacle(scene.state, -1, &cube, &handle), S_OK);
  for (int32_t room : {-1, 0, 1}) {
    EXPECT_EQ(GatherObstruction(scene.state, 0, kSource, room), -3316) << room;
    EXPECT_EQ(GatherObstruction(scene.state, 1, kSource, room), -3316) << room;
  }
}

TEST(GatherObstruction, StaticScanStopsAtTheFirstGreaterKey) {
  struct Case {
    std::vector<int32_t> keys;
    int32_t room;
    bool tested;
  };
  const Case cases[] = {
      {{1, 1, 2, 3}, 2, true},
      {{1, 1, 2, 3}, 0, false},
      {{1, 1, 2, 3}, 1, true},
      {{1, 1, 2, 3}, 3, true},
      {{1, 1, 2, 3}, -1, false},
      {{2, 1}, 1, false},
      {{2, 1}, 2, true},
      {{-1, 0, 0}, -1, true},
      {{-5, -1}, -1, true},
      {{3, -1}, -1, false},
      {{0, 2, 1, 3}, 1, false},
      {{0, 2, 1, 3}, 3, true},
      {{0, 2, 2, 0, 2, 3}, 3, true},
  };
  for (const Case& c : cases) {
    std::vector<ObstacleBox> boxes;
    for (int32_t key : c.keys) boxes.push_back(Aside(key));
    HandBuiltScene scene;
    MakeScene(scene, {-1, -1, -1, -1}, boxes);
    scene.state.obstructionModel.floorLevel = kProbeFloor;
    EXPECT_EQ(GatherObstruction(scene.state, 0, kSource, c.room), c.tested ? kProbeFloor : 0)
        << "room " << c.room << ", keys from " << c.keys.front();
    tivel::ReleaseDerivedData(scene.state);
    EXPECT_EQ(GatherObstruction(scene.state, 0, kSource, c.room), c.tested ? kProbeFloor : 0)
        << "without hierarchy: room " << c.room << ", keys from " << c.keys.front();
  }
}

TEST(GatherObstruction, RoomOfSortedBoxesTestsOnlyItsOwnRun) {
  // Keys 1, 1, 2, 3: room 2 tests the third box alone; any other would give
  // the floor.
  HandBuiltScene scene;
  MakeScene(scene, {-1, -1, -1, -1}, {Deep(1), Deep(1), Cube(2), Deep(3)});
  EXPECT_EQ(GatherObstruction(scene.state, 0, kSource, 2), -3316);
  EXPECT_EQ(GatherObstruction(scene.state, 0, kSource, 1), -6000);
  EXPECT_EQ(GatherObstruction(scene.state, 0, kSource, 0), 0);
}

TEST(GatherObstruction, RoomsBelowARoomEachOnce) {
  // Rooms 4 and 5 under 3, room 6 under 4; 0 to 2 stand alone.
  const std::vector<int32_t> parents = {-1, -1, -1, -1, 3, 3, 4};
  for (int32_t holder = 0; holder < 7; ++holder) {
    HandBuiltScene scene;
    MakeScene(scene, parents, {Aside(holder)});
    scene.state.obstructionModel.floorLevel = kProbeFloor;
    for (int32_t top : {-1, 0, 3}) {
      const bool below = top == 3 ? holder >= 3 : holder == top;
      EXPECT_EQ(GatherObstruction(scene.state, 0, kSource, top), below ? kProbeFloor : 0)
          << "box in " << holder << ", gathering for " << top;
    }
  }
}

// Runs `body` on a thread whose stack is `bytes` long.
void RunOnStackOf(size_t bytes, void (*body)(void*), void* context) {
  struct Call {
    void (*body)(void*);
    void* context;
  } call = {body, context};
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
  pthread_t thread;
  const auto start = [](void* argument) -> void* {
    const Call* c = static_cast<const Call*>(argument);
    c->body(c->context);
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, start, &call), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

TEST(GatherObstruction, DeepChainFitsTheStackOfAWindowsThread) {
  // 100,000 rooms, each the parent of the next; the only box sits in the
  // deepest one. Both ways of finding the rooms below room 0 must reach it
  // on a stack of 1 MiB, the default of a Windows thread.
  constexpr int32_t kRooms = 100000;
  std::vector<int32_t> parents(kRooms);
  for (int32_t room = 0; room < kRooms; ++room) parents[static_cast<size_t>(room)] = room - 1;
  HandBuiltScene scene;
  MakeScene(scene, parents, {Cube(kRooms - 1)});
  const auto check = [](void* context) {
    tivel::ManagerState& state = *static_cast<tivel::ManagerState*>(context);
    EXPECT_EQ(tivel::TopLevelRoom(state, kRooms - 1), 0);
    EXPECT_EQ(GatherObstruction(state, 0, kSource, 0), -3316);
    tivel::ReleaseDerivedData(state);
    EXPECT_EQ(GatherObstruction(state, 0, kSource, 0), -3316);
    EXPECT_TRUE(tivel::RebuildDerivedData(state));
  };
  RunOnStackOf(size_t{1} << 20, check, &scene.state);
}

TEST(RoomHierarchy, OutOfMemoryAtAnyStepLeavesNoneAndTheSameAnswers) {
  HandBuiltScene scene;
  MakeScene(scene, {-1, 0, 0, 1, -1}, {Aside(-1), Cube(1), Deep(3), Aside(4)});
  const int32_t expected = GatherObstruction(scene.state, 0, kSource, 0);
  ASSERT_EQ(expected, -6000);
  bool built = false;
  for (int64_t failing = 1; !built; ++failing) {
    tivel::testing::FailAllocationAt(failing);
    built = tivel::RebuildDerivedData(scene.state);
    tivel::testing::FailAllocationAt(0);
    EXPECT_EQ(built, scene.state.roomHierarchy != nullptr);
    EXPECT_EQ(GatherObstruction(scene.state, 0, kSource, 0), expected) << failing;
    ASSERT_LT(failing, 100);
  }
}

// Random forests of rooms (with a few broken parent entries: cycles, out of
// range), random keys mostly but not always sorted, and client obstacles:
// the hierarchy, the walk without it and the literal reading agree for
// every top-level room.
TEST(GatherObstruction, AgreesWithTheLiteralReadingOnRandomScenes) {
  std::mt19937 random(20240611);
  const auto uniform = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  const auto coordinate = [&] { return static_cast<float>(uniform(-10, 10)); };
  for (int round = 0; round < 300; ++round) {
    const int rooms = uniform(0, 12);
    std::vector<int32_t> parents(static_cast<size_t>(rooms));
    for (int room = 0; room < rooms; ++room) {
      const int kind = uniform(0, 9);
      // Parents mostly below the room itself, so that chains end.
      parents[static_cast<size_t>(room)] =
          kind < 4 || room == 0 ? -1 : (kind < 9 ? uniform(0, room - 1) : uniform(-3, rooms + 2));
    }
    std::vector<ObstacleBox> boxes(static_cast<size_t>(uniform(0, 20)));
    for (ObstacleBox& box : boxes) {
      const Vector3 a = {coordinate(), coordinate(), coordinate()};
      box = {uniform(-2, rooms),
             a,
             {a.x + uniform(0, 15), a.y + uniform(0, 15), a.z + uniform(0, 15)}};
    }
    if (uniform(0, 3) != 0) {
      std::sort(boxes.begin(), boxes.end(),
                [](const ObstacleBox& l, const ObstacleBox& r) { return l.key < r.key; });
    }
    HandBuiltScene scene;
    MakeScene(scene, parents, boxes);
    tivel::ManagerState& state = scene.state;
    for (int i = uniform(0, 2); i > 0; --i) {
      const Vector3 a = {coordinate(), coordinate(), coordinate()};
      const ObstacleBox box = {OBSTACLE_KEY, a, {a.x + 5, a.y + 5, a.z + 5}};
      ObstacleHandle handle;
      ASSERT_EQ(tivel::AddObstacle(state, uniform(-1, 0), &box, &handle), S_OK);
    }
    const int32_t floors[] = {-6000, -6000, -2500, 0, 50};
    state.obstructionModel = {floors[uniform(0, 4)], 0.25f, uniform(-5, 90)};
    state.listenerPosition = {coordinate(), coordinate(), coordinate()};
    for (int query = 0; query < 10; ++query) {
      const Vector3 source = {coordinate(), coordinate(), coordinate()};
      for (int32_t room = -1; room < rooms; ++room) {
        if (room >= 0 && tivel::ParentRoom(state, room) >= 0) continue;
        const int32_t expected = tivel::reference::GatherObstruction(state, 0, source, room);
        ASSERT_EQ(GatherObstruction(state, 0, source, room), expected) << round << " " << room;
        tivel::RoomHierarchy* hierarchy = state.roomHierarchy;
        state.roomHierarchy = nullptr;
        const int32_t walked = GatherObstruction(state, 0, source, room);
        state.roomHierarchy = hierarchy;
        ASSERT_EQ(walked, expected) << "without hierarchy " << round << " " << room;
      }
    }
  }
}

}  // namespace
