// tivel::Manager: ownership of the interface pointer, typed calls, the
// memory load that refuses an image shorter than its RIFF header claims,
// the reloads that keep the old scene when the new one fails, and failure
// messages that name what was loaded and why it failed.
#include <tivelman/tivelman.hpp>

#include <gtest/gtest.h>

#include "authoring/scene_writer.h"
#include "tool_test_support.h"

namespace tivel {
namespace {

// Checks the wrapper's contract by loading small scene images built in memory and looking at the
// codes, values and messages that come back. SceneWithOneSet gives each image one environment and
// one geometry set, so the set's name and the listener factors tell which scene a manager holds.
// The plain tests create their own wrapper, while the reload tests start from a fixture that
// already holds one scene and keeps a second one ready on disk and in memory. Checks that
// DllCanUnloadNow returns S_OK need every manager in the process to be released first, so a
// manager left alive elsewhere would fail them.
std::vector<uint8_t> SceneWithOneSet(const std::string& setName, float listenerFactor = 1.0f) {
  SceneDescription scene;
  scene.listenerFactors = ListenerFactors{listenerFactor, listenerFactor, listenerFactor};
  scene.environments.push_back({"hall", EnvironmentPreset{}});
  GeometrySetDescription set;
  set.name = setName;
  scene.geometrySets.push_back(set);
  return WriteScene(scene);
}

TEST(ManagerWrapper, OwnsOneReferenceAndMovesIt) {
  {
    Result<Manager> created = Manager::Create();
    ASSERT_TRUE(created);
    Manager first = std::move(created.value);
    // The move must empty the wrapper inside the result; otherwise two wrappers would release the
    // same reference.
    EXPECT_FALSE(created.value);
    // S_FALSE is COM's answer that the module is still in use, here because `first` holds a live
    // manager.
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);

    Manager second(std::move(first));
    EXPECT_FALSE(first);
    ASSERT_TRUE(second);
    // Assigning over a live wrapper releases what it held.
    Result<Manager> other = Manager::Create();
    second = std::move(other.value);
    EXPECT_TRUE(second);
    // The moved-from wrapper can be reused.
    first = std::move(second);
    EXPECT_TRUE(first);
  }
  // The check stands outside the inner block because the wrappers there must be destroyed before
  // the module can report that nothing is in use.
  EXPECT_EQ(DllCanUnloadNow(), S_OK) << "every manager is released with its wrapper";
}

TEST(ManagerWrapper, TypedCallsReturnCodesAndValues) {
  Manager manager = std::move(Manager::Create().value);
  const std::vector<uint8_t> image = SceneWithOneSet("main");
  ASSERT_TRUE(manager.LoadMemory(image));

  // The set was written as "main", so finding it as "MAIN" shows that the lookup ignores case.
  // Index 0 is the scene's only set.
  const Result<int32_t> set = manager.FindGeometrySet("MAIN");
  EXPECT_EQ(set.code, S_OK);
  EXPECT_EQ(set.value, 0);
  const Result<int32_t> missing = manager.FindEnvironment("kitchen");
  EXPECT_EQ(missing.code, MGR_E_NAME);
  // A failed lookup gives -1, which cannot be mistaken for the valid index 0.
  EXPECT_EQ(missing.value, -1);
  // The scene has one environment preset, "hall" at index 0, so 1 is the first index past the end.
  EXPECT_EQ(manager.GetEnvironmentPreset(1).code, MGR_E_INDEX);
  EXPECT_EQ(manager.AddObstacle(0, ObstacleBox{0, {0, 0, 0}, {1, 1, 1}}).code, MGR_E_OBSTACLE)
      << "a box without the obstacle key";
  // The corners are the same as in the refused box above, so only the key that MakeObstacle fills
  // in makes the difference.
  const Result<ObstacleHandle> added = manager.AddObstacle(0, MakeObstacle({0, 0, 0}, {1, 1, 1}));
  ASSERT_TRUE(added);
  EXPECT_EQ(manager.RemoveObstacle(added.value), S_OK);
}

TEST(ManagerWrapper, LoadMemoryRefusesAShortImageBeforeTheManagerSeesIt) {
  Manager manager = std::move(Manager::Create().value);
  const std::vector<uint8_t> image = SceneWithOneSet("kept");
  ASSERT_TRUE(manager.LoadMemory(image));

  // The lengths lose the last byte, keep only the RIFF header and form type (12), stop inside the
  // size field that ends at byte 8 (7), and leave nothing (0).
  for (const std::size_t length :
       {image.size() - 1, std::size_t{12}, std::size_t{7}, std::size_t{0}}) {
    const std::vector<uint8_t> cut(image.begin(),
                                   image.begin() + static_cast<std::ptrdiff_t>(length));
    const LoadStatus status = manager.LoadMemory(cut);
    EXPECT_EQ(status.code, MGR_E_OPEN) << length;
    // A missing file also gives MGR_E_OPEN, so only the text shows that the length check refused
    // the image.
    EXPECT_NE(status.message.find("cut short"), std::string::npos) << status.message;
    // LoadScene unloads first; the old scene is still there, so it never ran.
    EXPECT_EQ(manager.FindGeometrySet("kept").value, 0) << length;
  }
}

TEST(ManagerWrapper, LoadFailuresNameWhatWasLoadedAndTheCause) {
  Manager manager = std::move(Manager::Create().value);
  const LoadStatus missing = manager.LoadFile("/nonexistent/scene.tvl");
  EXPECT_EQ(missing.code, MGR_E_OPEN);
  EXPECT_EQ(missing.message, "cannot load scene file \"/nonexistent/scene.tvl\": " +
                                 std::string(ResultText(MGR_E_OPEN)) + " (0x80040003)");

  // The size field says 4, which covers just the form type: 8 + 4 = 12 bytes. The image is
  // therefore as long as it claims, passes the length check and is refused for its format instead.
  const std::vector<uint8_t> notAScene = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'J', 'U', 'N', 'K'};
  const LoadStatus refused = manager.LoadMemory(notAScene);
  EXPECT_EQ(refused.code, MGR_E_FORMAT);
  EXPECT_EQ(refused.message, "cannot load scene image of 12 bytes: " +
                                 std::string(ResultText(MGR_E_FORMAT)) + " (0x80040004)");
  EXPECT_TRUE(manager.LoadMemory(SceneWithOneSet("main")).message.empty());
}

// A manager with scene "old" (listener factors 2), a committed listener and
// a live client obstacle, and a file "new.tvl" with scene "new" (factors 3).
class ReloadTest : public ::testing::Test {
 protected:
  // The listener and the obstacle both refer to geometry set 0, so the scene has to be loaded
  // before them. A failed ASSERT here makes gtest skip the test body.
  void SetUp() override {
    manager_ = std::move(Manager::Create().value);
    ASSERT_TRUE(manager_.LoadMemory(SceneWithOneSet("old", 2.0f)));
    ASSERT_TRUE(manager_.LocateListener(0, {1, 1, 1}));
    const Result<ObstacleHandle> added =
        manager_.AddObstacle(0, MakeObstacle({0, 0, 0}, {1, 1, 1}));
    ASSERT_TRUE(added);
    obstacle_ = added.value;
    newImage_ = SceneWithOneSet("new", 3.0f);
    newPath_ = scratch_.File("new.tvl");
    WriteBytes(newPath_, newImage_);
  }

  static void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a reload opens it. Binary mode keeps bytes that look like line ends unchanged.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  // The old scene, its listener and its obstacle are all still there.
  void ExpectOldSceneKept(ITivelManager* before) {
    EXPECT_EQ(manager_.get(), before);
    EXPECT_EQ(manager_.FindGeometrySet("old").value, 0);
    EXPECT_EQ(manager_.GetListenerFactors().value.factor1, 2.0f);
    // The handle works only with the manager that issued it, so a successful update shows that the
    // obstacle survived too.
    EXPECT_EQ(manager_.UpdateObstacle(obstacle_, MakeObstacle({0, 0, 0}, {2, 2, 2})), S_OK);
  }

  void ExpectNewSceneTaken(ITivelManager* before) {
    // The old manager may be gone by now, so `before` is only compared and never dereferenced.
    EXPECT_NE(manager_.get(), before);
    EXPECT_EQ(manager_.FindGeometrySet("old").code, MGR_E_NAME);
    EXPECT_EQ(manager_.FindGeometrySet("new").value, 0);
    EXPECT_EQ(manager_.GetListenerFactors().value.factor1, 3.0f);
  }

  tool::testing::ScratchDirectory scratch_;
  Manager manager_;
  ObstacleHandle obstacle_ = nullptr;
  std::vector<uint8_t> newImage_;
  std::string newPath_;
};

TEST_F(ReloadTest, AFailedFileReloadKeepsTheOldSceneAndNamesThePathAndCause) {
  // A file that ends early is expected to give MGR_E_FORMAT, unlike a short memory image, which
  // the wrapper itself refuses with MGR_E_OPEN.
  const std::vector<uint8_t> cutShort(newImage_.begin(), newImage_.end() - 4);
  const std::vector<uint8_t> notAScene = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'J', 'U', 'N', 'K'};
  const struct {
    const char* name;
    const std::vector<uint8_t>* contents;  // null: the file does not exist
    HRESULT code;
  } cases[] = {
      {"missing.tvl", nullptr, MGR_E_OPEN},
      {"junk.tvl", &notAScene, MGR_E_FORMAT},
      {"cut.tvl", &cutShort, MGR_E_FORMAT},
  };
  // Taken once for all cases: they run in turn on the same wrapper, and none of them may replace
  // its manager.
  ITivelManager* const before = manager_.get();
  for (const auto& broken : cases) {
    SCOPED_TRACE(broken.name);
    const std::string path = scratch_.File(broken.name);
    if (broken.contents != nullptr) WriteBytes(path, *broken.contents);
    const LoadStatus status = manager_.ReloadFile(path);
    EXPECT_EQ(status.code, broken.code);
    EXPECT_NE(status.message.find("\"" + path + "\""), std::string::npos) << status.message;
    EXPECT_NE(status.message.find(ResultText(broken.code)), std::string::npos) << status.message;
    ExpectOldSceneKept(before);
  }
}

TEST_F(ReloadTest, ASuccessfulFileReloadTakesTheNewManagerAndReleasesTheOld) {
  {
    ITivelManager* const before = manager_.get();
    const LoadStatus status = manager_.ReloadFile(newPath_);
    EXPECT_TRUE(status) << status.message;
    EXPECT_TRUE(status.message.empty());
    ExpectNewSceneTaken(before);
    // Handles belong to the manager that issued them.
    EXPECT_EQ(manager_.RemoveObstacle(obstacle_), MGR_E_OBSTACLE);
  }
  // Dropping the new manager leaves only the old one that could still keep the module in use, so
  // S_OK below proves that it was released.
  manager_ = Manager();
  EXPECT_EQ(DllCanUnloadNow(), S_OK) << "the old manager was released by the swap";
}

TEST_F(ReloadTest, MemoryReloadKeepsTheOldSceneOnFailureAndSwapsOnSuccess) {
  ITivelManager* const before = manager_.get();
  const std::vector<uint8_t> cut(newImage_.begin(), newImage_.end() - 1);
  const LoadStatus refused = manager_.ReloadMemory(cut);
  EXPECT_EQ(refused.code, MGR_E_OPEN);
  EXPECT_NE(refused.message.find("cut short"), std::string::npos) << refused.message;
  ExpectOldSceneKept(before);

  EXPECT_TRUE(manager_.ReloadMemory(newImage_));
  ExpectNewSceneTaken(before);
}

TEST(ManagerWrapper, AReloadGivesAnEmptyWrapperAManager) {
  Manager manager;
  // A refused reload must leave an empty wrapper empty, not holding a manager without a scene.
  EXPECT_EQ(manager.ReloadMemory(nullptr, 0).code, MGR_E_OPEN);
  EXPECT_FALSE(manager);
  ASSERT_TRUE(manager.ReloadMemory(SceneWithOneSet("main")));
  EXPECT_EQ(manager.FindGeometrySet("main").value, 0);
}

TEST(ManagerWrapper, LoadMemoryTakesAnImageWithBytesToSpare) {
  Manager manager = std::move(Manager::Create().value);
  std::vector<uint8_t> image = SceneWithOneSet("main");
  image.resize(image.size() + 3, 0);  // the caller's buffer may be longer
  EXPECT_TRUE(manager.LoadMemory(image));
  EXPECT_TRUE(manager.FindGeometrySet("main"));
}

}  // namespace
}  // namespace tivel
