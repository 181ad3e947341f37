// LocateListener on kd-trees of depth 8 to 24: positions drawn at random,
// so that every level's branch is a coin toss, and a listener that moves in
// small steps, as it does from frame to frame. Beside them, depth-20 trees
// of other shapes and plane kinds, each timed through the interface and
// with the plain node-by-node walk over the same nodes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_scenes.h"
#include "benchmarks.h"
#include "shell/manager.h"

namespace tivel::bench {
namespace {

constexpr float kWorld = 1000.0f;
constexpr int kPositions = 4096;
// Levels beyond 20 reuse nodes: every path still has `depth` nodes.
constexpr int32_t kWidthCap = 1 << 20;
constexpr int32_t kLeafBit = INT32_MIN;

ITivelManager& TreeOfDepth(int depth) {
  static std::map<int, ManagerPtr> managers;
  ManagerPtr& manager = managers[depth];
  if (!manager) {
    SceneDescription scene;
    GeometrySetDescription set;
    set.name = "tree";
    AppendKdTree(set, {0, 0, 0}, {kWorld, kWorld, kWorld}, depth, kWidthCap, 0, 256,
                 static_cast<uint32_t>(depth));
    set.roomEnvironments.assign(256, -1);
    scene.geometrySets.push_back(std::move(set));
    manager = NewManager();
    LoadOrDie(*manager, WriteScene(scene));
  }
  return *manager;
}

std::vector<Vector3> Positions(bool walk) {
  std::mt19937 random(walk ? 2 : 1);
  std::uniform_real_distribution<float> anywhere(0.0f, kWorld);
  std::uniform_real_distribution<float> step(-0.5f, 0.5f);
  std::vector<Vector3> positions;
  Vector3 at{anywhere(random), anywhere(random), anywhere(random)};
  for (int i = 0; i < kPositions; ++i) {
    if (walk) {
      at = {at.x + step(random), at.y + step(random), at.z + step(random)};
    } else {
      at = {anywhere(random), anywhere(random), anywhere(random)};
    }
    positions.push_back(at);
  }
  return positions;
}

void Locate(benchmark::State& state, int depth, bool walk) {
  ITivelManager& manager = TreeOfDepth(depth);
  const std::vector<Vector3> positions = Positions(walk);
  int index = 0;
  for (auto _ : state) {
    int32_t environment;
    manager.LocateListener(0, &positions[static_cast<size_t>(index)], &environment,
                           TIVEL_LOCATE_COMMIT);
    benchmark::DoNotOptimize(environment);
    index = (index + 1) % kPositions;
  }
}

// The plain walk: one node after another from the root, the plane distance
// from float differences with double products and sum, a position going to
// the back child when that distance is below minus the band of 1.
class PlainWalk {
 public:
  explicit PlainWalk(const GeometrySetDescription& set) : set_(set) {}

  int32_t Room(const Vector3& position) const {
    int32_t i = set_.root;
    while (i >= 0) {
      const BspNode& node = set_.nodes[static_cast<size_t>(i)];
      const float dx = position.x - node.planePoint.x;
      const float dy = position.y - node.planePoint.y;
      const float dz = position.z - node.planePoint.z;
      const double distance = static_cast<double>(node.planeNormal.z) * dz +
                              static_cast<double>(node.planeNormal.y) * dy +
                              static_cast<double>(node.planeNormal.x) * dx;
      i = distance < -1.0 ? node.backChild : node.frontChild;
    }
    return set_.leaves[static_cast<size_t>(i & 0x7FFFFFFF)].room;
  }

 private:
  const GeometrySetDescription& set_;
};

enum class TreeShape { kBalanced, kChain };
enum class PlaneKind { kAligned, kTilted, kMixed, kMixedOdd };

const char* ShapeName(TreeShape shape) { return kTreeShapes[static_cast<int>(shape)]; }
const char* PlaneName(PlaneKind planes) { return kPlaneKinds[static_cast<int>(planes)]; }

// A normal along `axis`, tilted slightly off it where `tilted`: the other
// two components between 0.01 and 0.05 of either sign.
Vector3 SplitNormal(int axis, bool tilted, std::mt19937& random) {
  std::uniform_real_distribution<float> tilt(0.01f, 0.05f);
  float components[3] = {0, 0, 0};
  for (int other = 0; other < 3; ++other) {
    if (other == axis) {
      components[other] = 1.0f;
    } else if (tilted) {
      components[other] = random() % 2 == 0 ? tilt(random) : -tilt(random);
    }
  }
  return {components[0], components[1], components[2]};
}

float& Component(Vector3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }
float Component(const Vector3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

// Depth kShapedDepth over the world cube. Balanced: 2^20 leaves, level by
// level, each cell split in its middle half. Chain: every node cuts a slab
// of a twentieth of the world off one side of what is left, so that random
// positions end at every depth alike. Mixed trees tilt the planes of every
// other depth: the root's and every second below it, or the others.
GeometrySetDescription ShapedTree(TreeShape shape, PlaneKind planes) {
  std::mt19937 random(shape == TreeShape::kBalanced ? 11 : 12);
  std::uniform_real_distribution<float> middle(0.25f, 0.75f);
  const auto tiltedAt = [planes](int level) {
    return planes == PlaneKind::kTilted || (planes == PlaneKind::kMixed && level % 2 == 0) ||
           (planes == PlaneKind::kMixedOdd && level % 2 == 1);
  };
  GeometrySetDescription set;
  set.name = "tree";
  set.root = 0;
  if (shape == TreeShape::kChain) {
    Vector3 low{0, 0, 0};
    Vector3 high{kWorld, kWorld, kWorld};
    for (int level = 0; level < kShapedDepth; ++level) {
      const int axis = level % 3;
      const bool fromLow = level % 2 == 0;
      const float slab = kWorld / kShapedDepth;
      Vector3 point{(low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, (low.z + high.z) * 0.5f};
      const float cut = fromLow ? Component(low, axis) + slab : Component(high, axis) - slab;
      Component(point, axis) = cut;
      (fromLow ? Component(low, axis) : Component(high, axis)) = cut;
      const bool last = level == kShapedDepth - 1;
      const int32_t next = last ? (kLeafBit | (level + 1)) : level + 1;
      const int32_t slabLeaf = kLeafBit | level;
      set.nodes.push_back({point, SplitNormal(axis, tiltedAt(level), random),
                           fromLow ? next : slabLeaf, fromLow ? slabLeaf : next});
    }
    for (int32_t leaf = 0; leaf <= kShapedDepth; ++leaf) set.leaves.push_back({0, leaf});
    set.roomEnvironments.assign(kShapedDepth + 1, -1);
    return set;
  }
  struct Cell {
    Vector3 low, high;
  };
  std::vector<Cell> cells{{{0, 0, 0}, {kWorld, kWorld, kWorld}}};
  for (int level = 0; level < kShapedDepth; ++level) {
    const int axis = level % 3;
    const bool last = level == kShapedDepth - 1;
    const auto childStart = static_cast<int32_t>(set.nodes.size() + cells.size());
    std::vector<Cell> children;
    for (size_t j = 0; j < cells.size(); ++j) {
      const Cell& cell = cells[j];
      Vector3 point{(cell.low.x + cell.high.x) * 0.5f, (cell.low.y + cell.high.y) * 0.5f,
                    (cell.low.z + cell.high.z) * 0.5f};
      const float low = Component(cell.low, axis);
      const float split = low + (Component(cell.high, axis) - low) * middle(random);
      Component(point, axis) = split;
      Cell back = cell;
      Cell front = cell;
      Component(back.high, axis) = split;
      Component(front.low, axis) = split;
      const auto backIndex = static_cast<int32_t>(2 * j);
      set.nodes.push_back({point, SplitNormal(axis, tiltedAt(level), random),
                           last ? (kLeafBit | (backIndex + 1)) : childStart + backIndex + 1,
                           last ? (kLeafBit | backIndex) : childStart + backIndex});
      children.push_back(back);
      children.push_back(front);
    }
    cells = std::move(children);
  }
  for (size_t leaf = 0; leaf < cells.size(); ++leaf) {
    set.leaves.push_back({0, static_cast<int32_t>(leaf % 256)});
  }
  set.roomEnvironments.assign(256, -1);
  return set;
}

// Positions at random in the world, or a listener that moves one unit a
// call in a direction drawn at random.
std::vector<Vector3> ShapedPositions(bool walk) {
  std::mt19937 random(walk ? 4 : 3);
  std::uniform_real_distribution<float> anywhere(0.0f, kWorld);
  std::normal_distribution<float> direction;
  std::vector<Vector3> positions;
  Vector3 at{anywhere(random), anywhere(random), anywhere(random)};
  for (int i = 0; i < kPositions; ++i) {
    if (walk) {
      const Vector3 d{direction(random), direction(random), direction(random)};
      const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
      at = {at.x + d.x / length, at.y + d.y / length, at.z + d.z / length};
    } else {
      at = {anywhere(random), anywhere(random), anywhere(random)};
    }
    positions.push_back(at);
  }
  return positions;
}

struct ShapedCase {
  GeometrySetDescription set;
  ManagerPtr manager;
  std::vector<Vector3> positions[2];  // random, walk
};

// Loaded once, with every position's room checked against the plain walk.
ShapedCase& Shaped(TreeShape shape, PlaneKind planes) {
  static std::map<std::pair<TreeShape, PlaneKind>, std::unique_ptr<ShapedCase>> cases;
  std::unique_ptr<ShapedCase>& slot = cases[{shape, planes}];
  if (slot) return *slot;
  slot = std::make_unique<ShapedCase>();
  ShapedCase& shaped = *slot;
  shaped.set = ShapedTree(shape, planes);
  SceneDescription scene;
  scene.geometrySets.push_back(shaped.set);
  shaped.manager = NewManager();
  LoadOrDie(*shaped.manager, WriteScene(scene));
  const PlainWalk plain(shaped.set);
  for (const bool walk : {false, true}) {
    shaped.positions[walk] = ShapedPositions(walk);
    for (const Vector3& position : shaped.positions[walk]) {
      int32_t environment;
      shaped.manager->LocateListener(0, &position, &environment, TIVEL_LOCATE_COMMIT);
      const int32_t room = static_cast<TivelManager&>(*shaped.manager).State().listenerRoom;
      if (room != plain.Room(position)) {
        std::fprintf(stderr,
                     "LocateListener disagrees with the plain walk (%s %s tree at %g,%g,%g)\n",
                     ShapeName(shape), PlaneName(planes), position.x, position.y, position.z);
        std::abort();
      }
    }
  }
  return shaped;
}

void LocateShaped(benchmark::State& state, TreeShape shape, PlaneKind planes, bool walk,
                  bool ours) {
  ShapedCase& shaped = Shaped(shape, planes);
  const std::vector<Vector3>& positions = shaped.positions[walk];
  const PlainWalk plain(shaped.set);
  int index = 0;
  for (auto _ : state) {
    const Vector3& position = positions[static_cast<size_t>(index)];
    int32_t answer;
    if (ours) {
      shaped.manager->LocateListener(0, &position, &answer, TIVEL_LOCATE_COMMIT);
    } else {
      answer = plain.Room(position);
    }
    benchmark::DoNotOptimize(answer);
    index = (index + 1) % kPositions;
  }
}

}  // namespace

std::string ShapedLocateName(const char* shape, const char* planes, const char* moves,
                             const char* engine) {
  return std::string("LocateListener/") + shape + "/" + planes + "/" + moves + "/" + engine;
}

void RegisterLocateBenchmarks() {
  for (const TreeShape shape : {TreeShape::kBalanced, TreeShape::kChain}) {
    for (const PlaneKind planes :
         {PlaneKind::kAligned, PlaneKind::kTilted, PlaneKind::kMixed, PlaneKind::kMixedOdd}) {
      for (const bool walk : {false, true}) {
        for (const bool ours : {true, false}) {
          const std::string name =
              ShapedLocateName(ShapeName(shape), PlaneName(planes), walk ? "walk" : "random",
                               ours ? "ours" : "plain");
          benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
            LocateShaped(state, shape, planes, walk, ours);
          })->Unit(benchmark::kNanosecond);
        }
      }
    }
  }
  for (const int depth : {8, 12, 16, 20, 24}) {
    for (const bool walk : {false, true}) {
      const std::string name =
          "LocateListener/" + std::to_string(depth) + (walk ? "/walk" : "/random");
      benchmark::RegisterBenchmark(name.c_str(), [depth, walk](benchmark::State& state) {
        Locate(state, depth, walk);
      })->Unit(benchmark::kNanosecond);
    }
  }
}

}  // namespace tivel::bench
