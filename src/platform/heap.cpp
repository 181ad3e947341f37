// The heap seam: every allocation of the library passes through here.
#include "platform/heap.h"

#include <atomic>
#include <cstdlib>

namespace tivel {
namespace {
// Test-only failure injection; g_failAt stays 0 in production. Relaxed
// atomics keep concurrent managers free of data races on the counter.
std::atomic<int64_t> g_allocationsCounted{0};
std::atomic<int64_t> g_failAt{0};
}  // namespace

void* HeapAllocate(std::size_t bytes) noexcept {
  const int64_t number = g_allocationsCounted.fetch_add(1, std::memory_order_relaxed) + 1;
  const int64_t failAt = g_failAt.load(std::memory_order_relaxed);
  if (failAt != 0 && number == failAt) return nullptr;
  return std::malloc(bytes == 0 ? 1 : bytes);
}

void HeapRelease(void* block) noexcept { std::free(block); }

namespace testing {
int64_t FailAllocationAt(int64_t n) noexcept {
  const int64_t counted = g_allocationsCounted.exchange(0, std::memory_order_relaxed);
  g_failAt.store(n, std::memory_order_relaxed);
  return counted;
}
}  // namespace testing

}  // namespace tivel
