// Reads a scene file for `info`, `validate`, `query` and `render`: finds the
// chunks with the loader's own lookups and reads what the loader would
// read, but trusts no count and no size. Whatever the bytes hold, it never
// reads outside them; faults in the structure become findings, and a lookup
// that a fault cut off says which. The bulk tables are views over the file's
// bytes, not copies, so that reading a scene of any size takes little
// memory of the tool's own.
#pragma once

#include <tivelman/tivelman.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "geometry/rooms/geometry_set.h"
#include "tivel/inspect/file_table.h"

namespace tivel::tool {

// A fault, with the place where it was found.
struct Finding {
  std::string where;
  std::string what;
};

// One chunk as it stands in the file, in file order.
struct ChunkInfo {
  std::string id;        // four characters; bytes that are not printable show as '?'
  std::string listType;  // LIST chunks only
  uint64_t offset = 0;   // of the chunk header
  uint32_t size = 0;     // the size field
  int depth = 0;         // 0 at the top level, 1 inside a LIST, ...
};

template <class Record>
struct PresetListFile {
  int32_t count = 0;  // from "num "; 0 when the list does not count
  std::vector<std::string> names;
  FileTable<Record> records;
};

struct GeometrySetFile {
  std::string name;
  uint64_t offset = 0;  // of the record
  int32_t placementCount = 0, roomCount = 0, root = -1, nodeCount = 0, leafCount = 0;
  int32_t boxCount = 0;
  FileTable<int32_t> placementPresets;
  FileTable<Vector3> placementPositions;
  FileTable<int32_t> roomEnvironments;
  FileTable<int32_t> roomParents;    // version 2.5 only
  FileTable<int32_t> roomMaterials;  // (R + 1)^2
  FileTable<BspNode> nodes;
  FileTable<BspLeaf> leaves;
  FileTable<ObstacleBox> boxes;
  bool complete = false;  // the whole record was read
};

struct SceneFile {
  uint64_t fileSize = 0;
  bool isScene = false;  // "RIFF", at least 12 bytes, form type "tvl "
  uint32_t riffSize = 0;
  std::vector<ChunkInfo> chunks;
  std::optional<int32_t> majorVersion, minorVersion;
  std::optional<ListenerFactors> listenerFactors;
  std::optional<ObstructionModel> obstructionModel;
  std::optional<EnvironmentPreset> defaultEnvironment;
  std::optional<SourcePreset> defaultSource;
  std::optional<MaterialPreset> defaultMaterial;
  PresetListFile<EnvironmentPreset> environments;
  PresetListFile<SourcePreset> sources;
  PresetListFile<MaterialPreset> materials;
  int32_t geometrySetCount = 0;
  std::vector<GeometrySetFile> sets;  // those read, complete or not
  // From the tool's "rnam" chunk: [set][room]; empty without one.
  std::vector<std::vector<std::string>> roomNames;
  std::vector<Finding> problems;  // faults of structure met while reading
};

// Reads exactly `bytes`, whatever their RIFF size says; the tables view a
// copy of them.
SceneFile ReadSceneFile(std::span<const uint8_t> bytes);
// The same over an image the caller shares, which the tables view in place.
SceneFile ReadSceneFile(std::shared_ptr<const std::vector<uint8_t>> image);
// Reads the file at `path` through a read-only mapping, the tables viewing
// it in place. Throws ToolError naming the path for a file that cannot be
// opened or mapped, and at once, without opening it, for a folder, a FIFO,
// a device or a socket.
SceneFile ReadSceneFile(const std::string& path);

// A name for room `room` of set `set`: its name from the "rnam" chunk, or
// "room N"; "no room" for -1.
std::string RoomLabel(const SceneFile& file, std::size_t set, int32_t room);
// The name of a preset, "default" for -1, "preset N" without a name.
std::string EnvironmentLabel(const SceneFile& file, int32_t environment);
std::string SourceLabel(const SceneFile& file, int32_t source);

}  // namespace tivel::tool
