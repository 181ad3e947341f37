// The chunk walker: locates a top-level chunk of a RIFF scene, or a
// sub-chunk inside a LIST of a given type, by scanning from the first chunk.
// No table of chunks is built; every lookup starts again at offset 12.
#pragma once

#include <cstdint>

#include "format/byte_source.h"
#include "format/scene_format.h"

namespace tivel {

// Why a lookup ended. The finder's callers only need found or not; tools
// that explain a file use the rest.
enum class ChunkScanEnd : uint8_t {
  kFound,           // the source stands at the chunk's first data byte
  kEndOfData,       // the chunks end exactly where the data ends
  kHeaderCutShort,  // a chunk header (or a list type) is cut short by the end
  kDataCutShort,    // the last chunk's data runs past the end
  kSizeTooLarge,    // a size of 2^31 or more, which no scene chunk has
};

struct ChunkLookup {
  int32_t size;  // the size field of the chunk found, else -1
  ChunkScanEnd end;
};

// One chunk met by WalkChunks.
struct ChunkEntry {
  ChunkId id;
  uint32_t size;     // the size field, as read
  int64_t offset;    // of the chunk header
  int32_t depth;     // 0 at the top level, 1 inside a LIST, ...
  bool isList;       // a LIST whose type could be read
  ChunkId listType;  // LISTs only
};

enum class ChunkVisit : uint8_t { kSkip, kEnter, kStop };

class ChunkVisitor {
 public:
  // Every chunk in file order. kEnter walks a LIST's sub-chunks and is taken
  // as kSkip for anything else; kStop ends the walk with the source at the
  // chunk's first data byte (a LIST's type included).
  virtual ChunkVisit OnChunk(const ChunkEntry& chunk) noexcept = 0;
  // The chunks of one level end: the top level (depth 0, at the end of the
  // data) or an entered LIST (depth 1 and up, at the end of the LIST or of
  // the data, whichever comes first). `offset` is where the next header would
  // stand: for kHeaderCutShort the header cut short, for kDataCutShort and
  // kSizeTooLarge the chunk that ended the level.
  virtual void OnLevelEnd(int32_t depth, ChunkScanEnd end, int64_t offset) noexcept = 0;

 protected:
  ~ChunkVisitor() = default;
};

// Visits every chunk from offset 12, in file order. A chunk whose data runs
// past the end of its level (pad byte included) is visited and then ends the
// level; a size of 2^31 or more is visited and ends it too. LISTs nest at
// most kMaxListDepth deep; deeper ones are visited but not entered. kFound
// when the visitor stopped the walk, else why the top level ended.
inline constexpr int32_t kMaxListDepth = 8;
ChunkScanEnd WalkChunks(ByteSource& source, ChunkVisitor& visitor) noexcept;

// The first top-level chunk with identifier `id`. Foreign chunks are skipped
// with their pad byte; a LIST counts as one chunk.
ChunkLookup LookUpChunk(ByteSource& source, ChunkId id) noexcept;

// The first sub-chunk `id` of a LIST of type `listType`. LISTs of another
// type are walked into, so that a wanted LIST nested inside one is found; a
// LIST of the wanted type without the sub-chunk is left behind, and a later
// one is searched in its turn.
ChunkLookup LookUpListChunk(ByteSource& source, ChunkId listType, ChunkId id) noexcept;

// The chunk's size field, or -1 when absent.
inline int32_t FindChunk(ByteSource& source, ChunkId id) noexcept {
  return LookUpChunk(source, id).size;
}
inline int32_t FindListChunk(ByteSource& source, ChunkId listType, ChunkId id) noexcept {
  return LookUpListChunk(source, listType, id).size;
}

}  // namespace tivel
