// Reading the prepared-hierarchies chunk: its header, then one set block
// after another, each checked against the bytes the chunk has left before
// anything is allocated for it.
#include "geometry/hierarchy/prepared_hierarchy.h"

#include <bit>

#include "format/scene_format.h"
#include "geometry/obstruction/obstruction_bounds.h"

namespace tivel {
namespace {

// The pads are compared by bit pattern, so only the exact same floats pass: 0.0 and -0.0 count as
// different here, though == would call them equal. One differing field refuses the whole chunk.
bool NamesThisLayout(const PreparedHierarchiesHeader& header, int32_t setCount,
                     int32_t roomCount) noexcept {
  return header.version == kPreparedHierarchiesVersion &&
         header.nodeLayoutVersion == kWideNodeLayoutVersion &&
         header.nodeSize == int32_t{sizeof(WideNode)} && header.lanes == kWideLanes &&
         std::bit_cast<uint32_t>(header.relativePad) == std::bit_cast<uint32_t>(kRelativePad) &&
         std::bit_cast<uint32_t>(header.absolutePad) == std::bit_cast<uint32_t>(kAbsolutePad) &&
         header.setCount == setCount && header.roomCount == roomCount;
}

// One set block; `left` is what the chunk holds from the source's position on.
bool ReadSetBlock(ByteSource& source, int64_t& left, PreparedBoxBvh& block) noexcept {
  PreparedSetHeader header;
  // Testing `left` first keeps the read inside the chunk, since the source is not told where the
  // chunk ends.
  if (left < int64_t{sizeof header} || source.ReadItems(&header, sizeof header, 1) != 1) {
    return false;
  }
  left -= int64_t{sizeof header};
  // Negative counts must be refused before the sum below: a groupCount of -1 would count as -4
  // bytes and let the nodes claim 4 bytes more than the chunk has left.
  if (header.boxCount < 0 || header.groupCount < 0 || header.nodeCount < 0) return false;
  // Widened to 64 bits, because 4 * 2147483647 does not fit in 32.
  const int64_t rootBytes = 4 * int64_t{header.groupCount};
  const int64_t nodeBytes = int64_t{sizeof(WideNode)} * header.nodeCount;
  if (rootBytes + nodeBytes > left) return false;
  left -= rootBytes + nodeBytes;
  block.boxCount = header.boxCount;
  block.groupCount = header.groupCount;
  block.nodeCount = header.nodeCount;
  if (header.groupCount > 0) {
    if (!block.roots.AllocateForOverwrite(header.groupCount) ||
        source.ReadItems(block.roots.get(), 4, header.groupCount) != header.groupCount) {
      return false;
    }
  }
  if (header.nodeCount > 0) {
    if (!block.nodeStorage.AllocateForOverwrite(AlignedBlockBytes<WideNode>(header.nodeCount))) {
      return false;
    }
    // nodes owns nothing: it points into nodeStorage and is valid only while that array lives. In
    // a block without nodes it stays null.
    block.nodes = AlignedStart<WideNode>(block.nodeStorage.get());
    if (source.ReadItems(block.nodes, sizeof(WideNode), header.nodeCount) != header.nodeCount) {
      return false;
    }
  }
  return true;
}

}  // namespace

PreparedBoxIndex::~PreparedBoxIndex() {
  // setCount_ covers just the slots Read has reached, so an index given up halfway is freed
  // without touching the later slots.
  for (int32_t set = 0; set < setCount_; ++set) HeapDelete(sets_[static_cast<size_t>(set)]);
}

PreparedBoxIndex* PreparedBoxIndex::Read(ByteSource& source, int64_t size, int32_t setCount,
                                         int32_t roomCount) noexcept {
  PreparedHierarchiesHeader header;
  if (setCount <= 0 || size < int64_t{sizeof header} ||
      source.ReadItems(&header, sizeof header, 1) != 1 ||
      !NamesThisLayout(header, setCount, roomCount)) {
    return nullptr;
  }
  // Every set block takes at least its header.
  int64_t left = size - int64_t{sizeof header};
  if (setCount > left / int64_t{sizeof(PreparedSetHeader)}) return nullptr;
  PreparedBoxIndex* index = HeapNew<PreparedBoxIndex>();
  if (index == nullptr) return nullptr;
  if (!index->sets_.Allocate(setCount)) {
    HeapDelete(index);
    return nullptr;
  }
  for (int32_t set = 0; set < setCount; ++set) {
    PreparedBoxBvh* block = HeapNew<PreparedBoxBvh>();
    // Stored and counted before it is read, so that the index owns the block and HeapDelete(index)
    // frees it when ReadSetBlock fails.
    index->sets_[static_cast<size_t>(set)] = block;
    index->setCount_ = set + 1;
    // `left` runs on from block to block, so each can claim only what the earlier ones did not
    // use. Bytes left over after the last block are accepted.
    if (block == nullptr || !ReadSetBlock(source, left, *block)) {
      HeapDelete(index);
      return nullptr;
    }
  }
  return index;
}

}  // namespace tivel
