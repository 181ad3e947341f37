// tivel::Manager: ownership of the interface pointer, typed calls, and the
// memory load that refuses an image shorter than its RIFF header claims.
#include <tivelman/tivelman.hpp>

#include <gtest/gtest.h>

#include "authoring/scene_writer.h"

namespace tivel {
namespace {

std::vector<uint8_t> SceneWithOneSet(const std::string& setName) {
  SceneDescription scene;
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
    EXPECT_FALSE(created.value);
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
  EXPECT_EQ(DllCanUnloadNow(), S_OK) << "every manager is released with its wrapper";
}

TEST(ManagerWrapper, TypedCallsReturnCodesAndValues) {
  Manager manager = std::move(Manager::Create().value);
  const std::vector<uint8_t> image = SceneWithOneSet("main");
  ASSERT_TRUE(manager.LoadMemory(image));

  const Result<int32_t> set = manager.FindGeometrySet("MAIN");
  EXPECT_EQ(set.code, S_OK);
  EXPECT_EQ(set.value, 0);
  const Result<int32_t> missing = manager.FindEnvironment("kitchen");
  EXPECT_EQ(missing.code, MGR_E_NAME);
  EXPECT_EQ(missing.value, -1);
  EXPECT_EQ(manager.GetEnvironmentPreset(1).code, MGR_E_INDEX);
  EXPECT_EQ(manager.AddObstacle(0, ObstacleBox{0, {0, 0, 0}, {1, 1, 1}}).code, MGR_E_OBSTACLE)
      << "a box without the obstacle key";
  const Result<ObstacleHandle> added = manager.AddObstacle(0, MakeObstacle({0, 0, 0}, {1, 1, 1}));
  ASSERT_TRUE(added);
  EXPECT_EQ(manager.RemoveObstacle(added.value), S_OK);
}

TEST(ManagerWrapper, LoadMemoryRefusesAShortImageBeforeTheManagerSeesIt) {
  Manager manager = std::move(Manager::Create().value);
  const std::vector<uint8_t> image = SceneWithOneSet("kept");
  ASSERT_TRUE(manager.LoadMemory(image));

  for (const std::size_t length :
       {image.size() - 1, std::size_t{12}, std::size_t{7}, std::size_t{0}}) {
    const std::vector<uint8_t> cut(image.begin(),
                                   image.begin() + static_cast<std::ptrdiff_t>(length));
    const LoadStatus status = manager.LoadMemory(cut);
    EXPECT_EQ(status.code, MGR_E_OPEN) << length;
    EXPECT_NE(status.message.find("cut short"), std::string::npos) << status.message;
    // LoadScene unloads first; the old scene is still there, so it never ran.
    EXPECT_EQ(manager.FindGeometrySet("kept").value, 0) << length;
  }
  const LoadStatus missing = manager.LoadFile("/nonexistent/scene.tvl");
  EXPECT_EQ(missing.code, MGR_E_OPEN);
  EXPECT_EQ(missing.message, ResultText(MGR_E_OPEN));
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
