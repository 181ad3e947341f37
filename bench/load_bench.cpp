// LoadScene of a scene of about 100 MB, from a file in the page cache and
// from memory, beside the plain cost of moving the same bytes: one read()
// of the whole file into a page-aligned buffer, and one memcpy.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_scenes.h"
#include "benchmarks.h"
#include "geometry/derived_data.h"
#include "scene/scene_loader.h"

namespace tivel::bench {
namespace {

constexpr int64_t kSceneBytes = 100 * 1000 * 1000;
constexpr size_t kPage = 4096;

struct LargeSceneFiles {
  std::vector<uint8_t> image = WriteScene(LargeScene(kSceneBytes));
  TempFile file{image};
};

const LargeSceneFiles& Files() {
  static LargeSceneFiles files;
  return files;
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

void Finish(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Files().image.size()));
}

void LoadFromFile(benchmark::State& state) {
  const LargeSceneFiles& files = Files();
  ManagerPtr manager = NewManager();
  for (auto _ : state) {
    if (manager->LoadScene(files.file.path().c_str(), SCENE_SOURCE_FILE) != S_OK) std::abort();
  }
  Finish(state);
}

void ReadFile(benchmark::State& state) {
  const LargeSceneFiles& files = Files();
  auto buffer = PageAlignedBuffer(files.image.size());
  for (auto _ : state) {
    ReadWholeFile(files.file.path().c_str(), buffer.get(), files.image.size());
    benchmark::ClobberMemory();
  }
  Finish(state);
}

void LoadFromMemory(benchmark::State& state) {
  const LargeSceneFiles& files = Files();
  ManagerPtr manager = NewManager();
  for (auto _ : state) {
    if (manager->LoadScene(files.image.data(), SCENE_SOURCE_MEMORY) != S_OK) std::abort();
  }
  Finish(state);
}

void CopyMemory(benchmark::State& state) {
  const LargeSceneFiles& files = Files();
  auto buffer = PageAlignedBuffer(files.image.size());
  for (auto _ : state) {
    std::memcpy(buffer.get(), files.image.data(), files.image.size());
    benchmark::ClobberMemory();
  }
  Finish(state);
}

// The share of LoadScene that builds the acceleration structures.
void RebuildDerived(benchmark::State& state) {
  ManagerState scene{};
  RestoreDefaults(scene);
  scene.defaultMaterial = kInitialMaterial;
  if (LoadScene(scene, Files().image.data(), SCENE_SOURCE_MEMORY) != S_OK) std::abort();
  for (auto _ : state) RebuildDerivedData(scene);
  UnloadScene(scene);
}

}  // namespace

void RegisterLoadBenchmarks() {
  for (const auto& [name, body] : {std::pair{"Load/file/ours", &LoadFromFile},
                                   {"Load/file/read", &ReadFile},
                                   {"Load/memory/ours", &LoadFromMemory},
                                   {"Load/memory/memcpy", &CopyMemory},
                                   {"Load/derived_data", &RebuildDerived}}) {
    benchmark::RegisterBenchmark(name, body)->Unit(benchmark::kMillisecond)->UseRealTime();
  }
}

}  // namespace tivel::bench
