// Client obstacle operations among many obstacles, and a frame: obstacles
// moved, the listener moved, and every source evaluated.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench_scenes.h"
#include "benchmarks.h"

namespace tivel::bench {
namespace {

ObstacleBox Shifted(ObstacleBox box, float dx) {
  box.minCorner.x += dx;
  box.maxCorner.x += dx;
  return box;
}

// A scene loaded without static boxes, in which every box of the field is then added as a client
// obstacle. Index i of both vectors belongs to the same obstacle, so the two must grow and change
// together.
struct Crowd {
  BoxField field = MakeBoxField(Layout::kRandom, kFrameBoxes, 7);
  ManagerPtr manager = NewManager();
  std::vector<ObstacleHandle> handles;
  std::vector<ObstacleBox> boxes;  // the box each obstacle has now

  Crowd() {
    LoadOrDie(*manager, WriteScene(NestedRoomScene(field, false)));
    for (const ObstacleBox& box : field.boxes) {
      ObstacleHandle handle;
      if (manager->AddObstacle(0, &box, &handle) != S_OK) std::abort();
      handles.push_back(handle);
      boxes.push_back(box);
    }
  }
};

// Shared by the add/remove benchmark and both update benchmarks, and built at the first call,
// which each makes ahead of its timed loop. Where one run leaves the obstacles is where the next
// one starts.
Crowd& TheCrowd() {
  static Crowd crowd;
  return crowd;
}

void AddRemove(benchmark::State& state) {
  Crowd& crowd = TheCrowd();
  size_t index = 0;
  for (auto _ : state) {
    ObstacleHandle handle;
    // The box comes from the field, not from the crowd's current boxes. Removing the new obstacle
    // at once keeps the number of obstacles the same from one iteration to the next.
    crowd.manager->AddObstacle(0, &crowd.field.boxes[index], &handle);
    crowd.manager->RemoveObstacle(handle);
    index = (index + 1) % crowd.field.boxes.size();
  }
}

// Moves every obstacle in turn, by a small step (within the tree's margin
// most of the time) or to another obstacle's place and, on the next pass,
// back to its own.
void Update(benchmark::State& state, bool jump) {
  Crowd& crowd = TheCrowd();
  const size_t count = crowd.handles.size();
  size_t index = 0;
  float step = 0.1f;
  for (auto _ : state) {
    ObstacleBox& box = crowd.boxes[index];
    // On the outward pass, 65,536 obstacles map one to one onto places: index 0 takes place 13,
    // index 1 takes 7932. The multiplier is odd, so over a power-of-two count no two obstacles get
    // the same place.
    const size_t place = step > 0 ? (index * 7919 + 13) % count : index;
    // Written back through the reference, so that the next small step goes on from the obstacle's
    // present box. A jump reads the field, which stays unchanged, so the way home is exact.
    box = jump ? crowd.field.boxes[place] : Shifted(box, step);
    crowd.manager->UpdateObstacle(crowd.handles[index], &box);
    if (++index == count) {
      index = 0;
      // The sign also tells the outward pass from the return: small steps go by +0.1, then by
      // -0.1, and so do not wander off.
      step = -step;
    }
  }
}

// A frame among 65,536 static boxes: the listener takes a step, 64
// obstacles move, 256 sources (or, in a fuller frame, 1,024) are evaluated.
struct Frame {
  BoxField field;
  ManagerPtr manager = NewManager();
  std::vector<ObstacleHandle> handles;
  std::vector<ObstacleBox> vehicles;

  Frame(Layout layout, int sources) : field(MakeBoxField(layout, kFrameBoxes, 21, sources)) {
    LoadOrDie(*manager, WriteScene(NestedRoomScene(field, true)));
    for (int i = 0; i < kFrameMoves; ++i) {
      const Vector3 at = field.segments[static_cast<size_t>(i)].source;
      // A box 4 by 2 by 2 on the plane y = 0, close to a source: one at x 10, z 20 gives x 10 to
      // 14 and z 21 to 23.
      const ObstacleBox vehicle{OBSTACLE_KEY, {at.x, 0, at.z + 1}, {at.x + 4, 2, at.z + 3}};
      ObstacleHandle handle;
      if (manager->AddObstacle(0, &vehicle, &handle) != S_OK) std::abort();
      handles.push_back(handle);
      vehicles.push_back(vehicle);
    }
  }
};

void RunFrames(benchmark::State& state, Layout layout, int sources) {
  static std::map<std::pair<Layout, int>, std::unique_ptr<Frame>> frames;
  std::unique_ptr<Frame>& slot = frames[{layout, sources}];
  if (!slot) slot = std::make_unique<Frame>(layout, sources);
  Frame& frame = *slot;
  int frameNumber = 0;
  for (auto _ : state) {
    // Segments are read in runs of `sources`, one run per listener: with 256 sources, group 2
    // starts at segment 512. The field must therefore hold kListeners runs.
    const int group = frameNumber % kListeners;
    // Grows by 0.05 a frame and starts again after 100: frame 37 gives 1.85, frame 99 gives 4.95,
    // frame 100 gives 0.
    const float drift = static_cast<float>(frameNumber % 100) * 0.05f;
    const size_t first = static_cast<size_t>(group * sources);
    const std::vector<Segment>& segments = frame.field.segments;
    const Vector3 listener{segments[first].listener.x + drift, segments[first].listener.y,
                           segments[first].listener.z};
    int32_t environment;
    // EvaluateSource takes no listener, so the position has to be committed before the sources are
    // evaluated.
    frame.manager->LocateListener(0, &listener, &environment, TIVEL_LOCATE_COMMIT);
    for (int i = 0; i < kFrameMoves; ++i) {
      // Shifted from the starting box, which is not overwritten: the drifts do not add up, and a
      // new run does not depend on where the last one stopped.
      const ObstacleBox moved = Shifted(frame.vehicles[static_cast<size_t>(i)], drift);
      frame.manager->UpdateObstacle(frame.handles[static_cast<size_t>(i)], &moved);
    }
    for (int i = 0; i < sources; ++i) {
      int32_t level;
      float ratio;
      int32_t occlusion;
      float occlusionRatio;
      float secondRatio;
      const Segment& segment = segments[first + static_cast<size_t>(i)];
      frame.manager->EvaluateSource(0, &segment.source, &level, &ratio, &occlusion, &occlusionRatio,
                                    &secondRatio, nullptr, 0);
      benchmark::DoNotOptimize(level);
    }
    ++frameNumber;
  }
}

}  // namespace

void RegisterObstacleBenchmarks() {
  benchmark::RegisterBenchmark("Obstacles/add_remove", AddRemove)->Unit(benchmark::kNanosecond);
  benchmark::RegisterBenchmark("Obstacles/update_small", [](benchmark::State& state) {
    Update(state, false);
  })->Unit(benchmark::kNanosecond);
  benchmark::RegisterBenchmark("Obstacles/update_jump", [](benchmark::State& state) {
    Update(state, true);
  })->Unit(benchmark::kNanosecond);
  for (const Layout layout : {Layout::kRandom, Layout::kCity}) {
    for (const int sources : {kFrameSources, kFullFrameSources}) {
      const std::string name = std::string("Frame/") + LayoutName(layout) +
                               (sources == kFullFrameSources ? "/full" : "");
      benchmark::RegisterBenchmark(name.c_str(), [layout, sources](benchmark::State& state) {
        RunFrames(state, layout, sources);
      })->Unit(benchmark::kMicrosecond);
    }
  }
}

}  // namespace tivel::bench
