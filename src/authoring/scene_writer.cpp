// The scene writer: descriptions to chunks, chunks to RIFF bytes.
#include "authoring/scene_writer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "format/byte_source.h"
#include "format/chunk_walker.h"
#include "format/scene_format.h"

namespace tivel {
namespace {

using Bytes = std::vector<uint8_t>;

// One way to grow the output: resize, then copy (GCC 12 misreads small
// vector range inserts as overflows).
void AppendRaw(Bytes& out, const void* data, std::size_t size) {
  // The old size is where the new bytes go, so it is taken before the resize. data must not point
  // into out, because the resize may move the buffer.
  const std::size_t at = out.size();
  out.resize(at + size);
  // An empty vector's data() may be null, which memcpy does not allow even for zero bytes.
  if (size != 0) std::memcpy(out.data() + at, data, size);
}

void AppendZeros(Bytes& out, std::size_t size) { out.resize(out.size() + size); }

// Records are written as their in-memory bytes; scene_format.h pins their
// layouts and the host's byte order to the file's.
template <class Value>
void Append(Bytes& out, const Value& value) {
  // Stops a type such as std::vector at compile time, whose bytes would be addresses and not
  // contents.
  static_assert(std::is_trivially_copyable_v<Value>);
  AppendRaw(out, &value, sizeof(Value));
}

// Writes the values back to back without a count; callers write the count themselves where a
// reader needs one.
template <class Value>
void AppendAll(Bytes& out, const std::vector<Value>& values) {
  for (const Value& value : values) Append(out, value);
}

void AppendId(Bytes& out, const std::array<char, 4>& id) { AppendRaw(out, id.data(), id.size()); }

// A size above `limit` cannot be written: a chunk's size must stay below
// 2^31, where every reader's scan ends, and the RIFF size below 2^32.
void PatchSize(Bytes& out, std::size_t at, std::size_t size, std::size_t limit) {
  // Checked before the narrowing below, which would turn a size of 4294967297 into 1.
  if (size > limit) {
    throw std::length_error("a chunk of " + std::to_string(size) +
                            " bytes, beyond the largest a scene may hold");
  }
  const auto field = static_cast<uint32_t>(size);
  std::memcpy(out.data() + at, &field, sizeof field);
}

std::array<char, 4> ToId(ChunkId id) {
  return {id.bytes[0], id.bytes[1], id.bytes[2], id.bytes[3]};
}

// The chunk with its header and, after odd-sized data, its pad byte.
void AppendChunk(Bytes& out, const Chunk& chunk) {
  AppendId(out, chunk.id);
  const std::size_t sizeAt = out.size();
  // A list's size is known only after its children are written. The place is kept as an offset and
  // not a pointer, since out may be reallocated meanwhile.
  Append(out, uint32_t{0});  // patched in below
  const std::size_t dataAt = out.size();
  if (chunk.IsList()) {
    AppendId(out, chunk.listType);
    for (const Chunk& child : chunk.children) AppendChunk(out, child);
  } else {
    AppendRaw(out, chunk.data.data(), chunk.data.size());
  }
  // The size leaves out the chunk's own header but takes in a list's type and its children's
  // headers and pad bytes. A list with one child of 3 data bytes has size 4 + 8 + 3 + 1 = 16.
  const std::size_t size = out.size() - dataAt;
  PatchSize(out, sizeAt, size, kMaxChunkSize);
  // Added after the size is patched, so a chunk's own size omits its pad byte while the enclosing
  // list's size includes it.
  if (size % 2 != 0) out.push_back(0);
}

template <class Value>
Bytes BytesOf(const Value& value) {
  Bytes out;
  Append(out, value);
  return out;
}

// One 32-byte field per name: the name cut to 32 bytes, zero-padded.
template <class Named>
Bytes NameFields(const std::vector<Named>& entries) {
  Bytes out;
  for (const Named& entry : entries) {
    char field[kNameFieldSize] = {};
    // A name of 32 bytes or more fills the field and leaves no terminating zero, and two names
    // that differ only after byte 32 become the same.
    std::memcpy(field, entry.name.data(), std::min<std::size_t>(entry.name.size(), sizeof field));
    AppendRaw(out, field, sizeof field);
  }
  return out;
}

int32_t CountOf(std::size_t size) {
  if (size > INT32_MAX) throw std::length_error("more than 2^31 - 1 entries");
  return static_cast<int32_t>(size);
}

// Names and records are parallel: field i of the names chunk belongs to record i, so both must be
// built in the same order and agree with count.
Chunk CountedListChunk(ChunkId listType, ChunkId recordsId, int32_t count, Bytes names,
                       Bytes records) {
  std::vector<Chunk> children;
  children.push_back(MakeChunk(kCountId, BytesOf(count)));
  children.push_back(MakeChunk(kNamesId, std::move(names)));
  children.push_back(MakeChunk(recordsId, std::move(records)));
  return MakeList(listType, std::move(children));
}

template <class Record>
Chunk NamedRecordList(ChunkId listType, ChunkId recordsId,
                      const std::vector<NamedRecord<Record>>& entries) {
  Bytes records;
  for (const NamedRecord<Record>& entry : entries) Append(records, entry.record);
  return CountedListChunk(listType, recordsId, CountOf(entries.size()), NameFields(entries),
                          std::move(records));
}

}  // namespace

Chunk MakeChunk(ChunkId id, std::vector<uint8_t> data) {
  Chunk chunk;
  chunk.id = ToId(id);
  chunk.data = std::move(data);
  return chunk;
}

// The array of 5 is four characters and the terminating zero, so an identifier of another length
// does not compile.
Chunk MakeChunk(const char (&id)[5], std::vector<uint8_t> data) {
  return MakeChunk(MakeChunkId(id), std::move(data));
}

Chunk MakeList(ChunkId listType, std::vector<Chunk> children) {
  Chunk chunk;
  chunk.id = ToId(kListId);
  chunk.listType = ToId(listType);
  chunk.children = std::move(children);
  return chunk;
}

Chunk MakeList(const char (&listType)[5], std::vector<Chunk> children) {
  return MakeList(MakeChunkId(listType), std::move(children));
}

// The id alone decides what AppendChunk writes: the list type and children for a list, data
// otherwise. The unused members are ignored.
bool Chunk::IsList() const { return id == ToId(kListId); }

// Writes the counts first and then the arrays they describe. The record holds no total length and
// records follow each other without padding, so a count that disagreed with its array would shift
// all that comes after it. The checks therefore come before the first byte is written.
std::vector<uint8_t> GeometrySetRecordBytes(const GeometrySetDescription& set,
                                            int32_t minorVersion) {
  const std::size_t rooms = set.roomEnvironments.size();
  if (set.placementPositions.size() != set.placementPresets.size()) {
    throw std::invalid_argument("placement presets and positions differ in number");
  }
  // Fewer parents than rooms are allowed; the missing ones are filled in below.
  if (set.roomParents.size() > rooms) {
    throw std::invalid_argument("more room parents than rooms");
  }
  // One row and one column more than there are rooms: 3 rooms give 16 entries.
  const std::size_t matrixEntries = (rooms + 1) * (rooms + 1);
  if (!set.roomMaterials.empty() && set.roomMaterials.size() != matrixEntries) {
    throw std::invalid_argument("room material matrix is not (R + 1) x (R + 1)");
  }
  Bytes out;
  Append(out, CountOf(set.placementPresets.size()));
  Append(out, CountOf(rooms));
  Append(out, set.root);
  Append(out, CountOf(set.nodes.size()));
  Append(out, CountOf(set.leaves.size()));
  AppendAll(out, set.placementPresets);
  AppendAll(out, set.placementPositions);
  AppendAll(out, set.roomEnvironments);
  AppendZeros(out, 4 * rooms);  // the per-room block readers skip
  // Only this minor version has the parents block; for others the parents are checked but not
  // written.
  if (minorVersion == kSceneMinorVersion25) {
    AppendAll(out, set.roomParents);
    // With 3 rooms and 1 parent given, two entries of -1 follow. The literal is an int, so each
    // takes four bytes.
    for (std::size_t room = set.roomParents.size(); room < rooms; ++room) Append(out, -1);
  }
  if (set.roomMaterials.empty()) {
    // The matrix has no count or flag of its own, so an empty one is still written in full: 2
    // rooms give 9 entries of -2.
    for (std::size_t entry = 0; entry < matrixEntries; ++entry) Append(out, -2);
  } else {
    AppendAll(out, set.roomMaterials);
  }
  for (const BspNode& node : set.nodes) {
    Append(out, node);
    // A node takes more room in the file than its stored fields, and the rest is zeros. This keeps
    // nodes at a fixed stride of kBspNodeFileSize.
    AppendZeros(out, kBspNodeFileSize - kBspNodeStoredSize);
  }
  AppendAll(out, set.leaves);
  // The box count stands here, directly before the boxes, and not with the other counts at the
  // head of the record.
  Append(out, CountOf(set.boxes.size()));
  AppendAll(out, set.boxes);
  return out;
}

// Builds the chunks in file order, with the two versions first. An unset optional or an empty
// vector yields no chunk at all, not a list with a count of zero.
std::vector<Chunk> SceneChunks(const SceneDescription& scene) {
  std::vector<Chunk> chunks;
  chunks.push_back(MakeChunk(kMajorVersionId, BytesOf(scene.majorVersion)));
  chunks.push_back(MakeChunk(kMinorVersionId, BytesOf(scene.minorVersion)));
  if (scene.listenerFactors)
    chunks.push_back(MakeChunk(kListenerFactorsId, BytesOf(*scene.listenerFactors)));
  if (scene.obstructionModel) {
    chunks.push_back(MakeChunk(kObstructionModelId, BytesOf(*scene.obstructionModel)));
  }
  if (scene.defaultEnvironment) {
    chunks.push_back(MakeChunk(kDefaultEnvironmentId, BytesOf(*scene.defaultEnvironment)));
  }
  if (scene.defaultSource)
    chunks.push_back(MakeChunk(kDefaultSourceId, BytesOf(*scene.defaultSource)));
  if (scene.defaultMaterial)
    chunks.push_back(MakeChunk(kDefaultMaterialId, BytesOf(*scene.defaultMaterial)));
  if (!scene.environments.empty()) {
    chunks.push_back(
        NamedRecordList(kEnvironmentListType, kEnvironmentRecordsId, scene.environments));
  }
  if (!scene.sources.empty())
    chunks.push_back(NamedRecordList(kSourceListType, kSourceRecordsId, scene.sources));
  if (!scene.materials.empty())
    chunks.push_back(NamedRecordList(kMaterialListType, kMaterialRecordsId, scene.materials));
  if (!scene.geometrySets.empty()) {
    Bytes records;
    for (const GeometrySetDescription& set : scene.geometrySets) {
      // The scene's minor version decides the record's layout, so it has to be the same one that
      // the version chunk above states.
      const Bytes record = GeometrySetRecordBytes(set, scene.minorVersion);
      AppendRaw(records, record.data(), record.size());
    }
    chunks.push_back(CountedListChunk(kGeometryListType, kGeometryRecordsId,
                                      CountOf(scene.geometrySets.size()),
                                      NameFields(scene.geometrySets), std::move(records)));
  }
  return chunks;
}

std::vector<uint8_t> WriteRiff(const std::vector<Chunk>& chunks, ChunkId formType) {
  Bytes out;
  AppendId(out, ToId(kRiffId));
  Append(out, uint32_t{0});  // patched in once the chunks are written
  AppendId(out, ToId(formType));
  for (const Chunk& chunk : chunks) AppendChunk(out, chunk);
  // The field at offset 4 leaves out the RIFF identifier and itself but includes the form type:
  // without chunks, 12 bytes are written and the size is 4.
  PatchSize(out, 4, out.size() - 8, 0xFFFFFFFFu);
  return out;
}

std::vector<uint8_t> WriteScene(const SceneDescription& scene) {
  return WriteRiff(SceneChunks(scene));
}

namespace {

// The byte ranges of the top-level chunks with one identifier, pad bytes
// included, and why the top level ended.
class TopLevelChunks final : public ChunkVisitor {
 public:
  explicit TopLevelChunks(ChunkId id) : id_(id) {}
  ChunkVisit OnChunk(const ChunkEntry& chunk) noexcept override {
    if (chunk.id == id_) {
      // The range runs from the header to past the pad byte, so cutting it out leaves the next
      // chunk's header in place. At offset 12 with 5 data bytes it ends at 12 + 8 + 5 + 1 = 26.
      const int64_t end = chunk.offset + kChunkHeaderSize + chunk.size + (chunk.size & 1u);
      ranges_.push_back({chunk.offset, end});
    }
    // Skipping keeps the walk out of lists, so a nested chunk with the same identifier is not
    // collected.
    return ChunkVisit::kSkip;
  }
  // Nothing to keep here: the caller learns how the scan ended from the value WalkChunks returns.
  void OnLevelEnd(int32_t, ChunkScanEnd, int64_t) noexcept override {}
  const std::vector<std::pair<int64_t, int64_t>>& ranges() const { return ranges_; }

 private:
  ChunkId id_;
  std::vector<std::pair<int64_t, int64_t>> ranges_;
};

}  // namespace

// Removes each top-level chunk with this identifier and appends one new chunk at the end, not at
// the old place. With no match it simply adds the chunk. The image itself is left unchanged.
std::vector<uint8_t> ReplaceTopLevelChunk(const std::vector<uint8_t>& image, ChunkId id,
                                          const std::vector<uint8_t>& data) {
  uint32_t riffSize = 0;
  if (image.size() >= kRiffHeaderSize) std::memcpy(&riffSize, image.data() + 4, sizeof riffSize);
  // The length test comes first, so the identifier is not read from a shorter image. The sum is
  // made in 64 bits because a size of 0xFFFFFFFF plus 8 would wrap to 7; a 100-byte file must
  // state 92.
  if (image.size() < kRiffHeaderSize || std::memcmp(image.data(), kRiffId.bytes, 4) != 0 ||
      int64_t{riffSize} + 8 != static_cast<int64_t>(image.size())) {
    throw std::invalid_argument("not a RIFF file whose size field gives its length");
  }
  ByteSource source;
  source.SelectImage(image.data(), static_cast<int64_t>(image.size()));
  if (source.OpenSource() != S_OK) throw std::invalid_argument("the image cannot be read");
  TopLevelChunks found(id);
  // If the scan stopped early, the new chunk would be appended behind bytes that the same scan
  // does not get past.
  if (WalkChunks(source, found) != ChunkScanEnd::kEndOfData) {
    throw std::invalid_argument("the chunks do not end where the file does");
  }
  Bytes out;
  // The offset in image up to which bytes are copied or dropped. Ranges 20 to 34 and 50 to 60 in
  // an 80-byte image leave 0 to 20, 34 to 50 and 60 to 80.
  int64_t kept = 0;
  for (const auto& [begin, end] : found.ranges()) {
    AppendRaw(out, image.data() + kept, static_cast<std::size_t>(begin - kept));
    kept = end;
  }
  AppendRaw(out, image.data() + kept, image.size() - static_cast<std::size_t>(kept));
  AppendChunk(out, MakeChunk(id, data));
  // The copied header still holds the old image's size, so it is written anew after the append.
  PatchSize(out, 4, out.size() - 8, 0xFFFFFFFFu);
  return out;
}

std::vector<uint8_t> PreparedHierarchiesData(const StaticBoxIndex& index, RoomTable rooms,
                                             StaticBoxTable boxes) {
  // Write gets a bare pointer and no length, so the buffer must have its full WrittenSize
  // beforehand. The result is chunk data without a header, in the form ReplaceTopLevelChunk takes.
  Bytes data(static_cast<std::size_t>(index.WrittenSize()));
  index.Write(rooms, boxes, data.data());
  return data;
}

}  // namespace tivel
