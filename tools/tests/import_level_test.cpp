// tivel import on small glTF and OBJ levels: what the description holds,
// and what the manager answers once it is built.
#include <gtest/gtest.h>

#include <tivelman/tivelman.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "import_test_support.h"
#include "tool_test_support.h"

namespace tivel::tool {
namespace {

using testing::GltfLevel;
using testing::RunTool;
using testing::ScratchDirectory;

// Runs the import command on small levels written to a scratch directory and checks what comes
// back: the JSON description, the printed report, the error line, or the answers of a Manager that
// has loaded the built scene. Flat() and this map belong together: the level's material and room
// names are looked up here, and the expected numbers in the tests follow from both. The order of
// the environments counts, because the Manager reports them by index, 0 for hallway and 1 for
// kitchen. The transform, gap and bad-input tests build their own levels and import them without a
// map.
constexpr const char* kMap = R"({
  "environments": [{"name": "hallway"}, {"name": "kitchen"}],
  "sources": [{"name": "radio"}],
  "materials": [
    {"name": "wall", "level": -1800, "ratio": 0.35, "secondRatio": 0.6},
    {"name": "thin", "level": -600, "ratio": 0.5, "secondRatio": 0.5}
  ],
  "meshMaterials": {"Concrete": "wall"},
  "rooms": {"hall": {"environment": "hallway"}}
})";

// A hall (a box) and an L-shaped kitchen beside it, a concrete wall between
// them, a table rotated 30 degrees in the kitchen, a door and a radio.
GltfLevel Flat() {
  // Nodes are numbered in the order they are added, and the tests quote those numbers (Kitchen is
  // node 1, Table is node 4), so a new node belongs at the end.
  GltfLevel level;
  // The two materials reach the map by different routes: "Concrete" carries no mark and is matched
  // through meshMaterials, while "Plaster" names "thin" in its own extras.
  const int concrete = level.AddMaterial("Concrete");
  const int plaster = level.AddMaterial("Plaster", {{"tivel", {{"material", "thin"}}}});
  // No environment is marked here, so the hall depends on the map's rooms entry for it. The
  // kitchen below carries its environment in its mark.
  level.AddMarked("Hall", level.AddBox({0, 0, 0}, {4, 6, 3}), {{"room", "hall"}});
  // The L: x 4..10, y 0..6, without the corner x 7..10, y 3..6.
  level.AddMarked(
      "Kitchen",
      level.AddMesh({{4, 0, 0},
                     {10, 0, 0},
                     {10, 3, 0},
                     {7, 3, 0},
                     {7, 6, 0},
                     {4, 6, 0},
                     {4, 0, 3},
                     {10, 0, 3},
                     {10, 3, 3},
                     {7, 3, 3},
                     {7, 6, 3},
                     {4, 6, 3}},
                    {// floor and ceiling, each as a fan from corner 0
                     0, 2, 1, 0, 3, 2, 0, 4, 3, 0, 5, 4, 6, 7, 8, 6, 8, 9, 6, 9, 10, 6, 10, 11,
                     // the six walls
                     0, 1, 7, 0, 7, 6, 1, 2, 8, 1, 8, 7, 2, 3, 9, 2, 9, 8, 3, 4, 10, 3, 10, 9, 4, 5,
                     11, 4, 11, 10, 5, 0, 6, 5, 6, 11}),
      {{"room", "kitchen"}, {"environment", "kitchen"}});
  // The wall straddles the plane x = 4 where hall and kitchen meet, 0.1 to each side. Along that
  // plane the wall covers y 0..2, the door 2..3 and the screen 4..6, so y 3..4 stays open.
  level.AddMarked("Wall", level.AddBox({3.9f, 0, 0}, {4.1f, 2, 3}, concrete),
                  {{"obstacle", "static"}});
  level.AddMarked("Screen", level.AddBox({3.9f, 4, 0}, {4.1f, 6, 3}, plaster),
                  {{"obstacle", "static"}});
  // A glTF rotation is a quaternion (x, y, z, w) that holds the sine and cosine of half the angle,
  // so pi / 12 (15 degrees) turns the table by 30 degrees about z.
  level.AddNode(
      "Table",
      {{"mesh", level.AddBox({-1, -0.5f, 0}, {1, 0.5f, 0.8f})},
       {"translation", {6, 1.5, 0}},
       {"rotation", {0, 0, std::sin(std::numbers::pi / 12), std::cos(std::numbers::pi / 12)}},
       {"extras", {{"tivel", {{"obstacle", "static"}}}}}});
  level.AddMarked("Door", level.AddBox({3.95f, 2, 0}, {4.05f, 3, 2.1f}),
                  {{"obstacle", "door"}, {"name", "kitchen door"}});
  // The radio hangs from a scaled and moved parent: (1, 1, 0.5) * 2 + (7, 0, 0).
  const int radio = level.AddNode(
      "Radio", {{"translation", {1, 1, 0.5}}, {"extras", {{"tivel", {{"source", "radio"}}}}}},
      false);
  // Shelf comes after Radio because its children list needs Radio's index. Scale applies before
  // translation: (1, 1, 0.5) doubled is (2, 2, 1), and adding (5, 0, 0) puts the radio at (7, 2,
  // 1), the placement the description test expects.
  level.AddNode("Shelf", {{"children", {radio}}, {"scale", {2, 2, 2}}, {"translation", {5, 0, 0}}});
  return level;
}

// The two results of one import that the tests compare: the parsed description and the text
// printed to standard output.
struct Imported {
  nlohmann::json description;
  std::string out;
};

// Imports with kMap and reads the description back. The files stay in dir, so a caller can go on
// to build out.json. A gtest ASSERT cannot be used in a function that returns a value, so a failed
// import is only recorded here; if it left no readable JSON, the parse then throws and ends the
// test.
Imported ImportToJson(const ScratchDirectory& dir, const std::string& level,
                      std::vector<std::string> extra = {}) {
  testing::WriteText(dir.File("map.json"), kMap);
  std::vector<std::string> arguments = {
      "import", level, "-o", dir.File("out.json"), "--map", dir.File("map.json")};
  // Extra arguments go after the complete base command, so a caller can add an option together
  // with its value, such as --scale 0.01.
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  const testing::ToolRun run = RunTool(arguments);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::ifstream in(dir.File("out.json"));
  return {nlohmann::json::parse(in), run.out};
}

// Finds the first item with exactly this name; an item without a name counts as "". If none
// matches the result is a null JSON value, and indexing that yields null again, so a missing room
// shows up as a failed comparison in the caller.
nlohmann::json Named(const nlohmann::json& list, const std::string& name) {
  for (const nlohmann::json& item : list) {
    if (item.value("name", "") == name) return item;
  }
  return nullptr;
}

TEST(ImportLevel, RoomsObstaclesDoorsAndSourcesBecomeTheDescription) {
  ScratchDirectory dir;
  GltfLevel level = Flat();
  level.WriteGltf(dir.File("flat.gltf"));
  const Imported imported = ImportToJson(dir, dir.File("flat.gltf"));
  const nlohmann::json& set = imported.description["geometry"][0];
  EXPECT_EQ(set["name"], "flat");

  // The L-shaped kitchen is cut into two boxes; the second hangs from the first.
  ASSERT_EQ(set["rooms"].size(), 3u) << set["rooms"].dump();
  EXPECT_EQ(Named(set["rooms"], "hall")["environment"], "hallway");
  EXPECT_EQ(Named(set["rooms"], "kitchen")["environment"], "kitchen");
  EXPECT_EQ(Named(set["rooms"], "kitchen.2")["parent"], "kitchen");
  EXPECT_NE(imported.out.find("room \"kitchen\" (node 1 (\"Kitchen\")): 2 convex parts"),
            std::string::npos)
      << imported.out;

  // The concrete wall gives "wall" between the rooms, for both parts of the
  // kitchen; the plaster screen's weaker "thin" wins where both stand.
  for (const nlohmann::json& pair : set["materials"]) EXPECT_EQ(pair["material"], "thin");
  // The count is needed beside the loop, which would also pass on an empty list. Two pairs are
  // expected: the hall with "kitchen" and the hall with "kitchen.2".
  EXPECT_EQ(set["materials"].size(), 2u);

  // The rotated table takes several boxes, none reaching more than the
  // tolerance beyond the table's own bounds.
  const std::size_t tableBoxes = set["boxes"].size() - 2;
  EXPECT_GT(tableBoxes, 4u);
  // Half the width of the turned table along x: 1.0 * 0.866 + 0.5 * 0.5 = 1.116. Around the centre
  // x = 6 it spans 4.884..7.116, and the checks below widen that by the tolerance of 0.1 plus 1e-5
  // for rounding.
  const double reach = 1.0 * std::cos(std::numbers::pi / 6) + 0.5 * std::sin(std::numbers::pi / 6);
  for (std::size_t i = 2; i < set["boxes"].size(); ++i) {
    const nlohmann::json& box = set["boxes"][i];
    EXPECT_EQ(box["room"], "kitchen");
    EXPECT_GE(box["min"][0].get<double>(), 6 - reach - 0.1 - 1e-5);
    EXPECT_LE(box["max"][0].get<double>(), 6 + reach + 0.1 + 1e-5);
  }
  // The printed count has to agree with the boxes actually found in the description, so it is
  // built from tableBoxes rather than written as a fixed number.
  EXPECT_NE(imported.out.find("obstacle \"Table\" (node 4 (\"Table\")): " +
                              std::to_string(tableBoxes) + " boxes"),
            std::string::npos)
      << imported.out;

  ASSERT_EQ(set["clientObstacles"].size(), 1u);
  // The name comes from the mark's "name" field; the node itself is called "Door".
  EXPECT_EQ(set["clientObstacles"][0]["name"], "kitchen door");
  // JSON numbers are compared exactly, so the description must hold 3.95 itself and not the float
  // 3.95f widened to a double, which is about 3.95000005.
  EXPECT_EQ(set["clientObstacles"][0]["min"], nlohmann::json({3.95, 2, 0}));

  ASSERT_EQ(set["placements"].size(), 1u);
  EXPECT_EQ(set["placements"][0]["source"], "radio");
  EXPECT_EQ(set["placements"][0]["position"], nlohmann::json({7, 2, 1}));

  // The description builds as it stands.
  const testing::ToolRun build = RunTool({"build", dir.File("out.json"), "-o", dir.File("b.tvl")});
  EXPECT_EQ(build.exitCode, 0) << build.err;
}

TEST(ImportLevel, TheBuiltSceneAnswersAsTheLevelLooks) {
  ScratchDirectory dir;
  // This test takes the other route through the tool: a binary .glb as input and a .tvl as output,
  // so import builds the scene itself without a separate build command.
  Flat().WriteGlb(dir.File("flat.glb"));
  testing::WriteText(dir.File("map.json"), kMap);
  const testing::ToolRun run = RunTool(
      {"import", dir.File("flat.glb"), "-o", dir.File("flat.tvl"), "--map", dir.File("map.json")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  Result<Manager> manager = Manager::Create();
  ASSERT_TRUE(manager);
  ASSERT_TRUE(manager.value.LoadFile(dir.File("flat.tvl")));

  struct Case {
    Vector3 listener;
    int32_t environment;  // 0 hallway, 1 kitchen, -1 none
  };
  // (5, 5) and (9, 1) lie in different arms of the L and must give the same environment although
  // the kitchen was cut in two. (9, 5) lies in the corner the L leaves out, and (-1, 3) is beyond
  // the hall's outer wall.
  for (const Case& c : {Case{{2, 3, 1.5f}, 0}, Case{{5, 5, 1.5f}, 1}, Case{{9, 1, 1.5f}, 1},
                        Case{{9, 5, 1.5f}, -1}, Case{{-1, 3, 1.5f}, -1}}) {
    const auto located = manager.value.LocateListener(0, c.listener);
    ASSERT_TRUE(located);
    EXPECT_EQ(located.value, c.environment) << c.listener.x << "," << c.listener.y;
  }
  // Hall to kitchen: occluded by "thin"; the table blocks the way across
  // the kitchen.
  ASSERT_TRUE(manager.value.LocateListener(0, {2, 3, 1.5f}));
  const auto across = manager.value.EvaluateSource(0, {8, 1, 1.5f});
  ASSERT_TRUE(across);
  EXPECT_EQ(across.value.occlusionLevel, -600);
  // Both points are at height 0.4, below the table top at 0.8, and the line y = 1.5 between them
  // runs through the table's centre.
  ASSERT_TRUE(manager.value.LocateListener(0, {4.5f, 1.5f, 0.4f}));
  const auto blocked = manager.value.EvaluateSource(0, {7.5f, 1.5f, 0.4f});
  ASSERT_TRUE(blocked);
  EXPECT_LT(blocked.value.obstructionLevel, 0);
  // Heard from the same listener. Up to y = 2.5 this path stays below x = 4.65, while the table
  // begins at about 4.88, so it passes beside the table.
  const auto clear = manager.value.EvaluateSource(0, {5, 5, 0.4f});
  ASSERT_TRUE(clear);
  EXPECT_EQ(clear.value.obstructionLevel, 0);
}

TEST(ImportLevel, MatrixAndTrsTransformsAgree) {
  // The same room placed by a matrix (column-major) and by translation,
  // rotation (90 degrees about z) and scale.
  auto roomBox = [](nlohmann::json transform) {
    // Each call has its own scratch directory and level, so the second import cannot read a file
    // left by the first.
    ScratchDirectory dir;
    GltfLevel level;
    transform["mesh"] = level.AddBox({0, 0, 0}, {1, 2, 1});
    transform["extras"] = {{"tivel", {{"room", "r"}}}};
    level.AddNode("R", transform);
    level.WriteGltf(dir.File("r.gltf"));
    const testing::ToolRun run = RunTool({"import", dir.File("r.gltf"), "-o", dir.File("r.json")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::ifstream in(dir.File("r.json"));
    return nlohmann::json::parse(in)["geometry"][0]["rooms"][0]["box"];
  };
  // The sine and cosine of 45 degrees are equal, so h serves as both z and w of the quaternion for
  // a 90 degree turn.
  const double h = std::sqrt(0.5);
  const nlohmann::json trs =
      roomBox({{"translation", {10, 0, 0}}, {"rotation", {0, 0, h, h}}, {"scale", {2, 2, 2}}});
  const nlohmann::json matrix =
      roomBox({{"matrix", {0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 2, 0, 10, 0, 0, 1}}});
  EXPECT_EQ(trs, matrix);
  // Worked by hand, so that both forms being wrong in the same way would still fail: the 1 x 2 x 1
  // box scales to 2 x 4 x 2, the turn sends (x, y) to (-y, x), giving x -4..0 and y 0..2, and the
  // translation moves x to 6..10.
  EXPECT_EQ(trs["min"], nlohmann::json({6, 0, 0}));
  EXPECT_EQ(trs["max"], nlohmann::json({10, 2, 2}));
}

TEST(ImportLevel, ObjObjectsAreMarkedByName) {
  ScratchDirectory dir;
  testing::WriteText(dir.File("flat.mtl"), "newmtl Concrete\n");
  std::string obj = "mtllib flat.mtl\n";
  auto box = [&](const std::string& name, double x0, double y0, double z0, double x1, double y1,
                 double z1, int base) {
    obj += "o " + name + "\nusemtl Concrete\n";
    // The bits of c choose the corner: bit 0 takes x1, bit 1 takes y1 and bit 2 takes z1. Corner
    // 5, for example, is (x1, y0, z1).
    for (int c = 0; c < 8; ++c) {
      obj += "v " + std::to_string(c & 1 ? x1 : x0) + " " + std::to_string(c & 2 ? y1 : y0) + " " +
             std::to_string(c & 4 ? z1 : z0) + "\n";
    }
    // The corners of each face run counter-clockwise seen from outside the box. Keep that winding
    // when changing the vertex order above.
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& f : faces) {
      obj += "f " + std::to_string(base + f[0]) + " " + std::to_string(base + f[1]) + " " +
             std::to_string(base + f[2]) + " " + std::to_string(base + f[3]) + "\n";
    }
  };
  // The part before the dot says what the object is, the rest is its name. The last argument is
  // the box's first vertex number: OBJ counts vertices from 1 through the whole file, and each box
  // writes eight, hence 1, 9, 17 and 25.
  box("room.hall", 0, 0, 0, 400, 600, 300, 1);
  box("room.kitchen", 400, 0, 0, 1000, 600, 300, 9);
  box("obstacle.wall", 390, 0, 0, 410, 600, 300, 17);
  box("source.radio", 800, 300, 100, 810, 310, 110, 25);
  testing::WriteText(dir.File("flat.obj"), obj);
  // Centimetres: --scale 0.01.
  const Imported imported = ImportToJson(dir, dir.File("flat.obj"), {"--scale", "0.01"});
  const nlohmann::json& set = imported.description["geometry"][0];
  ASSERT_EQ(set["rooms"].size(), 2u);
  EXPECT_EQ(Named(set["rooms"], "kitchen")["box"]["max"], nlohmann::json({10, 6, 3}));
  EXPECT_EQ(set["materials"][0]["material"], "wall");
  EXPECT_EQ(set["boxes"].size(), 1u);
  // The source is placed at the centre of its box: (805, 305, 105) scaled by 0.01 is (8.05, 3.05,
  // 1.05).
  EXPECT_EQ(set["placements"][0]["position"], nlohmann::json({8.05, 3.05, 1.05}));
}

TEST(ImportLevel, ReportsGapsBetweenRoomsWithWhereTheyAre) {
  ScratchDirectory dir;
  GltfLevel level;
  level.AddMarked("A", level.AddBox({0, 0, 0}, {4, 4, 3}), {{"room", "a"}});
  level.AddMarked("B", level.AddBox({4.1f, 0, 0}, {8, 4, 3}), {{"room", "b"}});
  level.AddMarked("C", level.AddBox({20, 0, 0}, {24, 4, 3}), {{"room", "far"}});
  level.WriteGltf(dir.File("gap.gltf"));
  const testing::ToolRun run = RunTool({"import", dir.File("gap.gltf"), "-o", dir.File("g.json")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // A gap is reported but does not fail the import. Room a ends at x = 4 and b begins at 4.1, so
  // the middle of the gap is at x = 4.05, with y and z halfway along the facing sides.
  EXPECT_NE(run.out.find("gap of 0.1 between room \"a\" and room \"b\" around (4.05, 2, 1.5)"),
            std::string::npos)
      << run.out;
  // The first and last occurrence coincide only if the name is printed at most once, so a gap line
  // that mentions "far" besides its room line would fail here.
  EXPECT_EQ(run.out.find("\"far\""), run.out.rfind("\"far\"")) << "far is no gap:\n" << run.out;
}

// Each fault: one line that names the file and the node or mesh, exit 1,
// no output file.
TEST(ImportLevel, BadInputIsRefusedWithOneMessageAndNoOutput) {
  // One faulty input. spoil either changes the level, which the loop then writes, or writes the
  // input file itself; message is a part of the expected error line, not the whole of it.
  struct Case {
    const char* name;
    std::function<void(const ScratchDirectory&, GltfLevel&)> spoil;
    const char* file;
    const char* message;
  };
  auto box = [](GltfLevel& level) { return level.AddBox({0, 0, 0}, {1, 1, 1}); };
  const std::vector<Case> cases = {
      {"a text file named .glb",
       [](const ScratchDirectory& d, GltfLevel&) { testing::WriteText(d.File("l.glb"), "{}"); },
       "l.glb", "not a binary glTF file"},
      {"a buffer view out of range",
       [&](const ScratchDirectory&, GltfLevel& l) {
         l.AddMarked("Box", box(l), {{"room", "r"}});
         l.json()["accessors"][0]["bufferView"] = 7;
       },
       "l.gltf", "node 0 (\"Box\"): mesh 0 primitive 0: accessor 0: refers to buffer view 7"},
      {"an accessor past its view",
       [&](const ScratchDirectory&, GltfLevel& l) {
         l.AddMarked("Box", box(l), {{"room", "r"}});
         l.json()["accessors"][0]["count"] = 9;
       },
       "l.gltf", "accessor 0: reaches past the end of its buffer view"},
      {"an index out of range",
       [&](const ScratchDirectory&, GltfLevel& l) {
         l.AddMarked("Box", l.AddMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 5}),
                     {{"room", "r"}});
       },
       "l.gltf", "index 5 is out of range: the primitive has 3 vertices"},
      {"a missing .bin",
       [&](const ScratchDirectory& d, GltfLevel& l) {
         l.AddMarked("Box", box(l), {{"room", "r"}});
         // spoil writes the .gltf itself here, so the loop finds it in place and does not write
         // the level again.
         l.WriteGltfWithBin(d.File("l.gltf"), "l.bin", false);
       },
       "l.gltf", "l.bin"},
      {"a node graph with a cycle",
       [&](const ScratchDirectory&, GltfLevel& l) {
         const int a = l.AddNode("A");
         const int b = l.AddNode("B", {{"children", {a}}}, false);
         // A can be given its child only now, since B's index is not known until B has been added.
         l.json()["nodes"][a]["children"] = {b};
       },
       "l.gltf", "node 0 (\"A\"): is its own ancestor"},
      {"a position that is not finite",
       [&](const ScratchDirectory&, GltfLevel& l) {
         l.AddMarked("Box", l.AddBox({0, 0, 0}, {INFINITY, 1, 1}), {{"room", "r"}});
       },
       "l.gltf", "node 0 (\"Box\"): mesh 0 primitive 0: a position is not finite"},
      {"a position far out",
       [&](const ScratchDirectory&, GltfLevel& l) {
         // The mesh itself lies near the origin; only the translation takes it past the limit, so
         // the check has to look at the placed positions.
         l.AddNode("Box", {{"mesh", box(l)},
                           {"translation", {3e6, 0, 0}},
                           {"extras", {{"tivel", {{"room", "r"}}}}}});
       },
       "l.gltf", "lies farther than 1e+06 from the origin"},
      {"a mesh that is not closed",
       [&](const ScratchDirectory&, GltfLevel& l) {
         // A tetrahedron without its fourth face (1, 2, 3), which leaves the edges 1-2, 2-3 and
         // 3-1 with one triangle each.
         l.AddMarked(
             "Open",
             l.AddMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 2, 1, 0, 1, 3, 0, 3, 2}),
             {{"obstacle", "static"}});
       },
       "l.gltf", "node 0 (\"Open\"): obstacle \"Open\" is not closed: the edge from"},
      {"a room marked twice",
       [&](const ScratchDirectory&, GltfLevel& l) {
         // The names differ only in case and still count as the same room. The boxes stand apart,
         // so the refusal cannot come from an overlap.
         l.AddMarked("One", box(l), {{"room", "kitchen"}});
         l.AddNode("Two", {{"mesh", l.AddBox({5, 0, 0}, {6, 1, 1})},
                           {"extras", {{"tivel", {{"room", "Kitchen"}}}}}});
       },
       "l.gltf", "node 1 (\"Two\"): marks room \"Kitchen\", which node 0 (\"One\") marks already"},
      {"rooms that overlap",
       [&](const ScratchDirectory&, GltfLevel& l) {
         // The boxes share x 3..4, y 1..4 and z 0..3, and the message gives the middle of that
         // region, (3.5, 2.5, 1.5).
         l.AddMarked("A", l.AddBox({0, 0, 0}, {4, 4, 3}), {{"room", "a"}});
         l.AddMarked("B", l.AddBox({3, 1, 0}, {6, 5, 3}), {{"room", "b"}});
       },
       "l.gltf", "room \"a\" overlaps room \"b\" (node 1 (\"B\")) around (3.5, 2.5, 1.5)"},
      {"a room neither convex nor axis-aligned",
       [&](const ScratchDirectory&, GltfLevel& l) {
         // A tetrahedron with a dent: the apex pushed down below its base's plane
         // would fold; use two tetrahedra sharing an edge instead.
         l.AddMarked(
             "Bent",
             l.AddMesh({{0, 0, 0}, {2, 0, 0}, {1, 2, 0}, {1, 0.5f, 1}, {1, 0.5f, -1}, {1, 0.8f, 0}},
                       {0, 3, 1, 1, 3, 2, 2, 3, 5, 5, 3, 0, 0, 1, 4, 1, 2, 4, 2, 5, 4, 5, 0, 4}),
             {{"room", "bent"}});
       },
       "l.gltf", "is not convex and not all its faces are axis-aligned"},
      {"an unknown mark field",
       [&](const ScratchDirectory&, GltfLevel& l) {
         // The misspelling is the fault being tested and must stay: "environment" is a field that
         // marks do accept.
         l.AddMarked("Box", box(l), {{"room", "r"}, {"enviroment", "x"}});
       },
       "l.gltf", "node 0 (\"Box\"): nodes[0].extras.tivel.enviroment: unknown field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    GltfLevel level;
    c.spoil(dir, level);
    // An input that spoil wrote itself must not be overwritten, or the fault it holds would be
    // lost.
    if (!std::filesystem::exists(dir.File(c.file))) level.WriteGltf(dir.File(c.file));
    const testing::ToolRun run = RunTool({"import", dir.File(c.file), "-o", dir.File("out.tvl")});
    EXPECT_EQ(run.exitCode, 1);
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the error line begins with the tool's name and the file.
    EXPECT_EQ(run.err.rfind("tivel: " + dir.File(c.file) + ": ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.tvl")));
  }
}

}  // namespace
}  // namespace tivel::tool
