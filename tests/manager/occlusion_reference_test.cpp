// LocateListener and EvaluateSource through the interface on generated
// scenes, against the literal reading in support/reference_occlusion: nested
// and broken room chains, rooms beyond the tables, boxes out of key order,
// floor levels of 0 and above, angles from 0 to 90 and beyond, sources and
// listeners on box surfaces and corners, segments through box edges, and
// client obstacles that move. Each scene is also loaded a second time with
// its derived data refused by the heap, which the queries must not notice.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "support/hand_built_scene.h"
#include "support/reference_occlusion.h"
#include "support/scene_fixtures.h"
#include "support/source_answer.h"

namespace {

using tivel::GeometrySetDescription;
using tivel::SceneDescription;
using tivel::testing::ManagerPtr;

class Generator {
 public:
  explicit Generator(uint32_t seed) : random_(seed) {}

  int Int(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool Chance(int percent) { return Int(1, 100) <= percent; }
  // Whole and half units, so that crossings often land exactly on bounds.
  float Coordinate() { return static_cast<float>(Int(-24, 24)) * 0.5f; }
  Vector3 Point() { return {Coordinate(), Coordinate(), Coordinate()}; }

  SceneDescription Scene() {
    SceneDescription scene;
    scene.minorVersion = Chance(80) ? 5 : 1;
    for (int i = Int(0, 4); i > 0; --i) {
      scene.materials.push_back(
          {"m", {Int(-8000, 0), Ratio(), Ratio(), Int(0, 2) == 1 ? 1 : Int(-1, 2)}});
    }
    if (Chance(30))
      scene.defaultMaterial = MaterialPreset{Int(-3000, 0), Ratio(), Ratio(), Int(0, 1)};
    if (Chance(30)) scene.obstructionModel = ObstructionModel{Floor(), Ratio(), Int(-10, 120)};
    const int sets = Int(1, 2);
    const int rooms = Int(0, 12);  // the tables in force: those of the last set
    for (int set = 0; set < sets; ++set) {
      const bool inForce = set == sets - 1;
      scene.geometrySets.push_back(Set(inForce ? rooms : Int(0, 12), rooms, scene));
    }
    return scene;
  }

  ObstacleBox ClientObstacle() {
    ObstacleBox box = RandomBox();
    box.key = OBSTACLE_KEY;
    return box;
  }

  // A position: anywhere, on a box's surface, or on one of its corners.
  Vector3 Position(const std::vector<ObstacleBox>& boxes) {
    if (boxes.empty() || Chance(50)) return Point();
    const ObstacleBox& box = boxes[static_cast<size_t>(Int(0, static_cast<int>(boxes.size()) - 1))];
    Vector3 p = Chance(30) ? box.minCorner : box.maxCorner;
    if (Chance(70)) {
      // Keep one coordinate on its bound, move the others inside.
      const int keep = Int(0, 2);
      float* coordinates[] = {&p.x, &p.y, &p.z};
      const float lows[] = {box.minCorner.x, box.minCorner.y, box.minCorner.z};
      const float highs[] = {box.maxCorner.x, box.maxCorner.y, box.maxCorner.z};
      for (int axis = 0; axis < 3; ++axis) {
        if (axis != keep) *coordinates[axis] = Between(lows[axis], highs[axis]);
      }
    }
    return p;
  }

  // Listener and source mirrored through a point of a box edge, so that the
  // segment passes through the edge itself.
  bool GrazingPair(const std::vector<ObstacleBox>& boxes, Vector3* listener, Vector3* source) {
    if (boxes.empty()) return false;
    const ObstacleBox& box = boxes[static_cast<size_t>(Int(0, static_cast<int>(boxes.size()) - 1))];
    Vector3 edge = {Chance(50) ? box.minCorner.x : box.maxCorner.x,
                    Chance(50) ? box.minCorner.y : box.maxCorner.y,
                    Between(box.minCorner.z, box.maxCorner.z)};
    const Vector3 offset = Point();
    *listener = {edge.x + offset.x, edge.y + offset.y, edge.z + offset.z};
    *source = {edge.x - offset.x, edge.y - offset.y, edge.z - offset.z};
    return true;
  }

 private:
  float Ratio() { return static_cast<float>(Int(0, 100)) / 100.0f; }
  int32_t Floor() {
    const int32_t floors[] = {-6000, -6000, -1000, -32768, 0, 150};
    return Chance(70) ? floors[Int(0, 5)] : Int(-9000, 0);
  }
  float Between(float low, float high) {
    if (!(low < high)) return low;
    return low + (high - low) * static_cast<float>(Int(0, 4)) / 4.0f;
  }

  ObstacleBox RandomBox() {
    const Vector3 corner = Point();
    Vector3 farCorner = {corner.x + static_cast<float>(Int(0, 16)) * 0.5f,
                         corner.y + static_cast<float>(Int(0, 16)) * 0.5f,
                         corner.z + static_cast<float>(Int(0, 16)) * 0.5f};
    if (Chance(4)) farCorner.y = corner.y - 3;  // inverted on one axis
    return {0, corner, farCorner};
  }

  GeometrySetDescription Set(int rooms, int roomsInForce, const SceneDescription& scene) {
    std::vector<float> cuts;
    for (int i = Int(0, 4); i > 0; --i) cuts.push_back(static_cast<float>(Int(-10, 10)));
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<int32_t> leafRooms(cuts.size() + 1);
    for (int32_t& room : leafRooms) {
      // Mostly rooms of this set, sometimes beyond the tables in force.
      room = Chance(90) ? Int(-1, rooms - 1) : Int(-3, roomsInForce + 2);
    }
    GeometrySetDescription set =
        tivel::testing::DescribeSet(tivel::testing::MakeSlabTree(cuts, leafRooms));
    set.name = "set";
    for (int room = 0; room < rooms; ++room) {
      set.roomEnvironments.push_back(Int(-1, 5));
      if (scene.minorVersion == 5) set.roomParents.push_back(Parent(room, rooms));
    }
    if (Chance(80)) {
      const int materialCount = static_cast<int>(scene.materials.size());
      set.roomMaterials.resize(static_cast<size_t>((rooms + 1) * (rooms + 1)));
      for (int32_t& entry : set.roomMaterials) entry = Int(-3, materialCount + 1);
    }
    for (int i = Int(0, 25); i > 0; --i) {
      ObstacleBox box = RandomBox();
      box.key = Int(-2, roomsInForce);
      set.boxes.push_back(box);
    }
    if (Chance(75)) {
      std::stable_sort(set.boxes.begin(), set.boxes.end(),
                       [](const ObstacleBox& a, const ObstacleBox& b) { return a.key < b.key; });
    }
    return set;
  }

  // Forests whose parents come before their children, with now and then an
  // entry that breaks the rules: a later room (maybe a cycle), itself, or
  // one beyond the tables.
  int32_t Parent(int room, int rooms) {
    if (Chance(5)) return Int(-3, rooms + 2);
    if (room == 0 || Chance(30)) return -1;
    return Int(0, room - 1);
  }

  std::mt19937 random_;
};

std::vector<ObstacleBox> AllBoxes(const SceneDescription& scene) {
  std::vector<ObstacleBox> boxes;
  for (const GeometrySetDescription& set : scene.geometrySets) {
    boxes.insert(boxes.end(), set.boxes.begin(), set.boxes.end());
  }
  return boxes;
}

// Loads `image`; with refuseDerivedData, the load's last allocation, which
// is the derived data's, fails.
ManagerPtr Load(const std::vector<uint8_t>& image, bool refuseDerivedData) {
  ManagerPtr manager = tivel::testing::NewManager();
  if (refuseDerivedData) {
    ManagerPtr counting = tivel::testing::NewManager();
    tivel::testing::FailAllocationAt(0);
    EXPECT_EQ(tivel::testing::LoadFromMemory(*counting, image), S_OK);
    tivel::testing::FailAllocationAt(tivel::testing::FailAllocationAt(0));
  }
  EXPECT_EQ(tivel::testing::LoadFromMemory(*manager, image), S_OK);
  tivel::testing::FailAllocationAt(0);
  EXPECT_EQ(manager->State().roomHierarchy == nullptr, refuseDerivedData);
  return manager;
}

int32_t ReferenceEnvironment(const tivel::ManagerState& state, int32_t set, Vector3 position) {
  const int32_t room = state.geometrySets[static_cast<size_t>(set)]->LocateRoom(position);
  return room >= 0 && room < state.roomCount ? state.roomEnvironments[static_cast<size_t>(room)]
                                             : -1;
}

TEST(OcclusionReference, GeneratedScenesAnswerAsTheLiteralReading) {
  constexpr int kScenes = 500;
  constexpr int kQueriesPerScene = 100;
  Generator generate(7);
  for (int round = 0; round < kScenes; ++round) {
    const SceneDescription scene = generate.Scene();
    const std::vector<uint8_t> image = tivel::WriteScene(scene);
    const std::vector<ObstacleBox> boxes = AllBoxes(scene);
    const uint32_t querySeed = static_cast<uint32_t>(generate.Int(0, 1 << 30));
    for (const bool refuseDerivedData : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << "scene " << round << (refuseDerivedData ? ", no derived data" : ""));
      ManagerPtr manager = Load(image, refuseDerivedData);
      const tivel::ManagerState& state = manager->State();
      const int32_t sets = static_cast<int32_t>(scene.geometrySets.size());
      Generator query(querySeed);  // the same queries in both loads
      if (!scene.obstructionModel || query.Chance(30)) {
        const ObstructionModel model = {
            query.Chance(20) ? query.Int(0, 200) : -6000 + query.Int(0, 5000),
            0.25f + 0.05f * static_cast<float>(query.Int(-5, 10)), query.Int(-5, 95)};
        ASSERT_EQ(manager->SetObstructionModel(&model), S_OK);
      }
      std::vector<ObstacleHandle> obstacles;
      for (int q = 0; q < kQueriesPerScene; ++q) {
        SCOPED_TRACE(testing::Message() << "query " << q);
        if (query.Chance(10)) {
          const ObstacleBox box = query.ClientObstacle();
          ObstacleHandle handle;
          ASSERT_EQ(manager->AddObstacle(query.Int(-1, sets - 1), &box, &handle), S_OK);
          obstacles.push_back(handle);
        }
        if (!obstacles.empty() && query.Chance(10)) {
          const size_t which =
              static_cast<size_t>(query.Int(0, static_cast<int>(obstacles.size()) - 1));
          if (query.Chance(50)) {
            const ObstacleBox box = query.ClientObstacle();
            ASSERT_EQ(manager->UpdateObstacle(obstacles[which], &box), S_OK);
          } else {
            ASSERT_EQ(manager->RemoveObstacle(obstacles[which]), S_OK);
            obstacles.erase(obstacles.begin() + static_cast<std::ptrdiff_t>(which));
          }
        }
        const int32_t set = query.Int(0, sets - 1);
        Vector3 listener;
        Vector3 source;
        if (!query.Chance(25) || !query.GrazingPair(boxes, &listener, &source)) {
          listener = query.Position(boxes);
          source = query.Position(boxes);
        }
        int32_t environment = -99;
        const uint32_t commit = query.Chance(85) ? TIVEL_LOCATE_COMMIT : 0u;
        ASSERT_EQ(manager->LocateListener(set, &listener, &environment, commit | 0x10u), S_OK);
        EXPECT_EQ(environment, ReferenceEnvironment(state, set, listener));
        const uint32_t flags = query.Chance(10) ? TIVEL_EVALUATE_SKIP_OBSTACLES | 0x3u : 0x2u;
        ASSERT_EQ(tivel::testing::Evaluate(*manager, set, source, flags),
                  tivel::reference::EvaluateSource(state, set, source, flags));
      }
    }
  }
}

}  // namespace
