// Loading, unloading and sizing a scene.
//
// A failed load does not roll back: what was read before the failure stays
// in force, and arrays under way keep zero bytes where nothing was read. The
// state is kept so that no query can reach missing storage: a count is set
// only beside its array, a geometry set whose storage is missing stays
// absent, and the room tables change only as a complete set.
#include "scene/scene_loader.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "geometry/derived_data.h"
#include "geometry/geometry_set.h"
#include "geometry/obstacles.h"
#include "presets/name_index.h"
#include "scene/byte_source.h"
#include "scene/chunk_finder.h"
#include "scene/scene_format.h"

namespace tivel {
namespace {

// Names are read in batches of this many 32-byte fields (2 KiB on the
// stack): one read per batch rather than per name, and no heap buffer.
constexpr int64_t kNameBatch = 64;

// The terms of GetSceneSize: constants of its formula, not the platform's
// sizes.
constexpr int64_t kSizedEnvironment = 56;
constexpr int64_t kSizedSource = 92;
constexpr int64_t kSizedMaterial = 16;
constexpr int64_t kSizedNode = 32;
constexpr int64_t kSizedLeaf = 8;
constexpr int64_t kSizedNameIndex = 4084;  // 1021 bucket heads of 4 bytes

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

void ReadSingleRecords(ManagerState& state, ByteSource& source) noexcept {
  ReadRecordChunk(source, kListenerFactorsId, &state.listenerFactors, sizeof(ListenerFactors), 1);
  // Three items, floorLevel, ratio and angle, so that a cut-short chunk
  // still gives the fields it holds.
  ReadRecordChunk(source, kObstructionModelId, &state.obstructionModel, 4, 3);
  ReadRecordChunk(source, kDefaultEnvironmentId, &state.defaultEnvironment,
                  sizeof(EnvironmentPreset), 1);
  ReadRecordChunk(source, kDefaultSourceId, &state.defaultSource, sizeof(SourcePreset), 1);
  ReadRecordChunk(source, kDefaultMaterialId, &state.defaultMaterial, sizeof(MaterialPreset), 1);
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

// Finds the list's "nams", creates its index and enters `count` names with
// their positions as values.
HRESULT ReadNames(ByteSource& source, ChunkId listType, int32_t count, NameIndex** names) noexcept {
  if (FindListChunk(source, listType, kNamesId) < 0) return MGR_E_FORMAT;
  *names = NameIndex::Create();
  if (*names == nullptr) return E_OUTOFMEMORY;
  char fields[kNameBatch][kNameFieldSize];
  for (int64_t first = 0; first < count;) {
    const int64_t wanted = std::min<int64_t>(count - first, kNameBatch);
    const int64_t got = source.ReadItems(fields, kNameFieldSize, wanted);
    // A name that finds no storage only makes its own lookup fail.
    for (int64_t k = 0; k < got; ++k) {
      (*names)->InsertName(fields[k], static_cast<int32_t>(first + k));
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
  result = ReadNames(source, list.listType, count, &list.names);
  if (result != S_OK) return result;
  if (FindListChunk(source, list.listType, list.recordsId) < 0) return MGR_E_FORMAT;
  return source.ReadItems(list.records.get(), sizeof(Record), count) == count ? S_OK : MGR_E_FORMAT;
}

HRESULT ReadPresetLists(ManagerState& state, ByteSource& source) noexcept {
  HRESULT result = ReadPresetList<EnvironmentPreset>(
      source, {kEnvironmentListType, kEnvironmentRecordsId, state.environmentCount,
               state.environments, state.environmentNames});
  if (result == S_OK) {
    result = ReadPresetList<SourcePreset>(
        source,
        {kSourceListType, kSourceRecordsId, state.sourceCount, state.sources, state.sourceNames});
  }
  if (result == S_OK) {
    result = ReadPresetList<MaterialPreset>(
        source, {kMaterialListType, kMaterialRecordsId, state.materialCount, state.materials,
                 state.materialNames});
  }
  return result;
}

// The room tables of the record under way. They replace the manager's
// tables only once all of them have been read in full, so a record that
// fails leaves the earlier set's tables in force.
struct RoomTables {
  HeapArray<int32_t> environments;
  HeapArray<int32_t> parents;
  HeapArray<int32_t> materials;
};

HRESULT AllocateRoomTables(ByteSource& source, int32_t rooms, int32_t minorVersion,
                           RoomTables& tables) noexcept {
  if (rooms == 0) return S_OK;
  const HRESULT result = CheckRoomCount(rooms, source);
  if (result != S_OK) return result;
  if (!tables.environments.Allocate(rooms)) return E_OUTOFMEMORY;
  if (minorVersion == kSceneMinorVersion25 && !tables.parents.Allocate(rooms)) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT ReadRoomTables(ByteSource& source, int32_t rooms, int32_t minorVersion,
                       RoomTables& tables) noexcept {
  if (rooms != 0) {
    if (source.ReadItems(tables.environments.get(), 4, rooms) != rooms) return MGR_E_FORMAT;
    source.SeekSource(4 * static_cast<int64_t>(rooms), SeekOrigin::kCurrent);
    if (minorVersion == kSceneMinorVersion25 &&
        source.ReadItems(tables.parents.get(), 4, rooms) != rooms) {
      return MGR_E_FORMAT;
    }
  }
  const int64_t side = static_cast<int64_t>(rooms) + 1;
  // Read in full or not installed at all: no byte of it needs zeroing.
  if (!tables.materials.AllocateForOverwrite(side * side)) return E_OUTOFMEMORY;
  return source.ReadItems(tables.materials.get(), 4, side * side) == side * side ? S_OK
                                                                                 : MGR_E_FORMAT;
}

void InstallRoomTables(ManagerState& state, int32_t rooms, RoomTables& tables) noexcept {
  state.roomEnvironments = std::move(tables.environments);
  state.roomParents = std::move(tables.parents);
  state.roomMaterials = std::move(tables.materials);
  state.roomCount = rooms;
}

// A record with placements replaces the placements in force; one without
// leaves them. New tables come in with their count before they are read.
HRESULT ReadPlacements(ManagerState& state, ByteSource& source, int32_t placements) noexcept {
  if (placements == 0) return S_OK;
  const HRESULT result = CheckCount(placements, kPlacementSize, source);
  if (result != S_OK) return result;
  HeapArray<int32_t> presets;
  HeapArray<Vector3> positions;
  if (!presets.Allocate(placements) || !positions.Allocate(placements)) return E_OUTOFMEMORY;
  state.placementPresets = std::move(presets);
  state.placementPositions = std::move(positions);
  state.placementCount = placements;
  if (source.ReadItems(state.placementPresets.get(), 4, placements) != placements ||
      source.ReadItems(state.placementPositions.get(), sizeof(Vector3), placements) != placements) {
    return MGR_E_FORMAT;
  }
  return S_OK;
}

// Entry `index` of geometrySets, with storage for exactly the record's
// nodes and leaves; the entry stays absent when that storage is missing.
HRESULT CreateGeometrySet(ManagerState& state, ByteSource& source, int32_t index, int32_t nodes,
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
  state.geometrySets[static_cast<std::size_t>(index)] = set;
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
HRESULT ReadStaticBoxes(ManagerState& state, ByteSource& source, int32_t index) noexcept {
  int32_t count = 0;
  if (!ReadInt32(source, &count)) return MGR_E_FORMAT;
  if (count == 0) return S_OK;
  const HRESULT result = CheckCount(count, kObstacleBoxSize, source);
  if (result != S_OK) return result;
  ObstacleBox* boxes = HeapAllocateArray<ObstacleBox>(count);
  if (boxes == nullptr) return E_OUTOFMEMORY;
  const auto entry = static_cast<std::size_t>(index);
  state.boxes[entry] = boxes;
  state.boxCounts[entry] = count;
  return source.ReadItems(boxes, kObstacleBoxSize, count) == count ? S_OK : MGR_E_FORMAT;
}

// One GeometrySetRecord, in the order of its blocks.
HRESULT ReadGeometrySet(ManagerState& state, ByteSource& source, int32_t minorVersion,
                        int32_t index) noexcept {
  int32_t header[kGeometrySetHeaderInts];
  if (source.ReadItems(header, 4, kGeometrySetHeaderInts) != kGeometrySetHeaderInts) {
    return MGR_E_FORMAT;
  }
  const auto [placements, rooms, root, nodes, leaves] = header;

  GeometrySet* set = nullptr;
  HRESULT result = CreateGeometrySet(state, source, index, nodes, leaves, &set);
  RoomTables tables;
  if (result == S_OK) result = AllocateRoomTables(source, rooms, minorVersion, tables);
  if (result != S_OK) return result;
  set->root = root;
  result = ReadPlacements(state, source, placements);
  if (result == S_OK) result = ReadRoomTables(source, rooms, minorVersion, tables);
  if (result != S_OK) return result;
  InstallRoomTables(state, rooms, tables);
  result = ReadTree(source, nodes, leaves, *set);
  return result == S_OK ? ReadStaticBoxes(state, source, index) : result;
}

HRESULT ReadGeometrySets(ManagerState& state, ByteSource& source, int32_t minorVersion) noexcept {
  int32_t count = 0;
  HRESULT result = ReadListCount(source, kGeometryListType, &count);
  if (result != S_OK || count == 0) return result;
  result = CheckCount(count, kMinGeometrySetRecordSize, source);
  if (result != S_OK) return result;
  // The count comes in only beside every per-set table.
  if (!state.geometrySets.Allocate(count) || !state.boxCounts.Allocate(count) ||
      !state.boxes.Allocate(count) || !state.setObstacles.Allocate(count)) {
    return E_OUTOFMEMORY;
  }
  state.geometrySetCount = count;
  result = ReadNames(source, kGeometryListType, count, &state.geometrySetNames);
  if (result != S_OK) return result;
  if (FindListChunk(source, kGeometryListType, kGeometryRecordsId) < 0) return MGR_E_FORMAT;
  for (int32_t index = 0; index < count && result == S_OK; ++index) {
    result = ReadGeometrySet(state, source, minorVersion, index);
  }
  return result;
}

HRESULT ReadScene(ManagerState& state, ByteSource& source) noexcept {
  int32_t minorVersion = 0;
  HRESULT result = ReadRiffHeader(source);
  if (result == S_OK) result = ReadVersions(source, &minorVersion);
  if (result != S_OK) return result;
  ReadSingleRecords(state, source);
  result = ReadPresetLists(state, source);
  return result == S_OK ? ReadGeometrySets(state, source, minorVersion) : result;
}

void DestroyName(NameIndex*& index) noexcept {
  NameIndex::Destroy(index);
  index = nullptr;
}

}  // namespace

HRESULT LoadScene(ManagerState& state, const void* source, int32_t kind) noexcept {
  UnloadScene(state);
  ByteSource bytes;
  bytes.SelectSource(kind, source);
  if (const HRESULT opened = bytes.OpenSource(); opened != S_OK) return opened;
  const HRESULT result = ReadScene(state, bytes);
  bytes.CloseSource();
  // Derived data only speeds up queries; without it they answer the same.
  RebuildDerivedData(state);
  return result;
}

void UnloadScene(ManagerState& state) noexcept {
  RestoreDefaults(state);
  DestroyName(state.environmentNames);
  DestroyName(state.sourceNames);
  DestroyName(state.materialNames);
  DestroyName(state.geometrySetNames);
  state.roomEnvironments.Reset();
  state.roomParents.Reset();
  state.roomMaterials.Reset();
  state.placementPresets.Reset();
  state.placementPositions.Reset();
  state.environments.Reset();
  state.sources.Reset();
  state.materials.Reset();
  // The per-set tables exist whenever geometrySetCount is above 0.
  for (int32_t index = 0; index < state.geometrySetCount; ++index) {
    const auto entry = static_cast<std::size_t>(index);
    HeapDelete(state.geometrySets[entry]);
    HeapRelease(state.boxes[entry]);
  }
  state.geometrySets.Reset();
  state.boxes.Reset();
  state.boxCounts.Reset();
  // Both may still look at the counts, which are reset last.
  RemoveAllObstacles(state);
  ReleaseDerivedData(state);
  state.roomCount = 0;
  state.placementCount = 0;
  state.environmentCount = 0;
  state.sourceCount = 0;
  state.materialCount = 0;
  state.geometrySetCount = 0;
}

int32_t SceneSize(const ManagerState& state) noexcept {
  int64_t size = kSizedEnvironment * state.environmentCount + kSizedSource * state.sourceCount +
                 kSizedMaterial * state.materialCount;
  for (int32_t index = 0; index < state.geometrySetCount; ++index) {
    const GeometrySet* set = state.geometrySets[static_cast<std::size_t>(index)];
    if (set != nullptr) size += kSizedNode * set->nodes.count() + kSizedLeaf * set->leaves.count();
  }
  for (const NameIndex* names :
       {state.environmentNames, state.sourceNames, state.materialNames, state.geometrySetNames}) {
    if (names != nullptr) size += kSizedNameIndex;
  }
  // A scene of more than 2 GiB by this measure reports the largest size
  // rather than a wrapped, negative one.
  return static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
}

}  // namespace tivel
