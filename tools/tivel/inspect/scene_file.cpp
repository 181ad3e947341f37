// The tool's findings on top of the format unit's chunk walker and lookups.
#include "tivel/inspect/scene_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <system_error>
#include <vector>

#include "format/chunk_walker.h"
#include "tivel/authoring/room_names_chunk.h"
#include "tivel/common/mapped_file.h"
#include "tivel/common/tool_error.h"

namespace tivel::tool {

namespace {

// Turns the bytes of a scene file into a SceneFile, noting problems along the way where it can go
// on. The ReadSceneFile overloads end in ReadBytes, which gives a Reader the shared bytes and a
// ByteSource over them. Reader::Run checks the header, lets ChunkLister walk all chunks, then
// looks up each known chunk and fills in records, lists, geometry sets and names. Lookups say
// where data lies through the source's position; the data itself is copied or viewed through the
// shared pointer, so tables outlive the Reader. The label functions name rooms and presets for
// reports.
struct Place {
  uint64_t data = 0;  // offset of the first data byte
  uint32_t size = 0;
};

// A lookup's result: the chunk, or why the scan ended without it.
struct Lookup {
  std::optional<Place> place;
  std::string why;  // empty when found or when the chunks simply end
};

std::string Quoted(ChunkId id) {
  // Appended piece by piece: GCC 12 misreads `"\"" + std::string(...)` as an overlapping copy.
  std::string text(1, '"');
  text.append(id.bytes, 4);
  return text += '"';
}

std::string Printable(ChunkId id) {
  std::string text(id.bytes, 4);
  for (char& c : text) {
    // A space (0x20) is kept, so "tvl " stays as it is. Bytes from 0x80 up become '?' either way:
    // they are negative where char is signed and above 0x7E where it is not.
    if (c < 0x20 || c > 0x7E) c = '?';
  }
  return text;
}

// Why a scan ended, told from where the source stands when it ends.
std::string ScanEndText(ChunkScanEnd end, int64_t position) {
  switch (end) {
    case ChunkScanEnd::kHeaderCutShort:
      return "the chunk header at offset " + std::to_string(position) + " is cut short";
    case ChunkScanEnd::kDataCutShort:
      return "the last chunk's data runs past the end";
    case ChunkScanEnd::kSizeTooLarge:
      // In this case the source already stands behind the header that holds the size, so the
      // header's length is taken off to name the chunk's own offset.
      return "the chunk at offset " + std::to_string(position - kChunkHeaderSize) +
             " has a size of 2^31 or more";
    case ChunkScanEnd::kFound:
    case ChunkScanEnd::kEndOfData:
      break;
  }
  return "";
}

// " (the scan ended early: ...)" for a lookup cut off by a fault, else "".
std::string Because(const Lookup& lookup) {
  return lookup.why.empty() ? "" : " (the scan for it ended early: " + lookup.why + ")";
}

// Lists every chunk and notes the faults of structure the walk meets.
class ChunkLister final : public ChunkVisitor {
 public:
  explicit ChunkLister(SceneFile& file) : file_(file) {}

  ChunkVisit OnChunk(const ChunkEntry& chunk) noexcept override {
    // The chunk is listed before any check, so a faulty one still shows up in the output next to
    // its problem.
    ChunkInfo& info = file_.chunks.emplace_back();
    info.id = Printable(chunk.id);
    if (chunk.isList) info.listType = Printable(chunk.listType);
    info.offset = static_cast<uint64_t>(chunk.offset);
    info.size = chunk.size;
    info.depth = chunk.depth;
    const std::string where = "chunk \"" + info.id + "\" at offset " + std::to_string(chunk.offset);
    // A size with the top bit set cannot be used to compute an end, so this test comes before the
    // arithmetic below.
    if (chunk.size > kMaxChunkSize) {
      Problem(where, "size field " + std::to_string(chunk.size) +
                         " reads as negative; the loader's scan ends here");
      return ChunkVisit::kSkip;
    }
    // Computed in 64 bits, so an offset plus a size near 2^31 does not wrap.
    const int64_t dataEnd = chunk.offset + kChunkHeaderSize + chunk.size;
    if (dataEnd > LevelEnd(chunk.depth)) {
      Problem(where, "its " + std::to_string(chunk.size) + " bytes of data run past the end of " +
                         (chunk.depth == 0 ? std::string("the file") : std::string("its LIST")));
    }
    // A chunk that runs past its end is not refused: if it is a LIST it is still entered, and the
    // part that exists gets listed.
    if (!chunk.isList) return ChunkVisit::kSkip;
    if (chunk.depth + 1 >= kMaxListDepth) {
      Problem(where,
              "LISTs nested deeper than " + std::to_string(kMaxListDepth) + " are not opened");
      return ChunkVisit::kSkip;
    }
    // Clipped to the enclosing level. A LIST that claims to end at 500 in a file of 400 bytes is
    // kept as 400, so chunks inside it are measured against bytes that exist.
    listEnds_.push_back(std::min(dataEnd, LevelEnd(chunk.depth)));
    return ChunkVisit::kEnter;
  }

  void OnLevelEnd(int32_t depth, ChunkScanEnd end, int64_t offset) noexcept override {
    if (depth > 0) {
      // Takes back the end pushed when this LIST was entered. The push and the kEnter result must
      // stay together, or LevelEnd would answer for the wrong LIST.
      listEnds_.pop_back();
    } else if (end == ChunkScanEnd::kHeaderCutShort) {
      // Bytes left over on the top level, too few for a chunk header. In a file of 103 bytes whose
      // last chunk ends at 100, this reports 3 stray bytes.
      Problem("end of file", ScanEndText(end, offset) + ": " +
                                 std::to_string(file_.fileSize - static_cast<uint64_t>(offset)) +
                                 " stray bytes after the last chunk");
    }
  }

 private:
  int64_t LevelEnd(int32_t depth) const {
    // Chunks at depth 1 lie in the first LIST entered, at index 0, and so on inward. Depth 0 is
    // bounded by the file itself.
    return depth == 0 ? static_cast<int64_t>(file_.fileSize) : listEnds_[depth - 1];
  }
  void Problem(std::string where, std::string what) {
    file_.problems.push_back({std::move(where), std::move(what)});
  }

  SceneFile& file_;
  std::vector<int64_t> listEnds_;  // of the LISTs entered, outermost first
};

// Reads the bytes at `base` in place: the chunk lookups walk them through a
// memory-mode source, and the tables view them.
class Reader {
 public:
  Reader(std::shared_ptr<const uint8_t> base, ByteSource& source, SceneFile& file)
      : base_(std::move(base)), source_(source), file_(file) {}

  void Run() {
    file_.fileSize = static_cast<uint64_t>(source_.Length());
    // Without a valid header nothing after it is interpreted: the result holds the file size and
    // one problem.
    if (!ReadHeader()) return;
    ChunkLister lister(file_);
    WalkChunks(source_, lister);
    file_.majorVersion = ReadVersion(kMajorVersionId);
    // Must be read before the geometry sets, since the minor version decides whether their records
    // contain room parents.
    file_.minorVersion = ReadVersion(kMinorVersionId);
    file_.listenerFactors = ReadRecord<ListenerFactors>(kListenerFactorsId);
    file_.obstructionModel = ReadRecord<ObstructionModel>(kObstructionModelId);
    file_.defaultEnvironment = ReadRecord<EnvironmentPreset>(kDefaultEnvironmentId);
    file_.defaultSource = ReadRecord<SourcePreset>(kDefaultSourceId);
    file_.defaultMaterial = ReadRecord<MaterialPreset>(kDefaultMaterialId);
    ReadPresetList(kEnvironmentListType, kEnvironmentRecordsId, file_.environments);
    ReadPresetList(kSourceListType, kSourceRecordsId, file_.sources);
    ReadPresetList(kMaterialListType, kMaterialRecordsId, file_.materials);
    ReadGeometrySets();
    ReadRoomNamesChunk();
  }

 private:
  // ---- bounded access ----------------------------------------------------

  uint64_t Length() const { return static_cast<uint64_t>(source_.Length()); }
  bool Has(uint64_t offset, uint64_t length) const {
    // Written as a subtraction so that a huge length cannot wrap the sum. In a file of 100 bytes,
    // offset 90 and length 20 compare 20 with the 10 left and fail. Offset 100 with length 0
    // passes.
    return offset <= Length() && length <= Length() - offset;
  }
  // Copies `length` bytes; false, with zeros in `out`, when the file ends first.
  bool Copy(uint64_t offset, void* out, uint64_t length) const {
    if (!Has(offset, length)) {
      // Zeroing lets callers go on with a defined value after reporting the problem.
      std::memset(out, 0, length);
      return false;
    }
    if (length > 0) std::memcpy(out, base_.get() + offset, length);
    return true;
  }
  // The bytes from `offset` on, sharing the ownership of the whole; only for
  // an offset inside the file.
  std::shared_ptr<const uint8_t> At(uint64_t offset) const { return {base_, base_.get() + offset}; }
  void Problem(std::string where, std::string what) {
    file_.problems.push_back({std::move(where), std::move(what)});
  }

  // ---- the loader's chunk lookups ----------------------------------------

  Lookup Result(ChunkLookup lookup) const {
    if (lookup.end == ChunkScanEnd::kFound) {
      // The source stands at the chunk's data after a successful lookup. The position must be
      // taken now, because the next lookup moves it.
      return {Place{static_cast<uint64_t>(source_.Position()), static_cast<uint32_t>(lookup.size)},
              ""};
    }
    return {std::nullopt, ScanEndText(lookup.end, source_.Position())};
  }
  Lookup FindChunk(ChunkId id) { return Result(LookUpChunk(source_, id)); }
  Lookup FindListChunk(ChunkId listType, ChunkId id) {
    return Result(LookUpListChunk(source_, listType, id));
  }

  // ---- structure -----------------------------------------------------------

  bool ReadHeader() {
    // Layout: "RIFF", a four-byte size, then the form type. The 4 and 8 below are the offsets of
    // the last two.
    uint8_t header[kRiffHeaderSize];
    if (!Copy(0, header, sizeof header)) {
      Problem("header", "the file holds " + std::to_string(Length()) +
                            " bytes, fewer than the 12 of a RIFF header");
      return false;
    }
    ChunkId riff, form;
    std::memcpy(&riff, header, 4);
    std::memcpy(&form, header + 8, 4);
    if (riff != kRiffId || form != kSceneFormType) {
      Problem("header", "not a scene file: it does not begin with \"RIFF\" and form type \"tvl \"");
      return false;
    }
    file_.isScene = true;
    std::memcpy(&file_.riffSize, header + 4, 4);
    // The RIFF size leaves out its own field and the "RIFF" before it, so a file of 1000 bytes
    // stores 992. The sum is taken in 64 bits, as 8 plus a size near 2^32 would wrap. A mismatch
    // is noted and reading goes on.
    if (8 + static_cast<uint64_t>(file_.riffSize) != Length()) {
      Problem("header",
              "the RIFF size says the file holds " +
                  std::to_string(8 + static_cast<uint64_t>(file_.riffSize)) +
                  " bytes, but it holds " + std::to_string(Length()) +
                  " (an image in memory is read to 8 + its RIFF size, a file to its end)");
    }
    return true;
  }

  // ---- records -------------------------------------------------------------

  std::optional<int32_t> ReadVersion(ChunkId id) {
    const Lookup found = FindChunk(id);
    if (!found.place) {
      // Absent is the validator's to report; a scan cut off explains why.
      if (!found.why.empty()) Problem(Quoted(id), "not found" + Because(found));
      return std::nullopt;
    }
    const Place& place = *found.place;
    // A wrong size is reported, but four bytes are read all the same, whatever the chunk claims.
    if (place.size != 4) Problem(Quoted(id), "size " + std::to_string(place.size) + ", expected 4");
    int32_t value = 0;
    // Cut short, the value is 0 and is still returned, so "no version" means that the chunk was
    // not found.
    if (!Copy(place.data, &value, 4)) Problem(Quoted(id), "cut short by the end of the file");
    return value;
  }

  template <class Record>
  std::optional<Record> ReadRecord(ChunkId id) {
    const Lookup found = FindChunk(id);
    if (!found.place || found.place->size == 0) return std::nullopt;  // the loader ignores these
    const Place& place = *found.place;
    // The size is compared but does not limit the copy: a record longer than its chunk takes in
    // the bytes that follow it.
    if (place.size != sizeof(Record)) {
      Problem(Quoted(id), "size " + std::to_string(place.size) + ", but its record is " +
                              std::to_string(sizeof(Record)) + " bytes (the loader reads " +
                              std::to_string(sizeof(Record)) + " whatever the size)");
    }
    Record record;
    // On failure the record is all zeros and is still returned, so the caller sees that the chunk
    // exists.
    if (!Copy(place.data, &record, sizeof record)) {
      Problem(Quoted(id), "cut short by the end of the file");
    }
    return record;
  }

  // The count of a list, or 0 when the list does not count.
  int32_t ReadCount(ChunkId listType) {
    const Lookup found = FindListChunk(listType, kCountId);
    // Silent for a list that is absent or has an empty count, since a scene need not contain every
    // list.
    if (!found.place || found.place->size == 0) return 0;
    const Place& num = *found.place;
    const std::string where = "LIST " + Quoted(listType) + " " + Quoted(kCountId);
    if (num.size != 4) Problem(where, "size " + std::to_string(num.size) + ", expected 4");
    int32_t count = 0;
    if (!Copy(num.data, &count, 4)) Problem(where, "cut short by the end of the file");
    // A negative count is treated as an empty list. Later code relies on this when it casts counts
    // to unsigned.
    return std::max(count, 0);
  }

  // How many of `count` items of `itemSize` bytes the file holds from `at`.
  uint64_t Readable(uint64_t at, int32_t count, uint64_t itemSize) const {
    // An offset at or past the end leaves nothing, and testing it first keeps the subtraction from
    // wrapping.
    const uint64_t left = at < Length() ? Length() - at : 0;
    // Partial items do not count. With 60 bytes left, items of 24 bytes and a count of 5, the
    // answer is 2.
    return std::min<uint64_t>(static_cast<uint64_t>(count), left / itemSize);
  }

  // Called only for counts above zero: a list that counts nothing needs no other parts.
  void MissingPart(ChunkId listType, ChunkId id, int32_t count, const Lookup& lookup) {
    Problem("LIST " + Quoted(listType),
            "no " + Quoted(id) + " although " + Quoted(kCountId) + " counts " +
                std::to_string(count) + " (the loader fails with MGR_E_FORMAT)" + Because(lookup));
  }

  // Finds a list's sub-chunk and says what is wrong with its size.
  std::optional<Place> FindListPart(ChunkId listType, ChunkId id, int32_t count,
                                    uint64_t itemSize) {
    const Lookup found = FindListChunk(listType, id);
    if (!found.place) {
      MissingPart(listType, id, count, found);
      return std::nullopt;
    }
    const Place& place = *found.place;
    const std::string where = "LIST " + Quoted(listType) + " " + Quoted(id);
    // A count below 2^31 times a small item size fits easily in 64 bits, where 32 could overflow.
    const uint64_t needed = static_cast<uint64_t>(count) * itemSize;
    if (place.size != needed) {
      Problem(where, "size " + std::to_string(place.size) + ", but " + std::to_string(count) +
                         " entries of " + std::to_string(itemSize) + " bytes take " +
                         std::to_string(needed));
    }
    // Separate from the size check above: a chunk may state the right size and still be cut off by
    // the end of the file.
    if (Readable(place.data, count, itemSize) < static_cast<uint64_t>(count)) {
      Problem(where, "the file ends before its " + std::to_string(count) + " entries");
    }
    // The place is returned even when its size is wrong or the file ends early, so callers must
    // limit themselves with Readable before touching the items.
    return place;
  }

  std::vector<std::string> ReadNames(ChunkId listType, int32_t count) {
    std::vector<std::string> names;
    const std::optional<Place> nams = FindListPart(listType, kNamesId, count, kNameFieldSize);
    if (!nams) return names;
    // Bounded by the bytes present, so the reserve below cannot be driven to a huge size by the
    // count alone.
    const uint64_t readable = Readable(nams->data, count, kNameFieldSize);
    names.reserve(readable);
    char field[kNameFieldSize];
    for (uint64_t i = 0; i < readable; ++i) {
      Copy(nams->data + i * kNameFieldSize, field, sizeof field);
      // A name that fills its whole field has no terminating zero, so the length is limited to the
      // field.
      names.emplace_back(field, strnlen(field, sizeof field));
    }
    return names;
  }

  template <class Record>
  void ReadPresetList(ChunkId listType, ChunkId recordsId, PresetListFile<Record>& list) {
    // Keeps the count the file claims. Names and records are each cut to what can be read, so the
    // three numbers can differ and users must check an index against the vector they use.
    list.count = ReadCount(listType);
    if (list.count == 0) return;
    list.names = ReadNames(listType, list.count);
    const std::optional<Place> records =
        FindListPart(listType, recordsId, list.count, sizeof(Record));
    if (!records) return;
    const uint64_t readable = Readable(records->data, list.count, sizeof(Record));
    // At requires an offset inside the file, and at least one readable record proves that.
    // Otherwise the table stays empty.
    if (readable > 0) list.records = FileTable<Record>(At(records->data), readable);
  }

  // ---- geometry sets ---------------------------------------------------------

  // Takes the blocks of one record one after the other, refusing any block
  // that the file cannot hold whole.
  class RecordCursor {
   public:
    RecordCursor(const Reader& reader, uint64_t at) : reader_(reader), at_(at) {}
    uint64_t at() const { return at_; }
    // `count` items of `stride` bytes, keeping the first sizeof(T) of each.
    template <class T>
    bool Read(FileTable<T>& out, uint64_t count, uint64_t stride = sizeof(T)) {
      // Dividing the bytes left avoids the product count * stride, which could overflow. With 20
      // bytes left and a stride of 8, a count of 3 is refused because only 2 fit. Has comes first
      // so that the subtraction cannot wrap. A refusal moves nothing.
      if (!reader_.Has(at_, 0) || count > (reader_.Length() - at_) / stride) return false;
      // An empty block leaves the table as it is, because at the very end of the file there is no
      // byte to point at.
      if (count > 0) out = FileTable<T>(reader_.At(at_), count, stride);
      at_ += count * stride;
      return true;
    }
    bool Skip(uint64_t bytes) {
      if (!reader_.Has(at_, bytes)) return false;
      at_ += bytes;
      return true;
    }

   private:
    const Reader& reader_;
    uint64_t at_;
  };

  void ReadGeometrySets() {
    file_.geometrySetCount = ReadCount(kGeometryListType);
    if (file_.geometrySetCount == 0) return;
    const std::vector<std::string> names = ReadNames(kGeometryListType, file_.geometrySetCount);
    const Lookup found = FindListChunk(kGeometryListType, kGeometryRecordsId);
    if (!found.place) {
      MissingPart(kGeometryListType, kGeometryRecordsId, file_.geometrySetCount, found);
      return;
    }
    const Place& gema = *found.place;
    // An absent minor version compares unequal, so the record is then read without parents.
    const bool parents = file_.minorVersion == kSceneMinorVersion25;
    const uint64_t chunkEnd = gema.data + gema.size;
    uint64_t at = gema.data;
    // A false count cannot make this run long: each record takes at least its header from the
    // file, so the loop stops when the bytes run out.
    for (int32_t i = 0; i < file_.geometrySetCount; ++i) {
      GeometrySetFile& set = file_.sets.emplace_back();
      // Set before the record is read, so that a set which fails still shows where it begins.
      set.offset = at;
      if (static_cast<std::size_t>(i) < names.size()) set.name = names[i];
      const std::string where =
          "geometry set " + std::to_string(i) + (set.name.empty() ? "" : " (\"" + set.name + "\")");
      const std::optional<uint64_t> end = ReadSetRecord(set, at, parents, where);
      // Records have no size field. When one cannot be read whole, the start of the next is
      // unknown, so the rest are given up. The failed set stays in the list with `complete` false.
      if (!end) return;
      // The cursor is bounded by the file, not by the chunk, so a record may reach into what
      // follows. That is reported, and reading continues.
      if (*end > chunkEnd) {
        Problem(where,
                "its record runs past the end of the " + Quoted(kGeometryRecordsId) + " chunk");
      }
      at = *end;
    }
    // Reached only when all the records were read. It catches bytes left over as well as records
    // that take more than the chunk's size.
    if (at != chunkEnd) {
      Problem("LIST " + Quoted(kGeometryListType) + " " + Quoted(kGeometryRecordsId),
              "size " + std::to_string(gema.size) + ", but its " +
                  std::to_string(file_.geometrySetCount) + " records take " +
                  std::to_string(at - gema.data));
    }
  }

  // The offset behind the record, or none when it cannot be read whole.
  std::optional<uint64_t> ReadSetRecord(GeometrySetFile& set, uint64_t at, bool parents,
                                        const std::string& where) {
    RecordCursor cursor(*this, at);
    FileTable<int32_t> counts;
    if (!cursor.Read(counts, kGeometrySetHeaderInts)) {
      Problem(where, "the file ends inside its five counts");
      return std::nullopt;
    }
    // Stored before they are checked, so a report on a faulty record can still show what it
    // claims.
    set.placementCount = counts[0];
    set.roomCount = counts[1];
    set.root = counts[2];
    set.nodeCount = counts[3];
    set.leafCount = counts[4];
    // The root is left out here because it is an index and not a count.
    const std::pair<const char*, int32_t> named[] = {{"placement", set.placementCount},
                                                     {"room", set.roomCount},
                                                     {"node", set.nodeCount},
                                                     {"leaf", set.leafCount}};
    for (const auto& [what, count] : named) {
      if (count < 0) {
        Problem(where, std::string(what) + " count " + std::to_string(count) +
                           " is negative (the loader fails with E_OUTOFMEMORY)");
        return std::nullopt;
      }
    }
    const uint64_t rooms = static_cast<uint64_t>(set.roomCount);
    // The material matrix has one more row and column than there are rooms, for "in no room".
    // Three rooms make 4 * 4 = 16 entries.
    const uint64_t width = rooms + 1;
    // The order of these reads is the layout of the record and must not change; && stops at the
    // first block that does not fit. The comparison with width keeps width * width below 2^60, so
    // the product cannot overflow. Nodes are stepped by their size in the file, which is given
    // apart from the size of the type.
    const bool read =
        cursor.Read(set.placementPresets, static_cast<uint64_t>(set.placementCount)) &&
        cursor.Read(set.placementPositions, static_cast<uint64_t>(set.placementCount)) &&
        cursor.Read(set.roomEnvironments, rooms) && cursor.Skip(4 * rooms) &&
        (!parents || cursor.Read(set.roomParents, rooms)) && width <= (UINT64_MAX >> 4) / width &&
        cursor.Read(set.roomMaterials, width * width) &&
        cursor.Read(set.nodes, static_cast<uint64_t>(set.nodeCount), kBspNodeFileSize) &&
        cursor.Read(set.leaves, static_cast<uint64_t>(set.leafCount));
    // The box count stands behind the variable-length blocks, so it can only be found once all of
    // them have been passed.
    FileTable<int32_t> boxCount;
    if (!read || !cursor.Read(boxCount, 1)) {
      Problem(where, "the file ends inside its record (its counts ask for more than it holds)");
      return std::nullopt;
    }
    set.boxCount = boxCount[0];
    if (set.boxCount < 0) {
      Problem(where, "box count " + std::to_string(set.boxCount) +
                         " is negative (the loader fails with E_OUTOFMEMORY)");
      return std::nullopt;
    }
    if (!cursor.Read(set.boxes, static_cast<uint64_t>(set.boxCount))) {
      Problem(where, "the file ends inside its " + std::to_string(set.boxCount) + " static boxes");
      return std::nullopt;
    }
    // Set at the very end, so it means that every block of the record was found whole.
    set.complete = true;
    return cursor.at();
  }

  void ReadRoomNamesChunk() {
    const ChunkId id = kRoomNamesId;
    const Lookup found = FindChunk(id);
    // Only the tool writes this chunk, so its absence is no problem and the rooms get numbered
    // labels instead.
    if (!found.place) return;
    const Place& place = *found.place;
    const uint64_t available = Has(place.data, 0) ? Length() - place.data : 0;
    // Clipped to the bytes present, since a chunk at the end of a cut file can claim more than
    // there is.
    const std::span<const uint8_t> data(base_.get() + place.data,
                                        std::min<uint64_t>(place.size, available));
    const std::optional<RoomNames> names = ReadRoomNames(data);
    if (!names) {
      Problem(Quoted(id), "does not hold room names (the tool's own chunk)");
      return;
    }
    // Assigned only when the whole chunk decodes, so RoomLabel never works with half a list.
    file_.roomNames = *names;
  }

  // Each table made by At shares this ownership. The source and the result are plain references
  // and must outlive the Reader.
  const std::shared_ptr<const uint8_t> base_;
  ByteSource& source_;
  SceneFile& file_;
};

SceneFile ReadBytes(std::shared_ptr<const uint8_t> base, uint64_t length) {
  // A valid address for no bytes: the source refuses a null image.
  static const uint8_t kNoBytes = 0;
  ByteSource source;
  // The source gets a plain pointer and keeps nothing alive; the bytes stay valid through `base`,
  // which the Reader holds while it runs.
  source.SelectImage(length == 0 ? &kNoBytes : base.get(), static_cast<int64_t>(length));
  source.OpenSource();
  SceneFile file;
  // `base` is moved only now, after its address was taken above. Tables in `file` hold their own
  // shares, so the bytes remain when the Reader is gone.
  Reader(std::move(base), source, file).Run();
  return file;
}

}  // namespace

SceneFile ReadSceneFile(std::span<const uint8_t> bytes) {
  // The bytes are copied because a span owns nothing, while the tables in the result may be kept
  // after the caller's buffer is gone.
  return ReadSceneFile(std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end()));
}

SceneFile ReadSceneFile(std::shared_ptr<const std::vector<uint8_t>> image) {
  // Size and address are taken before `image` is moved from, as it is null afterwards.
  const std::size_t size = image->size();
  const uint8_t* first = image->data();
  // The pointer aims at the first byte but shares ownership of the whole vector, so no second copy
  // is made.
  return ReadBytes({std::move(image), first}, size);
}

SceneFile ReadSceneFile(const std::string& path) {
  // The type is checked before the file is opened: opening a FIFO for
  // reading would wait for a writer.
  namespace fs = std::filesystem;
  // With an error code, status reports a failure here instead of throwing its own exception, so
  // the user gets a ToolError that names the path. Symbolic links are followed, so a link to a
  // regular file is accepted.
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error || !fs::exists(status)) throw ToolError(path + ": cannot open the file");
  if (fs::is_directory(status)) throw ToolError(path + ": is a folder, not a scene file");
  if (!fs::is_regular_file(status)) {
    throw ToolError(path +
                    ": is not a regular file (a FIFO, a device or a socket), not a scene file");
  }
  MappedFile mapped = MapFile(path);
  return ReadBytes(std::move(mapped.bytes), mapped.size);
}

std::string RoomLabel(const SceneFile& file, std::size_t set, int32_t room) {
  if (room < 0) return "no room";
  // Both indexes are checked, as the names come from a separate chunk that may cover fewer sets or
  // rooms than the geometry. Room 3 without a name becomes "room 3".
  if (set < file.roomNames.size() && static_cast<std::size_t>(room) < file.roomNames[set].size()) {
    return file.roomNames[set][room];
  }
  return "room " + std::to_string(room);
}

namespace {
std::string PresetLabel(const std::vector<std::string>& names, int32_t index) {
  // -1 selects the default record and is not an error. Other indexes without a name keep their
  // number, so a report on a bad index 7 reads "preset 7".
  if (index == -1) return "default";
  if (index >= 0 && static_cast<std::size_t>(index) < names.size()) return names[index];
  return "preset " + std::to_string(index);
}
}  // namespace

std::string EnvironmentLabel(const SceneFile& file, int32_t environment) {
  return PresetLabel(file.environments.names, environment);
}

std::string SourceLabel(const SceneFile& file, int32_t source) {
  return PresetLabel(file.sources.names, source);
}

}  // namespace tivel::tool
