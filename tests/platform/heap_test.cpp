// The heap: large blocks, which the heap may keep after release and hand
// out again, still arrive zeroed when asked, whatever the block held
// before, and hold what is written to them, also with several threads at
// once; a kept block goes back to the system with the last manager.
#include "platform/heap.h"

#include <gtest/gtest.h>

#include "support/scene_fixtures.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

namespace tivel {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

bool AllZero(const void* block, std::size_t bytes) {
  const auto* begin = static_cast<const unsigned char*>(block);
  return std::all_of(begin, begin + bytes, [](unsigned char byte) { return byte == 0; });
}

TEST(Heap, ZeroedBlocksAreZeroEvenWhereAReleasedBlockIsReused) {
  struct Case {
    std::size_t dirty;   // a block written in full, then released
    std::size_t zeroed;  // the zeroed request after it
  };
  for (const Case& c :
       {Case{8 * kMiB, 8 * kMiB}, Case{8 * kMiB, 5 * kMiB}, Case{8 * kMiB, 3 * kMiB},
        Case{6 * kMiB, 12 * kMiB}, Case{64 * 1024, 48 * 1024}}) {
    void* dirty = HeapAllocate(c.dirty);
    ASSERT_NE(dirty, nullptr);
    std::memset(dirty, 0xA5, c.dirty);
    HeapRelease(dirty);
    void* zeroed = HeapAllocateZeroed(c.zeroed);
    ASSERT_NE(zeroed, nullptr);
    EXPECT_TRUE(AllZero(zeroed, c.zeroed)) << c.dirty << " then " << c.zeroed;
    HeapRelease(zeroed);
  }
}

TEST(Heap, ThreadsTakingAndReleasingLargeBlocksKeepTheirOwnBytes) {
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &failures] {
      for (int round = 0; round < 20; ++round) {
        const std::size_t bytes = (4 + static_cast<std::size_t>((t + round) % 4)) * kMiB;
        auto* block = static_cast<unsigned char*>(HeapAllocate(bytes));
        if (block == nullptr) {
          ++failures[t];
          continue;
        }
        const auto mark = static_cast<unsigned char>(t + 1);
        std::memset(block, mark, bytes);
        if (block[0] != mark || block[bytes / 2] != mark || block[bytes - 1] != mark) {
          ++failures[t];
        }
        HeapRelease(block);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

TEST(Heap, TheKeptBlockGoesWithTheLastManager) {
  testing::ManagerPtr first = testing::NewManager();
  testing::ManagerPtr second = testing::NewManager();
  void* block = HeapAllocate(8 * kMiB);
  ASSERT_NE(block, nullptr);
  HeapRelease(block);
  if (testing::KeptBlockBytes() == 0) GTEST_SKIP() << "this build keeps no released blocks";
  first.reset();
  EXPECT_GE(testing::KeptBlockBytes(), 8 * kMiB);  // a manager still lives
  second.reset();
  EXPECT_EQ(testing::KeptBlockBytes(), 0u);
}

}  // namespace
}  // namespace tivel
