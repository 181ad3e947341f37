// Preset and placement queries through the interface, on scenes made by the
// writer and on a manager without a scene.
#include <gtest/gtest.h>

#include <cstring>

#include "manager/manager_state.h"
#include "support/scene_fixtures.h"

namespace {

using namespace tivel;
using namespace tivel::testing;

// Comparing bytes is stricter than comparing values: it tells 0 from -0 and finds a NaN equal to
// itself. Padding, if a record had any, would count too.
template <class Record>
bool SameBytes(const Record& a, const Record& b) {
  return std::memcmp(&a, &b, sizeof(Record)) == 0;
}

bool SamePosition(const Vector3& a, const Vector3& b) { return SameBytes(a, b); }

// Index -1 names the default preset and is valid even without a scene, while 0 is already out of
// range because there are no presets.
TEST(PresetQueries, WithoutASceneOnlyTheDefaultsAnswer) {
  ManagerPtr manager = NewManager();
  SourcePreset source{};
  ASSERT_EQ(manager->GetSourcePreset(-1, &source), S_OK);
  EXPECT_TRUE(SameBytes(source, kBuiltInSource));
  EnvironmentPreset environment{};
  ASSERT_EQ(manager->GetEnvironmentPreset(-1, &environment), S_OK);
  EXPECT_TRUE(SameBytes(environment, kBuiltInEnvironment));
  ListenerFactors factors{};
  ASSERT_EQ(manager->GetListenerFactors(&factors), S_OK);
  EXPECT_TRUE(SameBytes(factors, ListenerFactors{1, 1, 1}));

  SourcePreset untouched{};
  // A mark that shows whether a refused call wrote to its output; the -5 and the nines below serve
  // the same end.
  untouched.words[0] = 77;
  SourcePreset out = untouched;
  EXPECT_EQ(manager->GetSourcePreset(0, &out), MGR_E_INDEX);
  EXPECT_TRUE(SameBytes(out, untouched));

  int32_t count = -5;
  EXPECT_EQ(manager->CountSourcePlacements(-1, &count), S_OK);
  EXPECT_EQ(count, 0);
  count = -5;
  EXPECT_EQ(manager->CountSourcePlacements(0, &count), MGR_E_INDEX);
  EXPECT_EQ(count, -5);
  Vector3 position{9, 9, 9};
  // Preset -1 is valid, so it is the placement number that is refused, and the error says so.
  EXPECT_EQ(manager->GetSourcePlacement(-1, 0, &position), MGR_E_PLACEMENT);
  EXPECT_TRUE(SamePosition(position, {9, 9, 9}));

  int32_t index = 5;
  EXPECT_EQ(manager->FindSource("Fire", &index), MGR_E_NAME);
  // Unlike the queries above, a failed name lookup does write its output: the index becomes -1.
  EXPECT_EQ(index, -1);
  index = 5;
  EXPECT_EQ(manager->FindGeometrySet("", &index), MGR_E_NAME);
  EXPECT_EQ(index, -1);
}

TEST(PresetQueries, IndexesFromMinusOneToCountLessOne) {
  ManagerPtr manager = NewManager();
  const SceneDescription scene = RichScene();
  ASSERT_EQ(LoadFromMemory(*manager, WriteScene(scene)), S_OK);
  struct Probe {
    int32_t index;
    HRESULT result;
  };
  // The scene has three sources and three environments, so -1 to 2 are valid and 3 is the first
  // beyond.
  for (const Probe probe : {Probe{-1, S_OK},
                            {0, S_OK},
                            {1, S_OK},
                            {2, S_OK},
                            {3, MGR_E_INDEX},
                            {-2, MGR_E_INDEX},
                            {INT32_MIN, MGR_E_INDEX}}) {
    SCOPED_TRACE(probe.index);
    SourcePreset source{};
    EnvironmentPreset environment{};
    EXPECT_EQ(manager->GetSourcePreset(probe.index, &source), probe.result);
    EXPECT_EQ(manager->GetEnvironmentPreset(probe.index, &environment), probe.result);
    // The expected record is looked up only for valid indexes, since 3 or -2 would reach outside
    // the scene's own vectors.
    if (probe.result == S_OK) {
      EXPECT_TRUE(SameBytes(
          source, probe.index < 0 ? *scene.defaultSource : scene.sources[probe.index].record));
      EXPECT_TRUE(SameBytes(environment, probe.index < 0 ? *scene.defaultEnvironment
                                                         : scene.environments[probe.index].record));
    }
  }
  // Two materials: 2 is already out of range.
  MaterialPreset material{};
  EXPECT_EQ(manager->GetMaterialPreset(1, &material), S_OK);
  EXPECT_TRUE(SameBytes(material, scene.materials[1].record));
  EXPECT_EQ(manager->GetMaterialPreset(2, &material), MGR_E_INDEX);
  EXPECT_EQ(manager->GetMaterialPreset(-1, &material), S_OK);
  EXPECT_TRUE(SameBytes(material, *scene.defaultMaterial));
}

TEST(PresetQueries, NameLookupsIgnoreTheCaseOfLetters) {
  ManagerPtr manager = NewManager();
  ASSERT_EQ(LoadFromMemory(*manager, WriteScene(RichScene())), S_OK);
  // A pointer to the method lets one table run through all four lookups. An index of -1 stands for
  // a name that must not be found.
  struct Lookup {
    HRESULT (TIVEL_CALL ITivelManager::*find)(const char*, int32_t*);
    const char* name;
    int32_t index;
  };
  // Only the first 32 characters of a name count: the 32-character name is found as it stands and
  // also with more text behind it. Spaces are not trimmed, so "tower " finds nothing.
  for (const Lookup& lookup : {
           Lookup{&ITivelManager::FindMaterial, "WOOD", 0},
           {&ITivelManager::FindMaterial, "Stone", 1},
           {&ITivelManager::FindEnvironment, "a name of exactly thirty-two ch.", 2},
           {&ITivelManager::FindEnvironment, "A Name Of Exactly Thirty-Two Ch.and more", 2},
           {&ITivelManager::FindSource, "Water Drip", 2},
           {&ITivelManager::FindGeometrySet, "TUNNEL", 1},
           {&ITivelManager::FindSource, "Wood", -1},  // a material's name
           {&ITivelManager::FindGeometrySet, "tower ", -1},
       }) {
    // Starts at a value no row expects, so both a hit and a miss have to write the index.
    int32_t index = 99;
    EXPECT_EQ((manager.get()->*lookup.find)(lookup.name, &index),
              lookup.index >= 0 ? S_OK : MGR_E_NAME)
        << lookup.name;
    EXPECT_EQ(index, lookup.index) << lookup.name;
  }
}

// Three source presets and placement presets 2, 0, 2, 2 at P0 to P3, plus
// one placement of the default source.
TEST(PlacementQueries, NumberThePlacementsOfEachPreset) {
  SceneDescription scene;
  scene.sources = {{"a", SampleSource(0)}, {"b", SampleSource(1)}, {"c", SampleSource(2)}};
  GeometrySetDescription set;
  set.name = "set";
  set.placementPresets = {2, 0, 2, 2, -1};
  // The positions all differ, so a placement taken from the wrong preset or in the wrong order
  // shows.
  const std::vector<Vector3> positions = {{0, 0, 1}, {1, 0, 0}, {2, 0, 2}, {3, 0, 3}, {4, 4, 4}};
  set.placementPositions = positions;
  scene.geometrySets = {set};
  ManagerPtr manager = NewManager();
  ASSERT_EQ(LoadFromMemory(*manager, WriteScene(scene)), S_OK);

  struct Expected {
    int32_t source;
    std::vector<int32_t> placements;
  };
  // Placements are numbered within their preset, in the order they are stored. Preset 2 is placed
  // at 0, 2 and 3, so its placement 1 is positions[2], which is {2, 0, 2}. Preset 1 has none, and
  // -1 collects those of the default source.
  for (const Expected& expected : {Expected{2, {0, 2, 3}}, {0, {1}}, {1, {}}, {-1, {4}}}) {
    SCOPED_TRACE(expected.source);
    int32_t count = -5;
    ASSERT_EQ(manager->CountSourcePlacements(expected.source, &count), S_OK);
    EXPECT_EQ(count, static_cast<int32_t>(expected.placements.size()));
    for (int32_t n = 0; n < count; ++n) {
      Vector3 position{};
      ASSERT_EQ(manager->GetSourcePlacement(expected.source, n, &position), S_OK);
      EXPECT_TRUE(SamePosition(position, positions[expected.placements[n]])) << n;
    }
    // For preset 1 the count is 0, so even placement 0 is refused. A placement number of -1 has no
    // special meaning, unlike a preset of -1.
    for (const int32_t beyond : {count, count + 1, -1, INT32_MIN}) {
      Vector3 position{7, 7, 7};
      EXPECT_EQ(manager->GetSourcePlacement(expected.source, beyond, &position), MGR_E_PLACEMENT);
      EXPECT_TRUE(SamePosition(position, {7, 7, 7}));
    }
  }
  // With three sources, 3 is the first index beyond and -2 the first below the default. Here the
  // preset is at fault, so the error is MGR_E_INDEX and not MGR_E_PLACEMENT.
  for (const int32_t refused : {3, -2}) {
    int32_t count = -5;
    Vector3 position{7, 7, 7};
    EXPECT_EQ(manager->CountSourcePlacements(refused, &count), MGR_E_INDEX);
    EXPECT_EQ(manager->GetSourcePlacement(refused, 0, &position), MGR_E_INDEX);
    EXPECT_EQ(count, -5);
  }
}

}  // namespace
