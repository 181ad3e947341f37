// EvaluateSource against Embree and the literal scan, on the same boxes and
// segments. Before any timing, every engine's answer for every segment is
// checked against the literal scan, so that the ratios compare equal work.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "bench_scenes.h"
#include "benchmarks.h"
#include "embree_reference.h"
#include "manager/gather_obstruction.h"
#include "platform/heap.h"
#include "shell/manager.h"

namespace tivel::bench {
namespace {

// The literal scan and the Embree box test must be given the same model, or their answers could
// not be compared for equality.
constexpr ObstructionModel kModel{-6000, 0.25f, 90};

// One set of boxes and segments with every engine built over it. FieldFor fills it once, and the
// benchmarks of that layout and box count share it, including the listener last committed to each
// manager.
struct Field {
  BoxField boxes;
  std::unique_ptr<EmbreeTriangles> triangles;
  std::unique_ptr<EmbreeBoxTest> boxTest;
  ManagerPtr withStatic;  // the boxes as static boxes of nested rooms
  ManagerPtr withClient;  // the same scene without static boxes, the boxes as obstacles
  ManagerPtr literal;     // withStatic's scene, loaded without its derived data
};

const EmbreeDevice& Device() {
  static EmbreeDevice device;
  return device;
}

// Stops the whole program at the first difference, naming the segment, so that no ratio is
// reported for an engine that answers differently.
void ExpectSame(const char* engine, const BoxField& field, int index, int32_t got,
                int32_t literal) {
  if (got == literal) return;
  const Segment& s = field.segments[static_cast<size_t>(index)];
  std::fprintf(stderr,
               "%s disagrees with the literal scan (%s, %zu boxes, segment %d: %g,%g,%g -> "
               "%g,%g,%g): %d instead of %d\n",
               engine, LayoutName(field.layout), field.boxes.size(), index, s.source.x, s.source.y,
               s.source.z, s.listener.x, s.listener.y, s.listener.z, got, literal);
  std::abort();
}

// Gives back the level alone; the other outputs are there because the call takes them. The
// listener is the one last committed to this manager, so Commit must come first.
int32_t Evaluate(ITivelManager& manager, const Vector3& source) {
  int32_t level;
  float ratio;
  int32_t occlusion;
  float occlusionRatio;
  float secondRatio;
  manager.EvaluateSource(0, &source, &level, &ratio, &occlusion, &occlusionRatio, &secondRatio,
                         nullptr, 0);
  return level;
}

void Commit(ITivelManager& manager, const Vector3& listener) {
  int32_t environment;
  manager.LocateListener(0, &listener, &environment, TIVEL_LOCATE_COMMIT);
}

void CheckAgreement(Field& field) {
  const BoxField& boxes = field.boxes;
  for (int i = 0; i < kSegmentCount; ++i) {
    const Segment& segment = boxes.segments[static_cast<size_t>(i)];
    // The reference for all the comparisons of this segment, worked out from the boxes without any
    // manager.
    const int32_t literal = LiteralGather(boxes.boxes, segment, kModel);
    ExpectSame("embree_box_test", boxes, i, field.boxTest->Gather(segment, kModel), literal);
    for (ITivelManager* manager :
         {field.withStatic.get(), field.withClient.get(), field.literal.get()}) {
      // Segments come in runs that share a listener, so one commit at the start of a run is
      // enough. Each manager keeps its own listener and needs its own commit.
      if (i % kSourcesPerListener == 0) Commit(*manager, segment.listener);
      // The managers are expected to give a negative answer unchanged and 0 for anything else:
      // -1200 stays -1200, while 5 would become 0. The box test above is compared with the raw
      // answer.
      ExpectSame("EvaluateSource", boxes, i, Evaluate(*manager, segment.source),
                 literal < 0 ? literal : 0);
    }
  }
}

Field& FieldFor(Layout layout, int boxCount) {
  static std::map<std::pair<Layout, int>, std::unique_ptr<Field>> fields;
  std::unique_ptr<Field>& slot = fields[{layout, boxCount}];
  if (slot) return *slot;
  slot = std::make_unique<Field>();
  Field& field = *slot;
  // The seed depends on the box count alone, so a field comes out the same in every run of the
  // program: 1024 boxes would give seed 2024.
  field.boxes = MakeBoxField(layout, boxCount, 1000u + static_cast<uint32_t>(boxCount));
  field.triangles = std::make_unique<EmbreeTriangles>(Device(), field.boxes.boxes);
  field.boxTest = std::make_unique<EmbreeBoxTest>(Device(), field.boxes.boxes);
  const std::vector<uint8_t> staticScene = WriteScene(NestedRoomScene(field.boxes, true));
  field.withStatic = NewManager();
  field.literal = NewManager();
  // Starts the allocation count afresh, so that it covers this load alone. Both managers are made
  // beforehand to keep their allocations out of it.
  testing::FailAllocationAt(0);
  LoadOrDie(*field.withStatic, staticScene);
  // The same load again with its last allocation refused: the derived data
  // go, and every query takes the full walks, as without this work.
  testing::FailAllocationAt(testing::FailAllocationAt(0));
  LoadOrDie(*field.literal, staticScene);
  // Disarmed again, so that the loading of the client scene below is not refused an allocation.
  testing::FailAllocationAt(0);
  // Makes sure the refusal struck the derived data. With the index still present, the literal
  // manager would be timed as a second copy of withStatic.
  if (static_cast<TivelManager&>(*field.literal).State().staticBoxIndex != nullptr) std::abort();
  field.withClient = NewManager();
  LoadOrDie(*field.withClient, WriteScene(NestedRoomScene(field.boxes, false)));
  for (const ObstacleBox& box : field.boxes.boxes) {
    ObstacleHandle handle;
    // The handles are dropped because these obstacles stay where they are for the life of the
    // manager.
    if (field.withClient->AddObstacle(0, &box, &handle) != S_OK) std::abort();
  }
  CheckAgreement(field);
  return field;
}

// Runs `query(segment)` over the segments, one per iteration; `commit` is
// called whenever the listener changes.
template <class Commit, class Query>
void RunSegments(benchmark::State& state, const BoxField& boxes, Commit&& commit, Query&& query) {
  // Starting at 0 makes the first iteration commit, whatever listener an earlier run left behind.
  // Commits fall inside the timed loop, so their cost is spread over the segments of each
  // listener.
  int index = 0;
  int64_t hits = 0;
  for (auto _ : state) {
    const Segment& segment = boxes.segments[static_cast<size_t>(index)];
    if (index % kSourcesPerListener == 0) commit(segment.listener);
    const int32_t answer = query(segment);
    benchmark::DoNotOptimize(answer);
    hits += answer != 0;
    index = (index + 1) % kSegmentCount;
  }
  // The share of iterations with an answer other than 0: 300 such answers in 1000 iterations give
  // 0.3.
  state.counters["blocked"] =
      benchmark::Counter(static_cast<double>(hits) / static_cast<double>(state.iterations()));
}

void Register(const std::string& name, Layout layout, int boxCount,
              void (*body)(benchmark::State&, Field&)) {
  benchmark::RegisterBenchmark(name.c_str(), [layout, boxCount, body](benchmark::State& state) {
    // The field is built when the benchmark runs, not when it is registered, and before the timed
    // loop begins. A benchmark left out by a filter therefore costs no setup.
    body(state, FieldFor(layout, boxCount));
  })->Unit(benchmark::kNanosecond);
}

// The same calls for three engines, which differ just in the manager passed: static boxes, client
// obstacles, or the scene without its derived data.
void OursOn(benchmark::State& state, ITivelManager& manager, const BoxField& boxes) {
  RunSegments(
      state, boxes, [&](const Vector3& listener) { Commit(manager, listener); },
      [&](const Segment& segment) { return Evaluate(manager, segment.source); });
}

}  // namespace

void RegisterObstructionBenchmarks() {
  for (const Layout layout : kLayouts) {
    for (const int boxCount : kBoxCounts) {
      const std::string prefix =
          std::string("Obstruction/") + LayoutName(layout) + "/" + std::to_string(boxCount) + "/";
      Register(prefix + "ours_static", layout, boxCount,
               [](benchmark::State& state, Field& f) { OursOn(state, *f.withStatic, f.boxes); });
      Register(prefix + "ours_client", layout, boxCount,
               [](benchmark::State& state, Field& f) { OursOn(state, *f.withClient, f.boxes); });
      Register(prefix + "gather_static", layout, boxCount, [](benchmark::State& state, Field& f) {
        // Calls the gather directly on the manager's state, leaving out the rest of
        // EvaluateSource. The listener still has to be committed through the manager, since the
        // gather is given the source alone.
        auto& manager = static_cast<TivelManager&>(*f.withStatic);
        RunSegments(
            state, f.boxes, [&](const Vector3& listener) { Commit(manager, listener); },
            [&](const Segment& segment) {
              return GatherObstruction(manager.State(), 0, segment.source, 0);
            });
      });
      // Answers 0 or 1 rather than a level, which is enough for the blocked share. The segment
      // carries its own listener, so there is nothing to commit.
      Register(prefix + "embree_any_hit", layout, boxCount, [](benchmark::State& state, Field& f) {
        RunSegments(
            state, f.boxes, [](const Vector3&) {},
            [&](const Segment& segment) {
              return static_cast<int32_t>(f.triangles->Blocked(segment));
            });
      });
      Register(prefix + "embree_box_test", layout, boxCount, [](benchmark::State& state, Field& f) {
        RunSegments(
            state, f.boxes, [](const Vector3&) {},
            [&](const Segment& segment) { return f.boxTest->Gather(segment, kModel); });
      });
      Register(prefix + "literal_evaluate", layout, boxCount,
               [](benchmark::State& state, Field& f) { OursOn(state, *f.literal, f.boxes); });
      // Goes over the plain box list without a manager, whereas literal_evaluate makes the full
      // interface call.
      Register(prefix + "literal_scan", layout, boxCount, [](benchmark::State& state, Field& f) {
        RunSegments(
            state, f.boxes, [](const Vector3&) {},
            [&](const Segment& segment) { return LiteralGather(f.boxes.boxes, segment, kModel); });
      });
    }
  }
}

}  // namespace tivel::bench
