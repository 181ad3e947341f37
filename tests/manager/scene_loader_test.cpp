// LoadScene, UnloadScene and GetSceneSize: complete scenes, the failure
// table with the partial scene each failure leaves, and file and memory
// sources agreeing byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "format/scene_format.h"
#include "geometry/rooms/geometry_set.h"
#include "platform/heap.h"
#include "presets/name_index.h"
#include "support/byte_sources.h"
#include "support/scene_fixtures.h"

namespace {

using namespace tivel;
using namespace tivel::testing;

// Lets one test body run over both kinds of source; the bytes are the same either way.
HRESULT Load(TivelManager& manager, const std::vector<uint8_t>& bytes, Mode mode) {
  return mode == Mode::kMemory ? LoadFromMemory(manager, bytes) : LoadFromFile(manager, bytes);
}

// What a manager that has loaded nothing looks like. The temporary manager lives until the end of
// the full expression, so its state is still there while the snapshot is taken.
std::string FreshSnapshot(const std::vector<std::string>& names) {
  return SnapshotState(NewManager()->State(), names);
}

// Offset of the first data byte of the first chunk with identifier `id`.
std::size_t DataOffset(const std::vector<uint8_t>& bytes, const char (&id)[5]) {
  // Searches for the four letters without the terminator, then steps over them and the four-byte
  // size. An identifier at byte 60 gives 68. The search knows nothing of chunks, so the letters
  // must not occur earlier as data.
  const auto at = std::search(bytes.begin(), bytes.end(), id, id + 4);
  EXPECT_NE(at, bytes.end()) << id;
  return static_cast<std::size_t>(at - bytes.begin()) + 8;
}

// The room tables of a geometry set that has no rooms: none, and a 1 x 1
// matrix naming no material.
void ExpectTablesOfASetWithoutRooms(const ManagerState& state) {
  EXPECT_EQ(state.roomCount, 0);
  EXPECT_FALSE(state.roomEnvironments);
  EXPECT_FALSE(state.roomParents);
  // The matrix has one row and one column more than there are rooms: four rooms need 25 entries,
  // none still needs one. The ASSERT stops before a missing array is read.
  ASSERT_TRUE(state.roomMaterials);
  EXPECT_EQ(state.roomMaterials[0], -2);
}

int32_t SceneSizeOf(ITivelManager& manager) {
  int32_t size = -1;
  EXPECT_EQ(manager.GetSceneSize(&size, 0), S_OK);
  return size;
}

int32_t Find(HRESULT (TIVEL_CALL ITivelManager::*find)(const char*, int32_t*),
             ITivelManager& manager, const char* name) {
  // Starts at -9, so a lookup that fails without writing its output is told apart from one that
  // answers -1. Success and a valid index have to go together on each call.
  int32_t index = -9;
  const HRESULT result = (manager.*find)(name, &index);
  EXPECT_EQ(result == S_OK, index >= 0) << name;
  return index;
}

// memcmp that accepts the null arrays of empty tables.
bool SameBytes(const void* a, const void* b, std::size_t bytes) {
  // Passing null to memcmp is undefined even for a length of zero, so the length is tested first.
  return bytes == 0 || std::memcmp(a, b, bytes) == 0;
}

bool IsZero(const void* data, std::size_t bytes) {
  const auto* p = static_cast<const uint8_t*>(data);
  return std::all_of(p, p + bytes, [](uint8_t b) { return b == 0; });
}

class SceneLoad : public ::testing::TestWithParam<Mode> {};
INSTANTIATE_TEST_SUITE_P(BothSources, SceneLoad, ::testing::Values(Mode::kMemory, Mode::kFile),
                         [](const auto& info) { return ModeName(info.param); });

// Reads the values back partly through the interface and partly from the state, because the
// obstruction model, the room tables and the trees are compared where they are stored.
TEST_P(SceneLoad, RichSceneFillsEveryField) {
  const SceneDescription scene = RichScene();
  ManagerPtr manager = NewManager();
  ASSERT_EQ(Load(*manager, WriteScene(scene), GetParam()), S_OK);
  const ManagerState& state = manager->State();

  ListenerFactors factors{};
  manager->GetListenerFactors(&factors);
  EXPECT_EQ(std::memcmp(&factors, &*scene.listenerFactors, sizeof factors), 0);
  // The model is three values of four bytes.
  EXPECT_EQ(std::memcmp(&state.obstructionModel, &*scene.obstructionModel, 12), 0);
  SourcePreset source{};
  ASSERT_EQ(manager->GetSourcePreset(-1, &source), S_OK);
  EXPECT_EQ(std::memcmp(&source, &*scene.defaultSource, sizeof source), 0);
  EXPECT_EQ(std::memcmp(&state.defaultEnvironment, &*scene.defaultEnvironment, 56), 0);
  EXPECT_EQ(std::memcmp(&state.defaultMaterial, &*scene.defaultMaterial, 16), 0);

  // One index serves environments, sources and geometry sets because the scene has three of each.
  // There are only two materials, so they are checked on their own below.
  for (int32_t i = 0; i < 3; ++i) {
    EnvironmentPreset environment{};
    ASSERT_EQ(manager->GetEnvironmentPreset(i, &environment), S_OK);
    EXPECT_EQ(std::memcmp(&environment, &scene.environments[i].record, 56), 0);
    EXPECT_EQ(Find(&ITivelManager::FindEnvironment, *manager, scene.environments[i].name.c_str()),
              i);
    EXPECT_EQ(Find(&ITivelManager::FindSource, *manager, scene.sources[i].name.c_str()), i);
    EXPECT_EQ(Find(&ITivelManager::FindGeometrySet, *manager, scene.geometrySets[i].name.c_str()),
              i);
  }
  MaterialPreset material{};
  ASSERT_EQ(manager->GetMaterialPreset(1, &material), S_OK);
  EXPECT_EQ(std::memcmp(&material, &scene.materials[1].record, 16), 0);
  EXPECT_EQ(Find(&ITivelManager::FindMaterial, *manager, "STONE"), 1);

  // The last set's room tables, and the placements of the last set with any.
  const GeometrySetDescription& tower = scene.geometrySets[2];
  // With four rooms the environment and parent tables take 16 bytes each, and the 5 x 5 matrix of
  // four-byte entries takes 100.
  ASSERT_EQ(state.roomCount, 4);
  EXPECT_EQ(std::memcmp(state.roomEnvironments.get(), tower.roomEnvironments.data(), 16), 0);
  EXPECT_EQ(std::memcmp(state.roomParents.get(), tower.roomParents.data(), 16), 0);
  EXPECT_EQ(std::memcmp(state.roomMaterials.get(), tower.roomMaterials.data(), 100), 0);
  ASSERT_EQ(state.placementCount, 3);
  // Three positions of 12 bytes each.
  EXPECT_EQ(std::memcmp(state.placementPositions.get(), tower.placementPositions.data(), 36), 0);

  ASSERT_EQ(state.geometrySetCount, 3);
  for (int32_t i = 0; i < 3; ++i) {
    const GeometrySetDescription& expected = scene.geometrySets[i];
    const GeometrySet& set = *state.geometrySets[i];
    EXPECT_EQ(set.root, expected.root);
    ASSERT_EQ(set.nodes.count(), static_cast<int32_t>(expected.nodes.size()));
    ASSERT_EQ(set.leaves.count(), static_cast<int32_t>(expected.leaves.size()));
    // In memory a node takes 32 bytes, a leaf 8 and a box 28. A set may lack any of these, hence
    // the comparison that accepts null arrays.
    EXPECT_TRUE(SameBytes(set.nodes.data(), expected.nodes.data(), 32 * expected.nodes.size()));
    EXPECT_TRUE(SameBytes(set.leaves.data(), expected.leaves.data(), 8 * expected.leaves.size()));
    ASSERT_EQ(state.boxCounts[i], static_cast<int32_t>(expected.boxes.size()));
    EXPECT_TRUE(SameBytes(state.boxes[i], expected.boxes.data(), 28 * expected.boxes.size()));
  }
  EXPECT_EQ(state.geometrySets[2]->LocateRoom({1, 0, 7}), 0);
  EXPECT_EQ(state.geometrySets[2]->LocateRoom({-2, 0, -7}), 3);
  // The sum is 17028: presets by record size, then the nodes and leaves of the two sets that have
  // a tree, then 4084 for each of the four lists with names. Boxes, rooms and placements add
  // nothing.
  EXPECT_EQ(SceneSizeOf(*manager),
            3 * 56 + 3 * 92 + 2 * 16 + (2 * 32 + 3 * 8) + (3 * 32 + 4 * 8) + 4 * 4084);
  ExpectConsistent(state);
}

TEST(SceneLoad, Version21DiffersOnlyByTheParentTables) {
  SceneDescription scene = RichScene();
  const std::vector<std::string> names = NamesOf(scene);
  ManagerPtr version25 = NewManager();
  ASSERT_EQ(LoadFromMemory(*version25, WriteScene(scene)), S_OK);
  // The same scene with another minor version; the names and all other content stay, so a
  // difference can come only from the version.
  scene.minorVersion = 1;
  ManagerPtr version21 = NewManager();
  ASSERT_EQ(LoadFromMemory(*version21, WriteScene(scene)), S_OK);

  EXPECT_FALSE(version21->State().roomParents);
  std::string expected = SnapshotState(version25->State(), names);
  // Edits the snapshot of the newer version as text: the line that starts with roomParents is
  // replaced up to its line end, and the rest must then agree character for character.
  const std::size_t line = expected.find("roomParents ");
  expected.replace(line, expected.find('\n', line) - line, "roomParents absent");
  EXPECT_EQ(SnapshotState(version21->State(), names), expected);
}

TEST(SceneLoad, ChunkOrderAndForeignChunksDoNotMatter) {
  const SceneDescription scene = RichScene();
  const std::vector<std::string> names = NamesOf(scene);
  ManagerPtr plain = NewManager();
  ASSERT_EQ(LoadFromMemory(*plain, WriteScene(scene)), S_OK);

  std::vector<Chunk> chunks = SceneChunks(scene);
  // Puts the version chunks last, so the loader cannot count on meeting them before the rest.
  std::reverse(chunks.begin(), chunks.end());
  for (Chunk& chunk : chunks) {
    if (chunk.IsList()) {
      std::reverse(chunk.children.begin(), chunk.children.end());
      // The foreign chunk goes in second place, between chunks the loader looks for. Its three
      // bytes are an odd size, which RIFF follows with a pad byte that has to be stepped over.
      chunk.children.insert(chunk.children.begin() + 1, MakeChunk("junk", {1, 2, 3}));
    }
  }
  // Runs from the back so that an insertion does not shift the places still to come. Three chunks
  // A B C become A x B x C x.
  for (std::size_t at = chunks.size(); at > 0; --at) {
    chunks.insert(chunks.begin() + static_cast<std::ptrdiff_t>(at), MakeChunk("xtra", {9}));
  }
  // A list of unknown type has to be passed over as a whole, with its child.
  chunks.push_back(MakeList("othr", {MakeChunk("abcd", {1, 2, 3, 4, 5})}));
  ManagerPtr shuffled = NewManager();
  ASSERT_EQ(LoadFromMemory(*shuffled, WriteRiff(chunks)), S_OK);
  EXPECT_EQ(SnapshotState(shuffled->State(), names), SnapshotState(plain->State(), names));
}

TEST(SceneLoad, FirstOfTwoTopLevelChunksCounts) {
  SceneDescription scene;
  scene.listenerFactors = ListenerFactors{2, 3, 4};
  std::vector<Chunk> chunks = SceneChunks(scene);
  // If the later chunk won, factor2 would be 0 instead of the 3 expected below.
  chunks.push_back(MakeChunk("lisa", Int32Bytes({0, 0, 0})));
  ManagerPtr manager = NewManager();
  ASSERT_EQ(LoadFromMemory(*manager, WriteRiff(chunks)), S_OK);
  EXPECT_EQ(manager->State().listenerFactors.factor2, 3.0f);
}

TEST(SceneLoad, HeaderAndVersionsOnlyIsAnEmptyScene) {
  SceneDescription scene;
  scene.minorVersion = 1;
  ManagerPtr manager = NewManager();
  ASSERT_EQ(LoadFromMemory(*manager, WriteScene(scene)), S_OK);
  // A scene with nothing but versions must leave the state just as it was in a manager that never
  // loaded.
  EXPECT_EQ(SnapshotState(manager->State(), {}), FreshSnapshot({}));
  EXPECT_EQ(SceneSizeOf(*manager), 0);
}

TEST(SceneLoad, AnyKindButMemoryReadsAFile) {
  const std::vector<uint8_t> bytes = WriteScene(RichScene());
  const TempFile file(bytes);
  ManagerPtr manager = NewManager();
  // Only SCENE_SOURCE_MEMORY makes the pointer an image. With any other number it is taken as a
  // path, including numbers that have no name.
  for (int32_t kind : {SCENE_SOURCE_FILE, 1, 3, -1}) {
    EXPECT_EQ(manager->LoadScene(file.path(), kind), S_OK) << kind;
  }
}

TEST(SceneLoad, MemoryImageEndsAtEightPlusItsRiffSize) {
  SceneDescription scene;
  scene.listenerFactors = ListenerFactors{2, 2, 2};
  std::vector<uint8_t> image = WriteScene(scene);
  // A chunk behind the image's end is not part of the scene.
  std::vector<Chunk> extra{MakeChunk("gdfm", Int32Bytes({-10, 0, 10}))};
  const std::vector<uint8_t> tail = WriteRiff(extra);
  // Skips the twelve bytes of the second image's own header, the identifier, the size and the form
  // type, so that a bare chunk follows the first image. The size in the first header is not
  // adjusted and still ends before it.
  image.insert(image.end(), tail.begin() + 12, tail.end());
  ManagerPtr manager = NewManager();
  ASSERT_EQ(LoadFromMemory(*manager, image), S_OK);
  EXPECT_EQ(manager->State().listenerFactors.factor3, 2.0f);
  // The initial value, not the -10 of the chunk behind the end.
  EXPECT_EQ(manager->State().obstructionModel.floorLevel, -6000);
}

// ---- GetSceneSize ------------------------------------------------------

TEST(SceneSize, FollowsTheFixedFormula) {
  ManagerPtr manager = NewManager();
  EXPECT_EQ(SceneSizeOf(*manager), 0);

  SceneDescription presets;
  presets.environments = {{"a", SampleEnvironment(0)}, {"b", SampleEnvironment(1)}};
  presets.sources = {{"s", SampleSource(0)}};
  ASSERT_EQ(LoadFromMemory(*manager, WriteScene(presets)), S_OK);
  // Two environments, one source and the names of two lists: 112 + 92 + 8168 = 8372. The lists the
  // scene does not have add nothing.
  EXPECT_EQ(SceneSizeOf(*manager), 2 * 56 + 92 + 2 * 4084);

  SceneDescription geometry;
  GeometrySetDescription set;
  set.name = "only";
  set.root = 0;
  // A child is either the number of another plane or a leaf reference. Three planes in a chain end
  // in four leaves.
  set.nodes = {Plane({0, 0, 0}, {1, 0, 0}, 1, LeafRef(0)),
               Plane({0, 0, 0}, {0, 1, 0}, 2, LeafRef(1)),
               Plane({0, 0, 0}, {0, 0, 1}, LeafRef(2), LeafRef(3))};
  set.leaves = {{0, -1}, {0, -1}, {0, -1}, {0, -1}};
  geometry.geometrySets = {set};
  ASSERT_EQ(LoadFromMemory(*manager, WriteScene(geometry)), S_OK);
  // Three nodes, four leaves and one list with names: 96 + 32 + 4084 = 4212.
  EXPECT_EQ(SceneSizeOf(*manager), 3 * 32 + 4 * 8 + 4084);

  // Counts whose terms pass 2^31 give the largest size, not a wrapped one.
  {
    ManagerPtr huge = NewManager();
    // The counts are set by hand because no source could hold that many records. INT32_MAX
    // environments alone come to about 120 thousand million bytes.
    auto& state = const_cast<ManagerState&>(huge->State());
    state.environmentCount = INT32_MAX;
    state.sourceCount = INT32_MAX;
    EXPECT_EQ(SceneSizeOf(*huge), INT32_MAX);
    // The counts have no arrays behind them, so they go back to zero before the manager is
    // destroyed.
    state.environmentCount = 0;
    state.sourceCount = 0;
  }

  SceneDescription noLists;
  noLists.listenerFactors = ListenerFactors{1, 2, 3};
  noLists.defaultMaterial = SampleMaterial(3);
  ASSERT_EQ(LoadFromMemory(*manager, WriteScene(noLists)), S_OK);
  // Listener factors and default presets are stored outside the lists and do not count towards the
  // size.
  EXPECT_EQ(SceneSizeOf(*manager), 0);
}

// ---- Unloading and reloading ---------------------------------------------

TEST(SceneUnload, RestoresDefaultsButKeepsTheDefaultMaterial) {
  const SceneDescription scene = RichScene();
  ManagerPtr manager = NewManager();
  ASSERT_EQ(LoadFromMemory(*manager, WriteScene(scene)), S_OK);
  ASSERT_EQ(manager->UnloadScene(0), S_OK);

  ManagerPtr fresh = NewManager();
  // The default material is the one value an unload leaves in place. Giving it to a fresh manager
  // lets the whole of both states be compared at once.
  const_cast<ManagerState&>(fresh->State()).defaultMaterial = *scene.defaultMaterial;
  EXPECT_EQ(SnapshotState(manager->State(), NamesOf(scene)),
            SnapshotState(fresh->State(), NamesOf(scene)));
  MaterialPreset material{};
  ASSERT_EQ(manager->GetMaterialPreset(-1, &material), S_OK);
  EXPECT_EQ(std::memcmp(&material, &*scene.defaultMaterial, sizeof material), 0);
}

TEST(SceneUnload, LoadingTwiceEqualsLoadingOnce) {
  const SceneDescription scene = RichScene();
  const std::vector<std::string> names = NamesOf(scene);
  const std::vector<uint8_t> bytes = WriteScene(scene);
  ManagerPtr once = NewManager();
  ASSERT_EQ(LoadFromMemory(*once, bytes), S_OK);
  ManagerPtr twice = NewManager();
  // A different scene comes first, so that anything it left behind would show against the manager
  // that loaded once. The last load is from a file, so a change of source is covered too.
  SceneDescription other;
  other.defaultMaterial = SampleMaterial(7);
  other.sources = {{"other", SampleSource(5)}};
  ASSERT_EQ(LoadFromMemory(*twice, WriteScene(other)), S_OK);
  ASSERT_EQ(LoadFromMemory(*twice, bytes), S_OK);
  ASSERT_EQ(LoadFromFile(*twice, bytes), S_OK);
  EXPECT_EQ(SnapshotState(twice->State(), names), SnapshotState(once->State(), names));
  // The snapshot compares what is stored; this compares what the interface answers.
  EXPECT_EQ(DescribeAnswers(*twice, names), DescribeAnswers(*once, names));
}

TEST(SceneUnload, ObstaclesAddedBeforeALoadAreGoneWhateverItsResult) {
  const std::vector<uint8_t> bytes = WriteScene(RichScene());
  // Eleven bytes are less than the twelve-byte header, so this load fails before it reads a chunk.
  const std::vector<uint8_t> broken = CutImage(bytes, 11);
  const ObstacleBox box{OBSTACLE_KEY, {0, 0, 0}, {1, 1, 1}};
  ManagerPtr manager = NewManager();
  ASSERT_EQ(LoadFromMemory(*manager, bytes), S_OK);
  for (const std::vector<uint8_t>* next : {&bytes, &broken}) {
    ObstacleHandle global = nullptr, inSet = nullptr;
    // Each pass starts again from a complete scene, because the pass before may have ended with a
    // failed load that left no set 2.
    ASSERT_EQ(LoadFromMemory(*manager, bytes), S_OK);
    ASSERT_EQ(manager->AddObstacle(-1, &box, &global), S_OK);
    ASSERT_EQ(manager->AddObstacle(2, &box, &inSet), S_OK);
    // The pointer tells which image is in turn and so which result to expect.
    EXPECT_EQ(LoadFromMemory(*manager, *next), next == &bytes ? S_OK : MGR_E_FORMAT);
    // The handles are stale by now. Both the global obstacle and the one in a set must be refused,
    // after a successful load as after a failed one.
    EXPECT_EQ(manager->RemoveObstacle(global), MGR_E_OBSTACLE);
    EXPECT_EQ(manager->RemoveObstacle(inSet), MGR_E_OBSTACLE);
    EXPECT_EQ(manager->State().globalObstacles.first, nullptr);
  }
  ObstacleHandle global = nullptr;
  ASSERT_EQ(manager->AddObstacle(-1, &box, &global), S_OK);
  // The old scene goes before the source is opened, so even a path that cannot be opened takes the
  // obstacles away.
  EXPECT_EQ(manager->LoadScene("/nonexistent/scene.tvl", SCENE_SOURCE_FILE), MGR_E_OPEN);
  EXPECT_EQ(manager->RemoveObstacle(global), MGR_E_OBSTACLE);
}

TEST(SceneLoad, GeometrySetsShareTheLastSetsRoomTables) {
  SceneDescription scene;
  scene.sources = {{"s", SampleSource(0)}};
  GeometrySetDescription first;
  first.name = "first";
  first.root = 0;
  first.placementPresets = {0, 0};
  first.placementPositions = {{1, 1, 1}, {2, 2, 2}};
  // The first set has three rooms and the second has none. There is one set of room tables, filled
  // by the set read last, so the first set is left without rooms as well.
  first.roomEnvironments = {-1, -1, -1};
  first.nodes = {Plane({0, 0, 0}, {1, 0, 0}, LeafRef(0), LeafRef(1))};
  first.leaves = {{0, 0}, {0, 2}};
  GeometrySetDescription second;
  second.name = "second";
  scene.geometrySets = {first, second};
  ManagerPtr manager = NewManager();
  ASSERT_EQ(LoadFromMemory(*manager, WriteScene(scene)), S_OK);

  const ManagerState& state = manager->State();
  ExpectTablesOfASetWithoutRooms(state);
  int32_t count = 0;
  ASSERT_EQ(manager->CountSourcePlacements(0, &count), S_OK);
  // Placements follow another rule than rooms: a set without any leaves those of an earlier set in
  // force.
  EXPECT_EQ(count, 2);
  Vector3 position{};
  ASSERT_EQ(manager->GetSourcePlacement(0, 1, &position), S_OK);
  EXPECT_EQ(position.y, 2.0f);
  for (int32_t set = 0; set < 2; ++set) {
    int32_t environment = 0;
    const Vector3 at{5, 0, 0};
    // Whatever the listener queries answer, the two sets agree on an empty
    // room table.
    const HRESULT result = manager->LocateListener(set, &at, &environment, 0);
    EXPECT_TRUE(result != S_OK || environment == -1) << set;
  }
}

// ---- The failure table ---------------------------------------------------

TEST(SceneLoadFailure, MissingSourceGivesOpenErrorAndNoScene) {
  const SceneDescription scene = RichScene();
  const std::vector<std::string> names = NamesOf(scene);
  ManagerPtr manager = NewManager();
  ASSERT_EQ(LoadFromMemory(*manager, WriteScene(scene)), S_OK);
  EXPECT_EQ(manager->LoadScene("/nonexistent/dir/scene.tvl", SCENE_SOURCE_FILE), MGR_E_OPEN);
  // The default material outlives the unload, so it is put back to its initial value before the
  // state is compared with a fresh one.
  const_cast<ManagerState&>(manager->State()).defaultMaterial = kInitialMaterial;
  EXPECT_EQ(SnapshotState(manager->State(), names), FreshSnapshot(names));

  ASSERT_EQ(LoadFromMemory(*manager, WriteScene(scene)), S_OK);
  // A null image is reported like a file that cannot be opened, and the scene loaded just before
  // is gone as well.
  EXPECT_EQ(manager->LoadScene(nullptr, SCENE_SOURCE_MEMORY), MGR_E_OPEN);
  EXPECT_EQ(manager->State().geometrySetCount, 0);
  EXPECT_EQ(SceneSizeOf(*manager), 0);
}

// One row of the failure table. The image is made by a function, so it is built when its case runs
// and not when the table is set up. check looks at what the failed load left behind.
struct FailureCase {
  const char* name;
  std::function<std::vector<uint8_t>()> bytes;
  HRESULT result;
  std::function<void(TivelManager&)> check;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

std::vector<Chunk> RichChunks() { return SceneChunks(RichScene()); }

// For failures that come before any content is taken in. The comparison covers the default
// material too, so the manager must not have loaded anything earlier.
void ExpectNoScene(TivelManager& manager) {
  EXPECT_EQ(SnapshotState(manager.State(), NamesOf(RichScene())),
            FreshSnapshot(NamesOf(RichScene())));
}

std::vector<uint8_t> WithoutTopLevel(const char (&id)[5]) {
  std::vector<Chunk> chunks = RichChunks();
  // TopLevel gives a reference to the chunk inside the vector; the difference of the addresses
  // turns it into the position that erase needs.
  chunks.erase(chunks.begin() + (&TopLevel(chunks, id) - chunks.data()));
  return WriteRiff(chunks);
}

std::vector<uint8_t> WithVersions(int32_t major, int32_t minor) {
  SceneDescription scene = RichScene();
  scene.majorVersion = major;
  scene.minorVersion = minor;
  return WriteScene(scene);
}

std::vector<uint8_t> WithListCount(const char (&listType)[5], int32_t count) {
  std::vector<Chunk> chunks = RichChunks();
  // Changes the count alone. The names and records stay as they were, so the list disagrees with
  // its own count.
  ChildOf(ListOf(chunks, listType), "num ").data = Int32Bytes({count});
  return WriteRiff(chunks);
}

std::vector<uint8_t> WithoutChild(const char (&listType)[5], const char (&id)[5]) {
  std::vector<Chunk> chunks = RichChunks();
  RemoveChild(ListOf(chunks, listType), id);
  return WriteRiff(chunks);
}

std::vector<uint8_t> CutAt(std::size_t size) { return CutImage(WriteScene(RichScene()), size); }

// An environment list that counts and names its entries but has no records: "num " 2 and "nams", no
// "lisp".
std::vector<uint8_t> TwoEnvironmentNamesWithoutRecords() {
  SceneDescription scene = RichScene();
  // Two environments are left, and the count is written from what is left, so the list is
  // consistent apart from the records removed below.
  scene.environments.pop_back();
  std::vector<Chunk> chunks = SceneChunks(scene);
  RemoveChild(ListOf(chunks, "envp"), "lisp");
  return WriteRiff(chunks);
}

const FailureCase kFailureCases[] = {
    {"NotRiff",
     [] {
       std::vector<uint8_t> bytes = WriteScene(RichScene());
       // Spoils the last letter of "RIFF" and leaves the rest of the image as it was.
       bytes[3] = 'X';
       return bytes;
     },
     MGR_E_FORMAT, ExpectNoScene},
    {"FormTypeNotScene", [] { return WriteRiff(RichChunks(), MakeChunkId("WAVE")); }, MGR_E_FORMAT,
     ExpectNoScene},
    {"FewerThanTwelveBytes", [] { return CutAt(11); }, MGR_E_FORMAT, ExpectNoScene},
    {"MajorVersionMissing", [] { return WithoutTopLevel("majv"); }, MGR_E_FORMAT, ExpectNoScene},
    {"MinorVersionMissing", [] { return WithoutTopLevel("minv"); }, MGR_E_FORMAT, ExpectNoScene},
    {"MajorVersion3", [] { return WithVersions(3, 5); }, MGR_E_VERSION, ExpectNoScene},
    {"MinorVersion2", [] { return WithVersions(2, 2); }, MGR_E_VERSION, ExpectNoScene},
    {"VersionValueCutShort",
     [] {
       SceneDescription scene;
       std::vector<Chunk> chunks = SceneChunks(scene);
       // A default description gives just the two version chunks. The swap puts "majv" last, so
       // there is nothing behind it that could be read as its value.
       std::swap(chunks[0], chunks[1]);
       chunks[1].data.clear();  // "majv" of size 0 at the very end
       return WriteRiff(chunks);
     },
     MGR_E_FORMAT, ExpectNoScene},
    {"EnvironmentRecordsMissing", TwoEnvironmentNamesWithoutRecords, MGR_E_FORMAT,
     [](TivelManager& manager) {
       // The names are read before the records, so they can be found although the records are
       // missing.
       EXPECT_EQ(Find(&ITivelManager::FindEnvironment, manager, "hall"), 0);
       EXPECT_EQ(Find(&ITivelManager::FindEnvironment, manager, "CAVE"), 1);
       for (int32_t i = 0; i < 2; ++i) {
         EnvironmentPreset environment{};
         // Set to a non-zero value first, so that the zeros found afterwards must have come from
         // the call.
         environment.words[0] = 1;
         ASSERT_EQ(manager.GetEnvironmentPreset(i, &environment), S_OK);
         EXPECT_TRUE(IsZero(&environment, sizeof environment));
       }
       EnvironmentPreset environment{};
       EXPECT_EQ(manager.GetEnvironmentPreset(2, &environment), MGR_E_INDEX);
       // The single-record chunks are read before the lists, so they are in force. The sources
       // come after the environments and are never reached.
       EXPECT_EQ(manager.State().listenerFactors.factor3, 3.25f);
       EXPECT_EQ(manager.State().obstructionModel.angle, 45);
       EXPECT_EQ(manager.State().sourceCount, 0);
       // The two environments count with their zeroed records: 112 + 4084 = 4196.
       EXPECT_EQ(SceneSizeOf(manager), 2 * 56 + 4084);
     }},
    {"SourceNamesMissing", [] { return WithoutChild("srcp", "nams"); }, MGR_E_FORMAT,
     [](TivelManager& manager) {
       const ManagerState& state = manager.State();
       EXPECT_EQ(state.environmentCount, 3);
       EXPECT_EQ(state.sourceCount, 3);
       // The records are in the image, but the failure on the names comes before they are read.
       // The array already has its full length and is zeroed.
       EXPECT_TRUE(IsZero(state.sources.get(), 3 * sizeof(SourcePreset)));
       EXPECT_EQ(state.sourceNames, nullptr);
       EXPECT_EQ(state.materialCount, 0);
       // 4084 is added once, for the environment names. The source names do not exist, so only
       // their 3 * 92 bytes of records count.
       EXPECT_EQ(SceneSizeOf(manager), 3 * 56 + 3 * 92 + 4084);
     }},
    {"GeometryNamesMissing", [] { return WithoutChild("gemp", "nams"); }, MGR_E_FORMAT,
     [](TivelManager& manager) {
       const ManagerState& state = manager.State();
       EXPECT_EQ(state.materialCount, 2);
       EXPECT_EQ(state.geometrySetCount, 3);
       EXPECT_EQ(state.geometrySetNames, nullptr);
       // The array of sets has its three places before the names are read, and they are still
       // null.
       for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(state.geometrySets[i], nullptr);
       // The per-set obstacle lists come only after the names, so no set
       // takes obstacles; the global list still does.
       EXPECT_FALSE(state.setObstacles);
       ObstacleBox box{OBSTACLE_KEY, {0, 0, 0}, {1, 1, 1}};
       ObstacleHandle handle = nullptr;
       EXPECT_EQ(manager.AddObstacle(0, &box, &handle), MGR_E_OBSTACLE);
       EXPECT_EQ(handle, nullptr);
       EXPECT_EQ(manager.AddObstacle(-1, &box, &handle), S_OK);
     }},
    {"GeometryRecordsMissing", [] { return WithoutChild("gemp", "gema"); }, MGR_E_FORMAT,
     [](TivelManager& manager) {
       EXPECT_EQ(Find(&ITivelManager::FindGeometrySet, manager, "TOWER"), 2);
       // With the names read and the records missing, the lookup finds a set number whose set does
       // not exist. Code that uses such a number has to allow for a null set.
       for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(manager.State().geometrySets[i], nullptr);
       EXPECT_EQ(manager.State().roomCount, 0);
     }},
    {"CountsOfZeroAndBelowSkipTheirLists",
     [] {
       std::vector<Chunk> chunks = RichChunks();
       // For the lists a count below zero is the same as zero and the load succeeds. Inside a
       // geometry set record a negative count fails instead, as GeometryCounts shows.
       ChildOf(ListOf(chunks, "envp"), "num ").data = Int32Bytes({0});
       ChildOf(ListOf(chunks, "srcp"), "num ").data = Int32Bytes({-1});
       ChildOf(ListOf(chunks, "matp"), "num ").data = Int32Bytes({INT32_MIN});
       ChildOf(ListOf(chunks, "gemp"), "num ").data = Int32Bytes({-3});
       return WriteRiff(chunks);
     },
     S_OK,
     [](TivelManager& manager) {
       const ManagerState& state = manager.State();
       EXPECT_EQ(state.environmentCount, 0);
       EXPECT_EQ(state.sourceCount, 0);
       EXPECT_EQ(state.materialCount, 0);
       EXPECT_EQ(state.geometrySetCount, 0);
       EXPECT_EQ(SceneSizeOf(manager), 0);
       int32_t count = -1;
       EXPECT_EQ(manager.CountSourcePlacements(-1, &count), S_OK);
       EXPECT_EQ(count, 0);
     }},
    {"EmptyCountChunkSkipsItsList",
     [] {
       std::vector<Chunk> chunks = RichChunks();
       // A count chunk with no data is taken as no count, which skips the list. A count that is
       // cut off by the end of the source, as in the next case, is a failure.
       ChildOf(ListOf(chunks, "srcp"), "num ").data.clear();
       return WriteRiff(chunks);
     },
     S_OK, [](TivelManager& manager) { EXPECT_EQ(manager.State().sourceCount, 0); }},
    {"CountCutShort",
     [] {
       const std::vector<uint8_t> bytes = WriteScene(RichScene());
       // Leaves two of the four bytes of the first count in the image, which is that of the
       // environments.
       return CutImage(bytes, DataOffset(bytes, "num ") + 2);
     },
     MGR_E_FORMAT,
     [](TivelManager& manager) {
       EXPECT_EQ(manager.State().environmentCount, 0);
       EXPECT_EQ(manager.State().listenerFactors.factor2, 2.0f);
     }},
    {"PresetCountBeyondTheSource", [] { return WithListCount("srcp", 1 << 20); }, MGR_E_FORMAT,
     [](TivelManager& manager) {
       // A count of 1048576 sources would need over 96 million bytes at 92 each. The count is held
       // against the size of the source before it takes effect, so it stays 0 and no names are set
       // up.
       EXPECT_EQ(manager.State().sourceCount, 0);
       EXPECT_EQ(manager.State().sourceNames, nullptr);
     }},
    {"ShortReadInsidePresetRecords",
     [] {
       const std::vector<uint8_t> bytes = WriteScene(RichScene());
       // Keeps the first environment record whole and 30 of the 56 bytes of the second.
       return CutImage(bytes, DataOffset(bytes, "lisp") + 56 + 30);
     },
     MGR_E_FORMAT,
     [](TivelManager& manager) {
       const ManagerState& state = manager.State();
       ASSERT_EQ(state.environmentCount, 3);
       EXPECT_EQ(std::memcmp(&state.environments[0], &RichScene().environments[0].record, 56), 0);
       // The piece of the second record is not kept: it is zero from its first byte on, like the
       // third.
       EXPECT_TRUE(IsZero(&state.environments[1], 2 * 56));
       EXPECT_EQ(Find(&ITivelManager::FindEnvironment, manager, "A NAME OF EXACTLY THIRTY-TWO CH."),
                 2);
     }},
    {"ShortReadInsideNames",
     [] {
       const std::vector<uint8_t> bytes = WriteScene(RichScene());
       // Names are stored in 32 bytes each. The first is whole and the second is one byte short.
       return CutImage(bytes, DataOffset(bytes, "nams") + 32 + 31);
     },
     MGR_E_FORMAT,
     [](TivelManager& manager) {
       EXPECT_EQ(Find(&ITivelManager::FindEnvironment, manager, "HALL"), 0);
       // A name that is not complete is not entered, so the lookup misses although the count
       // already says three.
       EXPECT_EQ(Find(&ITivelManager::FindEnvironment, manager, "cave"), -1);
       EXPECT_EQ(manager.State().environmentCount, 3);
     }},
};

class SceneLoadFailures : public ::testing::TestWithParam<std::tuple<FailureCase, Mode>> {};

TEST_P(SceneLoadFailures, LeaveTheirPartialScene) {
  const auto& [failure, source] = GetParam();
  ManagerPtr manager = NewManager();
  ASSERT_EQ(Load(*manager, failure.bytes(), source), failure.result);
  failure.check(*manager);
  // Whatever the failure, the counts and arrays left behind have to fit together, since the
  // manager stays in use.
  ExpectConsistent(manager->State());
}

INSTANTIATE_TEST_SUITE_P(Table, SceneLoadFailures,
                         ::testing::Combine(::testing::ValuesIn(kFailureCases),
                                            ::testing::Values(Mode::kMemory, Mode::kFile)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  ModeName(std::get<1>(info.param));
                         });

// ---- Bad counts inside a geometry set record --------------------------------

// The tower set's record (the third) with one int32 replaced.
std::vector<uint8_t> WithTowerField(std::size_t offsetInRecord, int32_t value) {
  const SceneDescription scene = RichScene();
  std::vector<Chunk> chunks = SceneChunks(scene);
  Chunk& records = ChildOf(ListOf(chunks, "gemp"), "gema");
  // The tower's record is the last in the chunk, so it starts at the chunk's length less its own.
  // This avoids adding up the lengths of the records before it.
  const std::size_t towerAt =
      records.data.size() - GeometrySetRecordBytes(scene.geometrySets[2], 5).size();
  PatchInt32(records.data, towerAt + offsetInRecord, value);
  return WriteRiff(chunks);
}

// Stands for the box count's offset, which depends on the record's length.
constexpr std::size_t kBoxCountField = SIZE_MAX;

struct CountCase {
  const char* name;
  std::size_t offset;
  // The state the failure leaves: whether the tower set exists, and if so
  // its root; the placements and rooms in force; the tower's box count.
  bool towerPresent;
  // Looked at only when the tower set exists, so the 0 in the Nodes and Leaves rows has no
  // meaning. -1 is the root of a set whose root has not been written yet.
  int32_t towerRoot;
  int32_t placementCount;
  int32_t roomCount;
};

void PrintTo(const CountCase& c, std::ostream* out) { *out << c.name; }

const CountCase kCountCases[] = {
    // Placements fail after the set is built and its root written; the
    // Ground set's placements and the Tunnel set's empty room tables stay.
    {"Placements", kRecordPlacementCount, true, 0, 2, 0},
    // Rooms fail before the root is written.
    {"Rooms", kRecordRoomCount, true, -1, 2, 0},
    {"Nodes", kRecordNodeCount, false, 0, 2, 0},
    {"Leaves", kRecordLeafCount, false, 0, 2, 0},
    // Boxes fail last: everything else of the tower is in force.
    {"Boxes", kBoxCountField, true, 0, 3, 4},
};

class GeometryCounts : public ::testing::TestWithParam<std::tuple<CountCase, int32_t, Mode>> {};

TEST_P(GeometryCounts, NegativeFailsAsAllocationOversizedAsFormat) {
  const auto& [count, value, source] = GetParam();
  const std::size_t offset = count.offset == kBoxCountField
                                 ? RecordBoxCountOffset(RichScene().geometrySets[2], 5)
                                 : count.offset;
  ManagerPtr manager = NewManager();
  // A negative count is reported as storage that cannot be had. INT32_MAX is a proper count but
  // more than the source can hold, which makes it a format error.
  ASSERT_EQ(Load(*manager, WithTowerField(offset, value), source),
            value < 0 ? E_OUTOFMEMORY : MGR_E_FORMAT);
  const ManagerState& state = manager->State();
  ExpectConsistent(state);
  ASSERT_EQ(state.geometrySetCount, 3);
  ASSERT_EQ(state.geometrySets[2] != nullptr, count.towerPresent);
  if (count.towerPresent) {
    EXPECT_EQ(state.geometrySets[2]->root, count.towerRoot);
  }
  EXPECT_EQ(state.placementCount, count.placementCount);
  EXPECT_EQ(state.roomCount, count.roomCount);
  // In none of the rows does the tower get any boxes: either the load ends before them or their
  // own count is the one refused.
  EXPECT_EQ(state.boxCounts[2], 0);
  EXPECT_EQ(state.boxes[2], nullptr);
  // The first set was complete before the tower was read and is not touched by its failure.
  EXPECT_EQ(state.boxCounts[0], 2);
}

INSTANTIATE_TEST_SUITE_P(Table, GeometryCounts,
                         ::testing::Combine(::testing::ValuesIn(kCountCases),
                                            ::testing::Values(-1, INT32_MIN, INT32_MAX),
                                            ::testing::Values(Mode::kMemory, Mode::kFile)),
                         [](const auto& info) {
                           // A test name may hold only letters, digits and underscores, so the
                           // minus sign has to be put into words.
                           const int32_t value = std::get<1>(info.param);
                           return std::string(std::get<0>(info.param).name) +
                                  (value == -1 ? "MinusOne"
                                   : value < 0 ? "Min"
                                               : "Max") +
                                  ModeName(std::get<2>(info.param));
                         });

TEST(GeometryCounts, AreMeasuredAgainstTheWholeSource) {
  const std::vector<uint8_t> plain = WriteScene(RichScene());
  const auto length = static_cast<int32_t>(plain.size());
  // The tower's leaf count may take every byte of the source, not one more.
  ManagerPtr manager = NewManager();
  // Both loads give MGR_E_FORMAT, so the result cannot tell them apart; the set can. With 3000
  // bytes, 375 leaves of 8 bytes pass the check and fail later for want of data, while 376 are
  // refused before the set is made.
  ASSERT_EQ(LoadFromMemory(*manager, WithTowerField(kRecordLeafCount, length / 8)), MGR_E_FORMAT);
  ASSERT_NE(manager->State().geometrySets[2], nullptr);
  EXPECT_EQ(manager->State().geometrySets[2]->leaves.count(), length / 8);
  // The set of the first load is gone as well, so the null below also shows that this load started
  // clean.
  ASSERT_EQ(LoadFromMemory(*manager, WithTowerField(kRecordLeafCount, length / 8 + 1)),
            MGR_E_FORMAT);
  EXPECT_EQ(manager->State().geometrySets[2], nullptr);
}

// ---- Records cut short ----------------------------------------------------

TEST(SceneLoadFailure, RoomTablesChangeOnlyAsACompleteSet) {
  const SceneDescription scene = RichScene();
  const std::vector<uint8_t> bytes = WriteScene(scene);
  // Adds the lengths of the two records before the tower's to the start of the chunk's data.
  const std::size_t tower = DataOffset(bytes, "gema") +
                            GeometrySetRecordBytes(scene.geometrySets[0], 5).size() +
                            GeometrySetRecordBytes(scene.geometrySets[1], 5).size();
  // Inside the tower's parent table, then inside its matrix: the Tunnel
  // set's tables (no rooms, a 1 x 1 matrix) stay in force, beside the
  // tower's placements, which came before.
  const std::size_t parents = tower + 20 + 16 * 3 + 8 * 4;
  // The first cut falls 6 bytes into the parent table of 4 * 4 bytes. The second passes that table
  // and falls 40 bytes into the matrix of 100, after ten of its 25 entries.
  for (const std::size_t cut : {parents + 6, parents + 16 + 40}) {
    ManagerPtr manager = NewManager();
    ASSERT_EQ(LoadFromMemory(*manager, CutImage(bytes, cut)), MGR_E_FORMAT);
    const ManagerState& state = manager->State();
    ExpectTablesOfASetWithoutRooms(state);
    EXPECT_EQ(state.placementCount, 3);
    // The root is already written at this point, unlike when the room count itself is refused. The
    // nodes come after the room tables and have not been reached.
    EXPECT_EQ(state.geometrySets[2]->root, 0);
    EXPECT_EQ(state.geometrySets[2]->nodes.count(), 0);
  }
}

TEST(SceneLoadFailure, TreeAndBoxesCutShortAreZeroFilled) {
  const SceneDescription scene = RichScene();
  const GeometrySetDescription& tower = scene.geometrySets[2];
  const std::vector<uint8_t> bytes = WriteScene(scene);
  const std::size_t recordEnd = bytes.size();
  // The boxes are the last bytes of the image, so the offsets are worked out backwards from its
  // end.
  const std::size_t boxes = recordEnd - 28 * tower.boxes.size();
  // Going back from the boxes come the four bytes of their count, then the leaves at 8 bytes each,
  // then the nodes. A node takes 44 bytes in the source, of which the first 32 are kept.
  const std::size_t nodes = boxes - 4 - 8 * tower.leaves.size() - 44 * tower.nodes.size();

  // The third node's stored 32 bytes are there, its last 12 are not: all
  // three nodes count, and the leaves read fails.
  ManagerPtr manager = NewManager();
  // The cut is 2 * 44 + 32 = 120 bytes into the nodes.
  ASSERT_EQ(LoadFromMemory(*manager, CutImage(bytes, nodes + 2 * 44 + 32)), MGR_E_FORMAT);
  const GeometrySet* set = manager->State().geometrySets[2];
  ASSERT_EQ(set->nodes.count(), 3);
  EXPECT_EQ(std::memcmp(set->nodes.data(), tower.nodes.data(), 3 * 32), 0);
  // The leaves have their full count and are zeroed, because their storage is set up before their
  // data is read.
  EXPECT_EQ(set->leaves.count(), 4);
  EXPECT_TRUE(IsZero(set->leaves.data(), 4 * 8));

  // One node short of its 32 bytes: it stays zero.
  ASSERT_EQ(LoadFromMemory(*manager, CutImage(bytes, nodes + 2 * 44 + 31)), MGR_E_FORMAT);
  set = manager->State().geometrySets[2];
  // One byte less changes the outcome: only two nodes hold data, and the load ends before the
  // leaves get a count.
  EXPECT_EQ(std::memcmp(set->nodes.data(), tower.nodes.data(), 2 * 32), 0);
  EXPECT_TRUE(IsZero(set->nodes.data() + 2, 32));
  EXPECT_EQ(set->leaves.count(), 0);
  // The zeroed third node leads back to node 0; location still ends.
  EXPECT_EQ(set->LocateRoom({0, 0, -7}), -1);

  // Leaves three whole boxes and 27 of the 28 bytes of the fourth.
  ASSERT_EQ(LoadFromMemory(*manager, CutImage(bytes, boxes + 28 * 3 + 27)), MGR_E_FORMAT);
  const ManagerState& state = manager->State();
  // The count stays at five although two boxes have no data. They are zeroed, so code that goes by
  // the count reads defined values.
  ASSERT_EQ(state.boxCounts[2], 5);
  EXPECT_EQ(std::memcmp(state.boxes[2], tower.boxes.data(), 3 * 28), 0);
  EXPECT_TRUE(IsZero(state.boxes[2] + 3, 2 * 28));
  // The room tables were completed before the boxes were read and stay in force.
  EXPECT_EQ(state.roomCount, 4);
}

TEST(SceneLoadFailure, SingleRecordChunksGiveTheWholeItemsTheyHold) {
  SceneDescription scene;
  scene.listenerFactors = ListenerFactors{5, 6, 7};
  std::vector<Chunk> chunks = SceneChunks(scene);
  TopLevel(chunks, "lisa").data.clear();  // size 0: does not count
  // Two of the model's three values. 0x3F800000 is the bit pattern of 1.0f, which is what ratio
  // has to read as.
  chunks.push_back(MakeChunk("gdfm", Int32Bytes({-100, 0x3F800000})));
  std::vector<uint8_t> bytes = WriteRiff(chunks);
  // The last chunk is 16 bytes long: identifier, size and two values. Its size field therefore
  // starts 12 bytes before the end.
  PatchInt32(bytes, bytes.size() - 12, 12);  // claims 12 bytes, holds 8
  for (const Mode source : {Mode::kMemory, Mode::kFile}) {
    ManagerPtr manager = NewManager();
    ASSERT_EQ(Load(*manager, bytes, source), S_OK);
    // The empty chunk leaves the initial factor in place and not the 5 of the description it was
    // made from.
    EXPECT_EQ(manager->State().listenerFactors.factor1, 1.0f);
    EXPECT_EQ(manager->State().obstructionModel.floorLevel, -100);
    EXPECT_EQ(manager->State().obstructionModel.ratio, 1.0f);
    // The third value is not in the source, so the angle keeps its initial 90, and the load still
    // counts as a success.
    EXPECT_EQ(manager->State().obstructionModel.angle, 90);
  }
}

// ---- File and memory agree -----------------------------------------------

TEST(SceneSources, FileAndMemoryAgreeOnEveryCutOfTheScene) {
  const SceneDescription scene = RichScene();
  const std::vector<std::string> names = NamesOf(scene);
  const std::vector<uint8_t> bytes = WriteScene(scene);
  const TempFile file({});
  // Both managers are kept for all the cuts, so each load also has to clear what the shorter cut
  // before it left.
  ManagerPtr fromFile = NewManager();
  ManagerPtr fromMemory = NewManager();
  for (std::size_t size = 0; size <= bytes.size(); ++size) {
    SCOPED_TRACE(size);
    file.Rewrite(bytes.data(), size);
    const HRESULT fileResult = fromFile->LoadScene(file.path(), SCENE_SOURCE_FILE);
    ExpectConsistent(fromFile->State());
    // Below eight bytes there is no complete size field. An image in memory tells its length
    // through that field, so only the file is tried.
    if (size < 8) {
      EXPECT_EQ(fileResult, MGR_E_FORMAT);
      continue;
    }
    // An image of exactly the bytes that remain, so that the sanitizers see
    // any read past its end.
    const std::vector<uint8_t> image = CutImage(bytes, size);
    // The two sources have to give the same result, and below also the same state and the same
    // answers, however far the load got.
    ASSERT_EQ(LoadFromMemory(*fromMemory, image), fileResult);
    // A cut at a chunk boundary only loses optional chunks.
    EXPECT_TRUE(fileResult == S_OK || (fileResult == MGR_E_FORMAT && size < bytes.size()));
    ASSERT_EQ(SnapshotState(fromFile->State(), names), SnapshotState(fromMemory->State(), names));
    ASSERT_EQ(DescribeAnswers(*fromFile, names), DescribeAnswers(*fromMemory, names));
  }
}

// ---- Storage running out ---------------------------------------------------

TEST(SceneLoadFailure, EveryAllocationFailureLeavesAConsistentScene) {
  const SceneDescription scene = RichScene();
  const std::vector<std::string> names = NamesOf(scene);
  const std::vector<uint8_t> bytes = WriteScene(scene);
  const TempFile file(bytes);
  for (const Mode source : {Mode::kMemory, Mode::kFile}) {
    // Has no upper limit: it ends with the first load that makes fewer allocations than failAt,
    // since nothing failed in that one.
    for (int64_t failAt = 1;; ++failAt) {
      SCOPED_TRACE(failAt);
      // Made before the failure is armed, so that the count covers the load and not the manager
      // itself.
      ManagerPtr manager = NewManager();
      FailAllocationAt(failAt);
      // The file was written once before the loops, so the load from it is called directly,
      // without the step that writes one.
      const HRESULT result = source == Mode::kMemory
                                 ? LoadFromMemory(*manager, bytes)
                                 : manager->LoadScene(file.path(), SCENE_SOURCE_FILE);
      // Turns the failures off and gets the number of allocations, before the checks below make
      // their own.
      const int64_t made = FailAllocationAt(0);
      ExpectConsistent(manager->State());
      // The answers are not looked at. The point is that the queries can be asked of a partial
      // scene at all.
      DescribeAnswers(*manager, names);
      if (made < failAt) {
        // Without a failed allocation the load must succeed, which shows that the failures seen
        // before came from the missing storage.
        EXPECT_EQ(result, S_OK);
        break;
      }
      // A name without storage only fails its own lookup.
      EXPECT_TRUE(result == E_OUTOFMEMORY || result == S_OK) << result;
    }
  }
}

}  // namespace
