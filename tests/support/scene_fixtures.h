// Scenes and helpers shared by the tests: a rich scene that uses every chunk,
// managers that release themselves, temporary scene files, and snapshots of
// a manager's scene state and of its answers to every query.
#pragma once

#include <tivelman/tivelman.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "authoring/scene_writer.h"
#include "manager/manager_state.h"
#include "shell/manager.h"
#include "support/manager_handle.h"
#include "support/temp_file.h"

namespace tivel::testing {

// The reference of leaf `leaf` in a node's child field: top bit set.
constexpr int32_t LeafRef(int32_t leaf) {
  return static_cast<int32_t>(0x80000000u | uint32_t(leaf));
}

BspNode Plane(Vector3 point, Vector3 normal, int32_t frontChild, int32_t backChild);

// Records whose words all differ from each other and from zero, so that a
// record read from the wrong place or left zero shows.
EnvironmentPreset SampleEnvironment(uint32_t seed);
SourcePreset SampleSource(uint32_t seed);
MaterialPreset SampleMaterial(int32_t seed);

// Scene version 2.5 with every chunk: all five single-record chunks, three
// environment, three source and two material presets (names in mixed case,
// one of exactly 32 characters), and three geometry sets:
//   0 "Ground": 2 rooms, 2 placements, a two-node tree, 2 boxes;
//   1 "Tunnel": no rooms, no tree, no placements, no boxes;
//   2 "Tower": 4 rooms with parents, 3 placements, a three-node tree,
//     5 boxes; its room tables are the ones in force.
// Set minorVersion to 1 for the same scene in version 2.1.
SceneDescription RichScene();

// Every name a scene description gives, for lookups.
std::vector<std::string> NamesOf(const SceneDescription& scene);

// Editing the chunks of a scene, to make malformed files. Each throws
// std::out_of_range when the chunk is not there.
Chunk& TopLevel(std::vector<Chunk>& chunks, const char (&id)[5]);
Chunk& ListOf(std::vector<Chunk>& chunks, const char (&listType)[5]);
Chunk& ChildOf(Chunk& list, const char (&id)[5]);
void RemoveChild(Chunk& list, const char (&id)[5]);
std::vector<uint8_t> Int32Bytes(std::initializer_list<int32_t> values);

// Byte offsets inside one GeometrySetRecord of `set`, for patching counts.
inline constexpr std::size_t kRecordPlacementCount = 0;
inline constexpr std::size_t kRecordRoomCount = 4;
inline constexpr std::size_t kRecordRoot = 8;
inline constexpr std::size_t kRecordNodeCount = 12;
inline constexpr std::size_t kRecordLeafCount = 16;
std::size_t RecordBoxCountOffset(const GeometrySetDescription& set, int32_t minorVersion);
void PatchInt32(std::vector<uint8_t>& bytes, std::size_t offset, int32_t value);

HRESULT LoadFromFile(ITivelManager& manager, const std::vector<uint8_t>& bytes);

// The image of the first `size` bytes of a scene, its RIFF size set so that
// the image is complete (size >= 8): what a file cut short at `size` holds.
std::vector<uint8_t> CutImage(const std::vector<uint8_t>& scene, std::size_t size);

// Every field of the scene state as text, one line per field, with the name
// indexes shown through lookups of `names`. Equal snapshots mean equal
// states for every query.
std::string SnapshotState(const ManagerState& state, const std::vector<std::string>& names);

// The answers, result codes and out-parameters, of every query over a range
// of indexes, the given names, and positions across the scenes' trees.
// Queries that change state (LocateListener with commit) run in a fixed
// order, so two managers in the same state give the same text.
std::string DescribeAnswers(ITivelManager& manager, const std::vector<std::string>& names);

// Fails the current test when a count stands without its storage, a
// geometry set's counts exceed its storage, or a box count its boxes.
void ExpectConsistent(const ManagerState& state);

}  // namespace tivel::testing
