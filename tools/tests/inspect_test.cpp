// The tool's scene reader on hostile input, `tivel info` on what is not a
// scene and on large scenes, the generator's bounds, and every command under
// a memory limit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "authoring/scene_writer.h"
#include "tivel/commands/scene_input.h"
#include "tivel/inspect/scene_file.h"
#include "tool_test_support.h"

namespace tivel::tool {
namespace {

using testing::RunTool;
using Bytes = std::vector<uint8_t>;

// Feeds the scene reader images built chunk by chunk or cut short, and runs the commands through
// RunTool to compare exit codes, messages and files left behind. CountingScene gives the reader
// tests a small image of known layout, so that the offsets in the expected messages can be worked
// out by hand. HasFinding searches the problems a reading reports, and Findings prints them when a
// check fails. The memory test runs commands in a forked child, because a lowered address-space
// limit would stay with the test process.
Bytes Text(const char* text) { return Bytes(text, text + std::strlen(text)); }

// The four bytes are in the machine's own order, which matches the little-endian fields of a RIFF
// file on a little-endian machine.
Bytes Int(int32_t value) {
  Bytes bytes(4);
  std::memcpy(bytes.data(), &value, 4);
  return bytes;
}

// Searches the joined text "where: what", so `part` may span the place and the message.
bool HasFinding(const SceneFile& file, const std::string& part) {
  for (const Finding& finding : file.problems) {
    if ((finding.where + ": " + finding.what).find(part) != std::string::npos) return true;
  }
  return false;
}

// One finding a line, in the order reported. This serves as failure text and also to compare two
// readings of the same scene.
std::string Findings(const SceneFile& file) {
  std::string text;
  for (const Finding& finding : file.problems) text += finding.where + ": " + finding.what + "\n";
  return text;
}

// Version chunks and an environment list that counts two presets; `tail`
// follows the list.
Bytes CountingScene(const Bytes& tail) {
  // The tail starts at offset 60: 12 bytes of RIFF header, 12 for each version chunk (8 of header,
  // 4 of value), then 24 for the list (8 of header, 4 of list type, 12 for the count chunk).
  Bytes bytes = WriteRiff({MakeChunk(kMajorVersionId, Int(2)), MakeChunk(kMinorVersionId, Int(5)),
                           MakeList(kEnvironmentListType, {MakeChunk(kCountId, Int(2))})});
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  // The RIFF size does not count the 8 bytes of "RIFF" and the size field itself. It is set again
  // after the tail is added, so that the tail is the image's one fault.
  const auto riffSize = static_cast<uint32_t>(bytes.size() - 8);
  std::memcpy(bytes.data() + 4, &riffSize, 4);
  return bytes;
}

// The list counts two presets but holds no names, so the reader looks for "nams" and comes upon
// the broken tail. Its finding must carry the reason the search stopped, not just say that the
// names are absent.
TEST(SceneFileReader, ALookupCutOffByAFaultSaysWhy) {
  struct Case {
    const char* name;
    Bytes tail;
    const char* why;
  };
  // A whole 8-byte header whose size is 2^31 + 1, so the size is at fault and not the header. The
  // cast keeps the bit pattern, as Int takes a signed value. The other case, "nam", has 3 of a
  // header's 8 bytes.
  Bytes huge = Text("junk");
  const Bytes hugeSize = Int(static_cast<int32_t>(0x80000001u));
  huge.insert(huge.end(), hugeSize.begin(), hugeSize.end());
  const Case cases[] = {
      {"header cut short", Text("nam"), "the chunk header at offset 60 is cut short"},
      {"size too large", huge, "the chunk at offset 60 has a size of 2^31 or more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SceneFile file = ReadSceneFile(CountingScene(c.tail));
    EXPECT_TRUE(HasFinding(file,
                           "no \"nams\" although \"num \" counts 2 (the loader fails with "
                           "MGR_E_FORMAT) (the scan for it ended early: " +
                               std::string(c.why) + ")"))
        << Findings(file);
  }
  // A list that is simply absent is no fault of the scan.
  const SceneFile clean = ReadSceneFile(CountingScene({}));
  EXPECT_FALSE(HasFinding(clean, "ended early")) << Findings(clean);
}

TEST(SceneFileReader, ListsEveryChunkAndWhyTheWalkEnded) {
  const SceneFile file = ReadSceneFile(CountingScene(Text("gdf")));
  // Two version chunks, the list and the count chunk inside it. The 3 stray bytes are no chunk and
  // are not listed; the count chunk follows its list at depth 1.
  ASSERT_EQ(file.chunks.size(), 4u);
  EXPECT_EQ(file.chunks[2].id, "LIST");
  EXPECT_EQ(file.chunks[2].listType, "envp");
  EXPECT_EQ(file.chunks[3].depth, 1);
  EXPECT_TRUE(HasFinding(file,
                         "end of file: the chunk header at offset 60 is cut short: 3 stray "
                         "bytes after the last chunk"))
      << Findings(file);
}

TEST(SceneFileReader, AnImageIsReadToItsLengthWhateverItsRiffSizeSays) {
  Bytes bytes = CountingScene({});
  const uint32_t claimed = 0xFFFFFF00u;  // far beyond the bytes held
  // Bytes 4 to 7 hold the RIFF size. Reading must go by the bytes held: the count of 2 further in
  // is still found, and the false size becomes a finding.
  std::memcpy(bytes.data() + 4, &claimed, 4);
  const SceneFile file = ReadSceneFile(bytes);
  EXPECT_EQ(file.fileSize, bytes.size());
  EXPECT_EQ(file.environments.count, 2);
  EXPECT_TRUE(HasFinding(file, "the RIFF size says the file holds")) << Findings(file);
}

TEST(SceneFileReader, AFileReadsAsItsBytes) {
  testing::ScratchDirectory directory;
  const std::string path = directory.File("scene.tvl");
  const Bytes bytes = CountingScene(Text("gdf"));
  // The string is built from iterators, not from a C string, so the zero bytes in the image are
  // kept.
  testing::WriteText(path, std::string(bytes.begin(), bytes.end()));
  const SceneFile fromFile = ReadSceneFile(path);
  const SceneFile fromBytes = ReadSceneFile(bytes);
  EXPECT_EQ(fromFile.fileSize, fromBytes.fileSize);
  EXPECT_EQ(fromFile.chunks.size(), fromBytes.chunks.size());
  EXPECT_EQ(Findings(fromFile), Findings(fromBytes));
}

// Whether two tables hold the same records, byte for byte.
template <class T>
bool SameRecords(const FileTable<T>& a, const FileTable<T>& b) {
  // Copying into vectors puts the records at proper alignment before their bytes are compared,
  // wherever the tables stand. Empty tables skip memcmp, since data() may then be null.
  const std::vector<T> left = a, right = b;
  return left.size() == right.size() &&
         (left.empty() || std::memcmp(left.data(), right.data(), left.size() * sizeof(T)) == 0);
}

// The example scene with a foreign chunk of two bytes in front, so that
// every record stands two bytes off a multiple of four, read from a file
// in place; and the same cut short inside a record of each kind of table.
TEST(SceneFileReader, TablesReadInPlaceAtAnyAlignmentAndCutShortToWholeRecords) {
  const Bytes aligned = *OpenSceneInput(testing::ExampleScene()).image;
  const SceneFile reference = ReadSceneFile(aligned);
  ASSERT_EQ(reference.sets.size(), 1u);
  const GeometrySetFile& whole = reference.sets[0];
  // The cuts below rely on these sizes: one falls in the second node, one in the last box and one
  // in the second environment preset.
  ASSERT_TRUE(whole.complete);
  ASSERT_GE(whole.nodes.size(), 2u);
  ASSERT_GE(whole.boxes.size(), 1u);
  ASSERT_GE(reference.environments.records.size(), 2u);

  // The chunk takes 10 bytes, 4 of id, 4 of size and 2 of data, and 10 leaves 2 when divided by 4.
  // It goes in right behind the RIFF header, so all the other chunks move by the same amount.
  Bytes pad = Text("pad ");
  for (const Bytes& part : {Int(2), Bytes(2, 0)}) pad.insert(pad.end(), part.begin(), part.end());
  Bytes shifted = aligned;
  shifted.insert(shifted.begin() + kRiffHeaderSize, pad.begin(), pad.end());
  const auto riffSize = static_cast<uint32_t>(shifted.size() - 8);
  std::memcpy(shifted.data() + 4, &riffSize, 4);

  testing::ScratchDirectory directory;
  const std::string path = directory.File("scene.tvl");
  // Writes the first `length` bytes under the same path each time, while the RIFF size still
  // claims the whole. The tables of one reading are compared before the next call rewrites the
  // file; later on, only the chunk list of `moved` is used.
  auto readCut = [&](uint64_t length) {
    testing::WriteText(path, std::string(shifted.begin(), shifted.begin() + length));
    return ReadSceneFile(path);
  };

  const SceneFile moved = readCut(shifted.size());
  ASSERT_EQ(moved.sets.size(), 1u);
  const GeometrySetFile& set = moved.sets[0];
  // Makes sure the shift took effect. At a multiple of four the comparisons below would pass
  // without testing unaligned records.
  ASSERT_EQ(set.offset % 4, 2u);
  EXPECT_TRUE(set.complete) << Findings(moved);
  EXPECT_TRUE(SameRecords(set.placementPresets, whole.placementPresets));
  EXPECT_TRUE(SameRecords(set.placementPositions, whole.placementPositions));
  EXPECT_TRUE(SameRecords(set.roomEnvironments, whole.roomEnvironments));
  EXPECT_TRUE(SameRecords(set.roomParents, whole.roomParents));
  EXPECT_TRUE(SameRecords(set.roomMaterials, whole.roomMaterials));
  // Where each block of the set record begins in the shifted file.
  const uint64_t rooms = static_cast<uint64_t>(whole.roomCount);
  // The sizes come from the aligned reading, so the expected offsets do not depend on the reading
  // under test. The last block is a square of 4-byte cells with one row and column more than there
  // are rooms: 2 rooms give 9 cells, 36 bytes. A change to the record's layout must be followed
  // here.
  const uint64_t nodesAt = set.offset + 4 * kGeometrySetHeaderInts +
                           uint64_t{kPlacementSize} * whole.placementPresets.size() + 8 * rooms +
                           4 * whole.roomParents.size() + 4 * (rooms + 1) * (rooms + 1);
  const uint64_t boxesAt = nodesAt + uint64_t{kBspNodeFileSize} * whole.nodes.size() +
                           uint64_t{kBspLeafSize} * whole.leaves.size() + 4;
  // A node keeps the first bytes of its longer record in the file.
  ASSERT_EQ(set.nodes.size(), whole.nodes.size());
  for (std::size_t k = 0; k < set.nodes.size(); ++k) {
    const BspNode node = set.nodes[k];
    EXPECT_EQ(std::memcmp(&node, shifted.data() + nodesAt + k * kBspNodeFileSize, sizeof node), 0)
        << "node " << k;
  }
  EXPECT_TRUE(SameRecords(set.leaves, whole.leaves));
  EXPECT_TRUE(SameRecords(set.boxes, whole.boxes));
  EXPECT_TRUE(SameRecords(moved.environments.records, reference.environments.records));
  EXPECT_TRUE(SameRecords(moved.sources.records, reference.sources.records));
  EXPECT_TRUE(SameRecords(moved.materials.records, reference.materials.records));

  // Ends the file 30 bytes past the start of the second node. The blocks before the nodes must
  // survive, but the first node is dropped too, although it is whole.
  const SceneFile midNode = readCut(nodesAt + kBspNodeFileSize + 30);
  ASSERT_EQ(midNode.sets.size(), 1u);
  EXPECT_FALSE(midNode.sets[0].complete);
  EXPECT_TRUE(SameRecords(midNode.sets[0].roomMaterials, whole.roomMaterials));
  EXPECT_TRUE(midNode.sets[0].nodes.empty()) << "a block cut short is not read at all";
  EXPECT_TRUE(HasFinding(midNode, "the file ends inside its record")) << Findings(midNode);

  // One byte short of the last box: the leaves in front are kept, and the whole block of boxes is
  // dropped.
  const SceneFile midBox = readCut(boxesAt + kObstacleBoxSize * whole.boxes.size() - 1);
  ASSERT_EQ(midBox.sets.size(), 1u);
  EXPECT_TRUE(SameRecords(midBox.sets[0].leaves, whole.leaves));
  EXPECT_TRUE(midBox.sets[0].boxes.empty());
  EXPECT_TRUE(HasFinding(midBox, "static boxes")) << Findings(midBox);

  // Preset records are kept as far as they are whole.
  uint64_t recordsAt = 0;
  // The offset is that of the chunk's header, so 8 more bytes lead past id and size to the first
  // record. Zero can stand for "not found", as the file begins with the RIFF header.
  for (const ChunkInfo& chunk : moved.chunks) {
    if (chunk.id == std::string(kEnvironmentRecordsId.bytes, 4)) recordsAt = chunk.offset + 8;
  }
  ASSERT_NE(recordsAt, 0u);
  // The cut falls 7 bytes into the second preset, so exactly one whole record is left. Unlike the
  // blocks of a geometry set, this table keeps what comes before the cut.
  const SceneFile midPreset = readCut(recordsAt + sizeof(EnvironmentPreset) + 7);
  const FileTable<EnvironmentPreset>& kept = midPreset.environments.records;
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(std::memcmp(kept[0].words, reference.environments.records[0].words,
                        sizeof(EnvironmentPreset::words)),
            0);
  EXPECT_TRUE(HasFinding(midPreset, "the file ends before its")) << Findings(midPreset);
}

#if !defined(_WIN32)
TEST(InfoCommand, RefusesWhatIsNotASceneInOneLine) {
  testing::ScratchDirectory directory;
  const std::string text = directory.File("notes.txt");
  testing::WriteText(text, "root:x:0:0:root:/root:/bin/bash\n");
  const std::string fifo = directory.File("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string err;
  };
  const Case cases[] = {
      {text, "tivel: " + text +
                 ": not a scene file: it does not begin with \"RIFF\" and form type \"tvl \"\n"},
      {directory.File(""), "tivel: " + directory.File("") + ": is a folder, not a scene file\n"},
      // No writer ever opens the FIFO: reading it would wait for ever.
      {fifo, "tivel: " + fifo +
                 ": is not a regular file (a FIFO, a device or a socket), not a scene file\n"},
      {"/dev/zero",
       "tivel: /dev/zero: is not a regular file (a FIFO, a device or a socket), not "
       "a scene file\n"},
  };
  for (const Case& c : cases) {
    for (const char* command : {"info", "validate"}) {
      SCOPED_TRACE(std::string(command) + " " + c.path);
      const testing::ToolRun run = RunTool({command, c.path});
      EXPECT_EQ(run.exitCode, 1);
      // `validate` on the text file is held to its exit code alone. For the folder and the special
      // files both commands must print the same line, newline included.
      if (std::string(command) == "info" || c.path != text) {
        EXPECT_EQ(run.err, c.err);
      }
    }
  }
}
#endif

TEST(InfoCommand, SumsUpTheRoomMatrixUnlessAskedForIt) {
  testing::ScratchDirectory directory;
  const std::string scene = directory.File("town.tvl");
  ASSERT_EQ(RunTool({"generate", "-o", scene, "--buildings", "2,1", "--rooms", "2,1,1"}).exitCode,
            0);
  const testing::ToolRun summary = RunTool({"info", scene, "--json"});
  ASSERT_EQ(summary.exitCode, 0) << summary.err;
  const nlohmann::json set = nlohmann::json::parse(summary.out)["geometry"][0];
  EXPECT_FALSE(set.contains("materials"));
  const testing::ToolRun full = RunTool({"info", scene, "--json", "--matrix"});
  ASSERT_EQ(full.exitCode, 0) << full.err;
  const nlohmann::json fullSet = nlohmann::json::parse(full.out)["geometry"][0];
  ASSERT_FALSE(fullSet["materials"].empty());
  std::map<int, std::size_t> counted;
  // Counts the pairs of each material from the full matrix, to check the summary's totals
  // independently.
  for (const nlohmann::json& pair : fullSet["materials"]) ++counted[pair["material"].get<int>()];
  std::map<int, std::size_t> summed;
  for (const nlohmann::json& entry : set["materialPairs"]) {
    summed[entry["material"].get<int>()] = entry["pairs"].get<std::size_t>();
  }
  // The maps must agree in their keys too, so a material listed in the summary with 0 pairs would
  // fail here.
  EXPECT_EQ(summed, counted);
  // Compares the whole object, so a further member in the entry would fail the test, as would
  // another material in first place.
  EXPECT_EQ(set["materialPairs"][0],
            nlohmann::json({{"material", 0}, {"name", "wall"}, {"pairs", summed[0]}}));
}

TEST(GenerateCommand, BoundsEveryCount) {
  testing::ScratchDirectory directory;
  const std::string out = directory.File("town.json");
  struct Case {
    std::vector<std::string> options;
    const char* err;
  };
  // The last three rows keep each single count in range and exceed a product: 10 x 10 x 2 is 200
  // rooms in a building, and 51 x 50 buildings x 4 rooms x 100 boxes is 1,020,000. The value 1e30
  // is read as a number and printed again, hence "1e+30" in the message.
  const Case cases[] = {
      {{"--boxes", "5000000"}, "--boxes: boxes per room 5000000 is out of range: from 0 to 100"},
      {{"--boxes", "-1"}, "--boxes: boxes per room -1 is out of range: from 0 to 100"},
      {{"--buildings", "1e30,1"},
       "--buildings: buildings along x: expected a whole number, found "
       "1e+30"},
      {{"--buildings", "201,1"},
       "--buildings: buildings along x 201 is out of range: from 1 to 200"},
      {{"--rooms", "2,2.5,1"}, "--rooms: rooms along y: expected a whole number, found 2.5"},
      {{"--rooms", "1,1,51"}, "--rooms: floors 51 is out of range: from 1 to 50"},
      {{"--rooms", "10,10,2"}, "--rooms: rooms per building 200 is out of range: from 1 to 100"},
      {{"--buildings", "100,100"},
       "--buildings and --rooms: rooms in all 190001 is out of range: from 1 to 20000"},
      {{"--buildings", "51,50", "--rooms", "2,2,1", "--boxes", "100"},
       "--boxes: furniture boxes in all 1020000 is out of range: from 0 to 1000000"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"generate", "-o", out};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const testing::ToolRun run = RunTool(arguments);
    EXPECT_EQ(run.exitCode, 1) << c.options.front();
    EXPECT_EQ(run.err, "tivel: " + std::string(c.err) + "\n");
  }
  // Holds for all cases together: a refused command must not have created its output file.
  EXPECT_TRUE(directory.Entries().empty());
}

#if !defined(_WIN32)
// Runs the tool in a child whose address space may grow by `headroom` bytes
// beyond what it holds when it starts; the exit status and the error text.
struct LimitedRun {
  // Stays false when a signal ended the child; exitCode is then still -1.
  bool exited = false;
  int exitCode = -1;
  std::string err;
};

LimitedRun RunWithMemoryLimit(const std::vector<std::string>& arguments, std::size_t headroom) {
  int pipeEnds[2];
  EXPECT_EQ(pipe(pipeEnds), 0);
  // The child runs the command and reports through the pipe and its exit status. The parent
  // gathers the text first and the status after.
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    long pages = 0;
    // The first number in statm is the size of the address space in pages. If it cannot be read,
    // pages is 0 and the headroom alone becomes the limit.
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    // The limit covers what the process already has mapped, so that is added: 5,000 pages of 4,096
    // bytes and a headroom of 96 MiB give 121,143,296 bytes.
    const rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + headroom;
    const rlimit bound{limit, limit};
    setrlimit(RLIMIT_AS, &bound);
    // A failure where no exception may pass ends the process with its
    // message on the standard error stream, which goes to the pipe too.
    dup2(pipeEnds[1], STDERR_FILENO);
    const testing::ToolRun run = RunTool(arguments);
    const std::string message = run.err;
    // A failed write ends with status 99, which the test cannot take for the tool's own 1. Leaving
    // by _exit skips exit handlers and the flushing of stdio buffers copied from the parent.
    if (write(pipeEnds[1], message.data(), message.size()) < 0) _exit(99);
    _exit(run.exitCode);
  }
  // The parent's write end must be closed before reading. While it is open, read would not report
  // the end of the data after the child exits, and the loop would wait for ever.
  close(pipeEnds[1]);
  LimitedRun result;
  char buffer[4096];
  // Reading to the end comes before waitpid: a child blocked on a full pipe could not exit, and
  // the two would wait for each other.
  for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
    result.err.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  result.exited = WIFEXITED(status);
  if (result.exited) result.exitCode = WEXITSTATUS(status);
  return result;
}

TEST(Commands, RunOutOfMemoryWithOneMessage) {
  testing::ScratchDirectory directory;
  // 5,201 rooms: a room matrix of 108 MB, more than the headroom.
  const std::string scene = directory.File("large.tvl");
  // 400 buildings of 12 rooms come to 5,201 rooms, which is 400 x 13 + 1. The matrix has 5,202 x
  // 5,202 cells of 4 bytes, 108,243,216 bytes, against a headroom of 100,663,296. This scene is
  // written before any limit applies.
  ASSERT_EQ(
      RunTool({"generate", "-o", scene, "--buildings", "20,20", "--rooms", "3,4,1", "--boxes", "0"})
          .exitCode,
      0);
  // The two large `generate` runs must pass the command's own bounds, or they would fail for
  // another reason: 3,600 buildings x 4 rooms x 60 boxes is 864,000, below 1,000,000.
  const std::vector<std::vector<std::string>> commands = {
      {"info", scene, "--json"},
      {"validate", scene},
      {"query", scene, "--listener", "1,1,1", "--source", "2,2,1"},
      {"render", scene, "--listener", "1,1,1", "-o", directory.File("map.svg")},
      {"generate", "-o", directory.File("big.json"), "--buildings", "60,60", "--rooms", "2,2,1",
       "--boxes", "60"},
      {"generate", "-o", directory.File("big.tvl"), "--buildings", "60,60", "--rooms", "2,2,1"},
  };
  for (const auto& arguments : commands) {
    SCOPED_TRACE(arguments.front() + " " + arguments.back());
    const LimitedRun run = RunWithMemoryLimit(arguments, std::size_t{96} << 20);
    ASSERT_TRUE(run.exited) << "ended by a signal";
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.err.rfind("tivel: ", 0), 0u) << run.err;
    // The first newline must be the last character, so the text is one line. An empty text would
    // pass here, as both sides are then npos, but fails the prefix check above.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  }
  // No output, and no temporary file beside it, is left behind.
  EXPECT_EQ(directory.Entries(), std::vector<std::string>{"large.tvl"});
}
#endif

}  // namespace
}  // namespace tivel::tool
