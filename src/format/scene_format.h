// The scene file format: chunk identifiers, record layouts and sizes, and
// the layout of a geometry set record. A scene is a RIFF file of form type "tvl "; every
// integer is int32 and every float IEEE 754 single precision, little-endian.
#pragma once

#include <tivelman/tivelman.h>

#include <bit>
#include <cstddef>
#include <cstdint>

namespace tivel {

// Four raw bytes, compared exactly ("num " ends in a blank).
struct ChunkId {
  char bytes[4];
  friend constexpr bool operator==(const ChunkId&, const ChunkId&) = default;
};

constexpr ChunkId MakeChunkId(const char (&text)[5]) noexcept {
  return ChunkId{{text[0], text[1], text[2], text[3]}};
}

inline constexpr ChunkId kRiffId = MakeChunkId("RIFF");
inline constexpr ChunkId kSceneFormType = MakeChunkId("tvl ");
inline constexpr ChunkId kListId = MakeChunkId("LIST");

inline constexpr ChunkId kMajorVersionId = MakeChunkId("majv");
inline constexpr ChunkId kMinorVersionId = MakeChunkId("minv");
inline constexpr ChunkId kListenerFactorsId = MakeChunkId("lisa");
inline constexpr ChunkId kObstructionModelId = MakeChunkId("gdfm");
inline constexpr ChunkId kDefaultEnvironmentId = MakeChunkId("denv");
inline constexpr ChunkId kDefaultSourceId = MakeChunkId("dsrc");
inline constexpr ChunkId kDefaultMaterialId = MakeChunkId("dmat");

// List types and the sub-chunks every list holds.
inline constexpr ChunkId kEnvironmentListType = MakeChunkId("envp");
inline constexpr ChunkId kSourceListType = MakeChunkId("srcp");
inline constexpr ChunkId kMaterialListType = MakeChunkId("matp");
inline constexpr ChunkId kGeometryListType = MakeChunkId("gemp");
inline constexpr ChunkId kCountId = MakeChunkId("num ");
inline constexpr ChunkId kNamesId = MakeChunkId("nams");
inline constexpr ChunkId kEnvironmentRecordsId = MakeChunkId("lisp");
inline constexpr ChunkId kSourceRecordsId = MakeChunkId("srca");
inline constexpr ChunkId kMaterialRecordsId = MakeChunkId("mata");
inline constexpr ChunkId kGeometryRecordsId = MakeChunkId("gema");

// Written by the authoring tool after the chunks above: the room names of
// every geometry set, for its own reports. The manager never looks for it.
inline constexpr ChunkId kRoomNamesId = MakeChunkId("rnam");

// Optional, after every other chunk: each geometry set's box hierarchies
// over its static boxes, prepared as the queries use them, so that a load
// copies and checks them instead of building them. Readers that do not know
// it skip it; the manager builds the hierarchies itself on any doubt.
inline constexpr ChunkId kPreparedHierarchiesId = MakeChunkId("sbvh");
// The layout of the chunk's header and set blocks; the node records carry
// a version of their own, which the header names.
inline constexpr int32_t kPreparedHierarchiesVersion = 1;

// The chunk begins with this header, then one set block per geometry set:
// a PreparedSetHeader, groupCount int32 roots (a node index, ~box for a
// group of one box, INT32_MIN for a group without boxes) and nodeCount node
// records of nodeSize bytes each.
struct PreparedHierarchiesHeader {
  int32_t version;            // kPreparedHierarchiesVersion
  int32_t nodeLayoutVersion;  // of the node records
  int32_t nodeSize;           // bytes per node record
  int32_t lanes;              // children per node
  float relativePad;          // the padding rule of the box bounds
  float absolutePad;
  int32_t setCount;   // geometry sets of the scene
  int32_t roomCount;  // rooms of the room tables in force
};
struct PreparedSetHeader {
  int32_t boxCount;    // the set's static boxes
  int32_t groupCount;  // 0 for a set without boxes, else 1 + its top-level rooms
  int32_t nodeCount;
};

inline constexpr int32_t kSceneMajorVersion = 2;
inline constexpr int32_t kSceneMinorVersion21 = 1;
inline constexpr int32_t kSceneMinorVersion25 = 5;  // adds the room parent table

// "RIFF", the RIFF size and the form type; chunks follow from here.
inline constexpr int64_t kRiffHeaderSize = 12;
inline constexpr int64_t kChunkHeaderSize = 8;  // identifier and size
inline constexpr int64_t kListTypeSize = 4;
// The largest size field a chunk may have: readers take sizes as int32, and
// a scan ends at a size of 2^31 or more.
inline constexpr uint32_t kMaxChunkSize = 0x7FFFFFFFu;

// The first 32 bytes of a 44-byte node record, as the manager keeps them.
struct BspNode {
  Vector3 planePoint;
  Vector3 planeNormal;  // points to the front side; need not be unit length
  int32_t frontChild;   // >= 0 node index, < 0 leaf reference (top bit set)
  int32_t backChild;
};

struct BspLeaf {
  uint32_t firstWord;  // stored as read, never used
  int32_t room;        // -1 = the region belongs to no room
};

// Record sizes in the file.
inline constexpr int32_t kNameFieldSize = 32;
inline constexpr int32_t kBspNodeFileSize = 44;  // the last 12 bytes are not read
inline constexpr int32_t kBspNodeStoredSize = 32;
inline constexpr int32_t kBspLeafSize = 8;
inline constexpr int32_t kObstacleBoxSize = 28;
inline constexpr int32_t kPlacementSize = 4 + 12;  // preset index and position

// A GeometrySetRecord with P placements, R rooms, N nodes, L leaves, B boxes:
//   P, R, root, N, L               5 x int32
//   placement presets, positions   4P, 12P
//   room environments              4R
//   a per-room block, skipped      4R
//   room parents (2.5 only)        4R
//   room material matrix           4 (R + 1)^2, row = listener room + 1
//   nodes, leaves                  44N, 8L
//   B, boxes                       int32, 28B
inline constexpr int32_t kGeometrySetHeaderInts = 5;
inline constexpr int64_t kGeometrySetHeaderSize = 4 * kGeometrySetHeaderInts;
// The smallest record: the header, a 1 x 1 matrix and the box count.
inline constexpr int64_t kMinGeometrySetRecordSize = kGeometrySetHeaderSize + 4 + 4;

// Number of int32 per room before the matrix: environments, the skipped
// block and, in version 2.5, the parents.
constexpr int64_t RoomTableInts(int32_t minorVersion) noexcept {
  return minorVersion == kSceneMinorVersion25 ? 3 : 2;
}

// Byte length of one record, in 64 bits (counts must not be negative).
constexpr int64_t GeometrySetRecordSize(int64_t placements, int64_t rooms, int64_t nodes,
                                        int64_t leaves, int64_t boxes,
                                        int32_t minorVersion) noexcept {
  return kGeometrySetHeaderSize + kPlacementSize * placements +
         4 * RoomTableInts(minorVersion) * rooms + 4 * (rooms + 1) * (rooms + 1) +
         kBspNodeFileSize * nodes + kBspLeafSize * leaves + 4 + kObstacleBoxSize * boxes;
}

static_assert(GeometrySetRecordSize(0, 0, 0, 0, 0, kSceneMinorVersion21) ==
              kMinGeometrySetRecordSize);
static_assert(GeometrySetRecordSize(1, 2, 3, 4, 5, kSceneMinorVersion25) ==
              GeometrySetRecordSize(1, 2, 3, 4, 5, kSceneMinorVersion21) + 4 * 2);

// The records are copied byte for byte between file and memory: their
// layouts, and the host's byte order, must be exactly the file's.
static_assert(std::endian::native == std::endian::little);
static_assert(sizeof(ListenerFactors) == 12);
static_assert(sizeof(ObstructionModel) == 12);
static_assert(offsetof(ObstructionModel, floorLevel) == 0);
static_assert(offsetof(ObstructionModel, ratio) == 4);
static_assert(offsetof(ObstructionModel, angle) == 8);
static_assert(sizeof(EnvironmentPreset) == 56);
static_assert(sizeof(SourcePreset) == 92);
static_assert(sizeof(MaterialPreset) == 16);
static_assert(offsetof(MaterialPreset, level) == 0);
static_assert(offsetof(MaterialPreset, ratio) == 4);
static_assert(offsetof(MaterialPreset, secondRatio) == 8);
static_assert(offsetof(MaterialPreset, kind) == 12);
static_assert(sizeof(ObstacleBox) == kObstacleBoxSize);
static_assert(offsetof(ObstacleBox, key) == 0);
static_assert(offsetof(ObstacleBox, minCorner) == 4);
static_assert(offsetof(ObstacleBox, maxCorner) == 16);
static_assert(sizeof(Vector3) == 12);
static_assert(sizeof(BspNode) == kBspNodeStoredSize);
static_assert(offsetof(BspNode, planePoint) == 0);
static_assert(offsetof(BspNode, planeNormal) == 12);
static_assert(offsetof(BspNode, frontChild) == 24);
static_assert(offsetof(BspNode, backChild) == 28);
static_assert(sizeof(PreparedHierarchiesHeader) == 32);
static_assert(sizeof(PreparedSetHeader) == 12);
static_assert(sizeof(BspLeaf) == kBspLeafSize);
static_assert(offsetof(BspLeaf, firstWord) == 0);
static_assert(offsetof(BspLeaf, room) == 4);

}  // namespace tivel
