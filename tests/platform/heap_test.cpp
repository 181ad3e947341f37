// The heap: large blocks, which the heap may keep after release and hand
// out again, still arrive zeroed when asked, whatever the block held
// before, and hold what is written to them, also with several threads at
// once; the heap keeps a bounded number of them, the largest, and they go
// back to the system with the last manager.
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

// A load releases and asks again for several large tables: each is kept
// and serves the next request it fits, and past the bound on their number
// the smallest go.
TEST(Heap, KeepsTheLargestReleasedBlocks) {
  const testing::ManagerPtr manager = testing::NewManager();  // blocks are kept while one lives
  HeapReleaseKeptBlocks();
  void* blocks[9];
  std::size_t released = 0;
  for (int i = 0; i < 9; ++i) {
    blocks[i] = HeapAllocate((8 + static_cast<std::size_t>(i)) * kMiB);
    ASSERT_NE(blocks[i], nullptr);
  }
  for (int i = 0; i < 9; ++i) HeapRelease(blocks[i]);
  if (testing::KeptBlockBytes() == 0) GTEST_SKIP() << "this build keeps no released blocks";
  for (int i = 1; i < 9; ++i) released += (8 + static_cast<std::size_t>(i)) * kMiB;
  // The 8 MiB block went; every other is kept, with its header's page.
  EXPECT_GE(testing::KeptBlockBytes(), released);
  EXPECT_LT(testing::KeptBlockBytes(), released + 8 * kMiB);

  // A request takes the smallest kept block that serves it.
  const std::size_t before = testing::KeptBlockBytes();
  void* again = HeapAllocate(12 * kMiB);
  ASSERT_NE(again, nullptr);
  EXPECT_LT(before - testing::KeptBlockBytes(), 13 * kMiB);
  EXPECT_GE(before - testing::KeptBlockBytes(), 12 * kMiB);
  HeapRelease(again);
  HeapReleaseKeptBlocks();
  EXPECT_EQ(testing::KeptBlockBytes(), 0u);
}

TEST(Heap, TheKeptBlocksGoWithTheLastManager) {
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
