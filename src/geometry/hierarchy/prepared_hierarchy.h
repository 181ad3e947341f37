// Box hierarchies as a scene file carries them in its prepared-hierarchies
// chunk: read, sized by the file, and not yet trusted. BoxBvh::Adopt checks
// one set's in full before any query uses it.
#pragma once

#include <cstdint>

#include "format/byte_source.h"
#include "geometry/hierarchy/wide_node.h"
#include "platform/heap.h"

namespace tivel {

// One set block, as read.
struct PreparedBoxBvh {
  int32_t boxCount = 0;
  int32_t groupCount = 0;
  int32_t nodeCount = 0;
  HeapArray<int32_t> roots;        // groupCount entries
  HeapArray<uint8_t> nodeStorage;  // nodes lies inside, aligned to a cache line
  WideNode* nodes = nullptr;
};

class PreparedBoxIndex {
 public:
  PreparedBoxIndex() noexcept = default;
  ~PreparedBoxIndex();
  PreparedBoxIndex(const PreparedBoxIndex&) = delete;
  PreparedBoxIndex& operator=(const PreparedBoxIndex&) = delete;

  // Reads the chunk data of `size` bytes at the source's position. Null when
  // the header names another chunk or node layout, another padding rule, or
  // other set or room counts than `setCount` and `roomCount`; when a block
  // does not fit in the chunk or cannot be read in full; and when out of
  // memory. No count is allocated for before the chunk is known to hold it.
  static PreparedBoxIndex* Read(ByteSource& source, int64_t size, int32_t setCount,
                                int32_t roomCount) noexcept;

  // The block of `set`, a set of the scene the index was read for.
  PreparedBoxBvh& Set(int32_t set) const noexcept { return *sets_[static_cast<size_t>(set)]; }

 private:
  HeapArray<PreparedBoxBvh*> sets_;  // owned, one per set
  int32_t setCount_ = 0;
};

}  // namespace tivel
