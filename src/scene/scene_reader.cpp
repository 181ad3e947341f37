// The scene reader.
//
// A failed read does not roll back: what was read before the failure stays
// in force, and arrays under way keep zero bytes where nothing was read. The
// tables are kept so that no query can reach missing storage: a count is set
// only beside its array, a geometry set whose storage is missing stays
// absent, and the room tables change only as a complete set.
#include "scene/scene_reader.h"

#include <algorithm>
#include <utility>

#include "format/chunk_walker.h"
#include "format/scene_format.h"
#include "geometry/hierarchy/prepared_hierarchy.h"
#include "geometry/rooms/geometry_set.h"
#include "presets/name_index.h"

namespace tivel {
namespace {

// Names are read in batches of this many 32-byte fields (2 KiB on the
// stack): one read per batch rather than per name, and no heap buffer.
constexpr int64_t kNameBatch = 64;

// S_OK when `count` entries of `bytesEach` bytes may be allocated. A count
// whose entries take more bytes than the whole source holds cannot be backed
// by the file: refusing it (MGR_E_FORMAT) before allocating keeps a tiny
// file from making the loader allocate gigabytes. The measure is the whole
// source, not what follows the count, so that a list whose names are present
// and whose records chunk is missing still keeps its names. A negative count
// fails as its allocation would (E_OUTOFMEMORY).
HRESULT CheckCount(int64_t count, int64_t bytesEach, const ByteSource& source) noexcept {
  if (count < 0) return E_OUTOFMEMORY;
  return count > source.Length() / bytesEach ? MGR_E_FORMAT : S_OK;
}

// The room tables are dominated by the (R + 1)^2 matrix.
HRESULT CheckRoomCount(int32_t rooms, const ByteSource& source) noexcept {
  if (rooms < 0) return E_OUTOFMEMORY;
  const int64_t side = static_cast<int64_t>(rooms) + 1;
  return CheckCount(side * side, 4, source);
}

bool ReadInt32(ByteSource& source, int32_t* value) noexcept {
  return source.ReadItems(value, 4, 1) == 1;
}

// "RIFF", a size that is not used further, and the form type "tvl ".
HRESULT ReadRiffHeader(ByteSource& source) noexcept {
  ChunkId header[3];
  if (source.ReadItems(header, 4, 3) != 3) return MGR_E_FORMAT;
  return header[0] == kRiffId && header[2] == kSceneFormType ? S_OK : MGR_E_FORMAT;
}

// A version chunk counts at any size; a value that cannot be read at all
// makes the file no scene.
HRESULT ReadVersion(ByteSource& source, ChunkId id, int32_t* value) noexcept {
  if (FindChunk(source, id) < 0 || !ReadInt32(source, value)) return MGR_E_FORMAT;
  return S_OK;
}

HRESULT ReadVersions(ByteSource& source, int32_t* minorVersion) noexcept {
  int32_t major = 0;
  HRESULT result = ReadVersion(source, kMajorVersionId, &major);
  if (result == S_OK && major != kSceneMajorVersion) result = MGR_E_VERSION;
  if (result == S_OK) result = ReadVersion(source, kMinorVersionId, minorVersion);
  if (result == S_OK && *minorVersion != kSceneMinorVersion21 &&
      *minorVersion != kSceneMinorVersion25) {
    result = MGR_E_VERSION;
  }
  return result;
}

// A single-record chunk replaces its value only when its size is above 0,
// and then with the whole items that can be read.
void ReadRecordChunk(ByteSource& source, ChunkId id, void* record, int64_t itemSize,
                     int64_t items) noexcept {
  if (FindChunk(source, id) > 0) source.ReadItems(record, itemSize, items);
}

void ReadSingleRecords(SceneTables& tables, ByteSource& source) noexcept {
  ReadRecordChunk(source, kListenerFactorsId, &tables.listenerFactors, sizeof(ListenerFactors), 1);
  // Three items, floorLevel, ratio and angle, so that a cut-short chunk
  // still gives the fields it holds.
  ReadRecordChunk(source, kObstructionModelId, &tables.obstructionModel, 4, 3);
  ReadRecordChunk(source, kDefaultEnvironmentId, &tables.defaultEnvironment,
                  sizeof(EnvironmentPreset), 1);
  ReadRecordChunk(source, kDefaultSourceId, &tables.defaultSource, sizeof(SourcePreset), 1);
  ReadRecordChunk(source, kDefaultMaterialId, &tables.defaultMaterial, sizeof(MaterialPreset), 1);
}

// The count of a LIST that counts: a "num " sub-chunk of size above 0
// holding a count above 0. 0 when the list does not count; a stored count
// below 0 never reaches the list's count field.
HRESULT ReadListCount(ByteSource& source, ChunkId listType, int32_t* count) noexcept {
  *count = 0;
  if (FindListChunk(source, listType, kCountId) <= 0) return S_OK;
  int32_t value = 0;
  if (!ReadInt32(source, &value)) return MGR_E_FORMAT;
  *count = std::max(value, 0);
  return S_OK;
}

// Finds the list's "nams" and creates its index, still empty.
HRESULT OpenNames(ByteSource& source, ChunkId listType, NameIndex** names) noexcept {
  if (FindListChunk(source, listType, kNamesId) < 0) return MGR_E_FORMAT;
  *names = NameIndex::Create();
  return *names == nullptr ? E_OUTOFMEMORY : S_OK;
}

// Enters the `count` names that follow with their positions as values.
HRESULT EnterNames(ByteSource& source, int32_t count, NameIndex* names) noexcept {
  char fields[kNameBatch][kNameFieldSize];
  for (int64_t first = 0; first < count;) {
    const int64_t wanted = std::min<int64_t>(count - first, kNameBatch);
    const int64_t got = source.ReadItems(fields, kNameFieldSize, wanted);
    // A name that finds no storage only makes its own lookup fail.
    for (int64_t k = 0; k < got; ++k) {
      names->InsertName(fields[k], static_cast<int32_t>(first + k));
    }
    if (got < wanted) return MGR_E_FORMAT;
    first += got;
  }
  return S_OK;
}

template <class Record>
struct PresetList {
  ChunkId listType;
  ChunkId recordsId;
  int32_t& count;
  HeapArray<Record>& records;
  NameIndex*& names;
};

template <class Record>
HRESULT ReadPresetList(ByteSource& source, const PresetList<Record>& list) noexcept {
  int32_t count = 0;
  HRESULT result = ReadListCount(source, list.listType, &count);
  if (result != S_OK || count == 0) return result;
  result = CheckCount(count, sizeof(Record), source);
  if (result != S_OK) return result;
  if (!list.records.Allocate(count)) return E_OUTOFMEMORY;
  list.count = count;
  result = OpenNames(source, list.listType, &list.names);
  if (result == S_OK) result = EnterNames(source, count, list.names);
  if (result != S_OK) return result;
  if (FindListChunk(source, list.listType, list.recordsId) < 0) return MGR_E_FORMAT;
  return source.ReadItems(list.records.get(), sizeof(Record), count) == count ? S_OK : MGR_E_FORMAT;
}

HRESULT ReadPresetLists(SceneTables& tables, ByteSource& source) noexcept {
  HRESULT result = ReadPresetList<EnvironmentPreset>(
      source, {kEnvironmentListType, kEnvironmentRecordsId, tables.environmentCount,
               tables.environments, tables.environmentNames});
  if (result == S_OK) {
    result =
        ReadPresetList<SourcePreset>(source, {kSourceListType, kSourceRecordsId, tables.sourceCount,
                                              tables.sources, tables.sourceNames});
  }
  if (result == S_OK) {
    result = ReadPresetList<MaterialPreset>(
        source, {kMaterialListType, kMaterialRecordsId, tables.materialCount, tables.materials,
                 tables.materialNames});
  }
  return result;
}

// The room tables of the record under way. They replace the tables in
// force only once all of them have been read in full, so a record that
// fails leaves the earlier set's tables in force.
struct PendingRoomTables {
  HeapArray<int32_t> environments;
  HeapArray<int32_t> parents;
  HeapArray<int32_t> materials;
};

HRESULT AllocateRoomTables(ByteSource& source, int32_t rooms, int32_t minorVersion,
                           PendingRoomTables& pending) noexcept {
  if (rooms == 0) return S_OK;
  const HRESULT result = CheckRoomCount(rooms, source);
  if (result != S_OK) return result;
  if (!pending.environments.Allocate(rooms)) return E_OUTOFMEMORY;
  if (minorVersion == kSceneMinorVersion25 && !pending.parents.Allocate(rooms)) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT ReadRoomTables(ByteSource& source, int32_t rooms, int32_t minorVersion,
                       PendingRoomTables& pending) noexcept {
  if (rooms != 0) {
    if (source.ReadItems(pending.environments.get(), 4, rooms) != rooms) return MGR_E_FORMAT;
    source.SeekSource(4 * static_cast<int64_t>(rooms), SeekOrigin::kCurrent);
    if (minorVersion == kSceneMinorVersion25 &&
        source.ReadItems(pending.parents.get(), 4, rooms) != rooms) {
      return MGR_E_FORMAT;
    }
  }
  const int64_t side = static_cast<int64_t>(rooms) + 1;
  // Read in full or not installed at all: no byte of it needs zeroing.
  if (!pending.materials.AllocateForOverwrite(side * side)) return E_OUTOFMEMORY;
  return source.ReadItems(pending.materials.get(), 4, side * side) == side * side ? S_OK
                                                                                  : MGR_E_FORMAT;
}

void InstallRoomTables(SceneTables& tables, int32_t rooms, PendingRoomTables& pending) noexcept {
  tables.roomEnvironments = std::move(pending.environments);
  tables.roomParents = std::move(pending.parents);
  tables.roomMaterials = std::move(pending.materials);
  tables.roomCount = rooms;
}

// A record with placements replaces the placements in force; one without
// leaves them. New tables come in with their count before they are read.
HRESULT ReadPlacements(SceneTables& tables, ByteSource& source, int32_t placements) noexcept {
  if (placements == 0) return S_OK;
  const HRESULT result = CheckCount(placements, kPlacementSize, source);
  if (result != S_OK) return result;
  HeapArray<int32_t> presets;
  HeapArray<Vector3> positions;
  if (!presets.Allocate(placements) || !positions.Allocate(placements)) return E_OUTOFMEMORY;
  tables.placementPresets = std::move(presets);
  tables.placementPositions = std::move(positions);
  tables.placementCount = placements;
  if (source.ReadItems(tables.placementPresets.get(), 4, placements) != placements ||
      source.ReadItems(tables.placementPositions.get(), sizeof(Vector3), placements) !=
          placements) {
    return MGR_E_FORMAT;
  }
  return S_OK;
}

// Entry `index` of geometrySets, with storage for exactly the record's
// nodes and leaves; the entry stays absent when that storage is missing.
HRESULT CreateGeometrySet(SceneTables& tables, ByteSource& source, int32_t index, int32_t nodes,
                          int32_t leaves, GeometrySet** created) noexcept {
  HRESULT result = CheckCount(nodes, kBspNodeFileSize, source);
  if (result == S_OK) result = CheckCount(leaves, kBspLeafSize, source);
  if (result != S_OK) return result;
  GeometrySet* set = HeapNew<GeometrySet>(-1, nodes, leaves);
  if (set == nullptr) return E_OUTOFMEMORY;
  if ((nodes != 0 && !set->nodes.HasStorage()) || (leaves != 0 && !set->leaves.HasStorage())) {
    HeapDelete(set);
    return E_OUTOFMEMORY;
  }
  tables.geometrySets[static_cast<std::size_t>(index)] = set;
  *created = set;
  return S_OK;
}

// The 44-byte nodes are kept as their first 32 bytes.
HRESULT ReadTree(ByteSource& source, int32_t nodes, int32_t leaves, GeometrySet& set) noexcept {
  if (nodes != 0) {
    set.nodes.SetCount(nodes);
    if (source.ReadRecords<kBspNodeStoredSize, kBspNodeFileSize>(set.nodes.data(), nodes) !=
        nodes) {
      return MGR_E_FORMAT;
    }
  }
  if (leaves != 0) {
    set.leaves.SetCount(leaves);
    if (source.ReadItems(set.leaves.data(), kBspLeafSize, leaves) != leaves) return MGR_E_FORMAT;
  }
  return S_OK;
}

// The box count is set only beside its boxes, so the gathering never
// reaches a missing table.
HRESULT ReadStaticBoxes(SceneTables& tables, ByteSource& source, int32_t index) noexcept {
  int32_t count = 0;
  if (!ReadInt32(source, &count)) return MGR_E_FORMAT;
  if (count == 0) return S_OK;
  const HRESULT result = CheckCount(count, kObstacleBoxSize, source);
  if (result != S_OK) return result;
  ObstacleBox* boxes = HeapAllocateArray<ObstacleBox>(count);
  if (boxes == nullptr) return E_OUTOFMEMORY;
  const auto entry = static_cast<std::size_t>(index);
  tables.boxes[entry] = boxes;
  tables.boxCounts[entry] = count;
  return source.ReadItems(boxes, kObstacleBoxSize, count) == count ? S_OK : MGR_E_FORMAT;
}

// One GeometrySetRecord, in the order of its blocks.
HRESULT ReadGeometrySet(SceneTables& tables, ByteSource& source, int32_t minorVersion,
                        int32_t index) noexcept {
  int32_t header[kGeometrySetHeaderInts];
  if (source.ReadItems(header, 4, kGeometrySetHeaderInts) != kGeometrySetHeaderInts) {
    return MGR_E_FORMAT;
  }
  const auto [placements, rooms, root, nodes, leaves] = header;

  GeometrySet* set = nullptr;
  HRESULT result = CreateGeometrySet(tables, source, index, nodes, leaves, &set);
  PendingRoomTables pending;
  if (result == S_OK) result = AllocateRoomTables(source, rooms, minorVersion, pending);
  if (result != S_OK) return result;
  set->root = root;
  result = ReadPlacements(tables, source, placements);
  if (result == S_OK) result = ReadRoomTables(source, rooms, minorVersion, pending);
  if (result != S_OK) return result;
  InstallRoomTables(tables, rooms, pending);
  result = ReadTree(source, nodes, leaves, *set);
  return result == S_OK ? ReadStaticBoxes(tables, source, index) : result;
}

HRESULT ReadGeometrySets(SceneTables& tables, ByteSource& source, int32_t minorVersion) noexcept {
  int32_t count = 0;
  HRESULT result = ReadListCount(source, kGeometryListType, &count);
  if (result != S_OK || count == 0) return result;
  result = CheckCount(count, kMinGeometrySetRecordSize, source);
  if (result != S_OK) return result;
  // The count comes in only beside the per-set tables. The sets take
  // obstacles only once their names are found: a scene without them has
  // no set that AddObstacle can name.
  if (!tables.geometrySets.Allocate(count) || !tables.boxCounts.Allocate(count) ||
      !tables.boxes.Allocate(count)) {
    return E_OUTOFMEMORY;
  }
  tables.geometrySetCount = count;
  result = OpenNames(source, kGeometryListType, &tables.geometrySetNames);
  if (result == S_OK && !tables.setObstacles.Allocate(count)) result = E_OUTOFMEMORY;
  if (result == S_OK) result = EnterNames(source, count, tables.geometrySetNames);
  if (result != S_OK) return result;
  if (FindListChunk(source, kGeometryListType, kGeometryRecordsId) < 0) return MGR_E_FORMAT;
  for (int32_t index = 0; index < count && result == S_OK; ++index) {
    result = ReadGeometrySet(tables, source, minorVersion, index);
  }
  return result;
}

// The prepared box hierarchies, once everything else has been read: they
// only spare the load a build, so a chunk that is missing, foreign or cut
// short is passed over and never makes the load fail.
void ReadPreparedHierarchies(SceneTables& tables, ByteSource& source) noexcept {
  const int32_t size = FindChunk(source, kPreparedHierarchiesId);
  if (size <= 0) return;
  tables.preparedHierarchies =
      PreparedBoxIndex::Read(source, size, tables.geometrySetCount, tables.roomCount);
}

}  // namespace

HRESULT ReadSceneTables(SceneTables& tables, ByteSource& source) noexcept {
  int32_t minorVersion = 0;
  HRESULT result = ReadRiffHeader(source);
  if (result == S_OK) result = ReadVersions(source, &minorVersion);
  if (result != S_OK) return result;
  ReadSingleRecords(tables, source);
  result = ReadPresetLists(tables, source);
  if (result == S_OK) result = ReadGeometrySets(tables, source, minorVersion);
  if (result == S_OK) ReadPreparedHierarchies(tables, source);
  return result;
}

}  // namespace tivel
