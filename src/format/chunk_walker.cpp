// Chunk scanning. Offsets, skips and running totals are 64-bit, and sizes of
// 2^31 or more end the scan, so no size can move the scan backwards.
#include "format/chunk_walker.h"

#include <algorithm>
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

namespace {

// Why the chunks of a level ending at `end` stop at `offset`.
ChunkScanEnd LevelEndAt(int64_t offset, int64_t end) noexcept {
  return offset >= end ? ChunkScanEnd::kEndOfData : ChunkScanEnd::kHeaderCutShort;
}

// Walks the chunks from the source's position to `end`; kFound when the
// visitor stopped, else why the level ended (already told to the visitor).
ChunkScanEnd WalkLevel(ByteSource& source, ChunkVisitor& visitor, int64_t end,
                       int32_t depth) noexcept {
  for (;;) {
    const int64_t offset = source.Position();
    ChunkHeader header{};
    if (end - offset >= kChunkHeaderSize) ReadHeader(source, &header);
    if (source.Position() == offset) {  // no whole header before the end
      const ChunkScanEnd why = LevelEndAt(offset, std::min(end, source.Length()));
      visitor.OnLevelEnd(depth, why, offset);
      return why;
    }
    ChunkEntry entry{header.id, header.size, offset, depth, false, {}};
    const bool tooLarge = header.size > kMaxChunkSize;
    if (header.id == kListId && !tooLarge && header.size >= kListTypeSize &&
        end - source.Position() >= kListTypeSize) {
      entry.isList = ReadListType(source, &entry.listType) == ChunkScanEnd::kFound;
    }
    const ChunkVisit visit = visitor.OnChunk(entry);
    const int64_t data = offset + kChunkHeaderSize;
    if (visit == ChunkVisit::kStop) {
      source.SeekSource(data, SeekOrigin::kStart);
      return ChunkScanEnd::kFound;
    }
    if (tooLarge) {
      visitor.OnLevelEnd(depth, ChunkScanEnd::kSizeTooLarge, offset);
      return ChunkScanEnd::kSizeTooLarge;
    }
    const int64_t dataEnd = data + header.size;
    if (visit == ChunkVisit::kEnter && entry.isList && depth + 1 < kMaxListDepth) {
      source.SeekSource(data + kListTypeSize, SeekOrigin::kStart);
      if (WalkLevel(source, visitor, std::min(dataEnd, end), depth + 1) == ChunkScanEnd::kFound) {
        return ChunkScanEnd::kFound;
      }
    }
    // A pad byte missing after the last chunk of a level is no fault.
    if (dataEnd > end) {
      visitor.OnLevelEnd(depth, ChunkScanEnd::kDataCutShort, offset);
      return ChunkScanEnd::kDataCutShort;
    }
    source.SeekSource(std::min(data + PaddedSize(header.size), end), SeekOrigin::kStart);
  }
}

}  // namespace

ChunkScanEnd WalkChunks(ByteSource& source, ChunkVisitor& visitor) noexcept {
  source.SeekSource(kRiffHeaderSize, SeekOrigin::kStart);
  return WalkLevel(source, visitor, source.Length(), 0);
}

ChunkLookup LookUpChunk(ByteSource& source, ChunkId id) noexcept {
  // The top level only: every LIST is skipped as one chunk.
  class TopLevelFinder final : public ChunkVisitor {
   public:
    explicit TopLevelFinder(ChunkId wanted) noexcept : wanted_(wanted) {}
    ChunkVisit OnChunk(const ChunkEntry& chunk) noexcept override {
      if (chunk.size > kMaxChunkSize || chunk.id != wanted_) return ChunkVisit::kSkip;
      size_ = chunk.size;
      return ChunkVisit::kStop;
    }
    void OnLevelEnd(int32_t, ChunkScanEnd, int64_t) noexcept override {}
    uint32_t size_ = 0;

   private:
    ChunkId wanted_;
  };
  TopLevelFinder finder(id);
  const ChunkScanEnd end = WalkChunks(source, finder);
  return end == ChunkScanEnd::kFound ? Found(finder.size_) : Absent(end);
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
