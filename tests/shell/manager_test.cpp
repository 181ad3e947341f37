// The manager object: identity, reference counts, defaults, module count.
#include <gtest/gtest.h>

#include <cstring>

#include "manager/manager_state.h"
#include "shell/manager.h"
#include "shell/module_counts.h"

namespace {

// Creates managers through the exported functions and follows their reference counts and the
// module's objectCount, then compares the records and state of a fresh manager with fixed values.
// References are counted exactly, so each test releases what it took and reads the results of
// AddRef and Release as the count. kUnknown is the identifier of COM's IUnknown, which the manager
// serves; kOther stands for any it refuses.
const GUID kUnknown = {0x00000000u, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const GUID kOther = {0x12345678u, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

// The manager arrives with one reference, which the caller must release.
ITivelManager* NewManager() {
  void* out = nullptr;
  EXPECT_EQ(TivelManagerCreate(&out), S_OK);
  return static_cast<ITivelManager*>(out);
}

// Compares the bits and not the values, so even 0.0f and -0.0f would count as different.
template <class Record>
bool SameBytes(const Record& a, const Record& b) {
  return std::memcmp(&a, &b, sizeof(Record)) == 0;
}

TEST(ManagerLifetime, CountsGoOneTwoOneZero) {
  // Counted relative to the start, so the test does not depend on objects that already exist.
  const int32_t before = tivel::objectCount.load();
  ITivelManager* manager = NewManager();
  EXPECT_EQ(tivel::objectCount.load(), before + 1);
  EXPECT_EQ(manager->AddRef(), 2u);
  EXPECT_EQ(manager->Release(), 1u);
  EXPECT_EQ(manager->Release(), 0u);
  EXPECT_EQ(tivel::objectCount.load(), before);
}

TEST(ManagerLifetime, ThreeIdentifiersGiveOnePointer) {
  ITivelManager* manager = NewManager();
  for (const GUID* iid : {&kUnknown, &IID_ITivelManager, &IID_ITivelManager2}) {
    void* out = nullptr;
    ASSERT_EQ(manager->QueryInterface(*iid, &out), S_OK);
    EXPECT_EQ(out, manager);
  }
  // One reference from creation and one from each of the three queries make four, so this release
  // leaves 3.
  EXPECT_EQ(manager->Release(), 3u);
  // Pointing the variable at itself gives a start value that is not null, which makes the clearing
  // on refusal visible.
  void* out = &out;
  EXPECT_EQ(manager->QueryInterface(kOther, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  // The refused query added no reference; otherwise this would still give 3.
  EXPECT_EQ(manager->Release(), 2u);
  EXPECT_EQ(manager->Release(), 1u);
  EXPECT_EQ(manager->Release(), 0u);
}

TEST(ManagerLifetime, CreateWithUnservedIdentifierLeavesNothingAlive) {
  const int32_t before = tivel::objectCount.load();
  void* out = &out;
  EXPECT_EQ(TivelManagerCreate2(&kOther, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  // The refusal must also leave no manager behind, since the caller got no pointer through which
  // to release it.
  EXPECT_EQ(tivel::objectCount.load(), before);

  ASSERT_EQ(TivelManagerCreate2(&IID_ITivelManager2, &out), S_OK);
  auto* manager = static_cast<ITivelManager*>(out);
  // A result of 2 shows that creation by identifier hands over exactly one reference, although it
  // goes through an interface query.
  EXPECT_EQ(manager->AddRef(), 2u);
  manager->Release();
  EXPECT_EQ(manager->Release(), 0u);
}

TEST(ManagerLifetime, OutOfMemoryCreatesNothingAndLeavesOutAlone) {
  const int32_t before = tivel::objectCount.load();
  void* out = &out;
  tivel::testing::FailAllocationAt(1);
  EXPECT_EQ(TivelManagerCreate(&out), E_OUTOFMEMORY);
  // Armed again because the first attempt used up the failure.
  tivel::testing::FailAllocationAt(1);
  EXPECT_EQ(TivelManagerCreate2(&IID_ITivelManager, &out), E_OUTOFMEMORY);
  tivel::testing::FailAllocationAt(0);
  // Unlike a refused identifier, which sets the output to null, a failed allocation leaves it
  // untouched.
  EXPECT_EQ(out, &out);
  EXPECT_EQ(tivel::objectCount.load(), before);
}

TEST(ManagerDefaults, FreshManagerAnswersBuiltInRecordsWordForWord) {
  ITivelManager* manager = NewManager();
  ListenerFactors factors{};
  ASSERT_EQ(manager->GetListenerFactors(&factors), S_OK);
  EXPECT_EQ(factors.factor1, 1.0f);
  EXPECT_EQ(factors.factor2, 1.0f);
  EXPECT_EQ(factors.factor3, 1.0f);

  // The records are compared as 32-bit words, so floating-point fields must match bit for bit.
  const uint32_t environmentWords[14] = {
      0xFFFFFC18u, 0xFFFFFF9Cu, 0, 0x3FBEB852u, 0x3F547AE1u, 0xFFFFF5D6u, 0x3BE56042u,
      200,         0x3C343958u, 0, 0x40F00000u, 0x3F800000u, 0xC0A00000u, 63};
  EnvironmentPreset environment{};
  ASSERT_EQ(manager->GetEnvironmentPreset(-1, &environment), S_OK);
  EXPECT_EQ(std::memcmp(environment.words, environmentWords, sizeof environmentWords), 0);

  const uint32_t sourceWords[23] = {
      0, 0,   0,   0, 0, 0, 0,           0,           0x3E800000u, 0x3F000000u, 0, 0x3F800000u,
      7, 360, 360, 0, 0, 0, 0xBF800000u, 0x3F800000u, 0x4E6E6B28u, 1,           0};
  SourcePreset source{};
  ASSERT_EQ(manager->GetSourcePreset(-1, &source), S_OK);
  EXPECT_EQ(std::memcmp(source.words, sourceWords, sizeof sourceWords), 0);

  MaterialPreset material{};
  ASSERT_EQ(manager->GetMaterialPreset(-1, &material), S_OK);
  EXPECT_TRUE(SameBytes(material, tivel::kInitialMaterial));

  EnvironmentPreset untouched{};
  // With no presets loaded even index 0 is out of range, and the caller's record must stay as it
  // was. A failed name search below does write its output, -1.
  EXPECT_EQ(manager->GetEnvironmentPreset(0, &untouched), MGR_E_INDEX);
  EXPECT_TRUE(SameBytes(untouched, EnvironmentPreset{}));
  int32_t index = 5;
  EXPECT_EQ(manager->FindSource("anything", &index), MGR_E_NAME);
  EXPECT_EQ(index, -1);
  manager->Release();
}

TEST(ManagerDefaults, StateStartsEmptyWithCommittedListenerUnset) {
  // Created through the class itself because State is not part of the interface. The state is held
  // by reference, so it may be read only until the release at the end.
  auto* manager = tivel::TivelManager::Create();
  ASSERT_NE(manager, nullptr);
  const tivel::ManagerState& state = manager->State();
  EXPECT_EQ(state.listenerRoom, -1);
  EXPECT_EQ(state.obstructionModel.floorLevel, -6000);
  EXPECT_EQ(state.obstructionModel.ratio, 0.25f);
  EXPECT_EQ(state.obstructionModel.angle, 90);
  EXPECT_EQ(state.roomCount + state.placementCount + state.environmentCount + state.sourceCount +
                state.materialCount + state.geometrySetCount,
            0);
  // Starts at -1 so that the zero read below must have been written by the call.
  int32_t size = -1;
  EXPECT_EQ(manager->GetSceneSize(&size, 0), S_OK);
  EXPECT_EQ(size, 0);
  manager->Release();
}

}  // namespace
