// The gathering through the box hierarchies and obstacle trees against the
// literal reading in support/reference_occlusion, on scenes large enough to
// give the hierarchies depth: nested rooms, boxes out of key order and keyed
// beyond the tables, coordinates far from the origin (where the box test's
// rounding is coarse), segments that graze box edges by a few units in the
// last place, sources and listeners on box surfaces and inside boxes, floor
// levels of 0 and above, angles from 0 to 90, client obstacles that are
// added, moved and removed between queries, and hierarchies adopted from the
// scene file as well as built.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "geometry/rooms/room_hierarchy.h"
#include "manager/gather_obstruction.h"
#include "support/each_wide_walk.h"
#include "support/hand_built_scene.h"
#include "support/prepared_scenes.h"
#include "support/reference_occlusion.h"
#include "support/scene_fixtures.h"
#include "support/source_answer.h"

namespace {

using tivel::GeometrySetDescription;
using tivel::SceneDescription;

class Generator {
 public:
  explicit Generator(uint32_t seed) : random_(seed) {}

  int Int(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool Chance(int percent) { return Int(1, 100) <= percent; }
  float Unit() { return std::uniform_real_distribution<float>(0.0f, 1.0f)(random_); }

  // A region far from or near the origin, at a coarse or fine scale.
  void PickRegion() {
    const float offsets[] = {0.0f, 1e5f, -3.7e4f, 2.5e6f};
    const float scales[] = {1.0f, 40.0f, 1000.0f};
    offset_ = offsets[Int(0, 3)];
    scale_ = scales[Int(0, 2)];
  }
  float Coordinate() { return offset_ + scale_ * (Unit() * 20.0f - 10.0f); }
  Vector3 Point() { return {Coordinate(), Coordinate(), Coordinate()}; }

  ObstacleBox Box(int32_t key) {
    const Vector3 low = Point();
    Vector3 high = {low.x + scale_ * Unit() * 1.5f, low.y + scale_ * Unit() * 1.5f,
                    low.z + scale_ * Unit() * 1.5f};
    if (Chance(2)) high.x = low.x - scale_;  // inverted on one axis
    return {key, low, high};
  }

  // Rooms in a forest up to four levels deep; parents come first.
  std::vector<int32_t> Parents(int rooms) {
    std::vector<int32_t> parents(static_cast<size_t>(rooms), -1);
    std::vector<int> depth(static_cast<size_t>(rooms), 0);
    for (int room = 1; room < rooms; ++room) {
      const int parent = Int(0, room - 1);
      if (Chance(85) && depth[static_cast<size_t>(parent)] < 3) {
        parents[static_cast<size_t>(room)] = parent;
        depth[static_cast<size_t>(room)] = depth[static_cast<size_t>(parent)] + 1;
      }
    }
    return parents;
  }

  GeometrySetDescription Set(int rooms, const std::vector<int32_t>& parents) {
    std::vector<float> cuts;
    for (int i = Int(1, 6); i > 0; --i) cuts.push_back(Coordinate());
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<int32_t> leafRooms(cuts.size() + 1);
    for (int32_t& room : leafRooms) room = Int(-1, rooms - 1);
    GeometrySetDescription set =
        tivel::testing::DescribeSet(tivel::testing::MakeSlabTree(cuts, leafRooms));
    set.name = "set";
    set.roomEnvironments.assign(static_cast<size_t>(rooms), -1);
    set.roomParents = parents;
    for (int i = Int(50, 1500); i > 0; --i) {
      set.boxes.push_back(Box(Chance(95) ? Int(-1, rooms - 1) : Int(-4, rooms + 3)));
    }
    std::stable_sort(set.boxes.begin(), set.boxes.end(),
                     [](const ObstacleBox& a, const ObstacleBox& b) { return a.key < b.key; });
    // A few boxes out of key order hide the runs after them from some scans.
    for (int i = Int(0, 3); i > 0; --i) {
      std::swap(set.boxes[static_cast<size_t>(Int(0, static_cast<int>(set.boxes.size()) - 1))],
                set.boxes[static_cast<size_t>(Int(0, static_cast<int>(set.boxes.size()) - 1))]);
    }
    return set;
  }

  SceneDescription Scene() {
    PickRegion();
    SceneDescription scene;
    const int rooms = Int(1, 40);
    const std::vector<int32_t> parents = Parents(rooms);
    for (int set = Int(1, 2); set > 0; --set) scene.geometrySets.push_back(Set(rooms, parents));
    return scene;
  }

  ObstructionModel Model() {
    const int32_t floors[] = {-6000, -6000, -1, -100000, 0, 40};
    return {floors[Int(0, 5)], 0.1f * static_cast<float>(Int(0, 9)),
            Chance(90) ? Int(0, 90) : Int(-20, 120)};
  }

  // A point nudged a few units in the last place on each axis.
  Vector3 Nudged(Vector3 p) {
    for (float* c : {&p.x, &p.y, &p.z}) {
      for (int steps = Int(-3, 3); steps != 0; steps += steps > 0 ? -1 : 1) {
        *c = std::nextafter(*c, steps > 0 ? INFINITY : -INFINITY);
      }
    }
    return p;
  }

  // A point on a box: a corner, an edge, a face, or inside.
  Vector3 OnBox(const ObstacleBox& box) {
    const float lows[] = {box.minCorner.x, box.minCorner.y, box.minCorner.z};
    const float highs[] = {box.maxCorner.x, box.maxCorner.y, box.maxCorner.z};
    float p[3];
    for (int axis = 0; axis < 3; ++axis) {
      const int mode = Int(0, 2);
      p[axis] = mode == 0
                    ? lows[axis]
                    : (mode == 1 ? highs[axis] : lows[axis] + (highs[axis] - lows[axis]) * Unit());
    }
    return {p[0], p[1], p[2]};
  }

  // Listener and source: anywhere, on boxes, or on either side of a point
  // of a box's surface so that the segment grazes it.
  void Pair(const std::vector<ObstacleBox>& boxes, Vector3* listener, Vector3* source) {
    const ObstacleBox& box = boxes[static_cast<size_t>(Int(0, static_cast<int>(boxes.size()) - 1))];
    switch (Int(0, 3)) {
      case 0:
        *listener = Point();
        *source = Point();
        return;
      case 1:
        *listener = Chance(50) ? OnBox(box) : Point();
        *source = OnBox(box);
        return;
      default: {
        const Vector3 through = Nudged(OnBox(box));
        const Vector3 away = {scale_ * (Unit() - 0.5f) * 30.0f, scale_ * (Unit() - 0.5f) * 30.0f,
                              scale_ * (Unit() - 0.5f) * 30.0f};
        const float back = Chance(20) ? 0.0f : Unit() * 2.0f;
        *listener = {through.x + away.x, through.y + away.y, through.z + away.z};
        *source = {through.x - back * away.x, through.y - back * away.y, through.z - back * away.z};
      }
    }
  }

 private:
  std::mt19937 random_;
  float offset_ = 0;
  float scale_ = 1;
};

using ObstructionIndexWalk = tivel::testing::EachWideWalk;
INSTANTIATE_TEST_SUITE_P(Walks, ObstructionIndexWalk, ::testing::Values(true, false),
                         tivel::testing::WideWalkName);

TEST_P(ObstructionIndexWalk, GatheringMatchesTheLiteralReading) {
  constexpr int kScenes = 48;
  constexpr int kQueriesPerScene = 2200;
  Generator generate(2024);
  int64_t obstructed = 0;
  int64_t queries = 0;
  for (int round = 0; round < kScenes; ++round) {
    SCOPED_TRACE(testing::Message() << "scene " << round);
    const SceneDescription scene = generate.Scene();
    tivel::testing::ManagerPtr manager = tivel::testing::NewManager();
    // Every other scene carries its prepared box hierarchies: every set's
    // is adopted, whatever its keys, and answers as a built one.
    const bool baked = round % 2 == 1;
    const std::vector<uint8_t> image =
        baked ? tivel::testing::BakedScene(tivel::WriteScene(scene)) : tivel::WriteScene(scene);
    ASSERT_EQ(tivel::testing::LoadFromMemory(*manager, image), S_OK);
    const tivel::ManagerState& state = manager->State();
    ASSERT_NE(state.staticBoxIndex, nullptr);
    const int32_t sets = static_cast<int32_t>(scene.geometrySets.size());
    ASSERT_EQ(state.staticBoxIndex->AdoptedSets(), baked ? sets : 0);
    std::vector<ObstacleBox> boxes;
    for (const GeometrySetDescription& set : scene.geometrySets) {
      boxes.insert(boxes.end(), set.boxes.begin(), set.boxes.end());
    }
    std::vector<ObstacleHandle> obstacles;
    for (int i = generate.Int(0, 300); i > 0; --i) {
      ObstacleBox box = generate.Box(OBSTACLE_KEY);
      ObstacleHandle handle;
      ASSERT_EQ(manager->AddObstacle(generate.Int(-1, sets - 1), &box, &handle), S_OK);
      obstacles.push_back(handle);
    }
    ObstructionModel model = generate.Model();
    for (int q = 0; q < kQueriesPerScene; ++q) {
      SCOPED_TRACE(testing::Message() << "query " << q);
      if (q % 200 == 0) {
        model = generate.Model();
        ASSERT_EQ(manager->SetObstructionModel(&model), S_OK);
      }
      if (!obstacles.empty() && generate.Chance(5)) {
        const size_t which =
            static_cast<size_t>(generate.Int(0, static_cast<int>(obstacles.size()) - 1));
        if (generate.Chance(70)) {
          // Mostly small moves, which stay within the trees' margins.
          ObstacleBox box = generate.Box(OBSTACLE_KEY);
          ASSERT_EQ(manager->UpdateObstacle(obstacles[which], &box), S_OK);
        } else {
          ASSERT_EQ(manager->RemoveObstacle(obstacles[which]), S_OK);
          obstacles.erase(obstacles.begin() + static_cast<std::ptrdiff_t>(which));
        }
      }
      const int32_t set = generate.Int(0, sets - 1);
      Vector3 listener;
      Vector3 source;
      generate.Pair(boxes, &listener, &source);
      tivel::testing::CommitListener(*manager, set, listener);
      const tivel::testing::SourceAnswer answer = tivel::testing::Evaluate(*manager, set, source);
      ASSERT_EQ(answer, tivel::reference::EvaluateSource(state, set, source, 0));
      obstructed += answer.obstructionLevel < 0;
      // The gathering itself, over the source's top-level room and room -1.
      const int32_t top = tivel::TopLevelRoom(
          state, state.geometrySets[static_cast<size_t>(set)]->LocateRoom(source));
      for (const int32_t room : {top, -1}) {
        ASSERT_EQ(tivel::GatherObstruction(state, set, source, room),
                  tivel::reference::GatherObstruction(state, set, source, room))
            << "room " << room;
      }
      ++queries;
    }
  }
  EXPECT_GE(queries, 100000);
  EXPECT_GT(obstructed, queries / 20);  // the scenes do obstruct
}

TEST(ObstructionIndex, PositionsTheHierarchiesCannotBoundTakeTheFullScan) {
  // Coordinates that are not numbers or too large for the segment test: the
  // gathering tests every box, as the literal reading does.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float huge = 3e38f;
  tivel::testing::HandBuiltScene scene;
  scene.SetParents({-1});
  std::vector<ObstacleBox> boxes;
  for (int i = 0; i < 40; ++i) {
    const float x = static_cast<float>(i);
    boxes.push_back(tivel::testing::Box(0, {x, -1, -1}, {x + 0.5f, 1, 1}));
  }
  scene.SetGeometrySets({{tivel::testing::MakeSlabTree({}, {0}), boxes}});
  scene.Rebuild();
  ASSERT_NE(scene.state.staticBoxIndex, nullptr);
  for (const auto& [source, listener] : {std::pair<Vector3, Vector3>{{-5, 0, 0}, {50, 0, 0}},
                                         {{nan, 0, 0}, {50, 0, 0}},
                                         {{-5, 0, 0}, {huge, 0, 0}},
                                         {{-huge, 0.5f, 0}, {huge, 0.5f, 0}}}) {
    scene.state.listenerPosition = listener;
    for (const int32_t floor : {-6000, 0}) {
      scene.state.obstructionModel.floorLevel = floor;
      EXPECT_EQ(tivel::GatherObstruction(scene.state, 0, source, 0),
                tivel::reference::GatherObstruction(scene.state, 0, source, 0));
    }
  }
}

}  // namespace
