// The example level made in Blender (examples/level): it imports, builds,
// validates, and the manager answers at chosen places as the flat is laid out.
#include <gtest/gtest.h>

#include <tivelman/tivelman.hpp>

#include "tool_test_support.h"

namespace tivel::tool {
namespace {

using testing::RunTool;

TEST(ImportExample, TheBlenderLevelImportsBuildsValidatesAndAnswers) {
  testing::ScratchDirectory dir;
  const std::string level = std::string(TIVEL_EXAMPLES_DIR) + "/level/level.gltf";
  const std::string map = std::string(TIVEL_EXAMPLES_DIR) + "/level/level-map.json";
  const testing::ToolRun imported =
      RunTool({"import", level, "--map", map, "-o", dir.File("level.json")});
  ASSERT_EQ(imported.exitCode, 0) << imported.err;
  EXPECT_NE(imported.out.find("room \"living room\" (node 2 (\"Living\")): 2 convex parts"),
            std::string::npos)
      << imported.out;
  const testing::ToolRun built =
      RunTool({"build", dir.File("level.json"), "-o", dir.File("l.tvl")});
  ASSERT_EQ(built.exitCode, 0) << built.err;
  const testing::ToolRun validated = RunTool({"validate", dir.File("l.tvl")});
  EXPECT_EQ(validated.exitCode, 0) << validated.out;

  Result<Manager> manager = Manager::Create();
  ASSERT_TRUE(manager);
  ASSERT_TRUE(manager.value.LoadFile(dir.File("l.tvl")));
  struct Place {
    Vector3 listener;
    int32_t environment;  // 0 hallway, 1 kitchen, 2 living room, -1 outside
  };
  for (const Place& p :
       {Place{{1.5f, 3, 1.5f}, 0}, Place{{5, 1.5f, 1.5f}, 1}, Place{{5, 5, 1.5f}, 2},
        Place{{9, 1, 1.5f}, 2}, Place{{12, 4, 1.5f}, -1}}) {
    const auto located = manager.value.LocateListener(0, p.listener);
    ASSERT_TRUE(located);
    EXPECT_EQ(located.value, p.environment) << p.listener.x << ", " << p.listener.y;
  }
  // From the hall: the kitchen through its wooden door (the weaker of the
  // door and the concrete), the living room through concrete.
  ASSERT_TRUE(manager.value.LocateListener(0, {1.5f, 3, 1.5f}));
  EXPECT_EQ(manager.value.EvaluateSource(0, {5, 1.5f, 1.5f}).value.occlusionLevel, -900);
  EXPECT_EQ(manager.value.EvaluateSource(0, {10, 7, 1}).value.occlusionLevel, -1800);
  // In the living room the rotated sofa stands between (7, 4) and (10, 7).
  ASSERT_TRUE(manager.value.LocateListener(0, {7.6f, 4.2f, 0.4f}));
  EXPECT_LT(manager.value.EvaluateSource(0, {9.6f, 7, 0.4f}).value.obstructionLevel, 0);
  ASSERT_TRUE(manager.value.LocateListener(0, {7.6f, 4.2f, 2.2f}));
  EXPECT_EQ(manager.value.EvaluateSource(0, {9.6f, 7, 2.2f}).value.obstructionLevel, 0)
      << "well above the sofa";
}

}  // namespace
}  // namespace tivel::tool
