// tivel render: pictures of the asked size; room shapes that follow the
// tree; the colours where the picture says; labels that never overlap and
// are never lost; and a slice sampled with u to the right and v upwards.
#include <cairo.h>

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <set>

#include "tivel/authoring/description_parser.h"
#include "tivel/authoring/scene_compiler.h"
#include "tivel/inspect/room_locator.h"
#include "tivel/picture/axis_ticks.h"
#include "tivel/picture/label_placement.h"
#include "tivel/picture/map_picture.h"
#include "tivel/picture/palette.h"
#include "tivel/picture/room_shapes.h"
#include "tool_test_support.h"

namespace tivel::tool {
namespace {

// A PNG decoded by cairo; an invalid one for bytes that are no PNG.
class PngPixels {
 public:
  // cairo decodes the stream while this constructor runs, so Read needs bytes_ only until it
  // returns. Several tests pass a temporary vector that is gone by the next statement; no later
  // method may touch bytes_.
  explicit PngPixels(const std::vector<uint8_t>& bytes) : bytes_(bytes) {
    // Read advances offset_ during this call, which works because the member's initializer has run
    // before the constructor body starts.
    surface_ = cairo_image_surface_create_from_png_stream(Read, this);
  }
  // A failed decode still yields a surface object, one in an error state, so the destructor needs
  // no case of its own for it.
  ~PngPixels() { cairo_surface_destroy(surface_); }
  // Each object owns one reference to its surface. A copy would make two destructors release the
  // same one.
  PngPixels(const PngPixels&) = delete;
  PngPixels& operator=(const PngPixels&) = delete;

  // Decoding errors do not throw; they stay in the surface's status. Check this before At, since
  // an error surface has no pixel data.
  bool valid() const { return cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS; }
  int width() const { return cairo_image_surface_get_width(surface_); }
  int height() const { return cairo_image_surface_get_height(surface_); }
  // Reads the pixel that contains the point: (12.7, 3.2) gives column 12, row 3. Nothing is
  // clamped, so the point must lie inside the picture.
  Rgb At(double x, double y) const {
    const int column = static_cast<int>(std::floor(x)), row = static_cast<int>(std::floor(y));
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    // Rows start a stride apart, which may be more than 4 * width bytes. A pixel is one 32-bit
    // word in the machine's own byte order, so it is read as a word and split by shifts, not byte
    // by byte.
    const auto pixel = *reinterpret_cast<const uint32_t*>(
        data + static_cast<std::ptrdiff_t>(row) * cairo_image_surface_get_stride(surface_) +
        4 * column);
    // The casts keep the low eight bits and so drop the alpha on top: 0xFF3366CC gives 0x33, 0x66,
    // 0xCC.
    return Rgb{static_cast<uint8_t>(pixel >> 16), static_cast<uint8_t>(pixel >> 8),
               static_cast<uint8_t>(pixel)};
  }
  // Whether some pixel within `radius` of (x, y) has exactly this colour.
  bool Near(double x, double y, Rgb colour, int radius) const {
    // Searches a square, 5 by 5 pixels for radius 2, so a thin line is found even when rounding or
    // smoothing puts its full colour a pixel or two away. The square must lie inside the picture.
    for (int dy = -radius; dy <= radius; ++dy) {
      for (int dx = -radius; dx <= radius; ++dx) {
        if (At(x + dx, y + dy) == colour) return true;
      }
    }
    return false;
  }

 private:
  // Static because cairo calls it through a plain function pointer; the object comes back as the
  // closure given in the constructor.
  static cairo_status_t Read(void* closure, unsigned char* data, unsigned int length) {
    auto* self = static_cast<PngPixels*>(closure);
    // Delivers the full length or nothing. A file that is empty or cut short ends in a read error,
    // which valid() then reports as false.
    if (self->offset_ + length > self->bytes_.size()) return CAIRO_STATUS_READ_ERROR;
    std::copy_n(self->bytes_.begin() + static_cast<std::ptrdiff_t>(self->offset_), length, data);
    self->offset_ += length;
    return CAIRO_STATUS_SUCCESS;
  }

  const std::vector<uint8_t>& bytes_;
  std::size_t offset_ = 0;
  cairo_surface_t* surface_;
};

// Copies byte for byte, zero bytes included, so the result can be searched as text whatever the
// file holds.
std::string Text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The pixel of a view that shows slice point (u, v).
struct ViewPixel {
  // Held by reference: the MapPicture must outlive this object.
  const MapPicture& picture;
  int view;
  std::pair<double, double> operator()(double u, double v) const {
    // Scales the point's share of the region to the view's box. For a region from -2 to 12, u =
    // 9.5 lies 11.5 / 14 of the way across, while v = 9.5 lies 2.5 / 14 of the way down, because
    // picture rows count downwards and v counts upwards.
    const PictureBox& box = picture.views[view];
    const SliceRegion& r = picture.region;
    return {box.x + (u - r.minU) / (r.maxU - r.minU) * box.width,
            box.y + (r.maxV - v) / (r.maxV - r.minV) * box.height};
  }
};

// Runs the command once per size and decodes what it wrote, so the check is on the file's real
// dimensions and not on what the tool reports.
TEST(RenderCommand, WritesAPngOfTheAskedSize) {
  testing::ScratchDirectory directory;
  const struct {
    std::vector<std::string> size;
    int width, height;
  } cases[] = {{{"--size", "640x400"}, 640, 400},
               {{"--size", "360x240"}, 360, 240},
               {{"--size", "2000x900"}, 2000, 900}};
  for (const auto& c : cases) {
    // The rounds share one file name. Each run has to replace the picture of the round before, or
    // the sizes below would not match.
    const std::string picture = directory.File("map.png");
    std::vector<std::string> arguments = {
        "render", testing::ExampleScene(), "--listener", "6,5,1.5", "-o", picture};
    arguments.insert(arguments.end(), c.size.begin(), c.size.end());
    const testing::ToolRun run = testing::RunTool(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const PngPixels png(testing::ReadBytes(picture));
    // Stops here for an undecodable file, whose width and height would say nothing about the asked
    // size.
    ASSERT_TRUE(png.valid());
    EXPECT_EQ(png.width(), c.width);
    EXPECT_EQ(png.height(), c.height);
  }
}

// Draws the same scene in two planes without --size. The width stays at its default of 1500 and
// the height has to adapt to the proportions of the slice.
TEST(RenderCommand, WithoutASizeTheHeightFollowsTheSlice) {
  testing::ScratchDirectory directory;
  const std::string picture = directory.File("map.png");
  ASSERT_EQ(
      testing::RunTool({"render", testing::ExampleScene(), "--listener", "6,5,1.5", "-o", picture})
          .exitCode,
      0);
  // Decoded before the second run overwrites the same path; the pixels now live in the surface and
  // no longer depend on the file.
  const PngPixels wide(testing::ReadBytes(picture));
  // The plane x=6 shows y to the right and z upwards, so this slice is as low as the rooms are
  // high.
  ASSERT_EQ(testing::RunTool({"render", testing::ExampleScene(), "--listener", "6,5,1.5", "--plane",
                              "x=6", "-o", picture})
                .exitCode,
            0);
  const PngPixels side(testing::ReadBytes(picture));
  EXPECT_EQ(wide.width(), 1500);
  EXPECT_EQ(side.width(), 1500);
  EXPECT_LT(side.height(), wide.height())
      << "a slice 10 wide and 3 high needs less height than one 21 by 10";
}

// The colours of every filled path of an SVG, as 0-255 triples.
std::vector<Rgb> SvgFills(const std::string& svg) {
  // Matches path elements with a solid rgb fill and captures the three percentages. [^>]* keeps a
  // match within one tag, and paths that are merely stroked do not count. Static, so the pattern
  // is compiled once.
  static const std::regex fill(R"(<path[^>]*fill:rgb\(([0-9.]+)%,([0-9.]+)%,([0-9.]+)%\))");
  std::vector<Rgb> fills;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), fill); it != std::sregex_iterator();
       ++it) {
    // Group i is 1 to 3, as group 0 is the whole match. Percentages are printed with rounding, so
    // the product must be rounded too: 84.313725 * 2.55 is 214.99999875, which a plain cast would
    // turn into 214 instead of 215.
    auto channel = [&](int i) {
      return static_cast<uint8_t>(std::lround(std::stod((*it)[i].str()) * 2.55));
    };
    fills.push_back({channel(1), channel(2), channel(3)});
  }
  return fills;
}

// Uses the SVG form because it keeps shapes as separate elements that can be counted, which pixels
// cannot show.
TEST(RenderCommand, SvgHoldsOnePathPerRoomAndTheObstacle) {
  testing::ScratchDirectory directory;
  const std::string picture = directory.File("map.svg");
  const testing::ToolRun run =
      testing::RunTool({"render", testing::ExampleScene(), "--listener", "6,5,1.5", "--size",
                        "800x500", "-o", picture, "--obstacle", "8,8,0,9,9,2"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string svg = Text(testing::ReadBytes(picture));
  // rfind with position 0 can match only at the very start, so this asks whether the file begins
  // with the XML declaration.
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("width=\"800px\" height=\"500px\""), std::string::npos);
  const std::vector<Rgb> fills = SvgFills(svg);
  // Exactly one fill per room colour: 0 would mean a room is missing, 2 that its shape was split
  // over paths or its colour used for something else.
  for (int32_t room = 0; room < 7; ++room) {
    EXPECT_EQ(std::count(fills.begin(), fills.end(), RoomColour(room)), 1) << "room " << room;
  }
  // The search resumes one past the first hit, so a second rectangle fails the test. With no
  // rectangle at all, npos + 1 wraps to 0 and the search again finds nothing.
  EXPECT_EQ(svg.find("<rect", svg.find("<rect") + 1), std::string::npos)
      << "nothing but the background is drawn as rectangles";
  // These percentages are the colour 25, 90, 215 divided by 255, in the form cairo prints them.
  EXPECT_NE(svg.find("stroke:rgb(9.803922%,35.294118%,84.313725%)"), std::string::npos)
      << "the client obstacle is outlined";
  // The closing tag and its newline are seven characters. Finding them at the end shows that the
  // surface was finished before the file was written out.
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

// Each case adds one bad option to an otherwise good command and expects exit code 1, one exact
// message and no output file.
TEST(RenderCommand, RefusesBadRequestsAndWritesNothing) {
  testing::ScratchDirectory directory;
  const std::string picture = directory.File("map.png");
  // --set takes a name or a number, hence two cases for it: "attic" fails as an unknown name, "3"
  // as an index beyond the scene's single set.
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
    // Looks at the whole directory rather than at map.png, so a leftover temporary file would fail
    // the test as well.
    EXPECT_TRUE(directory.Entries().empty()) << c.message;
  }
}

// Two floors: a box on the ground floor that the slice z = 1.5 cuts, one
// upstairs that it misses, and a source on each floor.
constexpr const char* kTwoFloors = R"({
  "sources": [{"name": "drum"}, {"name": "flute"}],
  "geometry": [{
    "name": "main",
    "rooms": [
      {"name": "ground", "box": {"min": [0, 0, 0], "max": [10, 10, 3]}},
      {"name": "upstairs", "box": {"min": [0, 0, 3], "max": [10, 10, 6]}}
    ],
    "boxes": [{"room": "ground", "min": [4, 4, 0], "max": [6, 6, 3]},
              {"room": "upstairs", "min": [1, 6, 3.5], "max": [3, 8, 5]}],
    "placements": [{"source": "drum", "position": [2, 2, 1]},
                   {"source": "flute", "position": [8, 8, 4.5]}]
  }]
})";

MapPicture DrawScene(const std::string& description, const std::string& directory,
                     MapRequest request) {
  // The description goes through a file because OpenSceneInput takes a path. Repeated calls with
  // one directory overwrite the same scene.json.
  const std::string path = directory + "/scene.json";
  testing::WriteText(path, description);
  const SceneInput input = OpenSceneInput(path);
  Manager manager = LoadedManager(input);
  // The picture is returned by value and is used by the tests after the manager and the input here
  // are gone.
  return DrawMap(manager, input, request);
}

TEST(MapPicture, PngShowsRoomsBoxesAndSourcesInTheirColours) {
  testing::ScratchDirectory directory;
  MapRequest request;
  // Axis 2 is z, so the slice lies at height 1.5: through the ground floor (0 to 3) and below the
  // upper one (3 to 6).
  request.plane = SlicePlane{2, 1.5f};
  // Two units wider than the rooms on each side, which leaves points such as (-1, 5) that belong
  // to no room.
  request.region = SliceRegion{-2, -2, 12, 12};
  request.listener = {8, 2, 1.5f};
  request.width = 1200;
  const MapPicture picture = DrawScene(kTwoFloors, directory.File(""), request);
  const PngPixels png(picture.bytes);
  ASSERT_TRUE(png.valid());
  // View 0 shows the rooms and view 1 the obstruction heard from the listener; both cover the same
  // region, so one slice point can be looked up in each.
  const ViewPixel rooms{picture, 0}, obstruction{picture, 1};

  // Exact colours are compared from here on, so the points are chosen away from outlines, marks
  // and the listener.
  auto [x, y] = rooms(9.5, 9.5);
  EXPECT_EQ(png.At(x, y), RoomColour(0)) << "the ground floor's fill";
  std::tie(x, y) = rooms(-1, 5);
  EXPECT_EQ(png.At(x, y), kOutside) << "no room";
  std::tie(x, y) = obstruction(9.5, 1.5);
  EXPECT_EQ(png.At(x, y), HeatColour(0)) << "beside the listener nothing is in the way";
  // The line from the listener (8, 2) to (2.5, 7.5) passes through (5, 5), the middle of the box
  // that spans 4 to 6 on both axes.
  std::tie(x, y) = obstruction(2.5, 7.5);
  EXPECT_NE(png.At(x, y), HeatColour(0)) << "behind the box, seen from the listener";

  for (const ViewPixel& view : {rooms, obstruction}) {
    // (4, 5) lies on the left edge of the ground floor's box. Outlines are thin, so the colour is
    // searched nearby instead of at one pixel.
    std::tie(x, y) = view(4, 5);
    EXPECT_TRUE(png.Near(x, y, kStaticBox, 2)) << "the cut box, view " << view.view;
    // (1, 7) lies on the left edge of the box upstairs. The slice misses that box, so it must
    // appear in the off-slice colour and never in that of a cut box.
    std::tie(x, y) = view(1, 7);
    EXPECT_TRUE(png.Near(x, y, kOffSlice, 3)) << "the box upstairs, view " << view.view;
    EXPECT_FALSE(png.Near(x, y, kStaticBox, 3)) << "the box upstairs, view " << view.view;
    std::tie(x, y) = view(2, 2);
    EXPECT_EQ(png.At(x, y), kSource) << "the drum on this floor, view " << view.view;
    // The flute hangs at z = 4.5, on the other floor, and so takes the off-slice colour although
    // its x and y lie within the picture.
    std::tie(x, y) = view(8, 8);
    EXPECT_EQ(png.At(x, y), kOffSlice) << "the flute upstairs, view " << view.view;
  }
}

// Every name of the rooms view is either drawn, clear of every other one
// and inside the view, or listed as left out.
TEST(MapPicture, LabelsNeverOverlapAndNoneIsLost) {
  testing::ScratchDirectory directory;
  const std::string house = Text(testing::ReadBytes(testing::ExampleScene()));
  // A multiset, so that a name drawn twice, or both drawn and listed as left out, differs from the
  // expected one just as a lost name does.
  const std::multiset<std::string> names = {"hall",       "kitchen",  "living room", "bedroom",
                                            "closet",     "bathroom", "garden",      "radio",
                                            "television", "shower",   "clock",       "fountain"};
  // From the command's default width down to 360x240, the smallest size the command accepts, where
  // labels compete hardest for room.
  for (const auto& [width, height] :
       {std::pair{1500, 0}, std::pair{600, 300}, std::pair{360, 240}}) {
    MapRequest request;
    request.plane = SlicePlane{2, 1.5f};
    request.listener = {6, 5, 1.5f};
    request.width = width;
    request.height = height;
    const MapPicture picture = DrawScene(house, directory.File(""), request);
    // Starts with the names left out and adds the drawn ones in the loop. Equality at the end
    // proves that each name is in exactly one of the two lists.
    std::multiset<std::string> seen(picture.unplacedLabels.begin(), picture.unplacedLabels.end());
    for (std::size_t i = 0; i < picture.placedLabels.size(); ++i) {
      const PictureBox& box = picture.placedLabels[i].box;
      seen.insert(picture.placedLabels[i].text);
      EXPECT_TRUE(box.Inside(picture.views[0])) << picture.placedLabels[i].text << " at " << width;
      // Comparing with earlier labels alone covers each pair once.
      for (std::size_t j = 0; j < i; ++j) {
        EXPECT_FALSE(box.Overlaps(picture.placedLabels[j].box))
            << picture.placedLabels[i].text << " and " << picture.placedLabels[j].text << " at "
            << width;
      }
    }
    EXPECT_EQ(seen, names) << width;
    // Smaller sizes may leave names out; the full size has no such excuse.
    if (width == 1500) {
      EXPECT_TRUE(picture.unplacedLabels.empty()) << "the full size holds them";
    }
  }
}

// Each label is 30 by 10 with its corner at the given point. A place is free when it lies in the
// bounds and overlaps neither a mark nor a label already placed.
TEST(LabelPlacement, TakesTheFirstFreePlaceLeadersLastAndDropsWhatCannotBePlaced) {
  const PictureBox bounds{0, 0, 100, 100};
  const std::vector<PictureBox> marks = {{40, 40, 20, 20}};
  auto plain = [](double x, double y) { return LabelCandidate{{x, y, 30, 10}, false}; };
  auto leader = [](double x, double y) { return LabelCandidate{{x, y, 30, 10}, true}; };
  const std::vector<LabelRequest> requests = {
      {{plain(10, 10), plain(50, 10)}},                   // its first place is free
      {{plain(20, 15), leader(50, 10), leader(60, 80)}},  // taken; the leader on the next one's
      {{plain(35, 45), plain(80, 80), plain(0, 80)}},     // on the mark, out of bounds, free
      {{plain(15, 12), plain(55, 5)}},                    // beside it, before the leaders
      {{plain(5, 5), leader(65, 8)}},                     // every place taken: dropped
  };
  // Plain places are settled for all requests before leaders are tried. Request 3 thus gets (55,
  // 5), which blocks request 1's leader at (50, 10) and leaves it (60, 80). In one pass that
  // leader would come first and request 3 would end without a place.
  const std::vector<std::optional<std::size_t>> chosen = PlaceLabels(requests, marks, bounds);
  const std::vector<std::optional<std::size_t>> expected = {0, 2, 2, 1, std::nullopt};
  EXPECT_EQ(chosen, expected);
  // Intervals count as half open: the first box ends at x = 10 where the second begins, and labels
  // may stand edge to edge.
  EXPECT_FALSE((PictureBox{0, 0, 10, 10}.Overlaps(PictureBox{10, 0, 10, 10})))
      << "boxes that only touch leave each other free";
}

// Whether every point of a grid, away from the planes, lies in exactly the
// shape of the room that the tree walk finds there.
void ExpectShapesFollowTheTree(const SceneFile& file, const SlicePlane& plane,
                               const SliceRegion& region) {
  // Two independent answers are compared: the outlines cut from the tree for the slice, and the
  // tree walk for single points. Only set 0 is looked at.
  const std::vector<RoomShape> shapes = SliceRoomShapes(file.sets[0], plane, region);
  const RoomLocator locator(file);
  // The odd offsets 0.13 and 0.11 with steps of 0.25 keep samples off the round coordinates where
  // walls stand. On a wall itself the two answers could differ by rounding.
  for (double u = region.minU + 0.13; u < region.maxU; u += 0.25) {
    for (double v = region.minV + 0.11; v < region.maxV; v += 0.25) {
      const int32_t room = locator.Locate(0, SlicePoint(plane, u, v));
      int holders = 0;
      for (const RoomShape& shape : shapes) {
        if (!ShapeHolds(shape, {u, v})) continue;
        ++holders;
        EXPECT_EQ(shape.room, room) << u << ", " << v;
      }
      // One holder means the shapes neither overlap nor leave gaps. Points in no room count as
      // well: they must lie in the shape whose room is -1.
      EXPECT_EQ(holders, 1) << u << ", " << v;
    }
  }
}

const RoomShape& ShapeOf(const std::vector<RoomShape>& shapes, int32_t room) {
  // Static, so that the reference returned after a failure stays valid. ASSERT cannot be used in a
  // function that returns a value, so the failure is added and the caller goes on with an empty
  // shape.
  static const RoomShape kNone;
  for (const RoomShape& shape : shapes) {
    if (shape.room == room) return shape;
  }
  ADD_FAILURE() << "no shape for room " << room;
  return kNone;
}

TEST(RoomShapes, FollowTheTreeWithExactOutlines) {
  const SceneInput house = OpenSceneInput(testing::ExampleScene());
  const SliceRegion region{-1, -1, 30, 11};
  // One plane per axis: z = 1.5, y = 4.97 and x = 3.5, so that flat and upright slices are both
  // compared with the walk.
  for (const SlicePlane& plane : {SlicePlane{2, 1.5f}, SlicePlane{1, 4.97f}, SlicePlane{0, 3.5f}}) {
    // In the two upright slices v is the height z, so the region ends at 4 instead of 11.
    const SliceRegion sideRegion = plane.axis == 2 ? region : SliceRegion{-1, -1, 30, 4};
    ExpectShapesFollowTheTree(house.file, plane, sideRegion);
  }
  const std::vector<RoomShape> shapes = SliceRoomShapes(house.file.sets[0], {2, 1.5f}, region);
  // Rooms 1 kitchen, 3 bedroom (holding the closet in its corner), 6 the
  // garden with its slanted side.
  const struct {
    // The kitchen is 5 by 4. The bedroom's 20 loses the closet's 1.5 by 1.5, and that notch in a
    // corner turns 4 corners into 6. The garden is a trapezoid with parallel sides 8 and 13, 10
    // apart: 105.
    int32_t room;
    std::size_t outlines, corners;
    double area;
  } cases[] = {{1, 1, 4, 20}, {3, 1, 6, 20 - 1.5 * 1.5}, {6, 1, 4, (8 + 13) / 2.0 * 10}};
  for (const auto& c : cases) {
    const RoomShape& shape = ShapeOf(shapes, c.room);
    // Must stop the test on a mismatch, because the next line reads outline 0.
    ASSERT_EQ(shape.outlines.size(), c.outlines) << c.room;
    EXPECT_EQ(shape.outlines[0].size(), c.corners) << c.room;
    EXPECT_NEAR(ShapeArea(shape), c.area, 1e-3) << c.room;
  }
  // Allows the corners to deviate by 1e-4 from u of 0 or 5 and v of 6 or 10, as the outlines come
  // from planes and not from the description's boxes.
  for (const SlicePoint2& corner : ShapeOf(shapes, 1).outlines[0]) {
    EXPECT_TRUE((std::abs(corner.u) < 1e-4 || std::abs(corner.u - 5) < 1e-4) &&
                (std::abs(corner.v - 6) < 1e-4 || std::abs(corner.v - 10) < 1e-4))
        << "kitchen corner " << corner.u << ", " << corner.v;
  }
}

TEST(RoomShapes, ABrokenTreeGivesNoRoomWhereTheWalkGivesNone) {
  SceneFile file;
  GeometrySetFile& set = file.sets.emplace_back();
  set.root = 0;
  // The top bit marks a child as a leaf and the other bits are its index. The set below has one
  // leaf, so kLeaf1 points past the end.
  constexpr int32_t kLeaf0 = int32_t(0x80000000), kLeaf1 = int32_t(0x80000001);
  // The walk goes back where the plane distance falls below -1: node 0
  // sends x < 4 to node 1 and the rest to node 2; node 1 sends y < 1 to a
  // leaf beyond the leaves and the rest to room 0; node 2 sends y < 4 to a
  // node beyond the nodes and the rest back to the root, a loop.
  set.nodes = {{{5, 0, 0}, {1, 0, 0}, 2, 1},
               {{0, 2, 0}, {0, 1, 0}, kLeaf0, kLeaf1},
               {{0, 5, 0}, {0, 1, 0}, 0, 9}};
  set.leaves = {{0, 0}};
  ExpectShapesFollowTheTree(file, {2, 0}, {0, 0, 10, 10});
  const std::vector<RoomShape> shapes = SliceRoomShapes(set, {2, 0}, {0, 0, 10, 10});
  // Room 0 is what x < 4 and y >= 1 leave of the 10 by 10 region: 4 * 9 = 36. The three broken
  // branches share the other 64 as room -1.
  EXPECT_NEAR(ShapeArea(ShapeOf(shapes, 0)), 4 * 9, 1e-6);
  EXPECT_NEAR(ShapeArea(ShapeOf(shapes, -1)), 100 - 4 * 9, 1e-6);
}

// Round steps are 1, 2 or 5 times a power of ten. For 3 the neighbours are 5 above and 2 below; a
// limit that is round itself, such as 20, is returned by both.
TEST(AxisTicks, RoundStepsAndLabels) {
  const struct {
    double limit, atLeast, atMost;
  } steps[] = {{3, 5, 2}, {0.7, 1, 0.5}, {20, 20, 20}, {1.1, 2, 1}, {640, 1000, 500}};
  for (const auto& c : steps) {
    EXPECT_DOUBLE_EQ(RoundStepAtLeast(c.limit), c.atLeast) << c.limit;
    EXPECT_DOUBLE_EQ(RoundStepAtMost(c.limit), c.atMost) << c.limit;
  }
  const std::vector<double> ticks = Ticks(-1.3, 2.1, 0.5);
  // From -1.3 to 2.1 in steps of 0.5 the ticks are -1, -0.5, 0, 0.5, 1, 1.5 and 2. The asserts by
  // index below rely on there being seven.
  ASSERT_EQ(ticks.size(), 7u);
  EXPECT_EQ(TickLabel(ticks[0], 0.5), "-1.0");
  EXPECT_EQ(TickLabel(ticks[2], 0.5), "0.0") << "never -0";
  EXPECT_EQ(TickLabel(ticks[6], 0.5), "2.0");
  // A tiny negative rest of rounding must print as plain zero. The step sets the decimals: one for
  // 0.5, none for 5.
  EXPECT_EQ(TickLabel(-1e-17, 5), "0");
}

// South and north are halves of one house with a wall of level -2000 between them at y = 10. The
// thin box at x = 10 belongs to the house, the parent of both, and still has to obstruct within
// the south half.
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
  // Must come before SampleSlice: the levels of each cell depend on where the listener stands,
  // here in the south half.
  ASSERT_TRUE(manager.LocateListener(0, {5, 5, 1.5f}));
  const SliceMap map =
      SampleSlice(manager, 0, SlicePlane{2, 1.5f}, SliceRegion{0, 0, 20, 20}, 20, 20);
  // Cells are one unit wide and row 0 is the top. (2, 17) is near (2.5, 2.5) in the south, (2, 2)
  // near (2.5, 17.5) in the north; rows counted upwards would swap the two. Towards (15, 15) the
  // line crosses the box, while towards (19, 0) it passes x = 10 at y = 10, beyond the box's end
  // at 8.
  const struct {
    int column, row;
    int32_t obstruction, occlusion;  // obstruction 1: below 0
  } cases[] = {{2, 17, 0, 0}, {2, 2, 0, -2000}, {15, 15, 1, 0}, {5, 15, 0, 0}, {19, 0, 0, -2000}};
  for (const auto& c : cases) {
    const SliceCell& cell = map.at(c.column, c.row);
    EXPECT_EQ(cell.obstructionLevel < 0, c.obstruction == 1) << c.column << ", " << c.row;
    EXPECT_EQ(cell.occlusionLevel, c.occlusion) << c.column << ", " << c.row;
  }
}

// The plane's own axis gets the 9; u = 1 and v = 2 fill the other two in the order x, y, z.
// Swapped axes would mirror the picture without any other sign.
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
