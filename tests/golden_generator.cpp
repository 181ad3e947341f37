// Writes the golden vectors: a few scenes and, for each, the answers of the
// golden query script (support/golden_queries.h) as the Linux build gives
// them. golden_vectors_test checks that every build gives the same.
//
//   golden_generator tests/data
//
// Run it again, and commit the files it writes, only when the answers are
// meant to change.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/golden_queries.h"
#include "support/scene_fixtures.h"

namespace {

using tivel::BspLeaf;
using tivel::BspNode;
using tivel::GeometrySetDescription;
using tivel::SceneDescription;
using tivel::testing::LeafRef;
using tivel::testing::Plane;

// Dyadic coordinates from a fixed generator: the scenes are the same on
// every run.
class SceneRandom {
 public:
  explicit SceneRandom(uint32_t seed) : engine_(seed) {}
  int32_t Range(int32_t low, int32_t high) {
    return low + static_cast<int32_t>(engine_() % static_cast<uint32_t>(high - low + 1));
  }
  float Coordinate(int32_t extent) {
    return static_cast<float>(Range(-4 * extent, 4 * extent)) / 4;
  }
  Vector3 Point(int32_t extent) {
    return {Coordinate(extent), Coordinate(extent), Coordinate(extent)};
  }
  ObstacleBox Box(int32_t key, int32_t extent) {
    const Vector3 corner = Point(extent);
    return {key,
            corner,
            {corner.x + static_cast<float>(Range(1, 16)) / 2,
             corner.y + static_cast<float>(Range(1, 16)) / 2,
             corner.z + static_cast<float>(Range(1, 16)) / 2}};
  }

 private:
  std::mt19937 engine_;
};

std::vector<tivel::NamedRecord<EnvironmentPreset>> Environments(int count) {
  std::vector<tivel::NamedRecord<EnvironmentPreset>> environments;
  for (int i = 0; i < count; ++i) {
    environments.push_back({"Environment " + std::to_string(i),
                            tivel::testing::SampleEnvironment(static_cast<uint32_t>(i))});
  }
  return environments;
}

// Seven rooms under three top-level rooms (one two deep) in a full tree of
// three levels with axis-aligned and oblique planes; materials of both
// kinds, obstructing ones with and without a level; six static boxes in
// each room.
// A first, smaller set is read before it, so that the maze's room tables
// are the ones in force for both trees.
SceneDescription MazeScene() {
  SceneRandom random(5);
  SceneDescription scene;
  scene.obstructionModel = ObstructionModel{-5000, 0.3f, 30};
  scene.defaultMaterial = MaterialPreset{-300, 0.35f, 0.55f, 0};
  scene.environments = Environments(3);
  scene.sources = {{"Bell", tivel::testing::SampleSource(1)}};
  scene.materials = {{"Curtain", {-1200, 0.4f, 0.7f, 0}},
                     {"Wall", {-400, 0.6f, 0.2f, 1}},
                     {"Grille", {0, 0.8f, 0.1f, 1}},
                     {"Vault", {-7000, 0.1f, 0.9f, 1}}};

  GeometrySetDescription outline;
  outline.name = "Outline";
  outline.root = 0;
  outline.roomEnvironments = {0, 1};
  outline.nodes = {Plane({0, 0, 0}, {0, 1, 0}, LeafRef(0), LeafRef(1))};
  outline.leaves = {{0, 0}, {0, 1}};

  GeometrySetDescription maze;
  maze.name = "Maze";
  maze.root = 0;
  maze.placementPresets = {0, -1, 0};
  maze.placementPositions = {random.Point(12), random.Point(12), random.Point(12)};
  maze.roomEnvironments = {0, 1, 2, -1, 0, 1, 2};
  maze.roomParents = {-1, -1, -1, 0, 0, 1, 5};
  const Vector3 normals[] = {{1, 0, 0}, {0, 0, 1},  {1, 0, 1}, {0, 1, 0},
                             {1, 2, 0}, {0, 1, -1}, {-1, 0, 2}};
  for (int32_t node = 0; node < 7; ++node) {
    const bool last = node >= 3;
    maze.nodes.push_back(Plane({random.Coordinate(4), random.Coordinate(4), random.Coordinate(4)},
                               normals[node], last ? LeafRef(2 * node - 6) : 2 * node + 1,
                               last ? LeafRef(2 * node - 5) : 2 * node + 2));
  }
  for (int32_t leaf = 0; leaf < 8; ++leaf) {
    maze.leaves.push_back(BspLeaf{static_cast<uint32_t>(leaf), leaf < 7 ? leaf : -1});
  }
  // Mostly no material or a mild one, so that the boxes' levels show.
  const int32_t entries[] = {-2, -2, -3, -1, 0, 1, 2, 2, 3, 4};
  for (int32_t entry = 0; entry < 64; ++entry)
    maze.roomMaterials.push_back(entries[random.Range(0, 9)]);
  // Static boxes are kept in ascending order of their room.
  for (int32_t room = 0; room < 7; ++room) {
    for (int32_t box = 0; box < 6; ++box) maze.boxes.push_back(random.Box(room, 12));
  }

  scene.geometrySets = {outline, maze};
  return scene;
}

// Scene version 2.1: no parent rooms, so every source is tested against
// the static boxes of room -1 (and the client obstacles): sixty of them in
// one wide hall split in two rooms, then boxes of rooms 0 and 1 that are
// never tested.
SceneDescription HallScene() {
  SceneRandom random(21);
  SceneDescription scene;
  scene.minorVersion = 1;
  scene.environments = Environments(2);
  scene.materials = {{"Glass", {-800, 0.5f, 0.3f, 0}}};

  GeometrySetDescription hall;
  hall.name = "Hall";
  hall.root = 0;
  hall.roomEnvironments = {1, 0};
  hall.roomMaterials = {-2, -2, -2, -2, -2, 0, -2, 0, -2};
  hall.nodes = {Plane({0, 0, 0}, {3, 0, 1}, LeafRef(0), LeafRef(1))};
  hall.leaves = {{0, 0}, {0, 1}};
  for (int32_t box = 0; box < 60; ++box) hall.boxes.push_back(random.Box(-1, 14));
  for (int32_t room = 0; room < 2; ++room) hall.boxes.push_back(random.Box(room, 14));

  scene.geometrySets = {hall};
  return scene;
}

SceneDescription RichScene21() {
  SceneDescription scene = tivel::testing::RichScene();
  scene.minorVersion = 1;
  return scene;
}

struct GoldenScene {
  SceneDescription (*build)();
  tivel::golden::Script script;  // seed, steps, geometry sets, extent
};

// In the order of tivel::golden::kSceneNames.
const GoldenScene kGoldenScenes[] = {
    {tivel::testing::RichScene, {11, 500, 3, 12}},
    {RichScene21, {12, 400, 3, 12}},
    {MazeScene, {13, 800, 2, 14}},
    {HallScene, {14, 500, 1, 16}},
};
static_assert(std::size(kGoldenScenes) == std::size(tivel::golden::kSceneNames));

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIRECTORY\n", argv[0]);
    return 2;
  }
  for (std::size_t i = 0; i < std::size(kGoldenScenes); ++i) {
    const GoldenScene& golden = kGoldenScenes[i];
    const char* name = tivel::golden::kSceneNames[i];
    const std::string base = std::string(argv[1]) + "/" + name;
    const std::vector<uint8_t> bytes = tivel::WriteScene(golden.build());
    if (!WriteFile(base + ".tvl", bytes)) {
      std::fprintf(stderr, "cannot write %s.tvl\n", base.c_str());
      return 1;
    }
    void* out = nullptr;
    if (TivelManagerCreate(&out) != S_OK) return 1;
    auto* manager = static_cast<ITivelManager*>(out);
    const HRESULT loaded = manager->LoadScene((base + ".tvl").c_str(), SCENE_SOURCE_FILE);
    tivel::golden::Vectors vectors{golden.script, {}};
    if (loaded == S_OK) vectors.answers = tivel::golden::Run(*manager, golden.script);
    manager->Release();
    if (loaded != S_OK || !tivel::golden::Write(base + ".vectors", vectors)) {
      std::fprintf(stderr, "%s: load 0x%08x, or the vectors cannot be written\n", base.c_str(),
                   static_cast<unsigned>(loaded));
      return 1;
    }
    std::printf("%s: %zu bytes of scene, %zu answers\n", name, bytes.size(),
                vectors.answers.size());
  }
  return 0;
}
