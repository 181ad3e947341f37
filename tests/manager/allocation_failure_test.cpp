// Every heap allocation of a load, of AddObstacle, of the class factory and
// of the creation exports, made to fail in turn: each call answers S_OK or
// E_OUTOFMEMORY, leaks nothing (the sanitizer build checks), and leaves a
// manager whose every query answers without reaching a missing table.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/heap.h"
#include "shell/class_factory.h"
#include "shell/module_counts.h"
#include "support/interface_sweep.h"
#include "support/scene_fixtures.h"

namespace tivel::testing {
namespace {

const GUID kUnknown = {0x00000000u, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const GUID kClassFactory = {0x00000001u, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Turns failures off again however the test ends.
struct FailureOff {
  ~FailureOff() { FailAllocationAt(0); }
};

// The allocations `call` makes when none fails.
int64_t CountAllocations(const std::function<void()>& call) {
  FailAllocationAt(0);
  call();
  return FailAllocationAt(0);
}

struct LoadKind {
  const char* name;
  int32_t minorVersion;
  bool fromFile;
};

class LoadFailure : public ::testing::TestWithParam<LoadKind> {};

// The n-th allocation of a load fails, for every n. A failed load keeps a
// consistent partial scene; a later load without failures gives the scene
// whole, as a new manager has it.
TEST_P(LoadFailure, EveryAllocationOfTheRichScene) {
  const FailureOff failureOff;
  SceneDescription rich = RichScene();
  rich.minorVersion = GetParam().minorVersion;
  const std::vector<uint8_t> scene = WriteScene(rich);
  const TempFile file(scene);
  const auto load = [&](ITivelManager& manager) {
    return GetParam().fromFile ? manager.LoadScene(file.path(), SCENE_SOURCE_FILE)
                               : manager.LoadScene(scene.data(), SCENE_SOURCE_MEMORY);
  };
  const std::vector<std::string> names = NamesOf(rich);
  const ManagerPtr whole = NewManager();
  const int64_t allocations = CountAllocations([&] { ASSERT_EQ(load(*whole), S_OK); });
  ASSERT_GT(allocations, 0);
  const std::string wholeAnswers = DescribeAnswers(*whole, names);

  for (int64_t failing = 1; failing <= allocations; ++failing) {
    SCOPED_TRACE("allocation " + std::to_string(failing) + " of " + std::to_string(allocations));
    const ManagerPtr manager = NewManager();
    FailAllocationAt(failing);
    const HRESULT result = load(*manager);
    FailAllocationAt(0);
    EXPECT_TRUE(result == S_OK || result == E_OUTOFMEMORY) << std::hex << result;
    ExpectConsistent(manager->State());
    DescribeAnswers(*manager, names);
    EXPECT_EQ(SweepInterface(*manager, DefaultSweepInputs()).violation, "");
    ASSERT_EQ(load(*manager), S_OK);
    EXPECT_EQ(DescribeAnswers(*manager, names), wholeAnswers);
  }
}

INSTANTIATE_TEST_SUITE_P(AllocationFailure, LoadFailure,
                         ::testing::Values(LoadKind{"Memory25", 5, false},
                                           LoadKind{"File25", 5, true},
                                           LoadKind{"Memory21", 1, false},
                                           LoadKind{"File21", 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Enough obstacles to need more than one block of slots.
constexpr int kObstacles = 300;

// Each allocation that adding many obstacles makes fails in turn: only the
// call that met it answers E_OUTOFMEMORY and leaves its handle alone; every
// other obstacle is live and removable.
TEST(AllocationFailure, EveryAllocationOfAddObstacle) {
  const FailureOff failureOff;
  const std::vector<uint8_t> scene = WriteScene(RichScene());
  const ObstacleBox box{OBSTACLE_KEY, {-1, -1, -1}, {1, 1, 1}};
  const auto addAll = [&](ITivelManager& manager, std::vector<ObstacleHandle>& handles) {
    int refused = 0;
    for (int i = 0; i < kObstacles; ++i) {
      ObstacleHandle handle = &handles;
      const HRESULT result = manager.AddObstacle(i % 3 == 0 ? -1 : i % 3, &box, &handle);
      if (result == S_OK) {
        handles.push_back(handle);
        continue;
      }
      EXPECT_EQ(result, E_OUTOFMEMORY);
      EXPECT_EQ(handle, &handles);
      ++refused;
    }
    return refused;
  };
  const ManagerPtr counting = NewManager();
  ASSERT_EQ(LoadFromMemory(*counting, scene), S_OK);
  std::vector<ObstacleHandle> unused;
  const int64_t allocations = CountAllocations([&] { EXPECT_EQ(addAll(*counting, unused), 0); });
  ASSERT_GT(allocations, 1);

  for (int64_t failing = 1; failing <= allocations; ++failing) {
    SCOPED_TRACE("allocation " + std::to_string(failing) + " of " + std::to_string(allocations));
    const ManagerPtr manager = NewManager();
    ASSERT_EQ(LoadFromMemory(*manager, scene), S_OK);
    std::vector<ObstacleHandle> handles;
    FailAllocationAt(failing);
    const int refused = addAll(*manager, handles);
    FailAllocationAt(0);
    EXPECT_LE(refused, 1);
    ExpectConsistent(manager->State());
    for (ObstacleHandle handle : handles) EXPECT_EQ(manager->UpdateObstacle(handle, &box), S_OK);
    for (ObstacleHandle handle : handles) EXPECT_EQ(manager->RemoveObstacle(handle), S_OK);
    EXPECT_EQ(SweepInterface(*manager, DefaultSweepInputs()).violation, "");
  }
}

// The ways to a manager, each made to fail at every allocation it makes:
// E_OUTOFMEMORY leaves no object alive and the module unloadable.
TEST(AllocationFailure, EveryAllocationOfTheCreationPaths) {
  const FailureOff failureOff;
  const int32_t aliveBefore = objectCount.load();
  const struct {
    const char* name;
    std::function<HRESULT(void**)> create;
    bool nullOnFailure;  // COM's promise; the creation exports leave `out` alone
  } paths[] = {
      {"TivelManagerCreate", [](void** out) { return TivelManagerCreate(out); }, false},
      {"TivelManagerCreate2",
       [](void** out) { return TivelManagerCreate2(&IID_ITivelManager2, out); }, false},
      {"GetClassObject",
       [](void** out) { return GetClassObject(CLSID_TivelManager, kClassFactory, out); }, true},
      {"GetClassObject then CreateInstance",
       [](void** out) {
         void* factory = nullptr;
         const HRESULT got = GetClassObject(CLSID_TivelManager, kClassFactory, &factory);
         if (got != S_OK) {
           *out = nullptr;
           return got;
         }
         auto* classFactory = static_cast<IClassFactory*>(factory);
         const HRESULT created = classFactory->CreateInstance(nullptr, kUnknown, out);
         classFactory->Release();
         return created;
       },
       true},
  };
  for (const auto& path : paths) {
    SCOPED_TRACE(path.name);
    void* counted = nullptr;
    const int64_t allocations = CountAllocations([&] { ASSERT_EQ(path.create(&counted), S_OK); });
    static_cast<IUnknown*>(counted)->Release();
    ASSERT_GT(allocations, 0);
    for (int64_t failing = 1; failing <= allocations; ++failing) {
      void* out = &out;
      FailAllocationAt(failing);
      const HRESULT result = path.create(&out);
      FailAllocationAt(0);
      ASSERT_EQ(result, E_OUTOFMEMORY);
      EXPECT_EQ(out, path.nullOnFailure ? nullptr : &out);
      EXPECT_EQ(objectCount.load(), aliveBefore);
      EXPECT_EQ(CanUnloadNow(), S_OK);
    }
  }
}

}  // namespace
}  // namespace tivel::testing
