// The heap seam: every allocation of the library passes through here.
//
// Every block starts with a small header that tells how it was obtained.
// On Linux, blocks of several megabytes (a scene's matrix, boxes, nodes)
// are mapped directly and marked for transparent huge pages: a loaded
// scene then costs one fault per 2 MiB instead of one per 4 KiB, which is
// most of the time a large load takes, and mapped pages arrive zeroed.
// The mapped blocks released lately stay mapped, up to a bound, for the
// next large requests they can serve, so that loading a scene again, or
// the next one, reuses pages that are already faulted in instead of having
// the system fault and clear them again, about a third of a large load's
// time. A load asks for several large tables, so several are kept.
#include "platform/heap.h"

#include <atomic>
#include <cstdlib>

// Under AddressSanitizer every block comes from malloc, so that leak
// detection sees all of them.
#if defined(__SANITIZE_ADDRESS__)
#define TIVEL_HEAP_MAPS_LARGE_BLOCKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TIVEL_HEAP_MAPS_LARGE_BLOCKS 0
#endif
#endif
#if !defined(TIVEL_HEAP_MAPS_LARGE_BLOCKS) && defined(__linux__)
#define TIVEL_HEAP_MAPS_LARGE_BLOCKS 1
#elif !defined(TIVEL_HEAP_MAPS_LARGE_BLOCKS)
#define TIVEL_HEAP_MAPS_LARGE_BLOCKS 0
#endif

#if TIVEL_HEAP_MAPS_LARGE_BLOCKS
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#endif

namespace tivel {
namespace {
// Test-only failure injection; g_failAt stays 0 in production. Relaxed
// atomics keep concurrent managers free of data races on the counter.
std::atomic<int64_t> g_allocationsCounted{0};
std::atomic<int64_t> g_failAt{0};
// Bytes asked for by the blocks not yet released, for tests that check that
// storage goes back to the heap.
std::atomic<int64_t> g_bytesHeld{0};

// Keeps the payload at malloc's alignment.
struct alignas(16) BlockHeader {
  std::size_t mappedBytes;  // 0 for a block from malloc
  std::size_t bytes;        // as asked for
};
constexpr std::size_t kHeaderBytes = sizeof(BlockHeader);

#if TIVEL_HEAP_MAPS_LARGE_BLOCKS
constexpr std::size_t kMappedBlockBytes = std::size_t{4} << 20;
// A kept block serves requests down to half its size. The kept blocks
// together take at most kLargestKeptBytes, and there are at most
// kKeptBlocks of them: the smallest go first.
constexpr std::size_t kLargestKeptBytes = std::size_t{1} << 30;
constexpr int kKeptBlocks = 8;

std::mutex g_keptLock;
BlockHeader* g_kept[kKeptBlocks] = {};  // under g_keptLock, null where free

// The smallest kept block that can serve `total` bytes, taken out of the
// kept ones, else null.
BlockHeader* TakeKeptBlock(std::size_t total) noexcept {
  const std::lock_guard<std::mutex> lock(g_keptLock);
  BlockHeader** best = nullptr;
  for (BlockHeader*& kept : g_kept) {
    if (kept == nullptr || kept->mappedBytes < total || kept->mappedBytes / 2 > total) continue;
    if (best == nullptr || kept->mappedBytes < (*best)->mappedBytes) best = &kept;
  }
  return best != nullptr ? std::exchange(*best, nullptr) : nullptr;
}

BlockHeader* MapBlock(std::size_t total, bool zeroed) noexcept {
  if (BlockHeader* kept = TakeKeptBlock(total)) {
    if (zeroed) std::memset(kept + 1, 0, total - kHeaderBytes);
    return kept;
  }
  void* mapped = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  // Advice only: without huge pages the block works the same.
  madvise(mapped, total, MADV_HUGEPAGE);
  auto* header = static_cast<BlockHeader*>(mapped);
  header->mappedBytes = total;
  return header;
}

// Keeps `header` with the kept blocks, then gives the system back the
// smallest of them while they are too many or take too much. A block too
// large to keep alone goes at once.
void UnmapOrKeep(BlockHeader* header) noexcept {
  if (header->mappedBytes > kLargestKeptBytes) {
    munmap(header, header->mappedBytes);
    return;
  }
  BlockHeader* blocks[kKeptBlocks + 1];
  int count = 0;
  {
    const std::lock_guard<std::mutex> lock(g_keptLock);
    std::size_t keptBytes = header->mappedBytes;
    blocks[count++] = header;
    for (BlockHeader*& kept : g_kept) {
      if (kept == nullptr) continue;
      keptBytes += kept->mappedBytes;
      blocks[count++] = std::exchange(kept, nullptr);
    }
    // Largest first; the list is short.
    for (int i = 1; i < count; ++i) {
      for (int j = i; j > 0 && blocks[j - 1]->mappedBytes < blocks[j]->mappedBytes; --j) {
        std::swap(blocks[j - 1], blocks[j]);
      }
    }
    int keptCount = count;
    while (keptCount > kKeptBlocks || keptBytes > kLargestKeptBytes) {
      keptBytes -= blocks[--keptCount]->mappedBytes;
    }
    std::copy(blocks, blocks + keptCount, g_kept);
    std::copy(blocks + keptCount, blocks + count, blocks);
    count -= keptCount;
  }
  for (int i = 0; i < count; ++i) munmap(blocks[i], blocks[i]->mappedBytes);
}
#endif

bool AllocationRefused() noexcept {
  const int64_t number = g_allocationsCounted.fetch_add(1, std::memory_order_relaxed) + 1;
  const int64_t failAt = g_failAt.load(std::memory_order_relaxed);
  return failAt != 0 && number == failAt;
}

void* Allocate(std::size_t bytes, bool zeroed) noexcept {
  if (AllocationRefused() || bytes > SIZE_MAX - kHeaderBytes) return nullptr;
  const std::size_t total = kHeaderBytes + bytes;
  BlockHeader* header = nullptr;
#if TIVEL_HEAP_MAPS_LARGE_BLOCKS
  if (total >= kMappedBlockBytes) header = MapBlock(total, zeroed);
#endif
  if (header == nullptr) {
    header = static_cast<BlockHeader*>(zeroed ? std::calloc(1, total) : std::malloc(total));
    if (header == nullptr) return nullptr;
    header->mappedBytes = 0;
  }
  header->bytes = bytes;
  g_bytesHeld.fetch_add(static_cast<int64_t>(bytes), std::memory_order_relaxed);
  return header + 1;
}
}  // namespace

void* HeapAllocate(std::size_t bytes) noexcept { return Allocate(bytes, false); }

void* HeapAllocateZeroed(std::size_t bytes) noexcept { return Allocate(bytes, true); }

void HeapRelease(void* block) noexcept {
  if (block == nullptr) return;
  BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
  g_bytesHeld.fetch_sub(static_cast<int64_t>(header->bytes), std::memory_order_relaxed);
#if TIVEL_HEAP_MAPS_LARGE_BLOCKS
  if (header->mappedBytes != 0) {
    UnmapOrKeep(header);
    return;
  }
#endif
  std::free(header);
}

void HeapReleaseKeptBlocks() noexcept {
#if TIVEL_HEAP_MAPS_LARGE_BLOCKS
  BlockHeader* released[kKeptBlocks] = {};
  {
    const std::lock_guard<std::mutex> lock(g_keptLock);
    std::swap(released, g_kept);
  }
  for (BlockHeader* block : released) {
    if (block != nullptr) munmap(block, block->mappedBytes);
  }
#endif
}

namespace testing {
int64_t HeapBytesHeld() noexcept { return g_bytesHeld.load(std::memory_order_relaxed); }

std::size_t KeptBlockBytes() noexcept {
#if TIVEL_HEAP_MAPS_LARGE_BLOCKS
  const std::lock_guard<std::mutex> lock(g_keptLock);
  std::size_t bytes = 0;
  for (const BlockHeader* kept : g_kept) bytes += kept != nullptr ? kept->mappedBytes : 0;
  return bytes;
#else
  return 0;
#endif
}

int64_t FailAllocationAt(int64_t n) noexcept {
  const int64_t counted = g_allocationsCounted.exchange(0, std::memory_order_relaxed);
  g_failAt.store(n, std::memory_order_relaxed);
  return counted;
}
}  // namespace testing

}  // namespace tivel
