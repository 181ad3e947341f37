// Shared scene fixtures.
#include "support/scene_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "geometry/rooms/geometry_set.h"
#include "presets/name_index.h"

namespace tivel::testing {

// The normal is stored with the length it is given, so a scene can hold planes that are not of
// unit length. A child is a node index when plain and a leaf when made by LeafRef.
BspNode Plane(Vector3 point, Vector3 normal, int32_t frontChild, int32_t backChild) {
  return BspNode{point, normal, frontChild, backChild};
}

EnvironmentPreset SampleEnvironment(uint32_t seed) {
  EnvironmentPreset preset;
  // The top byte marks the record type, the seed sits above the low byte, and the word number
  // starts at 1. SampleEnvironment(1) therefore begins 0x0E000101 and ends 0x0E00010E, sharing no
  // word with seed 0 or 2.
  for (uint32_t w = 0; w < 14; ++w) preset.words[w] = 0x0E000000u + seed * 0x100u + w + 1;
  return preset;
}

SourcePreset SampleSource(uint32_t seed) {
  SourcePreset preset;
  // Works as in SampleEnvironment under another top byte, so a source record read as an
  // environment shows. Seed 91 gives 0x05005B01 to 0x05005B17.
  for (uint32_t w = 0; w < 23; ++w) preset.words[w] = 0x05000000u + seed * 0x100u + w + 1;
  return preset;
}

MaterialPreset SampleMaterial(int32_t seed) {
  // Seed 1 gives -200, 0.2, 0.15 and 1.
  return MaterialPreset{-100 * (seed + 1), 0.1f * float(seed + 1), 0.05f * float(seed + 2),
                        seed % 2};
}

SceneDescription RichScene() {
  SceneDescription scene;
  scene.minorVersion = 5;
  scene.listenerFactors = ListenerFactors{0.5f, 2.0f, 3.25f};
  scene.obstructionModel = ObstructionModel{-4000, 0.75f, 45};
  scene.defaultEnvironment = SampleEnvironment(90);
  scene.defaultSource = SampleSource(91);
  scene.defaultMaterial = MaterialPreset{-250, 0.3f, 0.6f, 1};
  // The third name fills exactly 32 characters. DescribeAnswers later asks for "HALL", which
  // differs from "Hall" in case alone.
  scene.environments = {{"Hall", SampleEnvironment(0)},
                        {"cave", SampleEnvironment(1)},
                        {"A Name Of Exactly Thirty-Two Ch.", SampleEnvironment(2)}};
  scene.sources = {
      {"Fire", SampleSource(0)}, {"WIND", SampleSource(1)}, {"water drip", SampleSource(2)}};
  scene.materials = {{"Wood", SampleMaterial(0)}, {"stone", SampleMaterial(1)}};

  GeometrySetDescription ground;
  ground.name = "Ground";
  ground.root = 0;
  ground.placementPresets = {0, -1};
  ground.placementPositions = {{1, 2, 3}, {-4, 5, -6}};
  ground.roomEnvironments = {0, 1};
  ground.roomParents = {-1, 0};
  // The table is square with one row and column more than there are rooms: 2 rooms need 3 * 3 = 9
  // entries. SnapshotState reads it by the same rule, so adding a room means resizing this table
  // as well.
  ground.roomMaterials = {-2, -2, -2, -2, -1, 0, -2, 1, -1};
  // Node 0 splits at x = 0 and hands its back side to node 1, which splits at y = 0. The plain 1
  // is a node index, while LeafRef(1) is leaf 1.
  ground.nodes = {Plane({0, 0, 0}, {1, 0, 0}, LeafRef(0), 1),
                  Plane({-10, 0, 0}, {0, 1, 0}, LeafRef(1), LeafRef(2))};
  ground.leaves = {{7, 0}, {8, 1}, {9, -1}};
  ground.boxes = {{0, {1, 1, 1}, {2, 2, 2}}, {1, {-5, -5, -5}, {-4, -4, -4}}};

  // Only the name is set, which puts a set with empty tables between two full ones.
  GeometrySetDescription tunnel;
  tunnel.name = "Tunnel";

  GeometrySetDescription tower;
  tower.name = "tower";
  tower.root = 0;
  // Source 2 is placed twice and source 1 not at all, so placement queries meet a second ordinal
  // as well as a source without placements.
  tower.placementPresets = {2, 0, 2};
  tower.placementPositions = {{10, 0, 0}, {0, 10, 0}, {0, 0, 10}};
  tower.roomEnvironments = {2, -1, 0, 1};
  // Room 3 lies below room 1, which lies below room 0, giving a parent chain of two steps. Room 2
  // hangs directly from room 0.
  tower.roomParents = {-1, 0, 0, 1};
  // Four rooms need 5 * 5 = 25 entries. Every fifth entry, from entry 0, is -2; the others cycle
  // through -1, 0 and 1, so entries 1 to 4 are 0, 1, -1, 0.
  for (int32_t entry = 0; entry < 25; ++entry) {
    tower.roomMaterials.push_back(entry % 5 == 0 ? -2 : (entry % 3) - 1);
  }
  // Both children of the root are nodes, one for each side of z = 0. The last normal has length 2:
  // it doubles the dot product with a point but keeps its sign, so the side does not change.
  tower.nodes = {Plane({0, 0, 0}, {0, 0, 1}, 1, 2),
                 Plane({0, 0, 5}, {1, 0, 0}, LeafRef(0), LeafRef(1)),
                 Plane({0, 0, -5}, {2, 0, 0}, LeafRef(2), LeafRef(3))};
  tower.leaves = {{1, 0}, {2, 1}, {3, 2}, {4, 3}};
  // The leading numbers ascend as 0, 0, 1, 3, 3, leaving 2 without a box between numbers that have
  // some.
  tower.boxes = {{0, {1, 1, 1}, {3, 3, 3}},
                 {0, {-3, 1, 1}, {-1, 3, 3}},
                 {1, {1, -3, 1}, {3, -1, 3}},
                 {3, {-3, -3, -9}, {-1, -1, -7}},
                 {3, {5, 5, -9}, {6, 6, -7}}};

  scene.geometrySets = {ground, tunnel, tower};
  return scene;
}

// Names come out in table order with duplicates kept. SnapshotState and DescribeAnswers print
// results in the order of this list, so texts are comparable only when made from the same list.
std::vector<std::string> NamesOf(const SceneDescription& scene) {
  std::vector<std::string> names;
  for (const auto& entry : scene.environments) names.push_back(entry.name);
  for (const auto& entry : scene.sources) names.push_back(entry.name);
  for (const auto& entry : scene.materials) names.push_back(entry.name);
  for (const auto& set : scene.geometrySets) names.push_back(set.name);
  return names;
}

namespace {
// The array type admits only four-letter literals, whose fifth element is the terminator dropped
// here.
std::array<char, 4> Id(const char (&text)[5]) { return {text[0], text[1], text[2], text[3]}; }
}  // namespace

// Returns the first match as a reference into the vector, so it stops being valid when the vector
// reallocates or that element is erased.
Chunk& TopLevel(std::vector<Chunk>& chunks, const char (&id)[5]) {
  for (Chunk& chunk : chunks) {
    if (chunk.id == Id(id)) return chunk;
  }
  throw std::out_of_range(std::string("no chunk ") + id);
}

Chunk& ListOf(std::vector<Chunk>& chunks, const char (&listType)[5]) {
  for (Chunk& chunk : chunks) {
    // The list type is compared only for chunks that are lists.
    if (chunk.IsList() && chunk.listType == Id(listType)) return chunk;
  }
  throw std::out_of_range(std::string("no LIST ") + listType);
}

// Searches the direct children only, not the lists nested inside them.
Chunk& ChildOf(Chunk& list, const char (&id)[5]) { return TopLevel(list.children, id); }

void RemoveChild(Chunk& list, const char (&id)[5]) {
  Chunk& child = ChildOf(list, id);
  // The child is a reference into this same vector, so its distance from data() is its index: the
  // third child gives 2. ChildOf throws before this line when there is no match, leaving the list
  // untouched.
  list.children.erase(list.children.begin() + (&child - list.children.data()));
}

std::vector<uint8_t> Int32Bytes(std::initializer_list<int32_t> values) {
  std::vector<uint8_t> bytes(4 * values.size());
  // The values keep the byte order of the machine: on a little-endian one {1, 2} becomes 01 00 00
  // 00 02 00 00 00.
  std::memcpy(bytes.data(), values.begin(), bytes.size());
  return bytes;
}

std::size_t RecordBoxCountOffset(const GeometrySetDescription& set, int32_t minorVersion) {
  // Counted back from the end, where the boxes follow their 4-byte count, so the tables of varying
  // length before them need not be measured. With two boxes the offset is the record size less 4
  // and two box sizes.
  return GeometrySetRecordBytes(set, minorVersion).size() - 4 -
         sizeof(ObstacleBox) * set.boxes.size();
}

void PatchInt32(std::vector<uint8_t>& bytes, std::size_t offset, int32_t value) {
  // The caller must keep offset + 4 within the vector, as nothing checks it here. Copying bytes
  // also works at offsets that are not aligned for an int32_t.
  std::memcpy(bytes.data() + offset, &value, 4);
}

HRESULT LoadFromFile(ITivelManager& manager, const std::vector<uint8_t>& bytes) {
  const TempFile file(bytes);
  // The result is computed before the TempFile is destroyed, so the file exists for the whole load
  // and is gone when the caller gets the result.
  return manager.LoadScene(file.path(), SCENE_SOURCE_FILE);
}

std::vector<uint8_t> CutImage(const std::vector<uint8_t>& scene, std::size_t size) {
  std::vector<uint8_t> image(scene.begin(), scene.begin() + static_cast<std::ptrdiff_t>(size));
  // The RIFF size leaves out the 8 bytes that hold the tag and the size itself, so an image of 100
  // bytes stores 92. A `size` below 8 would wrap around, and one above the scene's length would
  // read past its end.
  const auto riffSize = static_cast<uint32_t>(size - 8);
  std::memcpy(image.data() + 4, &riffSize, 4);
  return image;
}

namespace {

std::string Hex(const void* data, std::size_t bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text(2 * bytes, '0');
  const auto* p = static_cast<const uint8_t*>(data);
  char* out = text.data();
  for (std::size_t i = 0; i < bytes; ++i) {
    out[2 * i] = kDigits[p[i] >> 4];
    out[2 * i + 1] = kDigits[p[i] & 15];
  }
  return text;
}

template <class T>
std::string HexOf(const T& value) {
  // Takes every byte of the object, so T must be a plain record without padding or pointers;
  // otherwise equal values could give different texts.
  return Hex(&value, sizeof value);
}

// The array's bytes for `count` elements, or "absent".
template <class T>
std::string ArrayText(const T* data, int64_t count) {
  if (data == nullptr) return "absent";
  // A table that exists with no elements reads "present", which keeps it apart from a missing one.
  // Negative counts also land here, so no bytes are read for them.
  return count > 0 ? Hex(data, sizeof(T) * static_cast<std::size_t>(count)) : "present";
}

std::string IndexText(const NameIndex* index, const std::vector<std::string>& names) {
  if (index == nullptr) return "absent";
  std::string text = "present";
  for (const std::string& name : names) {
    int32_t value = 0;
    const HRESULT result = NameIndex::FindName(index, name.c_str(), &value);
    text += ' ';
    // A failed lookup prints -100, which cannot be mistaken for a table index.
    text += std::to_string(result == S_OK ? value : -100);
  }
  return text;
}

}  // namespace

// Records are written as bytes, so no decimal rounding can hide a difference. The side of the room
// material table is widened to 64 bits before squaring: 65535 rooms give 65536 * 65536, which a
// 32-bit product could not hold.
std::string SnapshotState(const ManagerState& state, const std::vector<std::string>& names) {
  std::ostringstream out;
  out << "listenerFactors " << HexOf(state.listenerFactors) << "\n"
      << "listenerPosition " << HexOf(state.listenerPosition) << "\n"
      << "listenerRoom " << state.listenerRoom << "\n"
      << "obstructionModel " << HexOf(state.obstructionModel) << "\n"
      << "defaultEnvironment " << HexOf(state.defaultEnvironment) << "\n"
      << "defaultSource " << HexOf(state.defaultSource) << "\n"
      << "defaultMaterial " << HexOf(state.defaultMaterial) << "\n"
      << "roomCount " << state.roomCount << "\n"
      << "roomEnvironments " << ArrayText(state.roomEnvironments.get(), state.roomCount) << "\n"
      << "roomParents " << ArrayText(state.roomParents.get(), state.roomCount) << "\n"
      << "roomMaterials "
      << ArrayText(state.roomMaterials.get(),
                   (int64_t{state.roomCount} + 1) * (int64_t{state.roomCount} + 1))
      << "\n"
      << "placementCount " << state.placementCount << "\n"
      << "placementPresets " << ArrayText(state.placementPresets.get(), state.placementCount)
      << "\n"
      << "placementPositions " << ArrayText(state.placementPositions.get(), state.placementCount)
      << "\n"
      << "environmentCount " << state.environmentCount << "\n"
      << "environments " << ArrayText(state.environments.get(), state.environmentCount) << "\n"
      << "environmentNames " << IndexText(state.environmentNames, names) << "\n"
      << "sourceCount " << state.sourceCount << "\n"
      << "sources " << ArrayText(state.sources.get(), state.sourceCount) << "\n"
      << "sourceNames " << IndexText(state.sourceNames, names) << "\n"
      << "materialCount " << state.materialCount << "\n"
      << "materials " << ArrayText(state.materials.get(), state.materialCount) << "\n"
      << "materialNames " << IndexText(state.materialNames, names) << "\n"
      << "geometrySetCount " << state.geometrySetCount << "\n"
      << "geometrySetNames " << IndexText(state.geometrySetNames, names) << "\n";
  for (int32_t i = 0; i < state.geometrySetCount; ++i) {
    const auto entry = static_cast<std::size_t>(i);
    out << "set " << i << " ";
    // Both the table of sets and a single entry may be null; either way the set is printed as
    // absent.
    const GeometrySet* set = state.geometrySets ? state.geometrySets[entry] : nullptr;
    if (set == nullptr) {
      out << "absent";
    } else {
      // Capacity is printed beside the count, so two sets with equal contents but different
      // storage give different snapshots.
      out << "root " << set->root << " nodes " << set->nodes.count() << "/" << set->nodes.capacity()
          << " " << ArrayText(set->nodes.data(), set->nodes.count()) << " leaves "
          << set->leaves.count() << "/" << set->leaves.capacity() << " "
          << ArrayText(set->leaves.data(), set->leaves.count());
    }
    // A missing count table shows as -1, distinct from a real count of 0, and makes ArrayText read
    // no boxes.
    const int32_t boxCount = state.boxCounts ? state.boxCounts[entry] : -1;
    out << " boxes " << boxCount << " "
        << ArrayText(state.boxes ? state.boxes[entry] : nullptr, boxCount) << "\n";
  }
  return out.str();
}

std::string DescribeAnswers(ITivelManager& manager, const std::vector<std::string>& names) {
  std::ostringstream out;
  int32_t size = 0;
  // The operands of << are evaluated from left to right, so the call has filled `size` before it
  // is printed. The other lines here that print a result and then its output rely on this too.
  out << "size " << manager.GetSceneSize(&size, 0) << " " << size << "\n";
  ListenerFactors factors{};
  out << "factors " << manager.GetListenerFactors(&factors) << " " << HexOf(factors) << "\n";
  std::vector<std::string> queries = names;
  // Adds an empty name, an unknown one, and two spelled in other letter case than RichScene's.
  queries.insert(queries.end(), {"", "nothing", "HALL", "tOwEr"});
  for (const std::string& name : queries) {
    // One variable serves all four lookups, so the text also records what a failing lookup leaves
    // in it.
    int32_t index = 0;
    out << "name '" << name << "'";
    out << " e " << manager.FindEnvironment(name.c_str(), &index) << " " << index;
    out << " s " << manager.FindSource(name.c_str(), &index) << " " << index;
    out << " m " << manager.FindMaterial(name.c_str(), &index) << " " << index;
    out << " g " << manager.FindGeometrySet(name.c_str(), &index) << " " << index << "\n";
  }
  // Runs from below zero to past the end of RichScene's tables. The records start zeroed, so a
  // query that writes nothing still gives repeatable text.
  for (int32_t index = -3; index < 8; ++index) {
    EnvironmentPreset environment{};
    SourcePreset source{};
    MaterialPreset material{};
    out << "preset " << index << " " << manager.GetEnvironmentPreset(index, &environment) << " "
        << HexOf(environment) << " " << manager.GetSourcePreset(index, &source) << " "
        << HexOf(source) << " " << manager.GetMaterialPreset(index, &material) << " "
        << HexOf(material) << "\n";
    // The -7 here and below marks outputs that a query left alone.
    int32_t count = -7;
    out << "placements " << index << " " << manager.CountSourcePlacements(index, &count) << " "
        << count;
    for (int32_t ordinal = -1; ordinal < 6; ++ordinal) {
      Vector3 position{-7, -7, -7};
      out << " " << manager.GetSourcePlacement(index, ordinal, &position) << " " << HexOf(position);
    }
    out << "\n";
  }
  // The origin lies on the root planes of Ground and tower, and the two points at x = -20 lie on
  // either side of Ground's y = 0 plane. The last point touches the z = -7 face of a tower box.
  const Vector3 probes[] = {{0, 0, 0},   {5, 0, 0},    {-0.5f, 0, 0}, {-1.5f, 0, 0},
                            {-20, 3, 0}, {-20, -3, 0}, {2, 2, 7},     {-2, -2, -7}};
  // Covers RichScene's three sets and one index on either side of them.
  for (int32_t set = -1; set < 4; ++set) {
    for (const Vector3& listener : probes) {
      int32_t environment = -7;
      // The commit changes the manager's listener, so this call must come before the source
      // queries of the same line. The manager is left changed when the function returns.
      out << "locate " << set << " " << HexOf(listener) << " "
          << manager.LocateListener(set, &listener, &environment, TIVEL_LOCATE_COMMIT) << " "
          << environment;
      for (const Vector3& source : probes) {
        int32_t obstruction = -7, occlusion = -7;
        float obstructionRatio = -7, occlusionRatio = -7, secondRatio = -7;
        Vector3 copy{-7, -7, -7};
        out << " "
            << manager.EvaluateSource(set, &source, &obstruction, &obstructionRatio, &occlusion,
                                      &occlusionRatio, &secondRatio, &copy, 0)
            << " " << obstruction << " " << HexOf(obstructionRatio) << " " << occlusion << " "
            << HexOf(occlusionRatio) << " " << HexOf(secondRatio) << " " << HexOf(copy);
      }
      out << "\n";
    }
  }
  return out.str();
}

void ExpectConsistent(const ManagerState& state) {
  EXPECT_GE(state.roomCount, 0);
  EXPECT_GE(state.placementCount, 0);
  EXPECT_GE(state.environmentCount, 0);
  EXPECT_GE(state.sourceCount, 0);
  EXPECT_GE(state.materialCount, 0);
  EXPECT_GE(state.geometrySetCount, 0);
  // Missing roomParents is accepted; only the environments and materials are required once there
  // are rooms.
  if (state.roomCount > 0) {
    EXPECT_TRUE(state.roomEnvironments) << "roomCount without roomEnvironments";
    EXPECT_TRUE(state.roomMaterials) << "roomCount without roomMaterials";
  }
  if (state.placementCount > 0) {
    EXPECT_TRUE(state.placementPresets && state.placementPositions)
        << "placementCount without its tables";
  }
  EXPECT_TRUE(state.environmentCount == 0 || state.environments) << "environments missing";
  EXPECT_TRUE(state.sourceCount == 0 || state.sources) << "sources missing";
  EXPECT_TRUE(state.materialCount == 0 || state.materials) << "materials missing";
  if (state.geometrySetCount == 0) return;
  // setObstacles may be absent: a load that stops at the set names has
  // counted the sets without creating their obstacle lists.
  ASSERT_TRUE(state.geometrySets && state.boxCounts && state.boxes)
      << "geometrySetCount without its tables";
  for (int32_t i = 0; i < state.geometrySetCount; ++i) {
    const auto entry = static_cast<std::size_t>(i);
    // A null set is accepted, but its box count is still checked below.
    if (const GeometrySet* set = state.geometrySets[entry]; set != nullptr) {
      EXPECT_LE(set->nodes.count(), set->nodes.capacity());
      EXPECT_LE(set->leaves.count(), set->leaves.capacity());
      EXPECT_TRUE(set->nodes.count() == 0 || set->nodes.HasStorage());
      EXPECT_TRUE(set->leaves.count() == 0 || set->leaves.HasStorage());
    }
    EXPECT_GE(state.boxCounts[entry], 0);
    // A count of 0 may stand with or without a box array.
    if (state.boxCounts[entry] > 0) {
      EXPECT_NE(state.boxes[entry], nullptr) << "box count without boxes in set " << i;
    }
  }
}

}  // namespace tivel::testing
