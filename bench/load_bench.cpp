// LoadScene of scenes of about 100 MB, from a file in the page cache and
// from memory, beside the plain cost of moving the same bytes: one read()
// of the whole file into a page-aligned buffer, and one memcpy, each into
// a buffer touched beforehand and into pages newly mapped from the system.
// Three scenes: "boxes", whose bytes are mostly BSP nodes and static boxes,
// "boxes_baked", the same carrying its prepared box hierarchies, and
// "town", the authoring tool's generated town, mostly its room material
// matrix. Beside them, the box hierarchy over the boxes scene's static
// boxes built by ours and by Embree's builder, each on one thread.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench_scenes.h"
#include "benchmarks.h"
#include "embree_reference.h"
#include "format/chunk_walker.h"
#include "geometry/hierarchy/box_bvh.h"
#include "geometry/hierarchy/prepared_hierarchy.h"
#include "geometry/hierarchy/static_box_index.h"
#include "manager/derived_data.h"
#include "manager/scene_load.h"
#include "support/prepared_scenes.h"
#if TIVEL_BENCH_TOWN
#include "tivel/authoring/scene_compiler.h"
#include "tivel/authoring/scene_generator.h"
#endif

namespace tivel::bench {
namespace {

constexpr int64_t kSceneBytes = 100 * 1000 * 1000;
constexpr size_t kPage = 4096;

struct LargeSceneFiles {
  explicit LargeSceneFiles(std::vector<uint8_t> bytes) : image(std::move(bytes)), file(image) {}
  std::vector<uint8_t> image;
  TempFile file;
};

const LargeSceneFiles& Files(LargeSceneKind which);

std::vector<uint8_t> SceneImage(LargeSceneKind which) {
  if (which == LargeSceneKind::kBakedBoxes) {
    return testing::BakedScene(Files(LargeSceneKind::kBoxes).image);
  }
#if TIVEL_BENCH_TOWN
  if (which == LargeSceneKind::kTown) {
    // 16 x 16 buildings of 3 x 3 rooms on 2 floors: about 97 MB.
    tool::GeneratorOptions town;
    town.buildingsX = 16;
    town.buildingsY = 16;
    return tool::BuildSceneImage(tool::GenerateScene(town));
  }
#endif
  (void)which;
  return WriteScene(LargeScene(kSceneBytes));
}

const LargeSceneFiles& Files(LargeSceneKind which) {
  static std::map<LargeSceneKind, std::unique_ptr<LargeSceneFiles>> files;
  std::unique_ptr<LargeSceneFiles>& slot = files[which];
  if (!slot) slot = std::make_unique<LargeSceneFiles>(SceneImage(which));
  return *slot;
}

struct AlignedFree {
  void operator()(void* block) const { std::free(block); }
};

std::unique_ptr<uint8_t, AlignedFree> PageAlignedBuffer(size_t bytes) {
  void* block = nullptr;
  if (posix_memalign(&block, kPage, bytes) != 0) std::abort();
  std::memset(block, 0, bytes);  // touched once, as a loaded scene's pages are
  return std::unique_ptr<uint8_t, AlignedFree>(static_cast<uint8_t*>(block));
}

void ReadWholeFile(const char* path, uint8_t* into, size_t bytes) {
  const int descriptor = open(path, O_RDONLY);
  if (descriptor < 0 || read(descriptor, into, bytes) != static_cast<ssize_t>(bytes)) std::abort();
  close(descriptor);
}

void Finish(benchmark::State& state, const LargeSceneFiles& files) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(files.image.size()));
}

void Load(benchmark::State& state, const LargeSceneFiles& files, int32_t kind) {
  const void* source = kind == SCENE_SOURCE_FILE ? static_cast<const void*>(files.file.path())
                                                 : static_cast<const void*>(files.image.data());
  ManagerPtr manager = NewManager();
  // Loaded once untimed, so that the heap's kept block is this scene's
  // whatever ran before (the benchmarks run in a shuffled order): the loop
  // measures loading a scene again.
  if (manager->LoadScene(source, kind) != S_OK) std::abort();
  if (&files == &Files(LargeSceneKind::kBakedBoxes) &&
      manager->State().staticBoxIndex->AdoptedSets() != 1) {
    std::fprintf(stderr, "the baked scene's hierarchies were not adopted\n");
    std::abort();
  }
  for (auto _ : state) {
    if (manager->LoadScene(source, kind) != S_OK) std::abort();
  }
  Finish(state, files);
}

void ReadInto(const LargeSceneFiles& files, uint8_t* into) {
  ReadWholeFile(files.file.path(), into, files.image.size());
}

void CopyInto(const LargeSceneFiles& files, uint8_t* into) {
  std::memcpy(into, files.image.data(), files.image.size());
}

enum class Destination { kTouchedBuffer, kNewMemory };

// Moves the scene's bytes with `move` in every iteration: into one buffer
// touched beforehand, or into pages newly mapped for each run (huge pages
// advised, as the library's heap maps a large block it has not kept), as a
// loader that keeps its own copy pays the first time: fresh pages are
// faulted in and cleared by the system, which the touched buffer never
// pays.
void MoveBytes(benchmark::State& state, const LargeSceneFiles& files, Destination destination,
               void (*move)(const LargeSceneFiles&, uint8_t*)) {
  const size_t bytes = files.image.size();
  std::unique_ptr<uint8_t, AlignedFree> touched;
  if (destination == Destination::kTouchedBuffer) touched = PageAlignedBuffer(bytes);
  for (auto _ : state) {
    uint8_t* into = touched.get();
    if (!touched) {
      void* mapped =
          mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (mapped == MAP_FAILED) std::abort();
      madvise(mapped, bytes, MADV_HUGEPAGE);
      into = static_cast<uint8_t*>(mapped);
    }
    move(files, into);
    benchmark::ClobberMemory();
    if (!touched) munmap(into, bytes);
  }
  Finish(state, files);
}

// MoveBytes as a benchmark body.
template <Destination kDestination, void (*kMove)(const LargeSceneFiles&, uint8_t*)>
void Moving(benchmark::State& state, const LargeSceneFiles& files) {
  MoveBytes(state, files, kDestination, kMove);
}

// A scene's tables loaded into a manager state.
struct LoadedScene {
  explicit LoadedScene(const LargeSceneFiles& files) {
    RestoreDefaults(state);
    state.defaultMaterial = kInitialMaterial;
    if (tivel::LoadScene(state, files.image.data(), SCENE_SOURCE_MEMORY) != S_OK) std::abort();
  }
  ~LoadedScene() { UnloadScene(state); }
  LoadedScene(const LoadedScene&) = delete;
  LoadedScene& operator=(const LoadedScene&) = delete;
  ManagerState state{};
};

// The share of LoadScene that builds the acceleration structures.
void RebuildDerived(benchmark::State& state, const LargeSceneFiles& files) {
  LoadedScene scene(files);
  for (auto _ : state) RebuildDerivedData(scene.state);
}

// Builds the box hierarchy over the boxes scene's static boxes with `engine`
// (one of kBuildEngines) in every iteration.
void BuildBoxHierarchy(benchmark::State& state, const char* engine) {
  const LoadedScene scene(Files(LargeSceneKind::kBoxes));
  const StaticBoxes boxes = StaticBoxesOf(scene.state, 0);
  const std::string name = engine;
  if (name == "ours") {
    std::vector<int32_t> order(static_cast<size_t>(boxes.count));
    for (int32_t i = 0; i < boxes.count; ++i) order[static_cast<size_t>(i)] = i;
    const int32_t groupStarts[] = {0, boxes.count};
    for (auto _ : state) {
      BoxBvh bvh;
      if (!bvh.Build(boxes.first, order.data(), groupStarts, 1)) std::abort();
    }
  } else if (name == "adopt") {
    // The checks of a load that adopts the baked scene's hierarchies,
    // without the copy that reads them.
    const LargeSceneFiles& baked = Files(LargeSceneKind::kBakedBoxes);
    for (auto _ : state) {
      state.PauseTiming();
      ByteSource source;
      source.SelectImage(baked.image.data(), static_cast<int64_t>(baked.image.size()));
      if (source.OpenSource() != S_OK) std::abort();
      const int32_t size = FindChunk(source, kPreparedHierarchiesId);
      PreparedBoxIndex* prepared =
          PreparedBoxIndex::Read(source, size, scene.state.geometrySetCount, scene.state.roomCount);
      if (prepared == nullptr) std::abort();
      state.ResumeTiming();
      StaticBoxIndex* index = StaticBoxIndex::Build(
          RoomsOf(scene.state), StaticBoxesOf(scene.state), scene.state.roomHierarchy, prepared);
      if (index == nullptr || index->AdoptedSets() != 1) std::abort();
      state.PauseTiming();
      HeapDelete(index);
      HeapDelete(prepared);
      state.ResumeTiming();
    }
  } else if (name == "ours_index") {
    for (auto _ : state) {
      StaticBoxIndex* index = StaticBoxIndex::Build(
          RoomsOf(scene.state), StaticBoxesOf(scene.state), scene.state.roomHierarchy);
      if (index == nullptr) std::abort();
      HeapDelete(index);
    }
  } else {
    const EmbreeDevice device("threads=1");
    const RTCBuildQuality quality =
        name == "embree_low" ? RTC_BUILD_QUALITY_LOW : RTC_BUILD_QUALITY_MEDIUM;
    for (auto _ : state) {
      EmbreeBuildBoxes(device, boxes.first, static_cast<unsigned>(boxes.count), quality);
    }
  }
  state.SetItemsProcessed(state.iterations() * boxes.count);
}

}  // namespace

const char* LargeSceneName(LargeSceneKind which) {
  switch (which) {
    case LargeSceneKind::kBoxes:
      return "boxes";
    case LargeSceneKind::kBakedBoxes:
      return "boxes_baked";
    default:
      return "town";
  }
}

void RegisterLoadBenchmarks() {
  for (const LargeSceneKind which : kLargeScenes) {
    using Body = void (*)(benchmark::State&, const LargeSceneFiles&);
    const std::pair<const char*, Body> bodies[] = {
        {"file/ours", [](auto& state, auto& files) { Load(state, files, SCENE_SOURCE_FILE); }},
        {"file/read", &Moving<Destination::kTouchedBuffer, &ReadInto>},
        {"file/read_new", &Moving<Destination::kNewMemory, &ReadInto>},
        {"memory/ours", [](auto& state, auto& files) { Load(state, files, SCENE_SOURCE_MEMORY); }},
        {"memory/memcpy", &Moving<Destination::kTouchedBuffer, &CopyInto>},
        {"memory/memcpy_new", &Moving<Destination::kNewMemory, &CopyInto>},
        {"derived_data", &RebuildDerived},
    };
    for (const auto& [name, body] : bodies) {
      // The first load of a baked scene adopts its hierarchies: rebuilding
      // them again would measure the plain scene's build.
      if (which == LargeSceneKind::kBakedBoxes && std::string(name) == "derived_data") continue;
      const std::string full = std::string("Load/") + LargeSceneName(which) + "/" + name;
      benchmark::RegisterBenchmark(
          full.c_str(),
          [which, body = body](benchmark::State& state) { body(state, Files(which)); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  for (const char* engine : kBuildEngines) {
    benchmark::RegisterBenchmark(
        (std::string("Build/boxes/") + engine).c_str(),
        [engine](benchmark::State& state) { BuildBoxHierarchy(state, engine); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
}

}  // namespace tivel::bench
