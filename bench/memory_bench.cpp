// Memory/chase/<KiB>: one load at a time, each at an address the load
// before it gave, over a working set of that size. It shows what a walk
// that must wait for every node pays per step on this machine, whatever
// the walk: the cache line of each step is drawn at random from the set.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "benchmarks.h"
#include "platform/heap.h"

namespace tivel::bench {
namespace {

// One cache line, naming the next line of the cycle.
struct alignas(64) Line {
  uint64_t next;
};

void Chase(benchmark::State& state, int64_t kibibytes) {
  const int64_t lineCount = kibibytes * 1024 / int64_t{sizeof(Line)};
  const auto lines = static_cast<size_t>(lineCount);
  // The library's own heap, so that the set lies in pages as its tables of
  // that size do (mapped directly, huge pages advised, from 4 MiB on).
  void* block = HeapAllocate(static_cast<size_t>(AlignedBlockBytes<Line>(lineCount)));
  if (block == nullptr) std::abort();
  Line* line = AlignedStart<Line>(block);
  // One cycle through every line in a random order: no line's successor
  // can be guessed from its address.
  std::vector<uint32_t> order(lines);
  std::iota(order.begin(), order.end(), 0u);
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  for (size_t i = 0; i < lines; ++i) line[order[i]].next = order[(i + 1) % lines];
  uint64_t at = 0;
  for (size_t i = 0; i < lines; ++i) at = line[at].next;  // cached as far as the set fits
  for (auto _ : state) {
    at = line[at].next;
    benchmark::DoNotOptimize(at);
  }
  HeapRelease(block);
}

}  // namespace

void RegisterMemoryBenchmarks() {
  for (const int64_t kibibytes : kChaseKibibytes) {
    benchmark::RegisterBenchmark(("Memory/chase/" + std::to_string(kibibytes)).c_str(),
                                 [kibibytes](benchmark::State& state) { Chase(state, kibibytes); })
        ->Unit(benchmark::kNanosecond);
  }
}

}  // namespace tivel::bench
