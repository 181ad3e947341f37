// A bounded reader of scene files that follows the loader's chunk lookups.
#include "tivel/inspect/scene_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "tivel/authoring/room_names_chunk.h"

namespace tivel::tool {

namespace {

constexpr uint64_t kFirstChunk = 12;
constexpr uint32_t kNegativeSize = 0x80000000u;  // the loader reads such sizes as negative
constexpr std::size_t kNameField = 32;
// The format nests one level; deeper LISTs are listed but not opened, so
// that a file of nested headers cannot exhaust the stack.
constexpr int kDeepestList = 8;

struct Place {
  uint64_t data = 0;  // offset of the first data byte
  uint32_t size = 0;
};

std::string Quoted(const char* id) { return "\"" + std::string(id, 4) + "\""; }

class Reader {
 public:
  Reader(std::span<const uint8_t> bytes, SceneFile& file) : bytes_(bytes), file_(file) {}

  void Run() {
    file_.fileSize = bytes_.size();
    if (!ReadHeader()) return;
    WalkChunks(kFirstChunk, bytes_.size(), 0);
    file_.majorVersion = ReadVersion("majv");
    file_.minorVersion = ReadVersion("minv");
    file_.listenerFactors = ReadRecord<ListenerFactors>("lisa");
    file_.obstructionModel = ReadRecord<ObstructionModel>("gdfm");
    file_.defaultEnvironment = ReadRecord<EnvironmentPreset>("denv");
    file_.defaultSource = ReadRecord<SourcePreset>("dsrc");
    file_.defaultMaterial = ReadRecord<MaterialPreset>("dmat");
    ReadPresetList("envp", "lisp", file_.environments);
    ReadPresetList("srcp", "srca", file_.sources);
    ReadPresetList("matp", "mata", file_.materials);
    ReadGeometrySets();
    ReadRoomNamesChunk();
  }

 private:
  // ---- bounded access ----------------------------------------------------

  bool Has(uint64_t offset, uint64_t length) const {
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }
  uint32_t Word(uint64_t offset) const {
    uint32_t value = 0;
    std::memcpy(&value, bytes_.data() + offset, 4);  // the file is little-endian, as are we
    return value;
  }
  bool SameId(uint64_t offset, const char* id) const {
    return std::memcmp(bytes_.data() + offset, id, 4) == 0;
  }
  // Copies `length` bytes; false, with zeros in `out`, when the file ends first.
  bool Copy(uint64_t offset, void* out, uint64_t length) const {
    std::memset(out, 0, length);
    if (!Has(offset, length)) return false;
    std::memcpy(out, bytes_.data() + offset, length);
    return true;
  }
  void Problem(std::string where, std::string what) {
    file_.problems.push_back({std::move(where), std::move(what)});
  }

  // ---- the loader's chunk lookups ----------------------------------------

  // The offset behind a chunk's data and pad byte; none for sizes that the
  // loader reads as negative (its scan ends there).
  static std::optional<uint64_t> Behind(uint64_t header, uint32_t size) {
    if (size >= kNegativeSize) return std::nullopt;
    return header + 8 + size + (size & 1);
  }

  std::optional<Place> FindChunk(const char* id) const {
    for (uint64_t at = kFirstChunk; Has(at, 8);) {
      const uint32_t size = Word(at + 4);
      if (SameId(at, id)) return Place{at + 8, size};
      const std::optional<uint64_t> next = Behind(at, size);
      if (!next) return std::nullopt;
      at = *next;
    }
    return std::nullopt;
  }

  // As the loader: a LIST of another type is walked into as if its
  // sub-chunks stood at the top level; of a LIST of the wanted type only
  // its own sub-chunks are searched, and the search goes on behind it.
  std::optional<Place> FindListChunk(const char* listType, const char* id) const {
    for (uint64_t at = kFirstChunk; Has(at, 8);) {
      const uint32_t size = Word(at + 4);
      if (!SameId(at, "LIST")) {
        const std::optional<uint64_t> next = Behind(at, size);
        if (!next) return std::nullopt;
        at = *next;
        continue;
      }
      if (!Has(at + 8, 4)) return std::nullopt;
      const bool wanted = SameId(at + 8, listType);
      at += 12;
      if (!wanted || size >= kNegativeSize || size <= 4) continue;
      for (uint64_t total = 0; total < size - 4;) {
        if (!Has(at, 8)) return std::nullopt;
        const uint32_t subSize = Word(at + 4);
        if (SameId(at, id)) return Place{at + 8, subSize};
        const std::optional<uint64_t> next = Behind(at, subSize);
        if (!next) return std::nullopt;
        total += *next - at;
        at = *next;
      }
    }
    return std::nullopt;
  }

  // ---- structure -----------------------------------------------------------

  bool ReadHeader() {
    if (bytes_.size() < kFirstChunk) {
      Problem("header", "the file holds " + std::to_string(bytes_.size()) +
                            " bytes, fewer than the 12 of a RIFF header");
      return false;
    }
    if (!SameId(0, "RIFF") || !SameId(8, "tvl ")) {
      Problem("header", "not a scene file: it does not begin with \"RIFF\" and form type \"tvl \"");
      return false;
    }
    file_.isScene = true;
    file_.riffSize = Word(4);
    if (8 + static_cast<uint64_t>(file_.riffSize) != bytes_.size()) {
      Problem("header",
              "the RIFF size says the file holds " +
                  std::to_string(8 + static_cast<uint64_t>(file_.riffSize)) +
                  " bytes, but it holds " + std::to_string(bytes_.size()) +
                  " (an image in memory is read to 8 + its RIFF size, a file to its end)");
    }
    return true;
  }

  static std::string Printable(const uint8_t* id) {
    std::string text(reinterpret_cast<const char*>(id), 4);
    for (char& c : text) {
      if (c < 0x20 || c > 0x7E) c = '?';
    }
    return text;
  }

  void WalkChunks(uint64_t at, uint64_t end, int depth) {
    while (end - at >= 8) {
      ChunkInfo info;
      info.id = Printable(bytes_.data() + at);
      info.offset = at;
      info.size = Word(at + 4);
      info.depth = depth;
      const bool list = SameId(at, "LIST") && info.size >= 4 && Has(at + 8, 4);
      if (list) info.listType = Printable(bytes_.data() + at + 8);
      file_.chunks.push_back(info);
      const std::string where = "chunk \"" + info.id + "\" at offset " + std::to_string(at);
      const std::optional<uint64_t> next = Behind(at, info.size);
      if (!next) {
        Problem(where, "size field " + std::to_string(info.size) +
                           " reads as negative; the loader's scan ends here");
        return;
      }
      if (at + 8 + info.size > end) {
        Problem(where, "its " + std::to_string(info.size) + " bytes of data run past the end of " +
                           (depth == 0 ? std::string("the file") : std::string("its LIST")));
      }
      if (list && depth + 1 >= kDeepestList) {
        Problem(where,
                "LISTs nested deeper than " + std::to_string(kDeepestList) + " are not opened");
      } else if (list) {
        WalkChunks(at + 12, std::min(at + 8 + info.size, end), depth + 1);
      }
      if (*next >= end) return;
      at = *next;
    }
    if (depth == 0 && at < end) {
      Problem("end of file", std::to_string(end - at) + " stray bytes after the last chunk");
    }
  }

  // ---- records -------------------------------------------------------------

  std::optional<int32_t> ReadVersion(const char* id) {
    const std::optional<Place> place = FindChunk(id);
    if (!place) return std::nullopt;
    if (place->size != 4)
      Problem(Quoted(id), "size " + std::to_string(place->size) + ", expected 4");
    int32_t value = 0;
    if (!Copy(place->data, &value, 4)) Problem(Quoted(id), "cut short by the end of the file");
    return value;
  }

  template <class Record>
  std::optional<Record> ReadRecord(const char* id) {
    const std::optional<Place> place = FindChunk(id);
    if (!place || place->size == 0) return std::nullopt;  // the loader ignores empty ones
    if (place->size != sizeof(Record)) {
      Problem(Quoted(id), "size " + std::to_string(place->size) + ", but its record is " +
                              std::to_string(sizeof(Record)) + " bytes (the loader reads " +
                              std::to_string(sizeof(Record)) + " whatever the size)");
    }
    Record record;
    if (!Copy(place->data, &record, sizeof record)) {
      Problem(Quoted(id), "cut short by the end of the file");
    }
    return record;
  }

  // The count of a list, or 0 when the list does not count.
  int32_t ReadCount(const char* listType) {
    const std::optional<Place> num = FindListChunk(listType, "num ");
    if (!num || num->size == 0) return 0;
    const std::string where = "LIST " + Quoted(listType) + " \"num \"";
    if (num->size != 4) Problem(where, "size " + std::to_string(num->size) + ", expected 4");
    int32_t count = 0;
    if (!Copy(num->data, &count, 4)) Problem(where, "cut short by the end of the file");
    return std::max(count, 0);
  }

  // How many of `count` items of `itemSize` bytes the file holds from `at`.
  uint64_t Readable(uint64_t at, int32_t count, uint64_t itemSize) const {
    const uint64_t left = at < bytes_.size() ? bytes_.size() - at : 0;
    return std::min<uint64_t>(static_cast<uint64_t>(count), left / itemSize);
  }

  // Finds a list's sub-chunk and says what is wrong with its size.
  std::optional<Place> FindListPart(const char* listType, const char* id, int32_t count,
                                    uint64_t itemSize) {
    const std::string where = "LIST " + Quoted(listType) + " " + Quoted(id);
    const std::optional<Place> place = FindListChunk(listType, id);
    if (!place) {
      Problem("LIST " + Quoted(listType), "no " + Quoted(id) + " although \"num \" counts " +
                                              std::to_string(count) +
                                              " (the loader fails with MGR_E_FORMAT)");
      return std::nullopt;
    }
    const uint64_t needed = static_cast<uint64_t>(count) * itemSize;
    if (place->size != needed) {
      Problem(where, "size " + std::to_string(place->size) + ", but " + std::to_string(count) +
                         " entries of " + std::to_string(itemSize) + " bytes take " +
                         std::to_string(needed));
    }
    if (Readable(place->data, count, itemSize) < static_cast<uint64_t>(count)) {
      Problem(where, "the file ends before its " + std::to_string(count) + " entries");
    }
    return place;
  }

  std::vector<std::string> ReadNames(const char* listType, int32_t count) {
    std::vector<std::string> names;
    const std::optional<Place> nams = FindListPart(listType, "nams", count, kNameField);
    if (!nams) return names;
    const uint64_t readable = Readable(nams->data, count, kNameField);
    for (uint64_t i = 0; i < readable; ++i) {
      const char* field =
          reinterpret_cast<const char*>(bytes_.data() + nams->data + i * kNameField);
      names.emplace_back(field, strnlen(field, kNameField));
    }
    return names;
  }

  template <class Record>
  void ReadPresetList(const char* listType, const char* recordsId, PresetListFile<Record>& list) {
    list.count = ReadCount(listType);
    if (list.count == 0) return;
    list.names = ReadNames(listType, list.count);
    const std::optional<Place> records =
        FindListPart(listType, recordsId, list.count, sizeof(Record));
    if (!records) return;
    list.records.resize(Readable(records->data, list.count, sizeof(Record)));
    if (!list.records.empty()) {
      Copy(records->data, list.records.data(), list.records.size() * sizeof(Record));
    }
  }

  // ---- geometry sets ---------------------------------------------------------

  // Reads blocks of one record one after the other, refusing any block that
  // the file cannot hold.
  class RecordCursor {
   public:
    RecordCursor(const Reader& reader, uint64_t at) : reader_(reader), at_(at) {}
    uint64_t at() const { return at_; }
    template <class T>
    bool Read(std::vector<T>& out, uint64_t count, uint64_t stride = sizeof(T)) {
      if (!reader_.Has(at_, 0) || count > (reader_.bytes_.size() - at_) / stride) return false;
      out.resize(count);
      for (uint64_t i = 0; i < count; ++i) reader_.Copy(at_ + i * stride, &out[i], sizeof(T));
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
    file_.geometrySetCount = ReadCount("gemp");
    if (file_.geometrySetCount == 0) return;
    const std::vector<std::string> names = ReadNames("gemp", file_.geometrySetCount);
    const std::optional<Place> gema = FindListChunk("gemp", "gema");
    if (!gema) {
      Problem("LIST \"gemp\"", "no \"gema\" although \"num \" counts " +
                                   std::to_string(file_.geometrySetCount) +
                                   " (the loader fails with MGR_E_FORMAT)");
      return;
    }
    const bool parents = file_.minorVersion == 5;
    const uint64_t chunkEnd = gema->data + gema->size;
    uint64_t at = gema->data;
    for (int32_t i = 0; i < file_.geometrySetCount; ++i) {
      GeometrySetFile& set = file_.sets.emplace_back();
      set.offset = at;
      if (static_cast<std::size_t>(i) < names.size()) set.name = names[i];
      const std::string where =
          "geometry set " + std::to_string(i) + (set.name.empty() ? "" : " (\"" + set.name + "\")");
      const std::optional<uint64_t> end = ReadSetRecord(set, at, parents, where);
      if (!end) return;
      if (*end > chunkEnd) Problem(where, "its record runs past the end of the \"gema\" chunk");
      at = *end;
    }
    if (at != chunkEnd) {
      Problem("LIST \"gemp\" \"gema\"", "size " + std::to_string(gema->size) + ", but its " +
                                            std::to_string(file_.geometrySetCount) +
                                            " records take " + std::to_string(at - gema->data));
    }
  }

  // The offset behind the record, or none when it cannot be read whole.
  std::optional<uint64_t> ReadSetRecord(GeometrySetFile& set, uint64_t at, bool parents,
                                        const std::string& where) {
    RecordCursor cursor(*this, at);
    std::vector<int32_t> counts;
    if (!cursor.Read(counts, 5)) {
      Problem(where, "the file ends inside its five counts");
      return std::nullopt;
    }
    set.placementCount = counts[0];
    set.roomCount = counts[1];
    set.root = counts[2];
    set.nodeCount = counts[3];
    set.leafCount = counts[4];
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
    const uint64_t width = rooms + 1;
    const bool read =
        cursor.Read(set.placementPresets, static_cast<uint64_t>(set.placementCount)) &&
        cursor.Read(set.placementPositions, static_cast<uint64_t>(set.placementCount)) &&
        cursor.Read(set.roomEnvironments, rooms) && cursor.Skip(4 * rooms) &&
        (!parents || cursor.Read(set.roomParents, rooms)) && width <= (UINT64_MAX >> 4) / width &&
        cursor.Read(set.roomMaterials, width * width) &&
        cursor.Read(set.nodes, static_cast<uint64_t>(set.nodeCount), 44) &&
        cursor.Read(set.leaves, static_cast<uint64_t>(set.leafCount));
    std::vector<int32_t> boxCount;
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
    set.complete = true;
    return cursor.at();
  }

  void ReadRoomNamesChunk() {
    const std::optional<Place> place = FindChunk(kRoomNamesChunkId);
    if (!place) return;
    const uint64_t available = Has(place->data, 0) ? bytes_.size() - place->data : 0;
    const std::optional<RoomNames> names =
        ReadRoomNames(bytes_.subspan(place->data, std::min<uint64_t>(place->size, available)));
    if (!names) {
      Problem(Quoted(kRoomNamesChunkId), "does not hold room names (the tool's own chunk)");
      return;
    }
    file_.roomNames = *names;
  }

  std::span<const uint8_t> bytes_;
  SceneFile& file_;
};

}  // namespace

SceneFile ReadSceneFile(std::span<const uint8_t> bytes) {
  SceneFile file;
  Reader(bytes, file).Run();
  return file;
}

std::string RoomLabel(const SceneFile& file, std::size_t set, int32_t room) {
  if (room < 0) return "no room";
  if (set < file.roomNames.size() && static_cast<std::size_t>(room) < file.roomNames[set].size()) {
    return file.roomNames[set][room];
  }
  return "room " + std::to_string(room);
}

namespace {
std::string PresetLabel(const std::vector<std::string>& names, int32_t index) {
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
