// LocateListener on kd-trees of depth 8 to 24: positions drawn at random,
// so that every level's branch is a coin toss, and a listener that moves in
// small steps, as it does from frame to frame.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_scenes.h"
#include "benchmarks.h"

namespace tivel::bench {
namespace {

constexpr float kWorld = 1000.0f;
constexpr int kPositions = 4096;
// Levels beyond 20 reuse nodes: every path still has `depth` nodes.
constexpr int32_t kWidthCap = 1 << 20;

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

}  // namespace

void RegisterLocateBenchmarks() {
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
