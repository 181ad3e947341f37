// Interlocked counters for reference and module counts.
#pragma once

#include <atomic>
#include <cstdint>

namespace tivel {

// A 32-bit counter changed only by interlocked increment and decrement. On
// Windows std::atomic<int32_t> compiles to the same locked instructions that
// InterlockedIncrement uses, so one definition serves both builds.
using InterlockedCount = std::atomic<int32_t>;

inline int32_t InterlockedIncrementCount(InterlockedCount& count) noexcept {
  return count.fetch_add(1, std::memory_order_acq_rel) + 1;
}

inline int32_t InterlockedDecrementCount(InterlockedCount& count) noexcept {
  return count.fetch_sub(1, std::memory_order_acq_rel) - 1;
}

}  // namespace tivel
