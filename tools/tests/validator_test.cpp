// tivel validate: each rule the loader trusts is checked on a file made to
// break it; the shipped and generated scenes pass; no file, however
// mangled, makes the reader read outside it.
#include "tivel/inspect/scene_validator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>

#include "tivel/authoring/bsp_builder.h"
#include "tivel/authoring/description_parser.h"
#include "tivel/authoring/scene_compiler.h"
#include "tivel/authoring/scene_generator.h"
#include "tivel/commands/scene_input.h"
#include "tivel/inspect/room_locator.h"
#include "tool_test_support.h"

namespace tivel::tool {
namespace {

// The cases below change this scene by index and quote its counts: rooms 0 hall, 1 study and 2
// alcove inside the hall; two materials, sources and environments; box 0 in room 0 and box 1 in
// room 2; one placement. A change here shifts their expected messages.
SceneDescription Base() {
  return DescribeScene(ParseDescription(nlohmann::json::parse(R"({
    "environments": [{"name": "stone"}, {"name": "wood"}],
    "sources": [{"name": "bell"}, {"name": "drum"}],
    "materials": [{"name": "wall", "level": -2000, "ratio": 0.4, "secondRatio": 0.7},
                  {"name": "door", "level": -500, "ratio": 0.4, "secondRatio": 0.7}],
    "geometry": [{
      "name": "main",
      "rooms": [
        {"name": "hall", "environment": "stone", "box": {"min": [0, 0, 0], "max": [10, 10, 4]}},
        {"name": "study", "environment": "wood", "box": {"min": [10, 0, 0], "max": [20, 10, 4]}},
        {"name": "alcove", "parent": "hall", "box": {"min": [0, 0, 0], "max": [3, 3, 4]}}
      ],
      "materials": [{"between": ["hall", "study"], "material": "wall"}],
      "boxes": [{"room": "hall", "min": [4, 4, 0], "max": [6, 6, 4]},
                {"room": "alcove", "min": [1, 1, 0], "max": [2, 2, 4]}],
      "placements": [{"source": "drum", "position": [15, 5, 1]}]
    }]
  })")));
}

// Reads without building a manager, so that even images no loader would take reach the validator.
ValidationReport Validate(const std::vector<uint8_t>& image) {
  return ValidateScene(ReadSceneFile(image));
}

// The listed findings of one severity.
std::vector<ValidationFinding> Of(const ValidationReport& report, Severity severity) {
  // Keeps the order of the report, which the tests of long runs rely on when they look at the last
  // finding.
  std::vector<ValidationFinding> found;
  for (const ValidationFinding& f : report.findings) {
    if (f.severity == severity) found.push_back(f);
  }
  return found;
}

bool Mentions(const std::vector<ValidationFinding>& findings, const std::string& where,
              const std::string& what) {
  // Both parts must occur in the same finding; a matching place in one and a matching message in
  // another do not count.
  return std::any_of(findings.begin(), findings.end(), [&](const ValidationFinding& f) {
    return f.where.find(where) != std::string::npos && f.what.find(what) != std::string::npos;
  });
}

std::string Listed(const ValidationReport& report) {
  // Added to failure messages, so that a failed case shows what the validator did report.
  std::string text;
  for (const ValidationFinding& f : report.findings) {
    text += std::string("\n  ") + SeverityName(f.severity) + ": " + f.where + ": " + f.what;
  }
  return text;
}

Chunk& Find(std::vector<Chunk>& chunks, const std::string& id) {
  // Looks at the top level by chunk id or, for lists, by list type: "envp" is found as the type of
  // a LIST. The reference is lost when the vector grows or shrinks.
  for (Chunk& chunk : chunks) {
    if (std::string(chunk.id.data(), 4) == id) return chunk;
    if (chunk.IsList() && std::string(chunk.listType.data(), 4) == id) return chunk;
  }
  // Throws rather than returning nothing, so an edit aimed at an absent chunk cannot pass
  // unnoticed.
  throw std::runtime_error("no chunk " + id);
}

std::vector<uint8_t> EditChunks(const SceneDescription& scene,
                                const std::function<void(std::vector<Chunk>&)>& edit) {
  // Breaks rules that a SceneDescription cannot express. The sizes written follow the edited data,
  // so the file is sound as RIFF and just the meaning of its chunks is wrong.
  std::vector<Chunk> chunks = SceneChunks(scene);
  edit(chunks);
  return WriteRiff(chunks);
}

// The opposite check to the tables below: good scenes must give neither errors nor warnings. Hints
// are allowed.
TEST(Validator, PassesTheShippedAndGeneratedScenes) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> scenes;
  // Dereferencing copies the image into the list before the temporary input is destroyed.
  scenes.emplace_back("house.json", *OpenSceneInput(testing::ExampleScene()).image);
  scenes.emplace_back("base", WriteScene(Base()));
  GeneratorOptions town;
  town.buildingsX = 3;
  town.buildingsY = 2;
  scenes.emplace_back("town 2.5", BuildSceneImage(GenerateScene(town)));
  // The same town is written again in the older format, so both versions of the layout pass
  // through the validator.
  town.version25 = false;
  scenes.emplace_back("town 2.1", BuildSceneImage(GenerateScene(town)));
  for (const auto& [name, image] : scenes) {
    const ValidationReport report = Validate(image);
    EXPECT_EQ(report.Count(Severity::kError), 0u) << name << Listed(report);
    EXPECT_EQ(report.Count(Severity::kWarning), 0u) << name << Listed(report);
  }
}

// Each case breaks one rule of the base scene and names a part of the place and of the message
// that must be reported. Further errors that follow from the same break do not fail it.
TEST(Validator, FindsEachBrokenRule) {
  const struct {
    const char* rule;
    // A function, not a finished image, so each file is built when its turn comes in the loop.
    std::function<std::vector<uint8_t>()> file;
    const char* where;
    const char* what;
  } cases[] = {
      {"node reference",
       [] {
         SceneDescription s = Base();
         s.geometrySets[0].nodes[0].frontChild = 500;
         return WriteScene(s);
       },
       "geometry set 0 (\"main\"), node 0", "frontChild refers to node 500, but the set has"},
      {"leaf reference",
       [] {
         // LeafReference encodes the index as a child value. The leaf index 40 is far beyond the 4
         // leaves, which checks that leaves and nodes are held to separate limits.
         SceneDescription s = Base();
         s.geometrySets[0].nodes[1].backChild = LeafReference(40);
         return WriteScene(s);
       },
       "node 1", "backChild refers to leaf 40, but the set has 4 leaves"},
      {"root",
       [] {
         SceneDescription s = Base();
         s.geometrySets[0].root = 99;
         return WriteScene(s);
       },
       "root", "refers to node 99"},
      {"cycle",
       [] {
         SceneDescription s = Base();
         GeometrySetDescription& set = s.geometrySets[0];
         // A node below the root that leads back up to it.
         const int32_t below = set.nodes[set.root].frontChild;
         // Makes the loop root, below, root. It needs the root's front child to be a node: a leaf
         // reference would be no index into nodes.
         set.nodes[below].frontChild = set.root;
         return WriteScene(s);
       },
       "node", "leads back to node"},
      {"leaf room",
       [] {
         // 3 is the first index past the rooms 0 to 2, so a limit that is off by one would let it
         // pass. The parent case does the same.
         SceneDescription s = Base();
         s.geometrySets[0].leaves[2].room = 3;
         return WriteScene(s);
       },
       "leaf 2", "room 3, but the set has 3 rooms"},
      {"parent range",
       [] {
         SceneDescription s = Base();
         s.geometrySets[0].roomParents[1] = 3;
         return WriteScene(s);
       },
       "room 1", "parent 3, but the set has 3 rooms"},
      {"parent cycle",
       [] {
         // Room 0 has parent 2 and room 2 has parent 0, while room 1 has none. Walking up from
         // room 0 would go round without end.
         SceneDescription s = Base();
         s.geometrySets[0].roomParents = {2, -1, 0};
         return WriteScene(s);
       },
       "room 0", "its chain of parents never ends (0 -> 2 -> 0)"},
      {"box order",
       [] {
         // After the swap the alcove's box (room 2) stands before the hall's (room 0), so the
         // complaint falls on box 1.
         SceneDescription s = Base();
         std::swap(s.geometrySets[0].boxes[0], s.geometrySets[0].boxes[1]);
         return WriteScene(s);
       },
       "static box 1", "room 0 after room 2: boxes must stand in ascending order"},
      {"matrix",
       [] {
         // The matrix has a row and a column for "no room" ahead of the rooms, so it is 4 by 4.
         // Listener room 0 is row 1 and source room 1 is column 2: 1 * 4 + 2 = 6.
         SceneDescription s = Base();
         s.geometrySets[0].roomMaterials[6] = 2;
         return WriteScene(s);
       },
       "room materials", "listener room 0, source room 1: material 2, but the scene has 2"},
      {"placement",
       [] {
         SceneDescription s = Base();
         s.geometrySets[0].placementPresets[0] = 2;
         return WriteScene(s);
       },
       "placement 0", "source preset 2, but the scene has 2"},
      {"environment",
       [] {
         SceneDescription s = Base();
         s.geometrySets[0].roomEnvironments[2] = -2;
         return WriteScene(s);
       },
       "room 2", "environment preset -2, but the scene has 2"},
      {"major version",
       [] {
         SceneDescription s = Base();
         s.majorVersion = 3;
         return WriteScene(s);
       },
       "\"majv\"", "major version 3"},
      {"minor version",
       [] {
         SceneDescription s = Base();
         s.minorVersion = 2;
         return WriteScene(s);
       },
       "\"minv\"", "minor version 2"},
      {"missing version",
       [] { return EditChunks(Base(), [](std::vector<Chunk>& c) { c.erase(c.begin()); }); },
       "\"majv\"", "missing"},
      {"names missing",
       [] {
         // Child 1 of the list is the name table. The count in child 0 stays at 2 and now promises
         // names that are gone.
         return EditChunks(Base(), [](std::vector<Chunk>& c) {
           Find(c, "envp").children.erase(Find(c, "envp").children.begin() + 1);
         });
       },
       "LIST \"envp\"", "no \"nams\" although \"num \" counts 2"},
      {"records short",
       [] {
         // Child 2 holds the records. 20 bytes are one whole record of 16 and part of the second.
         return EditChunks(
             Base(), [](std::vector<Chunk>& c) { Find(c, "matp").children[2].data.resize(20); });
       },
       "LIST \"matp\" \"mata\"", "size 20, but 2 entries of 16 bytes take 32"},
      {"record size",
       [] {
         // Sets the factors first, so that the image has a "lisa" chunk for Find to return; its
         // three floats take 12 bytes.
         SceneDescription s = Base();
         s.listenerFactors = ListenerFactors{1, 1, 1};
         return EditChunks(s, [](std::vector<Chunk>& c) { Find(c, "lisa").data.resize(8); });
       },
       "\"lisa\"", "size 8, but its record is 12 bytes"},
      {"negative count",
       [] {
         return EditChunks(Base(), [](std::vector<Chunk>& c) {
           // Bytes 4 to 7 of the record are the room count. Four bytes of 0xFF make it -1.
           std::vector<uint8_t>& gema = Find(c, "gemp").children[2].data;
           std::fill(gema.begin() + 4, gema.begin() + 8, 0xFF);
         });
       },
       "geometry set 0", "room count -1 is negative"},
      {"record size sum",
       [] {
         // Four bytes too many: the record itself still reads well, and just the sum of the sizes
         // gives the fault away.
         return EditChunks(Base(), [](std::vector<Chunk>& c) {
           Find(c, "gemp").children[2].data.resize(Find(c, "gemp").children[2].data.size() + 4);
         });
       },
       "LIST \"gemp\" \"gema\"", "but its 1 records take"},
      {"cut short",
       [] {
         // Cuts the finished file, so the header keeps its old size, unlike the edits made through
         // EditChunks.
         std::vector<uint8_t> image = WriteScene(Base());
         image.resize(image.size() - 30);
         return image;
       },
       "header", "the RIFF size says the file holds"},
      {"huge count",
       [] {
         return EditChunks(Base(), [](std::vector<Chunk>& c) {
           std::vector<uint8_t>& gema = Find(c, "gemp").children[2].data;
           // Little-endian 0x7FFFFFFF, the largest positive count. It passes a test for negative
           // values and has to be caught against the bytes that are left.
           gema[4] = 0xFF, gema[5] = 0xFF, gema[6] = 0xFF, gema[7] = 0x7F;
         });
       },
       "geometry set 0", "the file ends inside its record"},
  };
  // Without an error-free base a case could pass on an error that was there before its change.
  ASSERT_EQ(Validate(WriteScene(Base())).Count(Severity::kError), 0u);
  for (const auto& c : cases) {
    const ValidationReport report = Validate(c.file());
    EXPECT_TRUE(Mentions(Of(report, Severity::kError), c.where, c.what))
        << c.rule << Listed(report);
  }
}

// These scenes are legal, so each must give its finding with no error beside it.
TEST(Validator, WarnsOfWhatCannotTakeEffectOrLooksMistaken) {
  const struct {
    const char* why;
    std::function<SceneDescription()> scene;
    const char* where;
    const char* what;
    // The default serves most cases; the last one overrides it with a hint.
    Severity severity = Severity::kWarning;
  } cases[] = {
      {"room tables differ",
       [] {
         SceneDescription s = Base();
         s.geometrySets.push_back(s.geometrySets[0]);
         s.geometrySets[1].name = "other";
         // The copy's placements are removed so that this case is about the room tables alone; two
         // sets with placements are the next case.
         s.geometrySets[1].placementPresets.clear();
         s.geometrySets[1].placementPositions.clear();
         s.geometrySets[0].roomEnvironments[0] = 1;
         return s;
       },
       "geometry set 0", "its room tables differ from those of the last set"},
      {"placements replaced",
       [] {
         SceneDescription s = Base();
         s.geometrySets.push_back(s.geometrySets[0]);
         s.geometrySets[1].name = "other";
         return s;
       },
       "geometry set 0", "its placements are replaced by those of a later set"},
      {"2.1 box in a room",
       [] {
         SceneDescription s = Base();
         s.minorVersion = 1;
         s.geometrySets[0].roomParents.clear();
         return s;
       },
       "static box 0", "in scene version 2.1 only boxes of no room (-1) are ever tested"},
      {"box in no room of the set",
       [] {
         // Changes the last box on purpose. The keys 0 and 7 still ascend, while 7 in box 0 would
         // break the order and cause an error.
         SceneDescription s = Base();
         s.geometrySets[0].boxes[1].key = 7;
         return s;
       },
       "static box 1", "room 7 is no room of the set's 3, so the box is never tested"},
      {"names repeat",
       [] {
         SceneDescription s = Base();
         // Differs from "bell" in case alone, so the comparison of names has to ignore case.
         s.sources[1].name = "BELL";
         return s;
       },
       "LIST \"srcp\" name 1", "repeats name 0; lookups by name find only the first"},
      {"placement in no room",
       [] {
         // The rooms end at x = 20, so this point is near them but in none. The next case, a
         // million units up, gets a different message.
         SceneDescription s = Base();
         s.geometrySets[0].placementPositions[0] = {25, 5, 1};
         return s;
       },
       "placement 0", "(25, 5, 1) lies in no room"},
      {"placement far away",
       [] {
         SceneDescription s = Base();
         s.geometrySets[0].placementPositions[0] = {5, 5, 1e6f};
         return s;
       },
       "placement 0", "(5, 5, 1e+06) lies far beyond the rooms"},
      {"box far away",
       [] {
         SceneDescription s = Base();
         // Just one corner is moved: a box that still begins inside the hall but reaches out to
         // 5000 is reported too.
         s.geometrySets[0].boxes[0].maxCorner.x = 5000;
         return s;
       },
       "static box 0", "lies far beyond the rooms"},
      {"steep angle",
       [] {
         SceneDescription s = Base();
         // The floor level comes first and the angle last. The level stays at a plausible -6000
         // here, so the angle is the one thing out of range; the next case turns this round.
         s.obstructionModel = ObstructionModel{-6000, 0.25f, 135};
         return s;
       },
       "\"gdfm\"", "angle 135 is above 90 degrees"},
      {"positive obstruction level",
       [] {
         SceneDescription s = Base();
         s.obstructionModel = ObstructionModel{600, 0.25f, 90};
         return s;
       },
       "\"gdfm\"", "floor level 600 is above 0"},
      {"negative ratio",
       [] {
         SceneDescription s = Base();
         s.materials[1].record.secondRatio = -0.5f;
         return s;
       },
       "material 1", "second ratio -0.5 is negative"},
      {"material that raises the level",
       [] {
         SceneDescription s = Base();
         s.defaultMaterial = MaterialPreset{300, 0.2f, 0.5f, 0};
         return s;
       },
       "\"dmat\"", "level 300 is above 0"},
      {"no static boxes",
       [] {
         // A set without boxes works and merely never obstructs anything, hence a hint and not a
         // warning.
         SceneDescription s = Base();
         s.geometrySets[0].boxes.clear();
         return s;
       },
       "geometry set 0", "no static boxes", Severity::kHint},
  };
  for (const auto& c : cases) {
    const ValidationReport report = Validate(WriteScene(c.scene()));
    // Warnings must not make a file invalid.
    EXPECT_EQ(report.Count(Severity::kError), 0u) << c.why << Listed(report);
    EXPECT_TRUE(Mentions(Of(report, c.severity), c.where, c.what)) << c.why << Listed(report);
  }
}

TEST(Validator, CountsEveryFindingButListsLongRunsInPart) {
  // Count and the list differ on purpose: the count covers each finding, while the list stops a
  // long run and sums up the rest.
  SceneDescription scene = Base();
  std::fill(scene.geometrySets[0].roomMaterials.begin(), scene.geometrySets[0].roomMaterials.end(),
            9);
  const ValidationReport report = Validate(WriteScene(scene));
  // Three rooms and "no room" make a 4 by 4 matrix, and material 9 is wrong in each of its 16
  // entries.
  EXPECT_EQ(report.Count(Severity::kError), 16u);
  const std::vector<ValidationFinding> errors = Of(report, Severity::kError);
  // Ten errors are listed in full and the eleventh entry stands for the remaining 16 - 10 = 6.
  EXPECT_EQ(errors.size(), 11u);
  EXPECT_EQ(errors.back().what, "6 more like the above");
}

TEST(SceneFileReader, NeverReadsOutsideAMangledFile) {
  const std::vector<uint8_t> image = *OpenSceneInput(testing::ExampleScene()).image;
  // Runs the reader, the validator and a tree walk on whatever the bytes contain. The walk has to
  // end even in a set with loops or references past the end.
  auto read = [](const std::vector<uint8_t>& bytes) {
    // An exact-size copy, so that a sanitizer sees any read past the end.
    const std::vector<uint8_t> exact(bytes);
    const SceneFile file = ReadSceneFile(exact);
    ValidateScene(file);
    const RoomLocator rooms(file);
    for (std::size_t set = 0; set < file.sets.size(); ++set) rooms.Locate(set, Vector3{3, 3, 1});
    return file;
  };
  // Tries each shorter length from 0 up. Unlike the random part below, the outcome is known here:
  // a cut file must be reported as a problem.
  for (std::size_t length = 0; length < image.size(); ++length) {
    const std::vector<uint8_t> prefix(image.begin(),
                                      image.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_FALSE(read(prefix).problems.empty()) << "a file cut to " << length << " bytes";
  }
  // A fixed seed makes each run produce the same files, so a failure can be repeated.
  std::mt19937 random(7);
  // Values that hurt as counts, sizes and references: the largest and smallest signed numbers,
  // 0xFFFFFFFF for -1, and 0x80000001, which as a child refers to leaf 1.
  const uint32_t extremes[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x80000001, 44, 12};
  for (int round = 0; round < 4000; ++round) {
    std::vector<uint8_t> mangled = image;
    // One to four changes a file, in turn with the round.
    for (int change = 0; change < 1 + round % 4; ++change) {
      // Leaves at least four bytes after the chosen position, so the four-byte write below stays
      // inside the vector.
      const std::size_t at = random() % (mangled.size() - 4);
      const uint32_t value = extremes[random() % std::size(extremes)];
      if (random() % 2) {
        // Rounds the position down to a multiple of 4, 10 to 8 for example, to hit whole aligned
        // words instead of straddling two.
        std::memcpy(&mangled[at & ~std::size_t{3}], &value, 4);
      } else {
        mangled[at] = static_cast<uint8_t>(random());
      }
    }
    // No expectation on the result, since a change may leave the file valid. The test is that the
    // calls return without a crash or a stray read.
    read(mangled);
  }
}

// The same broken leaf as in the table above, now through the command: findings go to standard
// output and the exit code tells scripts the result.
TEST(ValidateCommand, ExitsWithOneWhenARuleIsBroken) {
  testing::ScratchDirectory directory;
  SceneDescription broken = Base();
  broken.geometrySets[0].leaves[2].room = 3;
  const std::string path = directory.File("broken.tvl");
  const std::vector<uint8_t> image = WriteScene(broken);
  // The string carries the image's zero bytes along because it is built from iterators, not from a
  // C string.
  testing::WriteText(path, std::string(image.begin(), image.end()));
  const testing::ToolRun failed = testing::RunTool({"validate", path});
  EXPECT_EQ(failed.exitCode, 1);
  // The line begins with the path as it was given.
  EXPECT_NE(failed.out.find(path + ": error: geometry set 0 (\"main\"), leaf 2: room 3"),
            std::string::npos)
      << failed.out;
  EXPECT_NE(failed.out.find(path + ": 1 error, 0 warnings, 0 hints"), std::string::npos)
      << failed.out;

  const testing::ToolRun passed = testing::RunTool({"validate", testing::ExampleScene()});
  EXPECT_EQ(passed.exitCode, 0) << passed.out;
}

TEST(ValidateCommand, WritesEveryFindingAsJson) {
  testing::ScratchDirectory directory;
  SceneDescription scene = Base();
  // Leaf 2 is broken before leaf 1, yet leaf 1 is expected first: findings follow the file, not
  // the edits.
  scene.geometrySets[0].leaves[2].room = 3;
  scene.geometrySets[0].leaves[1].room = 9;
  scene.geometrySets[0].placementPositions[0] = {25, 5, 1};
  const std::string path = directory.File("scene.tvl");
  const std::vector<uint8_t> image = WriteScene(scene);
  testing::WriteText(path, std::string(image.begin(), image.end()));
  const testing::ToolRun run = testing::RunTool({"validate", path, "--json"});
  // The JSON form changes the output but not the exit code.
  EXPECT_EQ(run.exitCode, 1);
  const nlohmann::json report = nlohmann::json::parse(run.out);
  EXPECT_EQ(report["file"], path);
  EXPECT_EQ(report["valid"], false);
  EXPECT_EQ(report["errors"], 2);
  EXPECT_EQ(report["warnings"], 1);
  // Checked with ASSERT, as the entries are read by index below. The two errors come before the
  // warning.
  ASSERT_EQ(report["findings"].size(), 3u) << run.out;
  EXPECT_EQ(report["findings"][0]["severity"], "error");
  EXPECT_EQ(report["findings"][0]["where"], "geometry set 0 (\"main\"), leaf 1");
  EXPECT_EQ(report["findings"][2]["severity"], "warning");
  EXPECT_EQ(report["findings"][2]["message"], "(25, 5, 1) lies in no room");
}

// A description that fails to parse never becomes an image, yet it is reported in the same form as
// a finding, with exit code 1 and a closing count.
TEST(ValidateCommand, ReportsADescriptionThatCannotBeBuilt) {
  testing::ScratchDirectory directory;
  const std::string path = directory.File("broken.json");
  testing::WriteText(path, "{\"geometry\": [{\"name\": \"a\",\n  \"name\": \"b\"}]}");
  const testing::ToolRun text = testing::RunTool({"validate", path});
  EXPECT_EQ(text.exitCode, 1);
  EXPECT_EQ(text.out, path +
                          ": error: geometry[0].name: given twice, at line 1, column 16 and at " +
                          "line 2, column 3\n" + path + ": 1 error, 0 warnings, 0 hints\n");
  const nlohmann::json json =
      nlohmann::json::parse(testing::RunTool({"validate", path, "--json"}).out);
  EXPECT_EQ(json["findings"][0]["where"], "geometry[0].name");
}

// Faults in three parts: each reported at its place, in the order of the
// file; `build` stops at the first with the message it has always given.
TEST(ValidateCommand, ReportsEveryFaultOfADescription) {
  testing::ScratchDirectory directory;
  const std::string path = directory.File("three.json");
  testing::WriteText(path, R"({
  "version": "2.5",
  "materials": [{"name": "wall", "level": -2000, "ratio": "thin", "secondRatio": 0.5}],
  "geometry": [{
    "name": "main",
    "rooms": [
      {"name": "hall", "box": {"min": [0, 0, 0], "max": [10, 10, 4]}},
      {"name": "study", "box": {"min": [10, 0, 0], "max": [20, 10, 4]}, "enviroment": "wood"}
    ],
    "materials": [{"between": ["hall", "study"], "material": "wall"}],
    "boxes": [{"room": "cellar", "min": [1, 1, 0], "max": [2, 2, 4]}]
  }]
})");
  const testing::ToolRun text = testing::RunTool({"validate", path});
  EXPECT_EQ(text.exitCode, 1);
  EXPECT_EQ(text.out, path + ":3:50: error: materials[0].ratio: expected a number, found string\n" +
                          path + ":8:73: error: geometry[0].rooms[1].enviroment: unknown field\n" +
                          path + ":11:16: error: geometry[0].boxes[0].room: no room named " +
                          "\"cellar\"\n" + path + ": 3 errors, 0 warnings, 0 hints\n");
  const nlohmann::json report =
      nlohmann::json::parse(testing::RunTool({"validate", path, "--json"}).out);
  EXPECT_EQ(report["errors"], 3);
  ASSERT_EQ(report["findings"].size(), 3u);
  // Compares the whole object, so an extra or missing field in the JSON finding fails as well.
  EXPECT_EQ(report["findings"][1], nlohmann::json::parse(R"({"severity": "error",
      "where": "geometry[0].rooms[1].enviroment", "message": "unknown field",
      "line": 8, "column": 73})"));

  const testing::ToolRun build = testing::RunTool({"build", path});
  EXPECT_EQ(build.exitCode, 1);
  // The build names the field without line and column and does not go on to the other two faults.
  EXPECT_EQ(build.err,
            "tivel: " + path + ": materials[0].ratio: expected a number, found string\n");
  // A failed build must not leave an output file beside the description.
  EXPECT_FALSE(std::filesystem::exists(directory.File("three.tvl")));
}

}  // namespace
}  // namespace tivel::tool
