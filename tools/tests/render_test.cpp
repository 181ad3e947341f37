// tivel render: pictures of the asked size, and a slice sampled where the
// picture says (u to the right, v upwards).
#include <png.h>

#include <gtest/gtest.h>

#include "tivel/authoring/description_parser.h"
#include "tivel/authoring/scene_compiler.h"
#include "tivel/picture/slice_map.h"
#include "tool_test_support.h"

namespace tivel::tool {
namespace {

struct PngSize {
  bool valid = false;
  uint32_t width = 0, height = 0;
};

// Decodes the whole picture, so that a broken file fails here.
PngSize ReadPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  const PngSize size{true, image.width, image.height};
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  return size;
}

TEST(RenderCommand, WritesAPngOfTheAskedSize) {
  testing::ScratchDirectory directory;
  const struct {
    std::vector<std::string> size;
    uint32_t width, height;
  } cases[] = {{{"--size", "640x400"}, 640, 400},
               {{"--size", "360x240"}, 360, 240},
               {{"--size", "2000x900"}, 2000, 900}};
  for (const auto& c : cases) {
    const std::string picture = directory.File("map.png");
    std::vector<std::string> arguments = {
        "render", testing::ExampleScene(), "--listener", "6,5,1.5", "-o", picture};
    arguments.insert(arguments.end(), c.size.begin(), c.size.end());
    const testing::ToolRun run = testing::RunTool(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const PngSize size = ReadPng(picture);
    EXPECT_TRUE(size.valid);
    EXPECT_EQ(size.width, c.width);
    EXPECT_EQ(size.height, c.height);
  }
}

TEST(RenderCommand, WithoutASizeTheHeightFollowsTheSlice) {
  testing::ScratchDirectory directory;
  const std::string picture = directory.File("map.png");
  ASSERT_EQ(
      testing::RunTool({"render", testing::ExampleScene(), "--listener", "6,5,1.5", "-o", picture})
          .exitCode,
      0);
  const PngSize wide = ReadPng(picture);
  ASSERT_EQ(testing::RunTool({"render", testing::ExampleScene(), "--listener", "6,5,1.5", "--plane",
                              "x=6", "-o", picture})
                .exitCode,
            0);
  const PngSize side = ReadPng(picture);
  EXPECT_EQ(wide.width, 1500u);
  EXPECT_EQ(side.width, 1500u);
  EXPECT_LT(side.height, wide.height)
      << "a slice 10 wide and 3 high needs less height than one 21 by 10";
}

TEST(RenderCommand, WritesSvgWithTheRoomNames) {
  testing::ScratchDirectory directory;
  const std::string picture = directory.File("map.svg");
  const testing::ToolRun run =
      testing::RunTool({"render", testing::ExampleScene(), "--listener", "6,5,1.5", "--size",
                        "800x500", "-o", picture, "--obstacle", "8,8,0,9,9,2"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<uint8_t> bytes = testing::ReadBytes(picture);
  const std::string svg(bytes.begin(), bytes.end());
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("width=\"800\" height=\"500\""), std::string::npos);
  EXPECT_NE(svg.find(">kitchen</text>"), std::string::npos);
  EXPECT_NE(svg.find("stroke=\"#195ad7\""), std::string::npos) << "the client obstacle is outlined";
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

TEST(RenderCommand, RefusesBadRequestsAndWritesNothing) {
  testing::ScratchDirectory directory;
  const std::string picture = directory.File("map.png");
  const struct {
    std::vector<std::string> extra;
    std::string message;
  } cases[] = {
      {{"--size", "200x100"}, "tivel: --size: the picture needs at least 360x240 pixels\n"},
      {{"--size", "wide"}, "tivel: --size: expected WIDTHxHEIGHT in pixels, found \"wide\"\n"},
      {{"--plane", "w=1"}, "tivel: --plane: expected x=VALUE, y=VALUE or z=VALUE, found \"w=1\"\n"},
      {{"--region", "5,5,1,1"}, "tivel: --region: the minimum must lie below the maximum\n"},
      {{"--set", "attic"}, "tivel: --set: no geometry set named \"attic\"\n"},
      {{"--set", "3"}, "tivel: --set: the scene has 1 geometry set, so there is no set 3\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {
        "render", testing::ExampleScene(), "--listener", "6,5,1.5", "-o", picture};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    const testing::ToolRun run = testing::RunTool(arguments);
    EXPECT_EQ(run.exitCode, 1) << c.message;
    EXPECT_EQ(run.err, c.message);
    EXPECT_TRUE(directory.Entries().empty()) << c.message;
  }
}

TEST(SliceMap, SamplesTheSliceWithUToTheRightAndVUpwards) {
  const std::vector<uint8_t> image = BuildSceneImage(nlohmann::json::parse(R"({
    "materials": [{"name": "wall", "level": -2000, "ratio": 0.4, "secondRatio": 0.7}],
    "geometry": [{
      "name": "main",
      "rooms": [
        {"name": "house", "box": {"min": [0, 0, 0], "max": [20, 20, 3]}},
        {"name": "south", "parent": "house", "box": {"min": [0, 0, 0], "max": [20, 10, 3]}},
        {"name": "north", "parent": "house", "box": {"min": [0, 10, 0], "max": [20, 20, 3]}}
      ],
      "materials": [{"between": ["south", "north"], "material": "wall"}],
      "boxes": [{"room": "house", "min": [9.9, 2, 0], "max": [10.1, 8, 3]}]
    }]
  })"));
  Manager manager = std::move(Manager::Create().value);
  ASSERT_TRUE(manager.LoadMemory(image));
  ASSERT_TRUE(manager.LocateListener(0, {5, 5, 1.5f}));
  const SceneFile file = ReadSceneFile(image);
  const SliceMap map = SampleSlice(manager, 0, RoomLocator(file), SlicePlane{2, 1.5f},
                                   SliceRegion{0, 0, 20, 20}, 20, 20);
  const struct {
    int column, row;
    int32_t room, obstruction, occlusion;  // obstruction 1: below 0
  } cases[] = {{2, 17, 1, 0, 0},
               {2, 2, 2, 0, -2000},
               {15, 15, 1, 1, 0},
               {5, 15, 1, 0, 0},
               {19, 0, 2, 0, -2000}};
  for (const auto& c : cases) {
    const SliceCell& cell = map.at(c.column, c.row);
    EXPECT_EQ(cell.room, c.room) << c.column << ", " << c.row;
    EXPECT_EQ(cell.obstructionLevel < 0, c.obstruction == 1) << c.column << ", " << c.row;
    EXPECT_EQ(cell.occlusionLevel, c.occlusion) << c.column << ", " << c.row;
  }
}

TEST(SliceMap, PlanesOfEachAxisShowTheOtherTwoInOrder) {
  const struct {
    int axis;
    Vector3 point;
  } cases[] = {{0, {9, 1, 2}}, {1, {1, 9, 2}}, {2, {1, 2, 9}}};
  for (const auto& c : cases) {
    const Vector3 p = SlicePoint(SlicePlane{c.axis, 9}, 1, 2);
    EXPECT_EQ(p.x, c.point.x) << c.axis;
    EXPECT_EQ(p.y, c.point.y) << c.axis;
    EXPECT_EQ(p.z, c.point.z) << c.axis;
  }
}

}  // namespace
}  // namespace tivel::tool
