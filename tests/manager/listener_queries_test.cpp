// LocateListener and EvaluateSource through the interface: validation,
// rooms, the material matrix, and how materials and boxes combine.
#include "manager/listener_queries.h"

#include <gtest/gtest.h>

#include <vector>

#include "geometry/rooms/room_hierarchy.h"
#include "support/hand_built_scene.h"
#include "support/scene_fixtures.h"
#include "support/source_answer.h"

namespace {

using tivel::GeometrySetDescription;
using tivel::SceneDescription;
using tivel::testing::Box;
using tivel::testing::CommitListener;
using tivel::testing::DescribeSet;
using tivel::testing::Evaluate;
using tivel::testing::kUnobstructed;
using tivel::testing::MakeSlabTree;
using tivel::testing::ManagerPtr;
using tivel::testing::NewManager;
using tivel::testing::SourceAnswer;

// Slabs along x: below -11 no room, then rooms 0, 1 and 2, 10 units apart.
const std::vector<float> kCuts = {-10, 0, 10};
constexpr Vector3 kInNoRoom = {-20, 5, 0};
constexpr Vector3 kInRoom[] = {{-5, 5, 0}, {5, 5, 0}, {20, 5, 0}};

// A box across every slab, in front of the listener at z = 15 as seen from
// sources at z = -5. The segment enters its z = 0 face at y = 5, below the
// middle of y's range (-6 to 10), so the level is the floor level.
ObstacleBox Wall(int32_t key) { return Box(key, {-100, -6, 0}, {100, 10, 10}); }
Vector3 Listener(Vector3 at) { return {at.x, at.y, 15}; }
Vector3 Source(Vector3 at) { return {at.x, at.y, -5}; }

MaterialPreset Material(int32_t kind, int32_t level, float ratio, float second = 0.5f) {
  return {level, ratio, second, kind};
}

// Scene version `minor` with one geometry set over kCuts.
SceneDescription ThreeRooms(std::vector<int32_t> environments, std::vector<int32_t> parents,
                            std::vector<int32_t> matrix, std::vector<ObstacleBox> boxes = {},
                            int32_t minor = 5) {
  SceneDescription scene;
  scene.minorVersion = minor;
  GeometrySetDescription set = DescribeSet(MakeSlabTree(kCuts, {-1, 0, 1, 2}), std::move(boxes));
  set.name = "slabs";
  set.roomEnvironments = std::move(environments);
  set.roomParents = std::move(parents);
  set.roomMaterials = std::move(matrix);
  scene.geometrySets.push_back(std::move(set));
  return scene;
}

ManagerPtr Loaded(const SceneDescription& scene) {
  ManagerPtr manager = NewManager();
  EXPECT_EQ(tivel::testing::LoadFromMemory(*manager, tivel::WriteScene(scene)), S_OK);
  return manager;
}

TEST(ListenerQueries, BadSetIndexWritesNothingAndChangesNothing) {
  ManagerPtr empty = NewManager();
  ManagerPtr loaded = Loaded(ThreeRooms({0, 1, 2}, {}, {}));
  for (ITivelManager* manager :
       {static_cast<ITivelManager*>(empty.get()), static_cast<ITivelManager*>(loaded.get())}) {
    for (int32_t set : {-1, 1, 2, INT32_MIN}) {
      const Vector3 position = kInRoom[1];
      int32_t environment = 77;
      EXPECT_EQ(manager->LocateListener(set, &position, &environment, TIVEL_LOCATE_COMMIT),
                MGR_E_INDEX);
      EXPECT_EQ(environment, 77);
      int32_t level = 5, occlusion = 6;
      float ratio = 7, occlusionRatio = 8, second = 9;
      Vector3 copy = {1, 2, 3};
      EXPECT_EQ(manager->EvaluateSource(set, &position, &level, &ratio, &occlusion, &occlusionRatio,
                                        &second, &copy, 0),
                MGR_E_INDEX);
      EXPECT_TRUE(level == 5 && ratio == 7 && occlusion == 6 && occlusionRatio == 8 &&
                  second == 9 && copy.x == 1 && copy.y == 2 && copy.z == 3);
    }
  }
  EXPECT_EQ(loaded->State().listenerRoom, -1);
  EXPECT_EQ(loaded->State().listenerPosition.x, 0.0f);
}

TEST(ListenerQueries, AbsentSetIsRefused) {
  tivel::testing::HandBuiltScene scene;
  scene.SetGeometrySets({{MakeSlabTree({}, {0}), {}}, {MakeSlabTree({}, {0}), {}}});
  tivel::HeapDelete(scene.state.geometrySets[1]);
  scene.state.geometrySets[1] = nullptr;
  const Vector3 position = {0, 0, 0};
  int32_t environment = 77;
  EXPECT_EQ(tivel::LocateListener(scene.state, 1, &position, &environment, 1), MGR_E_INDEX);
  EXPECT_EQ(tivel::LocateListener(scene.state, 0, &position, &environment, 1), S_OK);
}

TEST(LocateListener, EnvironmentOfTheRoomAndCommitOnlyWithBitZero) {
  ManagerPtr manager = Loaded(ThreeRooms({7, -1, 4}, {}, {}));
  const tivel::ManagerState& state = manager->State();
  int32_t environment = 0;
  const struct {
    Vector3 position;
    int32_t environment;
    int32_t room;
  } cases[] = {{kInRoom[0], 7, 0}, {kInRoom[1], -1, 1}, {kInRoom[2], 4, 2}, {kInNoRoom, -1, -1}};
  for (const auto& c : cases) {
    // Without bit 0 (other bits ignored) nothing is committed.
    for (uint32_t flags : {0u, 2u, 0xFFFFFFFEu}) {
      ASSERT_EQ(manager->LocateListener(0, &c.position, &environment, flags), S_OK);
      EXPECT_EQ(environment, c.environment);
      EXPECT_EQ(state.listenerRoom, -1);
      EXPECT_EQ(state.listenerPosition.x, 0.0f);
    }
  }
  for (const auto& c : cases) {
    ASSERT_EQ(manager->LocateListener(0, &c.position, &environment, 0xFFFFFFFFu), S_OK);
    EXPECT_EQ(environment, c.environment);
    EXPECT_EQ(state.listenerRoom, c.room);
    EXPECT_EQ(state.listenerPosition.x, c.position.x);
    EXPECT_EQ(state.listenerPosition.y, c.position.y);
  }
}

TEST(LocateListener, SceneWithoutRoomsAnswersMinusOne) {
  ManagerPtr manager = Loaded(ThreeRooms({}, {}, {}));
  EXPECT_EQ(CommitListener(*manager, 0, kInRoom[1]), -1);
  EXPECT_EQ(manager->State().listenerRoom, 1);  // the tree's room, as it gave it
}

// Matrix entry k names material k, whose occlusion level -10 (k + 1) tells
// which entry was read.
TEST(EvaluateSource, MatrixRowIsTheListenerRoomColumnTheSourceRoom) {
  SceneDescription scene = ThreeRooms({0, 0, 0}, {}, {});
  for (int32_t k = 0; k < 16; ++k) {
    scene.geometrySets[0].roomMaterials.push_back(k);
    scene.materials.push_back({"m", Material(0, -10 * (k + 1), 0.01f * k)});
  }
  ManagerPtr manager = Loaded(scene);
  const auto entryRead = [&](Vector3 source) {
    return -Evaluate(*manager, 0, source, TIVEL_EVALUATE_SKIP_OBSTACLES).occlusionLevel / 10 - 1;
  };
  EXPECT_EQ(entryRead(kInNoRoom), 0);  // never committed: room -1
  EXPECT_EQ(entryRead(kInRoom[0]), 1);
  CommitListener(*manager, 0, kInRoom[1]);
  EXPECT_EQ(entryRead(kInRoom[2]), 11);  // row 2, column 3
  EXPECT_EQ(entryRead(kInNoRoom), 8);
  CommitListener(*manager, 0, kInNoRoom);
  EXPECT_EQ(entryRead(kInNoRoom), 0);
}

TEST(EvaluateSource, MaterialChosenByTheEntry) {
  const MaterialPreset fallback = Material(0, -77, 0.7f, 0.9f);
  const struct {
    int32_t entry;
    SourceAnswer expected;
  } cases[] = {
      {-2, kUnobstructed},
      {-3, kUnobstructed},
      {-1, {0, 0.0f, -77, 0.7f, 0.9f}},
      {2, {0, 0.0f, -77, 0.7f, 0.9f}},  // the material count
      {9, {0, 0.0f, -77, 0.7f, 0.9f}},
      {0, {-1000, 0.3f, 0, 0.25f, 0.5f}},  // kind 1 obstructs
      {1, {0, 0.0f, -1000, 0.3f, 0.6f}},   // kind 0 occludes
  };
  for (const auto& c : cases) {
    SceneDescription scene = ThreeRooms({0, 0, 0}, {}, std::vector<int32_t>(16, c.entry));
    scene.defaultMaterial = fallback;
    scene.materials = {{"obstructs", Material(1, -1000, 0.3f, 0.6f)},
                       {"occludes", Material(0, -1000, 0.3f, 0.6f)}};
    ManagerPtr manager = Loaded(scene);
    EXPECT_EQ(Evaluate(*manager, 0, kInRoom[1]), c.expected) << "entry " << c.entry;
  }
}

TEST(EvaluateSource, MaterialAndGatheredLevelsCombine) {
  const MaterialPreset none = {0, 0, 0, -1};  // kind -1 marks "entry -2"
  const struct {
    MaterialPreset material;
    int32_t gathered;  // the floor level, reached by the wall; 0: no wall
    int32_t level;
    float ratio;
  } cases[] = {
      {none, -2000, -2000, 0.25f},
      {Material(1, -1000, 0.1f), -2000, -2000, 0.25f},
      {Material(1, -1000, 0.6f), -2000, -2000, 0.6f},
      {Material(1, -6000, 0.6f), -2000, -6000, 0.6f},
      {Material(1, 0, 0.8f), -500, -500, 0.25f},
      {Material(1, -1000, 0.3f), 0, -1000, 0.3f},
      {Material(0, -1000, 0.3f), -2000, -2000, 0.25f},
  };
  for (const auto& c : cases) {
    SceneDescription scene =
        ThreeRooms({0, 0, 0}, {}, std::vector<int32_t>(16, c.material.kind < 0 ? -2 : 0), {}, 1);
    scene.materials = {{"m", c.material}};
    ManagerPtr manager = Loaded(scene);
    const ObstructionModel model = {c.gathered == 0 ? -6000 : c.gathered, 0.25f, 90};
    ASSERT_EQ(manager->SetObstructionModel(&model), S_OK);
    if (c.gathered != 0) {
      const ObstacleBox wall = Wall(OBSTACLE_KEY);
      ObstacleHandle handle;
      ASSERT_EQ(manager->AddObstacle(-1, &wall, &handle), S_OK);
    }
    CommitListener(*manager, 0, Listener(kInRoom[1]));
    const SourceAnswer answer = Evaluate(*manager, 0, Source(kInRoom[1]));
    EXPECT_EQ(answer.obstructionLevel, c.level) << c.material.level << " " << c.gathered;
    EXPECT_EQ(answer.obstructionRatio, c.ratio) << c.material.level << " " << c.gathered;
    const bool occludes = c.material.kind == 0;
    EXPECT_EQ(answer.occlusionLevel, occludes ? c.material.level : 0);
    // Skipping obstacles answers as if no box obstructed.
    const SourceAnswer skipped =
        Evaluate(*manager, 0, Source(kInRoom[1]), TIVEL_EVALUATE_SKIP_OBSTACLES);
    EXPECT_EQ(skipped.obstructionLevel, c.material.kind == 1 ? c.material.level : 0);
    EXPECT_EQ(skipped.obstructionRatio, c.material.kind == 1 ? c.material.ratio : 0.0f);
  }
}

TEST(EvaluateSource, GatheringRunsOnlyUnderTheSameTopLevelRoom) {
  // Rooms 1 and 2 under room 0; a wall keyed 0 is found only by a gathering
  // for room 0, a client wall by any gathering.
  const std::vector<int32_t> parents = {-1, 0, 0};
  ManagerPtr manager = Loaded(ThreeRooms({0, 0, 0}, parents, {}, {Wall(0)}));
  const auto obstructed = [&](Vector3 listener, Vector3 source) {
    CommitListener(*manager, 0, Listener(listener));
    return Evaluate(*manager, 0, Source(source)).obstructionLevel < 0;
  };
  EXPECT_TRUE(obstructed(kInRoom[1], kInRoom[2]));
  EXPECT_TRUE(obstructed(kInRoom[1], kInRoom[0]));
  EXPECT_TRUE(obstructed(kInRoom[2], kInRoom[2]));
  EXPECT_FALSE(
      obstructed(kInNoRoom, kInNoRoom));  // gathering for -1: the wall keyed 0 is not in it

  const ObstacleBox clientWall = Wall(OBSTACLE_KEY);
  ObstacleHandle handle;
  ASSERT_EQ(manager->AddObstacle(0, &clientWall, &handle), S_OK);
  EXPECT_TRUE(obstructed(kInNoRoom, kInNoRoom));
  EXPECT_FALSE(obstructed(kInNoRoom, kInRoom[1]));
  EXPECT_FALSE(obstructed(kInRoom[1], kInNoRoom));

  // In version 2.1 every room's top is -1: the client wall always counts,
  // the wall keyed 0 never.
  ManagerPtr older = Loaded(ThreeRooms({0, 0, 0}, {}, {}, {Wall(0)}, 1));
  CommitListener(*older, 0, Listener(kInRoom[1]));
  EXPECT_EQ(Evaluate(*older, 0, Source(kInRoom[2])).obstructionLevel, 0);
  ASSERT_EQ(older->AddObstacle(-1, &clientWall, &handle), S_OK);
  EXPECT_EQ(Evaluate(*older, 0, Source(kInRoom[2])).obstructionLevel, -6000);
  EXPECT_LT(Evaluate(*older, 0, Source(kInNoRoom)).obstructionLevel, 0);
}

TEST(EvaluateSource, ParentExampleOfFourRooms) {
  // roomParents 0 for rooms 1 and 2, -1 for rooms 0 and 3; slabs 0 to 3.
  SceneDescription scene;
  GeometrySetDescription set = DescribeSet(MakeSlabTree({-10, 0, 10}, {0, 1, 2, 3}), {Wall(0)});
  set.roomEnvironments = {0, 0, 0, 0};
  set.roomParents = {-1, 0, 0, -1};
  scene.geometrySets.push_back(set);
  ManagerPtr manager = Loaded(scene);
  const Vector3 room[] = {{-20, 5, 0}, {-5, 5, 0}, {5, 5, 0}, {20, 5, 0}};
  CommitListener(*manager, 0, Listener(room[1]));
  EXPECT_EQ(Evaluate(*manager, 0, Source(room[2])).obstructionLevel, -6000);  // runs with room 0
  EXPECT_EQ(Evaluate(*manager, 0, Source(room[0])).obstructionLevel, -6000);  // runs with room 0
  const ObstacleBox clientWall = Wall(OBSTACLE_KEY);
  ObstacleHandle handle;
  ASSERT_EQ(manager->AddObstacle(-1, &clientWall, &handle), S_OK);
  EXPECT_EQ(Evaluate(*manager, 0, Source(room[3])), kUnobstructed);  // does not run
}

TEST(EvaluateSource, RoomsBeyondTheTablesCountAsNoRoom) {
  // Set 0's tree gives rooms 0 to 2, but the room tables in force are those
  // of set 1, with one room. Matrix entry k names material k as above.
  SceneDescription scene;
  GeometrySetDescription wide = DescribeSet(MakeSlabTree(kCuts, {-1, 0, 1, 2}));
  wide.roomEnvironments = {3, 3, 3};
  GeometrySetDescription narrow = DescribeSet(MakeSlabTree({}, {0}));
  narrow.roomEnvironments = {5};
  narrow.roomParents = {-1};
  narrow.roomMaterials = {0, 1, 2, 3};
  scene.geometrySets = {wide, narrow};
  for (int32_t k = 0; k < 4; ++k) scene.materials.push_back({"m", Material(0, -10 * (k + 1), 0)});
  ManagerPtr manager = Loaded(scene);

  EXPECT_EQ(CommitListener(*manager, 0, kInRoom[2]), -1);
  EXPECT_EQ(manager->State().listenerRoom, 2);  // committed as the tree gave it
  // Listener row 0 (no room); source in room 0 (column 1) or beyond (column 0).
  EXPECT_EQ(Evaluate(*manager, 0, kInRoom[0]).occlusionLevel, -20);
  EXPECT_EQ(Evaluate(*manager, 0, kInRoom[1]).occlusionLevel, -10);
  EXPECT_EQ(Evaluate(*manager, 1, kInRoom[1]).occlusionLevel, -20);
  EXPECT_EQ(CommitListener(*manager, 0, kInRoom[0]), 5);
  EXPECT_EQ(Evaluate(*manager, 0, kInRoom[1]).occlusionLevel, -30);  // row 1, column 0
}

TEST(EvaluateSource, NullCopyIsAllowed) {
  ManagerPtr manager = Loaded(ThreeRooms({0, 0, 0}, {}, {}));
  const Vector3 position = kInRoom[1];
  int32_t level, occlusion;
  float ratio, occlusionRatio, second;
  EXPECT_EQ(manager->EvaluateSource(0, &position, &level, &ratio, &occlusion, &occlusionRatio,
                                    &second, nullptr, 0),
            S_OK);
  EXPECT_EQ((SourceAnswer{level, ratio, occlusion, occlusionRatio, second}), kUnobstructed);
}

// States that only a load cut short by out-of-memory leaves behind.
TEST(EvaluateSource, MissingTablesAreNeverRead) {
  tivel::testing::HandBuiltScene scene;
  scene.SetRooms({0, 0, 0}, {-1, 0, 0}, {});  // no matrix
  scene.SetGeometrySets({{MakeSlabTree(kCuts, {-1, 0, 1, 2}), {}}});
  scene.state.materialCount = 5;  // without its array
  scene.state.defaultMaterial = Material(0, -77, 0.7f, 0.9f);
  tivel::ManagerState& state = scene.state;
  const Vector3 position = kInRoom[1];
  SourceAnswer answer;
  ASSERT_EQ(tivel::EvaluateSource(state, 0, &position, &answer.obstructionLevel,
                                  &answer.obstructionRatio, &answer.occlusionLevel,
                                  &answer.occlusionRatio, &answer.occlusionSecondRatio, nullptr, 0),
            S_OK);
  EXPECT_EQ(answer, kUnobstructed);  // no matrix: no material

  scene.SetRooms({0, 0, 0}, {-1, 0, 0}, std::vector<int32_t>(16, 3));
  ASSERT_EQ(tivel::EvaluateSource(state, 0, &position, &answer.obstructionLevel,
                                  &answer.obstructionRatio, &answer.occlusionLevel,
                                  &answer.occlusionRatio, &answer.occlusionSecondRatio, nullptr, 0),
            S_OK);
  EXPECT_EQ(answer, (SourceAnswer{0, 0.0f, -77, 0.7f, 0.9f}));  // no materials: the default
}

TEST(TopLevelRoom, ChainsEndAtARoomWithoutParentOrGiveMinusOne) {
  tivel::testing::HandBuiltScene scene;
  // 0 <- 1 <- 2; 3 <-> 4 a cycle; 5 its own parent; 6's parent beyond the
  // tables; 7's parent a cycle member.
  scene.SetParents({-1, 0, 1, 4, 3, 5, 99, 3});
  const tivel::ManagerState& state = scene.state;
  const struct {
    int32_t room;
    int32_t top;
  } cases[] = {{0, 0}, {1, 0},  {2, 0},   {3, -1}, {4, -1}, {5, -1},
               {6, 6}, {7, -1}, {-1, -1}, {8, -1}, {-5, -1}};
  // The walk up the chain, and the table of the room hierarchy.
  for (const auto& c : cases) EXPECT_EQ(tivel::TopLevelRoom(state, c.room), c.top) << c.room;
  scene.Rebuild();
  ASSERT_NE(state.roomHierarchy, nullptr);
  for (const auto& c : cases) EXPECT_EQ(tivel::TopLevelRoom(state, c.room), c.top) << c.room;
  scene.SetParents({});
  EXPECT_EQ(tivel::TopLevelRoom(state, 0), -1);  // no parents table
}

}  // namespace
