// Chunk scanning. Offsets, skips and running totals are 64-bit, and sizes of
// 2^31 or more end the scan, so no size can move the scan backwards.
#include "format/chunk_walker.h"

#include <cstring>

namespace tivel {
namespace {

// The largest size a chunk may carry; larger ones read as negative in the
// int32 the finder reports.

struct ChunkHeader {
  ChunkId id;
  uint32_t size;
};

// Why fewer than `needed` bytes are left for the next read.
ChunkScanEnd EndBefore(const ByteSource& source, int64_t needed) noexcept {
  const int64_t remaining = source.Length() - source.Position();
  if (remaining == 0) return ChunkScanEnd::kEndOfData;
  if (remaining < 0) return ChunkScanEnd::kDataCutShort;
  return needed > remaining ? ChunkScanEnd::kHeaderCutShort : ChunkScanEnd::kEndOfData;
}

// kFound when the identifier and size were read, else why the scan ends.
ChunkScanEnd ReadHeader(ByteSource& source, ChunkHeader* header) noexcept {
  uint8_t bytes[kChunkHeaderSize];
  if (source.ReadItems(bytes, kChunkHeaderSize, 1) != 1) {
    return EndBefore(source, kChunkHeaderSize);
  }
  static_assert(sizeof header->id == 4 && sizeof header->size == 4);
  std::memcpy(&header->id, bytes, 4);
  std::memcpy(&header->size, bytes + 4, 4);
  return header->size > kMaxChunkSize ? ChunkScanEnd::kSizeTooLarge : ChunkScanEnd::kFound;
}

ChunkScanEnd ReadListType(ByteSource& source, ChunkId* type) noexcept {
  if (source.ReadItems(type, kListTypeSize, 1) != 1) return EndBefore(source, kListTypeSize);
  return ChunkScanEnd::kFound;
}

// A chunk's data takes its size plus a pad byte when the size is odd.
int64_t PaddedSize(uint32_t size) noexcept {
  return static_cast<int64_t>(size) + static_cast<int64_t>(size & 1u);
}

void SkipData(ByteSource& source, uint32_t size) noexcept {
  source.SeekSource(PaddedSize(size), SeekOrigin::kCurrent);
}

ChunkLookup Absent(ChunkScanEnd end) noexcept { return {-1, end}; }
ChunkLookup Found(uint32_t size) noexcept {
  return {static_cast<int32_t>(size), ChunkScanEnd::kFound};
}

}  // namespace

ChunkLookup LookUpChunk(ByteSource& source, ChunkId id) noexcept {
  source.SeekSource(kRiffHeaderSize, SeekOrigin::kStart);
  for (;;) {
    ChunkHeader header;
    if (const ChunkScanEnd end = ReadHeader(source, &header); end != ChunkScanEnd::kFound) {
      return Absent(end);
    }
    if (header.id == id) return Found(header.size);
    SkipData(source, header.size);
  }
}

ChunkLookup LookUpListChunk(ByteSource& source, ChunkId listType, ChunkId id) noexcept {
  source.SeekSource(kRiffHeaderSize, SeekOrigin::kStart);
  for (;;) {
    ChunkHeader list;
    if (const ChunkScanEnd end = ReadHeader(source, &list); end != ChunkScanEnd::kFound) {
      return Absent(end);
    }
    if (list.id != kListId) {
      SkipData(source, list.size);
      continue;
    }
    const int64_t listData = source.Position();
    ChunkId type;
    if (const ChunkScanEnd end = ReadListType(source, &type); end != ChunkScanEnd::kFound) {
      return Absent(end);
    }
    // Another type: its sub-chunks are walked as if they stood at the top
    // level, which finds a wanted LIST nested inside it.
    if (type != listType) continue;
    const int64_t subChunkBytes = static_cast<int64_t>(list.size) - kListTypeSize;
    if (subChunkBytes <= 0) continue;
    int64_t walked = 0;
    do {
      ChunkHeader sub;
      if (const ChunkScanEnd end = ReadHeader(source, &sub); end != ChunkScanEnd::kFound) {
        return Absent(end);
      }
      if (sub.id == id) return Found(sub.size);
      SkipData(source, sub.size);
      walked += kChunkHeaderSize + PaddedSize(sub.size);
    } while (walked < subChunkBytes);
    // Go on right behind the LIST, so that the chunk after it is never
    // taken for one of its sub-chunks.
    source.SeekSource(listData + PaddedSize(list.size), SeekOrigin::kStart);
  }
}

}  // namespace tivel
