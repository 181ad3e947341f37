// The scene writer: exact bytes of small scenes, record layouts in both
// versions, and descriptions it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "format/scene_format.h"
#include "authoring/scene_writer.h"
#include "support/scene_fixtures.h"

namespace {

using namespace tivel;
using namespace tivel::testing;

using Bytes = std::vector<uint8_t>;

// Copies the four bytes instead of casting the pointer, since an int32_t read through a cast
// uint8_t pointer would break the aliasing and alignment rules. The value comes out in the host's
// byte order. The offset is not checked: offset + 4 must not exceed bytes.size().
int32_t Int32At(const Bytes& bytes, std::size_t offset) {
  int32_t value;
  std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

TEST(SceneWriter, SmallestSceneByteForByte) {
  // The RIFF size 28 leaves out its own 8-byte header: 4 bytes of form type plus two chunks of 8 +
  // 4 bytes each.
  const Bytes expected = {'R', 'I', 'F', 'F', 28, 0, 0, 0, 't', 'v', 'l', ' ',
                          'm', 'a', 'j', 'v', 4,  0, 0, 0, 2,   0,   0,   0,
                          'm', 'i', 'n', 'v', 4,  0, 0, 0, 5,   0,   0,   0};
  EXPECT_EQ(WriteScene(SceneDescription{}), expected);
}

TEST(SceneWriter, OddChunksGetAPadByteThatTheirSizeLeavesOut) {
  const Bytes bytes =
      WriteRiff({MakeChunk("junk", {1, 2, 3}),
                 MakeList("abcd", {MakeChunk("x   ", {9}), MakeChunk("y   ", {})})});
  // The parts are the 12-byte RIFF header, 12 bytes of padded "junk" and 30 of list, 54 in all, so
  // the RIFF size checked next is 46. ASSERT ends the test here on a mismatch, before the fixed
  // offsets below are read.
  ASSERT_EQ(bytes.size(), 12u + (8 + 3 + 1) + (8 + 4 + (8 + 1 + 1) + 8));
  EXPECT_EQ(Int32At(bytes, 4), static_cast<int32_t>(bytes.size() - 8));
  EXPECT_EQ(Int32At(bytes, 16), 3);
  EXPECT_EQ(bytes[23], 0);  // the pad byte
  EXPECT_EQ(std::memcmp(bytes.data() + 24, "LIST", 4), 0);
  // A list's size does count its children's pad bytes: 4 for the list type, 8 + 1 + 1 for the
  // padded "x   " and 8 for the empty "y   ", which needs no pad, giving 22.
  EXPECT_EQ(Int32At(bytes, 28), 4 + 10 + 8);
  EXPECT_EQ(std::memcmp(bytes.data() + 32, "abcd", 4), 0);
}

TEST(SceneWriter, NamesAreCutTo32BytesAndZeroPadded) {
  SceneDescription scene;
  // The second name has 36 characters, so its last four, "-cut", must go; the 32 that stay fill
  // the slot and leave no room for a terminator.
  scene.materials = {{"short", SampleMaterial(0)},
                     {"0123456789abcdef0123456789ABCDEF-cut", SampleMaterial(1)}};
  std::vector<Chunk> chunks = SceneChunks(scene);
  const Bytes& names = ChildOf(ListOf(chunks, "matp"), "nams").data;
  ASSERT_EQ(names.size(), 64u);
  EXPECT_EQ(std::memcmp(names.data(), "short\0\0\0", 8), 0);
  EXPECT_EQ(std::memcmp(names.data() + 32, "0123456789abcdef0123456789ABCDEF", 32), 0);
  EXPECT_EQ(ChildOf(ListOf(chunks, "matp"), "num ").data, Int32Bytes({2}));
  EXPECT_EQ(ChildOf(ListOf(chunks, "matp"), "mata").data.size(), 2 * sizeof(MaterialPreset));
}

TEST(SceneWriter, GeometrySetRecordsFollowTheLayout) {
  GeometrySetDescription set;
  set.root = 0;
  set.placementPresets = {1};
  set.placementPositions = {{1, 2, 3}};
  set.roomEnvironments = {4, 5};
  set.roomParents = {-1};  // the second room's parent is written as -1 too
  set.nodes = {Plane({1, 1, 1}, {0, 1, 0}, LeafRef(0), LeafRef(1))};
  set.leaves = {{0, 0}, {0, 1}};
  set.boxes = {{1, {0, 0, 0}, {1, 1, 1}}};
  for (const int32_t minor : {kSceneMinorVersion21, kSceneMinorVersion25}) {
    SCOPED_TRACE(minor);
    const Bytes record = GeometrySetRecordBytes(set, minor);
    // The arguments follow the tables above: 1 placement, 2 rooms, 1 node, 2 leaves and 1 box. A
    // wrong size stops the test before the reads below could run past the record.
    ASSERT_EQ(static_cast<int64_t>(record.size()), GeometrySetRecordSize(1, 2, 1, 2, 1, minor));
    EXPECT_EQ(Int32At(record, 0), 1);
    EXPECT_EQ(Int32At(record, 4), 2);
    EXPECT_EQ(Int32At(record, 8), 0);
    EXPECT_EQ(Int32At(record, 12), 1);
    EXPECT_EQ(Int32At(record, 16), 2);
    // Five counts take 20 bytes, the placement's preset and position 4 + 12, and the two room
    // environments 8, so `at` starts at 44.
    std::size_t at = 20 + 16 + 8;
    EXPECT_EQ(Int32At(record, at), 0);  // the skipped per-room block
    at += 8;
    // Only the newer layout stores the parents, which moves what follows by 8 bytes: the nine
    // entries start at 52 without them and at 60 with them.
    if (minor == kSceneMinorVersion25) {
      EXPECT_EQ(Int32At(record, at), -1);
      EXPECT_EQ(Int32At(record, at + 4), -1);
      at += 8;
    }
    for (int entry = 0; entry < 9; ++entry) EXPECT_EQ(Int32At(record, at + 4 * entry), -2);
    at += 36;
    EXPECT_EQ(std::memcmp(record.data() + at, &set.nodes[0], 32), 0);
    EXPECT_EQ(Int32At(record, at + 32), 0);
    EXPECT_EQ(Int32At(record, at + 40), 0);
    // Found from the end of the record: the last 28 bytes are the one box, an int32 and six
    // floats, and its count stands just before them.
    EXPECT_EQ(Int32At(record, record.size() - 4 - 28), 1);  // the box count
  }
}

// Two presets against one position, two parents for one room, and three materials for one room. A
// parent table that is too short is no disagreement, as the layout test above shows with one
// parent for two rooms.
TEST(SceneWriter, RefusesTablesThatDisagree) {
  GeometrySetDescription positions;
  positions.placementPresets = {0, 0};
  positions.placementPositions = {{0, 0, 0}};
  GeometrySetDescription parents;
  parents.roomEnvironments = {0};
  parents.roomParents = {-1, -1};
  GeometrySetDescription matrix;
  matrix.roomEnvironments = {0};
  matrix.roomMaterials = {0, 0, 0};
  for (const GeometrySetDescription& set : {positions, parents, matrix}) {
    EXPECT_THROW(GeometrySetRecordBytes(set, 5), std::invalid_argument);
  }
}

}  // namespace
