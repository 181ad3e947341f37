// The scene writer: builds the bytes of a scene file from a description of
// everything the format holds. Used by the authoring tool, the tests, the
// benchmarks and the fuzz corpus; the manager itself never writes scenes.
// Unlike the interface operations this code may throw: std::bad_alloc,
// std::invalid_argument for a description whose tables do not agree in
// length, std::length_error for counts or chunks beyond the format's range.
#pragma once

#include <tivelman/tivelman.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/scene_format.h"
#include "geometry/hierarchy/static_box_index.h"

namespace tivel {

template <class Record>
struct NamedRecord {
  std::string name;  // written into a 32-byte field; longer names are cut
  Record record;
};

struct GeometrySetDescription {
  std::string name;
  int32_t root = -1;                        // negative: no tree
  std::vector<int32_t> placementPresets;    // P entries, -1 = default source
  std::vector<Vector3> placementPositions;  // P entries
  std::vector<int32_t> roomEnvironments;    // R = roomEnvironments.size()
  std::vector<int32_t> roomParents;  // version 2.5 only; R entries (missing ones written as -1)
  // (R + 1)^2 entries, row = listener room + 1; empty means every entry -2
  // (no material between any rooms).
  std::vector<int32_t> roomMaterials;
  std::vector<BspNode> nodes;  // each written as 44 bytes (12 zero bytes after the 32)
  std::vector<BspLeaf> leaves;
  std::vector<ObstacleBox> boxes;  // written in the order given
};

struct SceneDescription {
  int32_t majorVersion = 2;
  int32_t minorVersion = 5;  // 1 (scene version 2.1) or 5 (2.5)
  std::optional<ListenerFactors> listenerFactors;
  std::optional<ObstructionModel> obstructionModel;
  std::optional<EnvironmentPreset> defaultEnvironment;
  std::optional<SourcePreset> defaultSource;
  std::optional<MaterialPreset> defaultMaterial;
  std::vector<NamedRecord<EnvironmentPreset>> environments;
  std::vector<NamedRecord<SourcePreset>> sources;
  std::vector<NamedRecord<MaterialPreset>> materials;
  std::vector<GeometrySetDescription> geometrySets;
};

// One RIFF chunk. A LIST carries its list type and sub-chunks; any other
// chunk carries its data. Tests edit chunk lists to make malformed files.
struct Chunk {
  std::array<char, 4> id{};
  std::vector<uint8_t> data;       // not a LIST
  std::array<char, 4> listType{};  // LIST only
  std::vector<Chunk> children;     // LIST only
  bool IsList() const;
};

Chunk MakeChunk(ChunkId id, std::vector<uint8_t> data);
Chunk MakeList(ChunkId listType, std::vector<Chunk> children);
// The same with an identifier written out, for tests that build foreign or
// malformed chunks by hand.
Chunk MakeChunk(const char (&id)[5], std::vector<uint8_t> data);
Chunk MakeList(const char (&listType)[5], std::vector<Chunk> children);

// The bytes of one GeometrySetRecord: the counts follow from the tables'
// lengths, the per-room block that readers skip is written as zeros.
std::vector<uint8_t> GeometrySetRecordBytes(const GeometrySetDescription& set,
                                            int32_t minorVersion);

// The top-level chunks of a scene, in the order the writer uses: "majv",
// "minv", the single-record chunks that are set, then the four LISTs
// (each only when its list is not empty).
std::vector<Chunk> SceneChunks(const SceneDescription& scene);

// "RIFF", size, form type, then the chunks with their exact sizes and a pad
// byte after odd-sized data.
std::vector<uint8_t> WriteRiff(const std::vector<Chunk>& chunks, ChunkId formType = kSceneFormType);

// WriteRiff(SceneChunks(scene)).
std::vector<uint8_t> WriteScene(const SceneDescription& scene);

// `image` with every top-level chunk `id` left out and one chunk `id` with
// `data` after all the others; every other byte stays as it was, the RIFF
// size follows. std::invalid_argument when the image is no RIFF file whose
// chunks end exactly where its RIFF size says.
std::vector<uint8_t> ReplaceTopLevelChunk(const std::vector<uint8_t>& image, ChunkId id,
                                          const std::vector<uint8_t>& data);

// The data of the prepared-hierarchies chunk (kPreparedHierarchiesId) for
// `index`, built over the room and box tables `rooms` and `boxes`.
std::vector<uint8_t> PreparedHierarchiesData(const StaticBoxIndex& index, RoomTable rooms,
                                             StaticBoxTable boxes);

}  // namespace tivel
