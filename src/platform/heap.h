// The C heap, reached through one seam so that tests can make an allocation fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace tivel {

// malloc, or null when the heap is exhausted or a test asked this allocation
// to fail. Never throws.
void* HeapAllocate(std::size_t bytes) noexcept;
// HeapAllocate with every byte zero; large blocks come zeroed from the
// system rather than being written twice.
void* HeapAllocateZeroed(std::size_t bytes) noexcept;
void HeapRelease(void* block) noexcept;
// Returns to the system the large released blocks that the heap keeps for
// reuse.
void HeapReleaseKeptBlocks() noexcept;

// Storage for `count` trivially copyable elements, zero-filled unless the
// caller writes every element before reading any (`zeroed` false), or null
// when `count` is negative, its byte size does not fit, or the heap
// refuses. A count of 0 gives null as well: no storage is needed for it.
template <class T>
T* HeapAllocateArray(int64_t count, bool zeroed = true) noexcept {
  static_assert(std::is_trivially_copyable_v<T>);
  if (count <= 0 || static_cast<uint64_t>(count) > SIZE_MAX / sizeof(T)) return nullptr;
  const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(T);
  return static_cast<T*>(zeroed ? HeapAllocateZeroed(bytes) : HeapAllocate(bytes));
}

// Constructs one object in heap storage; null when the heap refuses.
template <class T, class... Args>
T* HeapNew(Args&&... args) noexcept {
  static_assert(std::is_nothrow_constructible_v<T, Args...>);
  void* block = HeapAllocate(sizeof(T));
  return block == nullptr ? nullptr : new (block) T(std::forward<Args>(args)...);
}

template <class T>
void HeapDelete(T* object) noexcept {
  if (object == nullptr) return;
  object->~T();
  HeapRelease(object);
}

// Heap blocks hold elements aligned beyond what the heap guarantees (cache
// lines) from their first such boundary on: a block for `count` elements
// takes this many bytes, and they start at the address AlignedStart gives.
template <class T>
constexpr int64_t AlignedBlockBytes(int64_t count) noexcept {
  return count * int64_t{sizeof(T)} + int64_t{alignof(T)};
}
template <class T>
inline T* AlignedStart(void* storage) noexcept {
  const auto address = reinterpret_cast<uintptr_t>(storage);
  return reinterpret_cast<T*>((address + alignof(T) - 1) & ~uintptr_t{alignof(T) - 1});
}

// Owned array of trivially copyable elements, zero-filled unless allocated
// for overwriting. The element count lives with whoever owns the array, as
// the scene state keeps it.
template <class T>
class HeapArray {
 public:
  HeapArray() noexcept = default;
  HeapArray(const HeapArray&) = delete;
  HeapArray& operator=(const HeapArray&) = delete;
  HeapArray(HeapArray&& other) noexcept : data_(std::exchange(other.data_, nullptr)) {}
  HeapArray& operator=(HeapArray&& other) noexcept {
    if (this != &other) {
      Reset();
      data_ = std::exchange(other.data_, nullptr);
    }
    return *this;
  }
  ~HeapArray() { Reset(); }

  // Replaces the storage with `count` zero-filled elements; false (and no
  // storage) when the allocation fails or count is not positive.
  bool Allocate(int64_t count) noexcept { return Replace(count, true); }
  // As Allocate, for storage the owner writes in full before reading it:
  // the elements are left as the heap gives them.
  bool AllocateForOverwrite(int64_t count) noexcept { return Replace(count, false); }
  void Reset() noexcept {
    HeapRelease(data_);
    data_ = nullptr;
  }
  T* get() const noexcept { return data_; }
  T& operator[](std::size_t i) const noexcept { return data_[i]; }
  explicit operator bool() const noexcept { return data_ != nullptr; }

 private:
  bool Replace(int64_t count, bool zeroed) noexcept {
    Reset();
    data_ = HeapAllocateArray<T>(count, zeroed);
    return data_ != nullptr;
  }

  T* data_ = nullptr;
};

namespace testing {
// Makes the n-th heap allocation from now on fail (1 = the next one); 0 turns
// failures off. Returns the number of allocations made since the last call.
// For tests only; not synchronised.
int64_t FailAllocationAt(int64_t n) noexcept;
// The size of the blocks the heap keeps for reuse, 0 for none.
std::size_t KeptBlockBytes() noexcept;
// Bytes of all blocks handed out and not yet released, as asked for; kept
// blocks are released and not counted.
int64_t HeapBytesHeld() noexcept;
}  // namespace testing

}  // namespace tivel
