// Hostile scene files, one table: the rich scene cut short at every byte,
// every chunk size and every count replaced by values at the edges, broken
// trees, parent chains and room numbers, names without a terminating zero,
// non-finite coordinates, and the saved findings of tests/crashers/. Each
// is loaded from memory and from a file; both loads must give the same
// result, one the interface allows for that damage, and leave a state whose
// every query answers within the allowed results, the same from both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "support/interface_sweep.h"
#include "support/scene_fixtures.h"
#include "support/source_answer.h"

namespace tivel::testing {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();
constexpr int32_t kMinInt = std::numeric_limits<int32_t>::min();

const std::vector<HRESULT> kAnyLoadResult = {S_OK, MGR_E_FORMAT, MGR_E_VERSION, E_OUTOFMEMORY};

struct BadInput {
  std::string name;
  std::vector<uint8_t> file;   // the bytes as a file holds them
  std::vector<uint8_t> image;  // the same bytes as a memory image; empty: file only
  std::vector<HRESULT> allowed;
  std::function<void(ITivelManager&)> check;  // more to expect after the load, if set
};

BadInput Whole(std::string name, std::vector<uint8_t> bytes, std::vector<HRESULT> allowed,
               std::function<void(ITivelManager&)> check = {}) {
  std::vector<uint8_t> image = bytes;
  return {std::move(name), std::move(bytes), std::move(image), std::move(allowed),
          std::move(check)};
}

void PutInt32(std::vector<uint8_t>& bytes, std::size_t offset, uint32_t value) {
  std::memcpy(&bytes[offset], &value, 4);
}
int32_t GetInt32(const std::vector<uint8_t>& bytes, std::size_t offset) {
  int32_t value;
  std::memcpy(&value, &bytes[offset], 4);
  return value;
}

struct Field {
  std::string name;
  std::size_t offset;
};

// The size field of every chunk and sub-chunk of a well-formed scene.
std::vector<Field> ChunkSizeFields(const std::vector<uint8_t>& bytes) {
  std::vector<Field> fields;
  std::function<void(std::size_t, std::size_t, const std::string&)> walk =
      [&](std::size_t at, std::size_t end, const std::string& path) {
        while (at + 8 <= end) {
          const std::string id(reinterpret_cast<const char*>(&bytes[at]), 4);
          const auto size = static_cast<std::size_t>(GetInt32(bytes, at + 4));
          fields.push_back({path + id, at + 4});
          if (id == "LIST") {
            const std::string type(reinterpret_cast<const char*>(&bytes[at + 8]), 4);
            walk(at + 12, at + 8 + size, path + "LIST " + type + "/");
          }
          at += 8 + size + size % 2;
        }
      };
  walk(12, bytes.size(), "");
  return fields;
}

std::size_t DataOf(const std::vector<uint8_t>& bytes, const std::string& listType,
                   const char (&id)[5]) {
  for (const Field& field : ChunkSizeFields(bytes)) {
    if (field.name == "LIST " + listType + "/" + id) return field.offset + 4;
  }
  ADD_FAILURE() << "no " << id << " in LIST " << listType;
  return 0;
}

struct CountField {
  std::string name;
  std::size_t offset;
  int64_t recordSize;  // bytes each counted item takes at the least
};

// The "num " of each list and the P, R, N, L and box counts of each
// geometry set record of a well-formed scene of version `minor`.
std::vector<CountField> CountFields(const std::vector<uint8_t>& bytes, int32_t minor) {
  std::vector<CountField> fields = {{"envp num", DataOf(bytes, "envp", "num "), 56},
                                    {"srcp num", DataOf(bytes, "srcp", "num "), 92},
                                    {"matp num", DataOf(bytes, "matp", "num "), 16},
                                    {"gemp num", DataOf(bytes, "gemp", "num "), 32}};
  const int32_t sets = GetInt32(bytes, fields.back().offset);
  std::size_t at = DataOf(bytes, "gemp", "gema");
  for (int32_t set = 0; set < sets; ++set) {
    const std::string prefix = "set " + std::to_string(set) + " ";
    const int64_t p = GetInt32(bytes, at), r = GetInt32(bytes, at + 4);
    const int64_t n = GetInt32(bytes, at + 12), l = GetInt32(bytes, at + 16);
    const int64_t blocks =
        16 * p + (minor == 5 ? 12 : 8) * r + 4 * (r + 1) * (r + 1) + 44 * n + 8 * l;
    const std::size_t boxCount = at + 20 + static_cast<std::size_t>(blocks);
    fields.push_back({prefix + "P", at, 16});
    fields.push_back({prefix + "R", at + 4, 8});
    fields.push_back({prefix + "N", at + 12, 44});
    fields.push_back({prefix + "L", at + 16, 8});
    fields.push_back({prefix + "boxes", boxCount, 28});
    at = boxCount + 4 + 28 * static_cast<std::size_t>(GetInt32(bytes, boxCount));
  }
  return fields;
}

void AddTruncations(std::vector<BadInput>& table, const std::string& label,
                    const std::vector<uint8_t>& scene) {
  for (std::size_t size = 0; size < scene.size(); ++size) {
    std::vector<uint8_t> file(scene.begin(), scene.begin() + static_cast<std::ptrdiff_t>(size));
    // An image needs its 8-byte header to state its length.
    std::vector<uint8_t> image = size >= 8 ? CutImage(scene, size) : std::vector<uint8_t>{};
    table.push_back({label + " cut at " + std::to_string(size),
                     std::move(file),
                     std::move(image),
                     {S_OK, MGR_E_FORMAT},
                     {}});
  }
}

void AddChunkSizes(std::vector<BadInput>& table, const std::string& label,
                   const std::vector<uint8_t>& scene) {
  for (const Field& field : ChunkSizeFields(scene)) {
    const auto size = static_cast<uint32_t>(GetInt32(scene, field.offset));
    for (uint32_t value : {0u, size | 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
      std::vector<uint8_t> bytes = scene;
      PutInt32(bytes, field.offset, value);
      table.push_back(Whole(label + " " + field.name + " size " + std::to_string(value),
                            std::move(bytes), kAnyLoadResult));
    }
  }
}

// A negative count of a list makes it empty; one of a set record makes its
// allocation fail; one whose items need more bytes than the whole file is
// refused as a format error; 0 shifts what follows and may give anything.
void AddCounts(std::vector<BadInput>& table, const std::string& label,
               const std::vector<uint8_t>& scene, int32_t minor) {
  for (const CountField& field : CountFields(scene, minor)) {
    const bool listCount = field.name.ends_with("num");
    const auto pastTheEnd =
        static_cast<int32_t>(static_cast<int64_t>(scene.size()) / field.recordSize + 1);
    const std::pair<int32_t, std::vector<HRESULT>> cases[] = {
        {-1, {listCount ? S_OK : E_OUTOFMEMORY}},
        {0, listCount ? std::vector<HRESULT>{S_OK} : kAnyLoadResult},
        {pastTheEnd, {MGR_E_FORMAT}},
        {kMaxInt, {MGR_E_FORMAT}}};
    for (const auto& [value, allowed] : cases) {
      std::vector<uint8_t> bytes = scene;
      PutInt32(bytes, field.offset, static_cast<uint32_t>(value));
      table.push_back(Whole(label + " " + field.name + " = " + std::to_string(value),
                            std::move(bytes), allowed));
    }
  }
}

// One geometry set around the given tree; room i names environment i, so
// that a position that reaches a room shows it.
SceneDescription OneSet(int32_t root, std::vector<BspNode> nodes, std::vector<BspLeaf> leaves,
                        int32_t rooms = 2, std::vector<int32_t> parents = {}) {
  SceneDescription scene;
  scene.materials = {{"Wood", SampleMaterial(0)}, {"Stone", SampleMaterial(1)}};
  GeometrySetDescription set;
  set.name = "set";
  set.root = root;
  set.nodes = std::move(nodes);
  set.leaves = std::move(leaves);
  for (int32_t room = 0; room < rooms; ++room) set.roomEnvironments.push_back(room);
  set.roomParents = std::move(parents);
  for (int32_t entry = 0; entry < (rooms + 1) * (rooms + 1); ++entry) {
    set.roomMaterials.push_back(entry % 3 - 1);
  }
  set.boxes = {{0, {1, 1, 1}, {2, 2, 2}}, {1, {-2, -2, -2}, {-1, -1, -1}}};
  scene.geometrySets.push_back(std::move(set));
  return scene;
}

void ExpectNoRoomAnywhere(ITivelManager& manager) {
  for (const Vector3& position : DefaultSweepInputs().positions) {
    int32_t environment = 7;
    ASSERT_EQ(manager.LocateListener(0, &position, &environment, 0), S_OK);
    EXPECT_EQ(environment, -1);
  }
}

void AddBrokenTrees(std::vector<BadInput>& table) {
  const BspNode selfLoop = Plane({0, 0, 0}, {1, 0, 0}, 0, 0);
  const struct {
    const char* name;
    int32_t root;
    std::vector<BspNode> nodes;
  } trees[] = {
      {"tree node is its own child", 0, {selfLoop}},
      {"tree with a two-node cycle",
       0,
       {Plane({0, 0, 0}, {1, 0, 0}, 1, 1), Plane({0, 0, 0}, {0, 1, 0}, 0, 0)}},
      {"tree child node out of range", 0, {Plane({0, 0, 0}, {1, 0, 0}, 5, kMaxInt)}},
      {"tree leaf out of range", 0, {Plane({0, 0, 0}, {1, 0, 0}, LeafRef(1), LeafRef(kMaxInt))}},
      {"tree root out of range", 3, {Plane({0, 0, 0}, {1, 0, 0}, LeafRef(0), LeafRef(0))}},
      {"tree root at the largest index", kMaxInt, {selfLoop}},
  };
  for (const auto& tree : trees) {
    table.push_back(Whole(tree.name, WriteScene(OneSet(tree.root, tree.nodes, {{0, 0}})), {S_OK},
                          ExpectNoRoomAnywhere));
  }
}

// A tree that puts x > 1 in room `front` and x < -1 in room `back`.
SceneDescription TwoRooms(int32_t front, int32_t back, int32_t rooms,
                          std::vector<int32_t> parents) {
  return OneSet(0, {Plane({0, 0, 0}, {1, 0, 0}, LeafRef(0), LeafRef(1))}, {{0, front}, {0, back}},
                rooms, std::move(parents));
}

void AddBrokenRooms(std::vector<BadInput>& table) {
  table.push_back(
      Whole("parent chain with a two-room cycle", WriteScene(TwoRooms(0, 1, 2, {1, 0})), {S_OK}));
  table.push_back(
      Whole("room that is its own parent", WriteScene(TwoRooms(0, 1, 2, {0, -1})), {S_OK}));
  table.push_back(
      Whole("parent out of range", WriteScene(TwoRooms(0, 1, 2, {kMaxInt, 7})), {S_OK}));
  for (int32_t room : {2, 99, kMaxInt, -7, kMinInt}) {
    // A room outside the tables answers as no room, for the listener and
    // the source alike.
    const auto sameAsNoRoom = [](ITivelManager& manager) {
      const Vector3 inRoom{5, 0, 0}, noRoom{-5, 0, 0};
      std::vector<SourceAnswer> answers[2];
      for (int side = 0; side < 2; ++side) {
        int32_t environment = 7;
        ASSERT_EQ(manager.LocateListener(0, side == 0 ? &inRoom : &noRoom, &environment,
                                         TIVEL_LOCATE_COMMIT),
                  S_OK);
        EXPECT_EQ(environment, -1);
        for (const Vector3* source : {&inRoom, &noRoom})
          answers[side].push_back(Evaluate(manager, 0, *source));
      }
      ASSERT_EQ(answers[0].size(), answers[1].size());
      EXPECT_EQ(std::memcmp(answers[0].data(), answers[1].data(),
                            answers[0].size() * sizeof(SourceAnswer)),
                0);
    };
    table.push_back(Whole("leaf room " + std::to_string(room) + " of 2",
                          WriteScene(TwoRooms(room, -1, 2, {-1, 0})), {S_OK}, sameAsNoRoom));
  }
  // The last set's room tables serve every set: the first set's tree names
  // rooms those tables do not have.
  SceneDescription twoSets = TwoRooms(5, 3, 6, {});
  twoSets.geometrySets.push_back(TwoRooms(0, 1, 2, {-1, 0}).geometrySets[0]);
  twoSets.geometrySets.back().name = "second";
  table.push_back(
      Whole("first set's rooms beyond the last set's tables", WriteScene(twoSets), {S_OK}));
}

void AddNamesWithoutZero(std::vector<BadInput>& table) {
  const std::string full(32, 'Q');
  SceneDescription scene;
  scene.environments = {{full, SampleEnvironment(0)}, {std::string(40, 'R'), SampleEnvironment(1)}};
  table.push_back(Whole("names filling their whole field", WriteScene(scene), {S_OK},
                        [full](ITivelManager& manager) {
                          int32_t index = -7;
                          EXPECT_EQ(manager.FindEnvironment(full.c_str(), &index), S_OK);
                          EXPECT_EQ(index, 0);
                          const std::string longer = std::string(32, 'r') + "tail";
                          EXPECT_EQ(manager.FindEnvironment(longer.c_str(), &index), S_OK);
                          EXPECT_EQ(index, 1);
                        }));
  // Without its records chunk the list ends the file with its names, the
  // last one running into the end; the names read stay entered.
  std::vector<Chunk> chunks = SceneChunks(scene);
  for (Chunk& chunk : chunks) {
    std::erase_if(chunk.children,
                  [](const Chunk& child) { return std::string(child.id.data(), 4) == "lisp"; });
  }
  table.push_back(Whole("names at the very end of the file", WriteRiff(chunks), {MGR_E_FORMAT},
                        [](ITivelManager& manager) {
                          int32_t index = -7;
                          EXPECT_EQ(manager.FindEnvironment(std::string(32, 'r').c_str(), &index),
                                    S_OK);
                          EXPECT_EQ(index, 1);
                        }));
}

void AddNonFiniteCoordinates(std::vector<BadInput>& table) {
  SceneDescription nodes = OneSet(0,
                                  {Plane({kNaN, 0, 0}, {1, 0, 0}, 1, LeafRef(0)),
                                   Plane({0, 0, 0}, {kInf, -kInf, kNaN}, LeafRef(1), LeafRef(0))},
                                  {{0, 0}, {0, 1}});
  table.push_back(Whole("NaN and infinite planes", WriteScene(nodes), {S_OK}));
  SceneDescription boxes = TwoRooms(0, 1, 2, {-1, 0});
  boxes.geometrySets[0].boxes = {{0, {kNaN, kNaN, kNaN}, {kInf, kInf, kInf}},
                                 {0, {-kInf, 0, 0}, {kNaN, 1, 1}},
                                 {1, {kInf, kInf, kInf}, {-kInf, -kInf, -kInf}}};
  boxes.geometrySets[0].placementPresets = {-1};
  boxes.geometrySets[0].placementPositions = {{kNaN, kInf, -kInf}};
  table.push_back(Whole("NaN and infinite boxes and placements", WriteScene(boxes), {S_OK}));
}

// Saved findings: each file under tests/crashers/ with the result it must
// give, by name. A file without a row fails the test, so none is forgotten.
void AddCrashers(std::vector<BadInput>& table) {
  const std::pair<const char*, std::vector<HRESULT>> expected[] = {
      // One set, no rooms, one static box: the derived box runs read the
      // box table before it was fetched when arguments were evaluated left
      // to right (clang), a null dereference on every scene with boxes.
      {"single-static-box.tvl", {S_OK}},
      // A tree a few units thick but wide in the other axes, then a
      // negative count: the room grid of what was read was sized by volume,
      // several hundred thousand cells for a few leaves, and took a second
      // to fill under the sanitizers.
      {"thin-tree-grid.tvl", {E_OUTOFMEMORY}},
  };
  const std::filesystem::path directory =
      std::filesystem::path(TIVEL_TEST_DATA_DIR) / ".." / "crashers";
  if (!std::filesystem::is_directory(directory)) return;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
    const std::string name = entry.path().filename().string();
    std::vector<HRESULT> allowed;
    for (const auto& [file, results] : expected) {
      if (name == file) allowed = results;
    }
    EXPECT_FALSE(allowed.empty()) << "no expected result for tests/crashers/" << name;
    BadInput input = Whole("crasher " + name, std::move(bytes), allowed);
    // An image must state its own length; a finding is kept as the fuzzer saw it.
    if (input.image.size() >= 8) {
      input.image = CutImage(input.image, input.image.size());
    } else {
      input.image.clear();
    }
    table.push_back(std::move(input));
  }
}

std::vector<BadInput> BadInputs() {
  std::vector<BadInput> table;
  for (int32_t minor : {5, 1}) {
    SceneDescription rich = RichScene();
    rich.minorVersion = minor;
    const std::vector<uint8_t> scene = WriteScene(rich);
    const std::string label = minor == 5 ? "rich 2.5" : "rich 2.1";
    AddTruncations(table, label, scene);
    AddChunkSizes(table, label, scene);
    AddCounts(table, label, scene, minor);
  }
  AddBrokenTrees(table);
  AddBrokenRooms(table);
  AddNamesWithoutZero(table);
  AddNonFiniteCoordinates(table);
  AddCrashers(table);
  return table;
}

bool IsAllowed(HRESULT result, const std::vector<HRESULT>& allowed) {
  return std::find(allowed.begin(), allowed.end(), result) != allowed.end();
}

TEST(BadInput, EveryCaseLoadsToAnAllowedResultAndAnswersSafely) {
  for (const BadInput& input : BadInputs()) {
    SCOPED_TRACE(input.name);
    const ManagerPtr fromFile = NewManager();
    const HRESULT fileResult = LoadFromFile(*fromFile, input.file);
    EXPECT_TRUE(IsAllowed(fileResult, input.allowed))
        << "file load gave 0x" << std::hex << fileResult;
    ExpectConsistent(fromFile->State());
    if (input.check) input.check(*fromFile);
    const SweepResult fileSweep = SweepInterface(*fromFile, DefaultSweepInputs());
    EXPECT_EQ(fileSweep.violation, "");
    if (input.image.empty()) continue;

    const ManagerPtr fromMemory = NewManager();
    const std::vector<uint8_t> image = input.image;  // exact size, for the sanitizer
    EXPECT_EQ(fromMemory->LoadScene(image.data(), SCENE_SOURCE_MEMORY), fileResult);
    ExpectConsistent(fromMemory->State());
    const SweepResult memorySweep = SweepInterface(*fromMemory, DefaultSweepInputs());
    EXPECT_EQ(memorySweep.violation, "");
    EXPECT_TRUE(memorySweep.answers == fileSweep.answers) << "memory and file answers differ";
  }
}

}  // namespace
}  // namespace tivel::testing
