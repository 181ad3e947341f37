// Scene descriptions: what a description says is what the manager answers
// once it is built and loaded, and every fault names its place.
#include <tivelman/tivelman.hpp>

#include <gtest/gtest.h>

#include <bit>
#include <functional>

#include "tivel/authoring/description_parser.h"
#include "tivel/authoring/scene_compiler.h"
#include "tivel/commands/bake_command.h"
#include "tivel/common/json_fields.h"
#include "tivel/common/json_text.h"
#include "tivel/inspect/scene_file.h"
#include "tool_test_support.h"

namespace tivel::tool {
namespace {

using nlohmann::json;

// A hall with an alcove in it, a study beside it, and a box in the hall.
json ThreeRooms() {
  // The tests below lean on the numbers here. Rooms are hall 0, study 1 and alcove 2; hall and
  // study share the plane x = 10, and the alcove fills the hall's low corner. The hall and study
  // pair has one material in each direction. Boxes are listed as alcove, hall, no room, hall, so
  // that sorting by room visibly moves them. Presets wood and cloth have no words. Changing any of
  // this means going through the expected messages and indices too.
  return json::parse(R"({
    "version": "2.5",
    "environments": [
      {"name": "stone", "words": [-1000, -100, "0x12345678", 2.5, 0.83, -2602, 0.007, 200, 0.011, 7, 7.5, 1.0, -5.0, 63]},
      {"name": "wood"},
      {"name": "cloth"}
    ],
    "sources": [{"name": "bell"}, {"name": "drum"}],
    "materials": [
      {"name": "wall", "level": -2000, "ratio": 0.4, "secondRatio": 0.7},
      {"name": "curtain", "level": -300, "ratio": 0.6, "secondRatio": 0.8, "obstructs": true}
    ],
    "geometry": [{
      "name": "main",
      "rooms": [
        {"name": "hall", "environment": "stone", "box": {"min": [0, 0, 0], "max": [10, 10, 4]}},
        {"name": "study", "environment": "wood", "box": {"min": [10, 0, 0], "max": [20, 10, 4]}},
        {"name": "alcove", "environment": "cloth", "parent": "hall", "box": {"min": [0, 0, 0], "max": [3, 3, 4]}}
      ],
      "materials": [
        {"between": ["hall", "study"], "material": "wall"},
        {"between": ["study", "hall"], "material": "curtain"},
        {"between": ["hall", "alcove"], "material": null}
      ],
      "boxes": [
        {"room": "alcove", "min": [1, 1, 0], "max": [2, 2, 4]},
        {"room": "hall", "min": [4, 4, 0], "max": [6, 6, 4]},
        {"min": [30, 30, 0], "max": [31, 31, 1]},
        {"room": "hall", "min": [8, 1, 0], "max": [9, 2, 1]}
      ],
      "placements": [
        {"source": "drum", "position": [15, 5, 1]},
        {"source": "bell", "position": [5, 8, 1]},
        {"source": "drum", "position": [1.5, 2.5, 1]},
        {"position": [0, 0, 0]}
      ]
    }]
  })");
}

// Loads an image into a new manager. A failed load is recorded by EXPECT, since ASSERT cannot be
// used in a function that returns a value, and the manager is returned all the same. Callers pass
// a temporary image, so their queries run after that image has been destroyed.
Manager Loaded(const std::vector<uint8_t>& image) {
  Manager manager = std::move(Manager::Create().value);
  const LoadStatus loaded = manager.LoadMemory(image);
  EXPECT_TRUE(loaded) << loaded.message;
  return manager;
}

// Several points sit close to walls. (2.9, 0.1, 3.9) lies in both alcove and hall, and the inner
// room must win; at x = 3.1 the point has left the alcove, which ends at 3, and belongs to the
// hall. (25, 5, 1) is past the study's end at x = 20, and (5, 5, 4.5) is above the ceiling at 4.
TEST(Description, RoomsAreLocatedWithTheirEnvironments) {
  Manager manager = Loaded(BuildSceneImage(ThreeRooms()));
  const struct {
    Vector3 at;
    const char* environment;  // null: no room, or the default environment
  } cases[] = {{{8, 8, 1}, "stone"},          {{15, 5, 3}, "wood"},          {{1, 1, 1}, "cloth"},
               {{2.9f, 0.1f, 3.9f}, "cloth"}, {{3.1f, 0.1f, 0.1f}, "stone"}, {{25, 5, 1}, nullptr},
               {{5, 5, 4.5f}, nullptr}};
  for (const auto& c : cases) {
    const Result<int32_t> located = manager.LocateListener(0, c.at, Locate::kProbe);
    ASSERT_TRUE(located);
    // The expected index is looked up by name, so the test does not depend on the order of the
    // presets. A null name stands for -1.
    EXPECT_EQ(located.value, c.environment ? manager.FindEnvironment(c.environment).value : -1)
        << c.at.x << ", " << c.at.y << ", " << c.at.z;
  }
}

// The pair is read from the listener's room to the source's room. Swapping the two positions must
// therefore swap the material, not give the same answer again.
TEST(Description, MaterialsLieBetweenTheNamedRoomsInEachDirection) {
  Manager manager = Loaded(BuildSceneImage(ThreeRooms()));
  // EvaluateSource takes no listener position and works from the one last located, so this call
  // has to come first and must be repeated whenever the listener moves.
  ASSERT_TRUE(manager.LocateListener(0, {5, 8, 1}));  // in the hall
  const SourceAcoustics throughWall = manager.EvaluateSource(0, {15, 5, 1}).value;
  EXPECT_EQ(throughWall.occlusionLevel, -2000);
  EXPECT_FLOAT_EQ(throughWall.occlusionRatio, 0.4f);
  EXPECT_FLOAT_EQ(throughWall.occlusionSecondRatio, 0.7f);
  EXPECT_EQ(throughWall.obstructionLevel, 0) << "the study has its own top-level room";

  ASSERT_TRUE(manager.LocateListener(0, {15, 5, 1}));  // in the study
  const SourceAcoustics throughCurtain = manager.EvaluateSource(0, {5, 8, 1}).value;
  // The curtain is marked "obstructs", so its level and ratio arrive as obstruction and occlusion
  // stays at 0. The wall has no such mark and did the reverse.
  EXPECT_EQ(throughCurtain.obstructionLevel, -300);
  EXPECT_FLOAT_EQ(throughCurtain.obstructionRatio, 0.6f);
  EXPECT_EQ(throughCurtain.occlusionLevel, 0);
}

// The hall's first box spans 4 to 6 in x and y over the full height. From (5, 9) to (5, 1) the
// path along x = 5 runs straight through it; from (5, 9) to (9, 9) it stays at y = 9 and passes
// clear.
TEST(Description, StaticBoxesObstructWithinTheirTopLevelRoom) {
  Manager manager = Loaded(BuildSceneImage(ThreeRooms()));
  ASSERT_TRUE(manager.LocateListener(0, {5, 9, 2}));
  EXPECT_LT(manager.EvaluateSource(0, {5, 1, 2}).value.obstructionLevel, 0)
      << "behind the hall's box";
  // Same two points with the obstacles skipped. The level going back to 0 shows that the boxes,
  // not a material, caused the one above.
  EXPECT_EQ(manager.EvaluateSource(0, {5, 1, 2}, Obstacles::kSkip).value.obstructionLevel, 0);
  EXPECT_EQ(manager.EvaluateSource(0, {9, 9, 2}).value.obstructionLevel, 0) << "in plain sight";
  // The alcove lies under the hall, so its own box is gathered too.
  ASSERT_TRUE(manager.LocateListener(0, {2.5f, 2.5f, 2}));
  // The path from (2.5, 2.5) to (0.5, 0.5) runs along the diagonal through the alcove's box, which
  // spans 1 to 2 on both axes.
  EXPECT_LT(manager.EvaluateSource(0, {0.5f, 0.5f, 2}).value.obstructionLevel, 0);
}

// The description lists boxes for rooms 2, 0, none and 0. Written out, the keys must read -1, 0,
// 0, 2, with -1 for the box without a room.
TEST(Description, BoxesAreWrittenInRoomOrderKeepingTheirOrderWithinARoom) {
  const SceneFile file = ReadSceneFile(BuildSceneImage(ThreeRooms()));
  ASSERT_EQ(file.sets.size(), 1u);
  const std::vector<ObstacleBox>& boxes = file.sets[0].boxes;
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[0].key, -1);
  EXPECT_EQ(boxes[1].key, 0);
  // Two boxes share key 0, and only their corners tell them apart: x = 4 was listed before x = 8.
  // A sort that is not stable could swap them.
  EXPECT_EQ(boxes[1].minCorner.x, 4);
  EXPECT_EQ(boxes[2].key, 0);
  EXPECT_EQ(boxes[2].minCorner.x, 8);
  EXPECT_EQ(boxes[3].key, 2);
  // Room names keep the order of the description, one inner list for each geometry set.
  EXPECT_EQ(file.roomNames, (std::vector<std::vector<std::string>>{{"hall", "study", "alcove"}}));
}

// A preset is a row of 32-bit words, and each is compared as raw bits because the same row holds
// integers and floats.
TEST(Description, PresetsPlacementsAndWordsComeThroughAsGiven) {
  Manager manager = Loaded(BuildSceneImage(ThreeRooms()));
  const EnvironmentPreset stone = manager.GetEnvironmentPreset(0).value;
  // A negative integer is stored as its two's complement bits, hence the cast.
  EXPECT_EQ(stone.words[0], static_cast<uint32_t>(-1000));
  EXPECT_EQ(stone.words[2], 0x12345678u);
  // A float word holds the bits of the float, so 2.5 must not arrive as the integer 2.
  EXPECT_EQ(stone.words[3], std::bit_cast<uint32_t>(2.5f));
  // This word takes either kind, and the way the number is written decides: 7 is stored as the
  // integer 7, while 7.0 would have other bits.
  EXPECT_EQ(stone.words[9], 7u) << "a word of either kind given as an integer";

  // A manager with nothing loaded supplies the reference, so the built-in values need not be
  // copied into this test.
  Manager fresh = std::move(Manager::Create().value);
  const EnvironmentPreset builtIn = fresh.GetEnvironmentPreset(-1).value;
  const EnvironmentPreset wood = manager.GetEnvironmentPreset(1).value;
  EXPECT_TRUE(std::equal(std::begin(wood.words), std::end(wood.words), std::begin(builtIn.words)))
      << "a preset without words takes the built-in record";

  const int32_t drum = manager.FindSource("drum").value;
  // The bell's placement stands between the two of the drum in the description. Grouping by source
  // must leave it out and keep the drum's two in their given order, x = 15 before x = 1.5.
  ASSERT_EQ(manager.CountSourcePlacements(drum).value, 2);
  EXPECT_EQ(manager.GetSourcePlacement(drum, 0).value.x, 15);
  EXPECT_EQ(manager.GetSourcePlacement(drum, 1).value.x, 1.5f);
  // Index -1 selects the placements that name no source, here the one at the origin.
  EXPECT_EQ(manager.CountSourcePlacements(-1).value, 1) << "a placement without a source";
}

// Both parent rooms and boxes tied to a room are refused in version 2.1, so each is removed before
// building. The alcove still lies inside the hall in space; just the link between them is gone.
TEST(Description, VersionTwoPointOneScenesHaveNoParentTable) {
  json scene = ThreeRooms();
  scene["version"] = "2.1";
  scene["geometry"][0]["rooms"][2].erase("parent");
  for (json& box : scene["geometry"][0]["boxes"]) box.erase("room");
  const SceneFile file = ReadSceneFile(BuildSceneImage(scene));
  EXPECT_EQ(file.minorVersion, 1);
  ASSERT_EQ(file.sets.size(), 1u);
  // The table is absent altogether, not filled with -1 for each room, while the environment table
  // keeps its three entries.
  EXPECT_TRUE(file.sets[0].roomParents.empty());
  EXPECT_EQ(file.sets[0].roomEnvironments.size(), 3u);
}

// Each case breaks ThreeRooms() one way; the message names the place.
TEST(Description, FaultsNameTheirPlace) {
  // Each edit is meant to leave a single fault, because the message is compared in full. Where one
  // change would bring a second fault with it, the edit clears that away too, as the notes below
  // show.
  const struct {
    const char* fault;
    std::function<void(json&)> edit;
    std::string message;
  } cases[] = {
      {"parent unknown", [](json& s) { s["geometry"][0]["rooms"][2]["parent"] = "cellar"; },
       R"(geometry[0].rooms[2].parent: no room named "cellar")"},
      {"misspelt field", [](json& s) { s["geometry"][0]["rooms"][0]["enviroment"] = "stone"; },
       "geometry[0].rooms[0].enviroment: unknown field"},
      {"environment unknown",
       [](json& s) { s["geometry"][0]["rooms"][1]["environment"] = "glass"; },
       R"(geometry[0].rooms[1].environment: no environment preset named "glass")"},
      {"too few words", [](json& s) { s["environments"][0]["words"].erase(0); },
       "environments[0].words: expected 14 words, found 13"},
      {"float in an integer word", [](json& s) { s["environments"][0]["words"][0] = 1.5; },
       "environments[0].words[0]: this word is an integer; 1.5 is not"},
      {"bad bit pattern", [](json& s) { s["environments"][0]["words"][3] = "0x12G"; },
       R"(environments[0].words[3]: "0x12G" is not a bit pattern such as "0x3FBEB852")"},
      {"integer out of range", [](json& s) { s["materials"][0]["level"] = 3000000000LL; },
       "materials[0].level: 3000000000 does not fit a 32-bit integer"},
      {"missing field", [](json& s) { s["materials"][1].erase("ratio"); },
       "materials[1].ratio: missing"},
      {"names equal but for case", [](json& s) { s["sources"][1]["name"] = "BELL"; },
       R"(sources[1].name: "BELL" already names another source preset (names are compared without regard to case))"},
      {"name too long", [](json& s) { s["geometry"][0]["name"] = std::string(33, 'a'); },
       "geometry[0].name: \"" + std::string(33, 'a') + "\" is longer than 32 characters"},
      {"empty box", [](json& s) { s["geometry"][0]["rooms"][1]["box"]["max"][0] = 10; },
       "geometry[0].rooms[1].box: the box's min must lie below its max on every axis"},
      {"both shapes", [](json& s) { s["geometry"][0]["rooms"][1]["planes"] = json::array(); },
       R"(geometry[0].rooms[1]: give either "box" or "planes", not both)"},
      {"open region",
       [](json& s) {
         // The box goes first, since a room with both shapes is a different fault.
         s["geometry"][0]["rooms"][1].erase("box");
         // Normals point out of the room. These four planes bound it at x = 10 from below, at y =
         // 0 from below and at z = 0 and 4, which leaves it endless towards larger x and y.
         s["geometry"][0]["rooms"][1]["planes"] = json::parse(
             R"([{"point": [10, 0, 0], "normal": [-1, 0, 0]}, {"point": [0, 0, 0], "normal": [0, 0, -1]},
                 {"point": [0, 0, 4], "normal": [0, 0, 1]}, {"point": [0, 0, 0], "normal": [0, -1, 0]}])");
       },
       "geometry[0].rooms[1].planes: the planes leave the region open; it needs planes on every "
       "side"},
      {"region without space",
       [](json& s) {
         // Again the box has to go before planes can be given.
         s["geometry"][0]["rooms"][1].erase("box");
         // Here each axis has a plane on both sides, so the region is not open. But the room would
         // need x of at least 10 and at most 9, which no point satisfies.
         s["geometry"][0]["rooms"][1]["planes"] = json::parse(
             R"([{"point": [10, 0, 0], "normal": [-1, 0, 0]}, {"point": [9, 0, 0], "normal": [1, 0, 0]},
                 {"point": [0, 0, 0], "normal": [0, -1, 0]}, {"point": [0, 9, 0], "normal": [0, 1, 0]},
                 {"point": [0, 0, 0], "normal": [0, 0, -1]}, {"point": [0, 0, 4], "normal": [0, 0, 1]}])");
       },
       "geometry[0].rooms[1].planes: the planes enclose no space"},
      {"overlapping rooms", [](json& s) { s["geometry"][0]["rooms"][1]["box"]["min"][0] = 8; },
       R"(geometry[0].rooms[1]: overlaps rooms[0] ("hall") and neither lies inside the other; a point in both would belong to no one room)"},
      {"rooms in the same space",
       [](json& s) { s["geometry"][0]["rooms"][2]["box"] = s["geometry"][0]["rooms"][0]["box"]; },
       R"(geometry[0].rooms[2]: covers the same space as rooms[0] ("hall"))"},
      {"parent cycle", [](json& s) { s["geometry"][0]["rooms"][0]["parent"] = "alcove"; },
       R"(geometry[0].rooms[0].parent: the chain of parents returns to "hall")"},
      {"own parent", [](json& s) { s["geometry"][0]["rooms"][1]["parent"] = "study"; },
       "geometry[0].rooms[1].parent: a room cannot be its own parent"},
      {"parent in version 2.1", [](json& s) { s["version"] = "2.1"; },
       "geometry[0].rooms[2].parent: parent rooms need scene version 2.5"},
      {"boxes of a room in version 2.1",
       [](json& s) {
         // The version is given as a number here and as a string elsewhere; both spellings are
         // read.
         s["version"] = 2.1;
         // The alcove's parent would be a fault of its own in version 2.1, so it is removed to
         // leave the box's room as the one complaint.
         s["geometry"][0]["rooms"][2].erase("parent");
       },
       "geometry[0].boxes[0].room: in scene version 2.1 the manager tests only boxes that belong "
       "to no room; leave \"room\" out"},
      {"bad version", [](json& s) { s["version"] = "3.0"; },
       R"(version: expected "2.1" or "2.5", found "3.0")"},
      {"pair given twice",
       [](json& s) { s["geometry"][0]["materials"].push_back(s["geometry"][0]["materials"][0]); },
       "geometry[0].materials[3].between: this pair of rooms is already given"},
      {"material unknown", [](json& s) { s["geometry"][0]["materials"][0]["material"] = "glass"; },
       R"(geometry[0].materials[0].material: no material preset named "glass")"},
      {"placement source unknown",
       [](json& s) { s["geometry"][0]["placements"][1]["source"] = "gong"; },
       R"(geometry[0].placements[1].source: no source preset named "gong")"},
      {"box above itself", [](json& s) { s["geometry"][0]["boxes"][1]["min"][2] = 5; },
       "geometry[0].boxes[1]: min must not lie above max on any axis"},
      {"second set with other rooms",
       [](json& s) {
         // A copy, not a reference: the push_back further down may move the elements of the array,
         // and the first set must stay as it was.
         json second = s["geometry"][0];
         second["name"] = "other";
         // Two sets with placements are refused for another reason, tested in the next case.
         second.erase("placements");
         // The extra room lies away from the others at x = 30 to 40, so it overlaps nothing, and
         // needs no environment. The count of 4 against 3 is all that is wrong.
         second["rooms"].push_back(
             json::parse(R"({"name": "annex", "box": {"min": [30, 0, 0], "max": [40, 10, 4]}})"));
         s["geometry"].push_back(second);
       },
       "geometry[1].rooms: lists 4 rooms where geometry[0] lists 3; every geometry set must list "
       "the "
       "same rooms, since the manager keeps one room table for the whole scene"},
      {"two sets with placements",
       [](json& s) {
         // This copy keeps its placements and the same rooms, so the sets agree in everything
         // except that both place sources.
         json second = s["geometry"][0];
         second["name"] = "other";
         s["geometry"].push_back(second);
       },
       "geometry[1].placements: only one geometry set may place sources (geometry[0] does "
       "already): the "
       "manager keeps the placements of the last set that has any"},
      {"wrong type", [](json& s) { s["geometry"][0]["rooms"][0]["box"]["min"] = "origin"; },
       "geometry[0].rooms[0].box.min: expected an array, found string"},
  };
  // Only DescriptionError is caught. Any other exception leaves the loop and gtest reports it as a
  // failure, so a fault that surfaces as a plain JSON error does not pass.
  for (const auto& c : cases) {
    // Each case edits a new scene, so no fault carries over into the next one.
    json scene = ThreeRooms();
    c.edit(scene);
    try {
      BuildSceneImage(scene);
      ADD_FAILURE() << c.fault << ": accepted";
    } catch (const DescriptionError& error) {
      // The expected side is a std::string, so this compares text; two plain character pointers
      // would compare addresses.
      EXPECT_EQ(error.what(), c.message) << c.fault;
    }
  }
}

// Collects faults through a FaultLog where BuildSceneImage throws the first one. The parsed result
// is dropped, as a faulty description is of interest here for its messages alone, which are
// returned in the order they were logged.
std::vector<std::string> AllFaults(const json& description) {
  FaultLog faults;
  ParseDescription(description, faults);
  std::vector<std::string> messages;
  for (const DescriptionError& fault : faults.faults()) messages.push_back(fault.what());
  return messages;
}

// A faulty part is reported once, not again at each place that refers to
// it or is read from it.
TEST(Description, AFaultIsReportedOnce) {
  // The lists are compared whole, so a surplus message fails a case just as a missing one does,
  // and the order counts.
  const struct {
    const char* fault;
    std::function<void(json&)> edit;
    std::vector<std::string> messages;
  } cases[] = {
      {"room name too long, referred to in pairs",
       [](json& s) {
         // A reference, so the edits below reach the scene itself and not a copy.
         json& set = s["geometry"][0];
         // Both pairs are renamed along with the room, so they still refer to a room that exists.
         // The length is then a fault of the name alone, not of the two places that use it.
         set["rooms"][1]["name"] = std::string(33, 's');
         set["materials"][0]["between"][1] = std::string(33, 's');
         set["materials"][1]["between"][0] = std::string(33, 's');
       },
       {"geometry[0].rooms[1].name: \"" + std::string(33, 's') +
        "\" is longer than 32 characters"}},
      {"room without a name, others referring to rooms not found",
       [](json& s) {
         // Once one room has lost its name, a failed lookup proves little: the pairs naming
         // "study" and the box naming "cellar" could mean the nameless room. None of them is
         // reported.
         s["geometry"][0]["rooms"][1].erase("name");
         s["geometry"][0]["boxes"][0]["room"] = "cellar";
       },
       {"geometry[0].rooms[1].name: missing"}},
      {"rooms no list",
       [](json& s) { s["geometry"][0]["rooms"] = "hall, study"; },
       {"geometry[0].rooms: expected an array, found string"}},
      {"room no object",
       [](json& s) { s["geometry"][0]["rooms"][1] = 7; },
       {"geometry[0].rooms[1]: expected an object, found number"}},
      {"environment preset with a bad word, referred to by a room",
       [](json& s) { s["environments"][0]["words"][0] = "loud"; },
       {R"(environments[0].words[0]: "loud" is not a bit pattern such as "0x3FBEB852")"}},
      {"environment preset with a misspelt name key",
       [](json& s) {
         // Replacing the preset takes away the name "stone", which the hall still refers to. The
         // missing name and the misspelt key are both reported, the hall's reference is not.
         s["environments"][0] = json{{"nmae", "stone"}};
       },
       {"environments[0].name: missing",
        R"(environments[0].nmae: unknown field (neither "words" nor the name of a word))"}},
      {"bad version, with parents",
       [](json& s) { s["version"] = "3.0"; },
       {R"(version: expected "2.1" or "2.5", found "3.0")"}},
      {"a cycle of two rooms",
       [](json& s) {
         // Hall and study now point at each other, and the alcove's chain leads into the same
         // loop. One message at the first room of the loop covers all three.
         s["geometry"][0]["rooms"][0]["parent"] = "study";
         s["geometry"][0]["rooms"][1]["parent"] = "hall";
       },
       {R"(geometry[0].rooms[0].parent: the chain of parents returns to "hall")"}},
      {"a fault in one of two sets that would otherwise agree",
       [](json& s) {
         // The second set is a copy without placements, so apart from the environment changed
         // below it would be accepted.
         json second = s["geometry"][0];
         second["name"] = "other";
         second.erase("placements");
         // An environment that could not be read must not be compared with that of the first set,
         // or the same mistake would also show up as two sets that disagree.
         second["rooms"][1]["environment"] = 5;
         s["geometry"].push_back(second);
       },
       {"geometry[1].rooms[1].environment: expected a string, found number"}},
  };
  for (const auto& c : cases) {
    json scene = ThreeRooms();
    c.edit(scene);
    EXPECT_EQ(AllFaults(scene), c.messages) << c.fault;
  }
}

// Faults in separate parts are each reported, each field of an entry on
// its own; the first is the one that building gives.
TEST(Description, IndependentFaultsAreAllReported) {
  // Unlike the cases above, these faults do not follow from one another, so each needs a message
  // of its own.
  json scene = ThreeRooms();
  // Two fields are wrong and one is right; a bad field must not stop its neighbours from being
  // read, nor cast doubt on the angle.
  scene["obstructionModel"] = json{{"floorLevel", 1.5}, {"ratio", "high"}, {"angle", 10}};
  // The study starts at x = 10, so a max of 10 gives it no width. The unknown environment set next
  // belongs to the same room and must still be found.
  scene["geometry"][0]["rooms"][1]["box"]["max"][0] = 10;
  scene["geometry"][0]["rooms"][1]["environment"] = "glass";
  // Two strings in braces make a JSON array here, not an object with a key and a value.
  scene["geometry"][0]["materials"][0]["between"] = json{"attic", "cellar"};
  // The order is that of the parser, not of the JSON object, whose keys are kept sorted and would
  // put "geometry" before "obstructionModel".
  const std::vector<std::string> expected = {
      "obstructionModel.floorLevel: expected a whole number, found 1.5",
      "obstructionModel.ratio: expected a number, found string",
      "geometry[0].rooms[1].box: the box's min must lie below its max on every axis",
      R"(geometry[0].rooms[1].environment: no environment preset named "glass")",
      R"(geometry[0].materials[0].between[0]: no room named "attic")",
      R"(geometry[0].materials[0].between[1]: no room named "cellar")"};
  EXPECT_EQ(AllFaults(scene), expected);
  // Building stops with an exception, and its message must be the first of the same list, so both
  // ways of reading a description agree on which fault comes first.
  try {
    BuildSceneImage(scene);
    ADD_FAILURE() << "accepted";
  } catch (const DescriptionError& error) {
    EXPECT_EQ(error.what(), expected.front());
  }
}

// Lines and columns count from 1. In the first case the third line has two spaces, the key in
// columns 3 to 12, the colon in 13 and the bracket in 15, so the stray comma is in column 16. For
// a key given twice both places are named, each at the key's opening quote. The escaped key is
// shown in its plain form, but its columns count the characters as typed.
TEST(Description, TextFaultsNameTheirLineAndColumn) {
  const struct {
    const char* fault;
    const char* text;
    const char* message;
  } cases[] = {
      {"syntax", "{\n  \"version\": \"2.5\",\n  \"geometry\": [,]\n}",
       "line 3, column 16: syntax error while parsing value - unexpected ','; expected '[', '{', "
       "or a literal"},
      {"number too large", "{\n  \"version\": 1e400\n}",
       "line 2, column 14: 1e400 is too large a number"},
      {"empty", "",
       "line 1, column 1: syntax error while parsing value - unexpected end of input; "
       "expected '[', '{', or a literal"},
      {"key twice at the top", "{\"version\": \"2.1\", \"version\": \"2.5\"}",
       "version: given twice, at line 1, column 2 and at line 1, column 20"},
      {"key twice deep down",
       "{\"geometry\": [{\"name\": \"a\"},\n  {\"name\": \"b\", \"rooms\": [{\"box\": 1,\n    "
       "\"box\": 2}]}]}",
       "geometry[1].rooms[0].box: given twice, at line 2, column 28 and at line 3, column 5"},
      {"key with escapes twice", "{\"a\\\"\\\\\": 1, \"a\\\"\\\\\": 2}",
       "a\"\\: given twice, at line 1, column 2 and at line 1, column 14"},
  };
  // The faults are raised while the text is read, before any rule about scenes applies, so the
  // samples need not be complete descriptions.
  for (const auto& c : cases) {
    try {
      ParseDescriptionText(c.text);
      ADD_FAILURE() << c.fault << ": accepted";
    } catch (const DescriptionError& error) {
      EXPECT_EQ(error.what(), std::string(c.message)) << c.fault;
    }
  }
  // One key in several objects is no repetition; the document is kept whole.
  const json parsed = ParseDescriptionText(
      R"({"a": {"name": 1, "list": [{"name": 2}, {"name": 3}, [4, {"name": null}]]}, "name": 5})");
  EXPECT_EQ(parsed, json::parse(R"({"a": {"name": 1, "list": [{"name": 2}, {"name": 3},
                                   [4, {"name": null}]]}, "name": 5})"));
}

// The parser knows only the place within the text; the command puts the path in front. The inner
// object opens in column 15, so its first key starts in column 16, and the second follows in
// column 29.
TEST(BuildCommand, NamesTheFileOfATextFault) {
  testing::ScratchDirectory directory;
  const std::string description = directory.File("twice.json");
  testing::WriteText(description, "{\"geometry\": [{\"name\": \"a\", \"name\": \"b\"}]}");
  const testing::ToolRun run = testing::RunTool({"build", description});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "tivel: " + description +
                         ": geometry[0].name: given twice, at line 1, column 16 and at line 1, "
                         "column 29\n");
}

// The first scene of docs/scene-description.md builds and answers as the page says.
TEST(Description, TheDocumentedExampleAnswersAsDocumented) {
  // TIVEL_DOCS_DIR must be defined by the build as a string literal. The page is read at run time,
  // so an edit to its example is tested without touching this code.
  const std::vector<uint8_t> page =
      testing::ReadBytes(std::string(TIVEL_DOCS_DIR) + "/scene-description.md");
  const std::string text(page.begin(), page.end());
  // Takes the first fenced JSON block. The opening fence with its newline is 8 characters long, so
  // the text starts at start + 8 and runs up to the next fence. Another JSON block placed earlier
  // on the page would be picked up instead.
  const std::size_t start = text.find("```json\n");
  ASSERT_NE(start, std::string::npos);
  const std::size_t end = text.find("```", start + 8);
  Manager manager =
      Loaded(BuildSceneImage(ParseDescriptionText(text.substr(start + 8, end - start - 8))));
  // The positions and levels are those the page quotes, so page and test have to change together.
  // Moving the listener to x = 9.2 opens a clear path to the same source, and the obstruction
  // drops to 0.
  ASSERT_TRUE(manager.LocateListener(0, {6, 2, 1.5f}));
  const SourceAcoustics heard = manager.EvaluateSource(0, {9, 7, 1.2f}).value;
  EXPECT_EQ(heard.obstructionLevel, -6000);
  EXPECT_EQ(heard.occlusionLevel, -1800);
  ASSERT_TRUE(manager.LocateListener(0, {9.2f, 3, 1.5f}));
  EXPECT_EQ(manager.EvaluateSource(0, {9, 7, 1.2f}).value.obstructionLevel, 0);
}

TEST(BuildCommand, WritesTheSceneOrNothing) {
  testing::ScratchDirectory directory;
  const std::string description = directory.File("rooms.json");
  testing::WriteText(description, ThreeRooms().dump());
  // Without -o the scene goes beside the description, under the same name with .tvl as its
  // extension.
  const testing::ToolRun built = testing::RunTool({"build", description});
  EXPECT_EQ(built.exitCode, 0) << built.err;
  EXPECT_EQ(testing::ReadBytes(directory.File("rooms.tvl")),
            BakeSceneImage(BuildSceneImage(ThreeRooms()), "rooms.tvl"));

  // The second half reuses rooms.json for a description that cannot be built, and asks for a
  // different output so that the good scene from the first half is not in the way.
  json broken = ThreeRooms();
  broken["geometry"][0]["rooms"][2]["parent"] = "cellar";
  testing::WriteText(description, broken.dump());
  const std::string target = directory.File("broken.tvl");
  const testing::ToolRun failed = testing::RunTool({"build", description, "-o", target});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_EQ(failed.err,
            "tivel: " + description + ": geometry[0].rooms[2].parent: no room named \"cellar\"\n");
  // The two entries are rooms.json, which was overwritten in place, and rooms.tvl from the
  // successful build.
  EXPECT_EQ(directory.Entries().size(), 2u) << "neither broken.tvl nor a temporary file is left";
}

}  // namespace
}  // namespace tivel::tool
