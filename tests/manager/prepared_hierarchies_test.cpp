// Scenes that carry prepared box hierarchies: a sound chunk is adopted and
// answers exactly as the hierarchies built at load; every chunk that is
// damaged, foreign or stale is passed over for a build, with the same
// answers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "format/scene_format.h"
#include "geometry/hierarchy/lane_node.h"
#include "geometry/hierarchy/static_box_index.h"
#include "geometry/hierarchy/wide_node.h"
#include "platform/heap.h"
#include "support/golden_queries.h"
#include "support/manager_handle.h"
#include "support/prepared_scenes.h"
#include "support/scene_fixtures.h"

namespace {

using tivel::ManagerState;
using tivel::WideNode;
using tivel::golden::Answer;
using Bytes = std::vector<uint8_t>;

std::string DataPath(const std::string& name, const char* extension) {
  return std::string(TIVEL_TEST_DATA_DIR) + "/" + name + extension;
}

// Counts the sets that could be adopted at all, since a set without boxes has no hierarchy to take
// over. The comparison yields a bool, so each set with boxes adds one.
int32_t SetsWithBoxes(const ManagerState& state) {
  int32_t sets = 0;
  for (int32_t set = 0; set < state.geometrySetCount; ++set) {
    sets += tivel::StaticBoxesOf(state, set).count > 0;
  }
  return sets;
}

// What one load leaves behind once its manager is gone. adoptedSets stays at -1 when the manager
// has no static box index, so a test that expects 0 also demands that an index was built.
struct Loaded {
  std::vector<Answer> answers;
  int32_t adoptedSets = -1;
  int32_t setsWithBoxes = 0;
};

// Loads into a manager of its own, so nothing from an earlier load can colour the answers. What
// the tests compare is taken out before the manager goes at the return. The checks are EXPECT
// because gtest's ASSERT cannot be used in a function that returns a value.
Loaded LoadAndRun(const Bytes& image, bool fromFile, const tivel::golden::Script& script) {
  tivel::testing::ManagerPtr manager = tivel::testing::NewManager();
  Loaded loaded;
  const HRESULT result = fromFile ? tivel::testing::LoadFromFile(*manager, image)
                                  : tivel::testing::LoadFromMemory(*manager, image);
  EXPECT_EQ(result, S_OK);
  const ManagerState& state = manager->State();
  if (state.staticBoxIndex != nullptr) loaded.adoptedSets = state.staticBoxIndex->AdoptedSets();
  loaded.setsWithBoxes = SetsWithBoxes(state);
  EXPECT_EQ(state.preparedHierarchies, nullptr) << "the chunk outlives the load";
  loaded.answers = tivel::golden::Run(*manager, script);
  return loaded;
}

// A failed read marks the test as failed but still returns, so the caller goes on with whatever
// the vectors hold by then.
tivel::golden::Vectors ReadVectors(const char* scene) {
  tivel::golden::Vectors vectors;
  EXPECT_TRUE(tivel::golden::Read(DataPath(scene, ".vectors"), &vectors));
  return vectors;
}

class BakedGoldenScene : public ::testing::TestWithParam<const char*> {};

TEST_P(BakedGoldenScene, IsAdoptedAndAnswersAsRecorded) {
  const tivel::golden::Vectors vectors = ReadVectors(GetParam());
  const Bytes image = tivel::golden::ReadSceneBytes(DataPath(GetParam(), ".tvl"));
  ASSERT_FALSE(image.empty());
  const Bytes baked = tivel::testing::BakedScene(image);
  // A bake that added nothing stops here, before the loads are judged.
  ASSERT_GT(baked.size(), image.size());
  // Baking again replaces the chunk rather than adding one.
  EXPECT_EQ(tivel::testing::BakedScene(baked), baked);
  for (const bool fromFile : {false, true}) {
    SCOPED_TRACE(fromFile ? "file" : "memory");
    const Loaded loaded = LoadAndRun(baked, fromFile, vectors.script);
    // Keeps the next check from holding for nothing: in a scene without boxes, 0 adopted of 0 sets
    // would pass.
    EXPECT_GT(loaded.setsWithBoxes, 0);
    EXPECT_EQ(loaded.adoptedSets, loaded.setsWithBoxes);
    // The yardstick is the recorded answers, not those of a second load, so an error shared by
    // adopting and building would show as well.
    EXPECT_TRUE(loaded.answers == vectors.answers);
  }
}

INSTANTIATE_TEST_SUITE_P(Scenes, BakedGoldenScene, ::testing::ValuesIn(tivel::golden::kSceneNames),
                         [](const auto& info) { return std::string(info.param); });

// The chunk data of the maze: its header, an empty block for the outline
// set, then the maze's block with three groups (room -1's, which is
// empty, and two top-level rooms of eighteen boxes and one of six).
class MazeChunk {
 public:
  // The chunk owns its bytes. An edit reaches a scene image only when the test hands data() to
  // WithPreparedData.
  explicit MazeChunk(Bytes data) : data_(std::move(data)) {}
  Bytes& data() { return data_; }

  tivel::PreparedHierarchiesHeader Header() const {
    return Read<tivel::PreparedHierarchiesHeader>(0);
  }
  void SetHeader(const tivel::PreparedHierarchiesHeader& header) { Put(0, header); }

  tivel::PreparedSetHeader Block() const { return Read<tivel::PreparedSetHeader>(MazeBlock()); }
  // A root of zero or more is a node number. A negative one is the complement of a box number:
  // ~42, which is -43, names box 42. The children in a node's lanes follow the same rule.
  int32_t Root(int32_t group) const { return Read<int32_t>(RootAt(group)); }
  void SetRoot(int32_t group, int32_t root) { Put(RootAt(group), root); }
  WideNode Node(int32_t node) const { return Read<WideNode>(NodeAt(node)); }
  void SetNode(int32_t node, const WideNode& value) { Put(NodeAt(node), value); }

  // The first lane of `node` that holds a box, or a child node; the last
  // one that holds a box.
  static int32_t BoxLane(const WideNode& node) { return FirstLane(node, true); }
  static int32_t NodeLane(const WideNode& node) { return FirstLane(node, false); }
  static int32_t LastBoxLane(const WideNode& node) {
    // Goes through every lane instead of stopping at an unused one, so gaps between the lanes do
    // no harm. The result is -1 for a node that holds no box, and callers use it as an index, so
    // they need a node that has one.
    int32_t last = -1;
    for (int32_t lane = 0; lane < tivel::kWideLanes; ++lane) {
      if (UsedLane(node, lane) && node.child[lane] < 0) last = lane;
    }
    return last;
  }
  // A node with a child node.
  int32_t ParentNode() const {
    // Takes the first such node in storage order. If there is none the test fails, and 0 is
    // returned so that the caller still has a node number to work with.
    for (int32_t node = 0; node < Block().nodeCount; ++node) {
      if (NodeLane(Node(node)) >= 0) return node;
    }
    ADD_FAILURE() << "no node has a child node";
    return 0;
  }

 private:
  // Whether a lane is in use shows in its bounds, not in its child: an unused lane may carry ~0,
  // which alone would read as box 0. A lane whose low bound is infinite counts as unused here.
  static bool UsedLane(const WideNode& node, int32_t lane) {
    return std::isfinite(node.bounds[0][lane]);
  }
  static int32_t FirstLane(const WideNode& node, bool box) {
    for (int32_t lane = 0; lane < tivel::kWideLanes; ++lane) {
      if (UsedLane(node, lane) && (node.child[lane] < 0) == box) return lane;
    }
    return -1;
  }
  // Steps over the chunk header and one set header. The outline set's block is empty, so it is a
  // header with no roots or nodes behind it.
  static size_t MazeBlock() {
    return sizeof(tivel::PreparedHierarchiesHeader) + sizeof(tivel::PreparedSetHeader);
  }
  // The roots are four-byte numbers straight behind the block's header, so group 3 sits 12 bytes
  // into them. Nothing checks the group against the block's count.
  size_t RootAt(int32_t group) const {
    return MazeBlock() + sizeof(tivel::PreparedSetHeader) + 4 * static_cast<size_t>(group);
  }
  // The position one past the last root is where the nodes begin; with four groups that is 16
  // bytes after the block's header. The group count is read from the data each time, so it has to
  // be intact for the nodes to be found.
  size_t NodeAt(int32_t node) const {
    return RootAt(Block().groupCount) + sizeof(WideNode) * static_cast<size_t>(node);
  }
  template <class T>
  T Read(size_t at) const {
    // Copied out because the offset need not suit the alignment of T, and a vector of bytes holds
    // no T to point at.
    T value;
    std::memcpy(&value, data_.data() + at, sizeof value);
    return value;
  }
  template <class T>
  void Put(size_t at, const T& value) {
    std::memcpy(data_.data() + at, &value, sizeof value);
  }

  Bytes data_;
};

// Edits a node of the maze's chunk in place.
void EditNode(MazeChunk& chunk, int32_t node, const std::function<void(WideNode&)>& edit) {
  // The edit works on a copy, which is written back whole even if the edit returns early from a
  // failed ASSERT.
  WideNode value = chunk.Node(node);
  edit(value);
  chunk.SetNode(node, value);
}

// A root may name a box instead of a node, so damages that need a node to edit get it here, where
// that case is reported.
int32_t RootNodeOf(MazeChunk& chunk, int32_t group) {
  const int32_t root = chunk.Root(group);
  EXPECT_GE(root, 0) << "group " << group << " has no tree of nodes";
  return root;
}

// The byte offset of the maze's box `box` in the image, found by its bytes.
size_t BoxOffset(const Bytes& image, int32_t box) {
  tivel::testing::ManagerPtr manager = tivel::testing::NewManager();
  EXPECT_EQ(tivel::testing::LoadFromMemory(*manager, image), S_OK);
  // The box is taken as the loader holds it, from set 1, the maze. The reference points into the
  // manager's storage, so the manager has to live through the search.
  const ObstacleBox& wanted = tivel::StaticBoxesOf(manager->State(), 1).first[box];
  // Tries each byte position, since records in the image need not be aligned. The first match
  // wins, which relies on no earlier bytes being equal to the box.
  for (size_t at = 0; at + sizeof wanted <= image.size(); ++at) {
    if (std::memcmp(image.data() + at, &wanted, sizeof wanted) == 0) return at;
  }
  ADD_FAILURE() << "box " << box << " not found";
  return 0;
}

// One way to spoil a baked scene. The chunk is made from the sound scene before apply runs, so an
// edit to the scene alone leaves the chunk stale.
struct Damage {
  const char* name;
  // Edits the chunk data, the scene it goes with, or both.
  std::function<void(MazeChunk& chunk, Bytes& scene)> apply;
};

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

const Damage kDamages[] = {
    {"chunk_version",
     [](MazeChunk& chunk, Bytes&) {
       auto header = chunk.Header();
       ++header.version;
       chunk.SetHeader(header);
     }},
    {"node_layout_version",
     [](MazeChunk& chunk, Bytes&) {
       auto header = chunk.Header();
       ++header.nodeLayoutVersion;
       chunk.SetHeader(header);
     }},
    {"padding_rule",
     [](MazeChunk& chunk, Bytes&) {
       auto header = chunk.Header();
       // The node bounds keep the padding they were baked with; only the value that states the
       // rule changes.
       header.relativePad *= 2;
       chunk.SetHeader(header);
     }},
    {"root_out_of_range",
     [](MazeChunk& chunk, Bytes&) { chunk.SetRoot(1, chunk.Block().nodeCount); }},
    {"root_box_out_of_range", [](MazeChunk& chunk, Bytes&) { chunk.SetRoot(0, ~42); }},
    {"child_node_out_of_range",
     [](MazeChunk& chunk, Bytes&) {
       const int32_t count = chunk.Block().nodeCount;
       EditNode(chunk, chunk.ParentNode(),
                [count](WideNode& node) { node.child[MazeChunk::NodeLane(node)] = count; });
     }},
    {"child_names_its_own_node",
     [](MazeChunk& chunk, Bytes&) {
       // A walk that followed this link would come back to the same node without end.
       const int32_t parent = chunk.ParentNode();
       EditNode(chunk, parent,
                [parent](WideNode& node) { node.child[MazeChunk::NodeLane(node)] = parent; });
     }},
    {"box_out_of_range",
     [](MazeChunk& chunk, Bytes&) {
       EditNode(chunk, RootNodeOf(chunk, 3),
                [](WideNode& node) { node.child[MazeChunk::BoxLane(node)] = ~42; });
     }},
    {"box_out_of_range_in_a_spare_lane",
     [](MazeChunk& chunk, Bytes&) {
       // Bounds that hold anything, for a box past the end.
       EditNode(chunk, RootNodeOf(chunk, 3), [](WideNode& node) {
         // Group 3 has six boxes, which leaves the last lane of its root free to take an extra
         // one.
         const int32_t lane = tivel::kWideLanes - 1;
         ASSERT_FALSE(std::isfinite(node.bounds[0][lane])) << "the last lane is in use";
         tivel::SetLaneBounds(node, lane,
                              {{-INFINITY, -INFINITY, -INFINITY, INFINITY, INFINITY, INFINITY}});
         node.child[lane] = ~1000;
       });
     }},
    {"box_reached_twice",
     [](MazeChunk& chunk, Bytes&) {
       EditNode(chunk, RootNodeOf(chunk, 3), [](WideNode& node) {
         const int32_t lane = MazeChunk::BoxLane(node);
         // Only the child is copied, not the bounds. The number of lanes in use stays the same,
         // while one box is named twice and whatever the next lane named is lost.
         node.child[lane + 1] = node.child[lane];
       });
     }},
    {"box_never_reached",
     [](MazeChunk& chunk, Bytes&) {
       EditNode(chunk, RootNodeOf(chunk, 3), [](WideNode& node) {
         // The lane is turned into an ordinary unused one. The rest of the node stays well formed,
         // so the loss shows only against the boxes the group should hold.
         const int32_t lane = MazeChunk::BoxLane(node);
         tivel::SetLaneBounds(node, lane, tivel::EmptyAabb());
         node.child[lane] = ~0;
       });
     }},
    {"box_of_another_group",
     [](MazeChunk& chunk, Bytes&) {
       // The number put into group 1 is a valid box number; what is wrong is that the box belongs
       // to group 3.
       const WideNode other = chunk.Node(RootNodeOf(chunk, 3));
       EditNode(chunk, RootNodeOf(chunk, 1), [&other](WideNode& node) {
         node.child[MazeChunk::BoxLane(node)] = other.child[MazeChunk::BoxLane(other)];
       });
     }},
    {"box_bound_one_ulp_short",
     [](MazeChunk& chunk, Bytes&) {
       EditNode(chunk, RootNodeOf(chunk, 3), [](WideNode& node) {
         // Bounds 0 to 2 are the low sides and 3 to 5 the high sides. The step is the smallest a
         // float can take inward, so a check with any tolerance would let it pass.
         float& low = node.bounds[0][MazeChunk::BoxLane(node)];
         low = std::nextafter(low, INFINITY);
       });
     }},
    {"last_box_high_bound_one_ulp_short",
     [](MazeChunk& chunk, Bytes&) {
       EditNode(chunk, RootNodeOf(chunk, 3), [](WideNode& node) {
         // The last box lane and the last of the six sides, so that a check which ends early in
         // either direction misses it.
         float& high = node.bounds[5][MazeChunk::LastBoxLane(node)];
         high = std::nextafter(high, -INFINITY);
       });
     }},
    {"node_bound_one_ulp_short",
     [](MazeChunk& chunk, Bytes&) {
       EditNode(chunk, chunk.ParentNode(), [](WideNode& node) {
         // Here the lane leads to a node, so the bound falls short of what lies below that node
         // and not of a single box.
         float& high = node.bounds[4][MazeChunk::NodeLane(node)];
         high = std::nextafter(high, -INFINITY);
       });
     }},
    {"lane_order_repeats_a_lane",
     [](MazeChunk& chunk, Bytes&) {
       EditNode(chunk, RootNodeOf(chunk, 1), [](WideNode& node) {
         // An order is a row of three-bit lane numbers, lowest first. The second is copied over
         // the first: low bits 010 101, lanes 5 then 2, become 010 010, so lane 2 comes twice and
         // lane 5 never.
         node.order[2] = (node.order[2] & ~7u) | ((node.order[2] >> 3) & 7u);
       });
     }},
    {"lane_order_lists_lane_seven_for_lane_zero",
     [](MazeChunk& chunk, Bytes&) {
       EditNode(chunk, RootNodeOf(chunk, 1), [](WideNode& node) {
         // Finds the three-bit field that holds 0 and sets its bits to 7: fields 3, 0, 7 become 3,
         // 7, 7. Each field is still a lane number in range, but lane 0 is no longer visited.
         uint32_t& order = node.order[6];
         for (int field = 0; field < 3 * tivel::kWideLanes; field += 3) {
           if (((order >> field) & 7u) == 0u) order |= 7u << field;
         }
       });
     }},
    {"lane_order_above_its_lanes",
     [](MazeChunk& chunk, Bytes&) {
       // Eight lanes of three bits fill bits 0 to 23, so bit 24 is the first that belongs to no
       // lane.
       EditNode(chunk, RootNodeOf(chunk, 1), [](WideNode& node) { node.order[5] |= 1u << 24; });
     }},
    {"chunk_cut_short",
     [](MazeChunk& chunk, Bytes&) { chunk.data().resize(chunk.data().size() - 100); }},
    {"chunk_of_another_scene",
     [](MazeChunk& chunk, Bytes&) {
       // The data is sound in itself, but it was made from the boxes of another scene.
       chunk.data() = tivel::testing::PreparedHierarchiesData(
           tivel::golden::ReadSceneBytes(DataPath("golden_rich", ".tvl")));
     }},
    {"box_moved_after_baking",
     [](MazeChunk&, Bytes& scene) {
       const size_t at = BoxOffset(scene, 14);
       ObstacleBox box;
       std::memcpy(&box, scene.data() + at, sizeof box);
       // Both corners move by the same amount, so the box keeps its size and key and only its
       // place differs from what was baked.
       box.minCorner.x += 3;
       box.maxCorner.x += 3;
       std::memcpy(scene.data() + at, &box, sizeof box);
     }},
    {"box_unable_to_obstruct_after_baking",
     [](MazeChunk&, Bytes& scene) {
       const size_t at = BoxOffset(scene, 14);
       ObstacleBox box;
       std::memcpy(&box, scene.data() + at, sizeof box);
       // An ordered comparison with NaN is false, so a bounds check written as a rejection would
       // not catch this box.
       box.minCorner.y = NAN;
       box.maxCorner.y = NAN;
       std::memcpy(scene.data() + at, &box, sizeof box);
     }},
    {"box_keyed_to_another_room_after_baking",
     [](MazeChunk&, Bytes& scene) {
       // The last box of room 2 (a top-level room) moves to room 3, below
       // room 0: it then belongs to another group.
       const size_t at = BoxOffset(scene, 17);
       // The key is the first four bytes of the record. The corners stay, so the baked bounds
       // still fit the box and only its grouping is out of date.
       const int32_t key = 3;
       std::memcpy(scene.data() + at, &key, sizeof key);
     }},
};

class DamagedChunk : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedChunk, IsPassedOverForABuildWithTheSameAnswers) {
  const tivel::golden::Vectors vectors = ReadVectors("golden_maze");
  Bytes scene = tivel::golden::ReadSceneBytes(DataPath("golden_maze", ".tvl"));
  ASSERT_FALSE(scene.empty());
  MazeChunk chunk(tivel::testing::PreparedHierarchiesData(scene));
  // The damages name groups by number, up to 3, so a maze with another grouping stops here.
  ASSERT_EQ(chunk.Block().groupCount, 4);
  GetParam().apply(chunk, scene);
  const Bytes damaged = tivel::testing::WithPreparedData(scene, chunk.data());
  // Loaded after the damage, because some damages change the scene itself. The recorded answers
  // would not fit those, so the plain build of the same scene is the yardstick.
  const Loaded built = LoadAndRun(scene, false, vectors.script);
  for (const bool fromFile : {false, true}) {
    SCOPED_TRACE(fromFile ? "file" : "memory");
    const Loaded loaded = LoadAndRun(damaged, fromFile, vectors.script);
    EXPECT_EQ(loaded.adoptedSets, 0);
    EXPECT_TRUE(loaded.answers == built.answers);
  }
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedChunk, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PreparedChunk, FileCutInsideTheChunkLoadsAndBuilds) {
  const tivel::golden::Vectors vectors = ReadVectors("golden_maze");
  const Bytes scene = tivel::golden::ReadSceneBytes(DataPath("golden_maze", ".tvl"));
  const Bytes baked = tivel::testing::BakedScene(scene);
  // The cut takes 300 bytes off the end of the baked image. LoadAndRun expects S_OK, so the loss
  // may cost the prepared data but not the scene.
  const Bytes cut = tivel::testing::CutImage(baked, baked.size() - 300);
  const Loaded built = LoadAndRun(scene, false, vectors.script);
  const Loaded loaded = LoadAndRun(cut, true, vectors.script);
  EXPECT_EQ(loaded.adoptedSets, 0);
  EXPECT_TRUE(loaded.answers == built.answers);
}

// The n-th allocation of a baked scene's load fails, for every n: the load
// answers S_OK or E_OUTOFMEMORY, and a complete one answers as the scene
// does, adopted or built. A failure while reading or checking the chunk
// costs a build, not the load.
TEST(PreparedChunk, EveryAllocationOfABakedLoadMayFail) {
  // Turns the failures off on every way out. A failed ASSERT returns early and would otherwise
  // leave a failure armed for later tests.
  struct FailureOff {
    ~FailureOff() { tivel::testing::FailAllocationAt(0); }
  } failureOff;
  const tivel::golden::Vectors vectors = ReadVectors("golden_maze");
  const Bytes baked =
      tivel::testing::BakedScene(tivel::golden::ReadSceneBytes(DataPath("golden_maze", ".tvl")));
  const Loaded whole = LoadAndRun(baked, false, vectors.script);
  ASSERT_EQ(whole.adoptedSets, 1);
  tivel::testing::ManagerPtr manager = tivel::testing::NewManager();
  // Zero makes no allocation fail and starts the count anew; the call after the load returns how
  // many allocations the load made.
  tivel::testing::FailAllocationAt(0);
  ASSERT_EQ(manager->LoadScene(baked.data(), SCENE_SOURCE_MEMORY), S_OK);
  const int64_t allocations = tivel::testing::FailAllocationAt(0);
  int32_t builtAfterAFailure = 0;
  for (int64_t n = 1; n <= allocations; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    tivel::testing::FailAllocationAt(n);
    // The same manager is used throughout, so each load also has to clear the complete or partial
    // scene left by the one before.
    const HRESULT result = manager->LoadScene(baked.data(), SCENE_SOURCE_MEMORY);
    // Turned off before anything is checked, because the checks and the queries may allocate too.
    tivel::testing::FailAllocationAt(0);
    ASSERT_TRUE(result == S_OK || result == E_OUTOFMEMORY) << result;
    const ManagerState& state = manager->State();
    if (result != S_OK) continue;
    // Adds one for a load that succeeded with an index in which no set was adopted, which means
    // the failure cost the chunk and not the scene.
    builtAfterAFailure +=
        state.staticBoxIndex != nullptr && state.staticBoxIndex->AdoptedSets() == 0;
    EXPECT_TRUE(tivel::golden::Run(*manager, vectors.script) == whole.answers);
  }
  // Without this the loop would also pass if every failure ended in E_OUTOFMEMORY and the fallback
  // to a build never ran.
  EXPECT_GT(builtAfterAFailure, 0) << "no failure fell on the chunk";
}

}  // namespace
