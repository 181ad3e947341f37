// The chunk walker on hand-made RIFF layouts, from memory and from a file:
// order, pad bytes, LIST walking, sizes that must end the scan, and why a
// scan ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "format/chunk_walker.h"
#include "support/byte_sources.h"
#include "support/scene_fixtures.h"

namespace {

using namespace tivel;
using tivel::testing::Mode;
using tivel::testing::ModeName;
using tivel::testing::SourceOver;

using Bytes = std::vector<uint8_t>;

// The terminating zero is left out, so Text("abcd") is four bytes of chunk data. An odd length
// makes the chunk one that is followed by a pad byte, which moves everything behind it.
Bytes Text(const char* text) { return Bytes(text, text + std::strlen(text)); }

// The RIFF bytes with `tail` appended and the RIFF size counting it.
Bytes WithTail(Bytes bytes, const Bytes& tail) {
  // The tail goes in as it is, with no pad byte and no check that it forms a chunk, so it can end
  // in the middle of a header or LIST type.
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  // The RIFF size leaves out the identifier and the size field itself, 8 bytes together. The 12
  // bytes of Riff({}) with a tail of 9 make 21, and the field becomes 13.
  const auto riffSize = static_cast<uint32_t>(bytes.size() - 8);
  std::memcpy(bytes.data() + 4, &riffSize, 4);
  return bytes;
}

// Replaces the size field of the first chunk whose identifier is `id`.
Bytes WithSize(Bytes bytes, const char (&id)[5], uint32_t size) {
  // The search starts behind the 12 bytes of RIFF header and form type, and id + 4 leaves out the
  // literal's zero. It compares bytes, not chunks, so the same four letters must not occur earlier
  // as data or as a LIST type.
  const auto at = std::search(bytes.begin() + 12, bytes.end(), id, id + 4);
  EXPECT_NE(at, bytes.end());
  // Only these four bytes change. The data and the sizes of the enclosing LIST and RIFF stay, so
  // the claimed size can disagree with the bytes present.
  std::memcpy(&*(at + 4), &size, 4);
  return bytes;
}

Bytes Riff(std::vector<Chunk> chunks) { return WriteRiff(chunks); }

// This value chooses the kind of lookup in the test below, so no case can use four spaces as a
// real LIST type.
constexpr ChunkId kTopLevel = MakeChunkId("    ");  // look up a top-level chunk

struct FinderCase {
  // The name becomes part of the test's name, so it must be unique in its table and hold only
  // letters, digits and underscores.
  const char* name;
  Bytes bytes;
  ChunkId listType;  // kTopLevel for FindChunk
  ChunkId id;
  int32_t size;      // -1 when absent
  // Text of any length other than 4 skips the comparison of data.
  const char* data;  // the first 4 data bytes of the chunk found
  ChunkScanEnd end;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name when a test fails,
// in place of the struct's raw bytes.
void PrintTo(const FinderCase& c, std::ostream* out) { *out << c.name; }

// Offsets follow from 8 bytes of header, the data and a pad byte after odd sizes. In
// ForeignChunkWithPadByte "junk" starts at 12 and holds 3 bytes, so "lisa" starts at 24; without
// the pad it would be sought at 23.
std::vector<FinderCase> Cases() {
  const ChunkId lisa = MakeChunkId("lisa");
  const ChunkId gdfm = MakeChunkId("gdfm");
  // The layouts spell "envp", "num " and "nams" out while the lookups use the walker's constants,
  // so the rows that expect a find also fail if a constant changes its spelling.
  const ChunkId envp = kEnvironmentListType;
  const ChunkId num = kCountId;
  const ChunkId nams = kNamesId;
  // Every row that ends in kFound has a size of 0 or more, and every other row has -1. The size is
  // the one the header claims: CutShortChunkIsStillFound expects 40 although 4 bytes are there.
  const auto found = ChunkScanEnd::kFound;
  const auto end = ChunkScanEnd::kEndOfData;
  // The size limit lies between two rows: 0x80000000 does not fit an int32_t and ends as
  // kSizeTooLarge, while 0x7FFFFFFF is accepted as a size and ends as kDataCutShort because the
  // data stops earlier.
  return {
      {"OnlyTheRiffHeader", Riff({}), kTopLevel, lisa, -1, "", end},
      {"OnlyTheRiffHeaderList", Riff({}), envp, num, -1, "", end},
      {"FirstOfTwoCounts",
       Riff({MakeChunk("lisa", Text("one1")), MakeChunk("lisa", Text("two2two2"))}), kTopLevel,
       lisa, 4, "one1", found},
      {"ForeignChunkWithPadByte",
       Riff({MakeChunk("junk", {1, 2, 3}), MakeChunk("lisa", Text("abcd"))}), kTopLevel, lisa, 4,
       "abcd", found},
      {"ZeroSizeIsFound", Riff({MakeChunk("junk", {}), MakeChunk("lisa", {})}), kTopLevel, lisa, 0,
       "", found},
      {"TopLevelSearchSkipsLists",
       Riff({MakeList("envp", {MakeChunk("lisa", Text("in.."))}), MakeChunk("lisa", Text("top."))}),
       kTopLevel, lisa, 4, "top.", found},
      {"TopLevelSearchNeverEntersLists",
       Riff({MakeList("envp", {MakeChunk("lisa", Text("in.."))})}), kTopLevel, lisa, -1, "", end},
      {"SubChunksInAnyOrder",
       Riff({MakeList("envp", {MakeChunk("nams", Text("name")), MakeChunk("num ", Text("n=2."))})}),
       envp, num, 4, "n=2.", found},
      {"SecondListOfTheTypeHoldsIt",
       Riff({MakeList("envp", {MakeChunk("num ", Text("n=2."))}),
             MakeList("envp", {MakeChunk("nams", Text("sec2"))})}),
       envp, nams, 4, "sec2", found},
      {"ListOfSizeFourIsPassed",
       Riff({MakeList("envp", {}), MakeList("envp", {MakeChunk("num ", Text("n=1."))})}), envp, num,
       4, "n=1.", found},
      {"ListOfSizeFourAlone", Riff({MakeList("envp", {})}), envp, num, -1, "", end},
      {"NestedListIsFound",
       Riff({MakeList(
           "othr", {MakeChunk("junk", {5}), MakeList("envp", {MakeChunk("num ", Text("nest"))})})}),
       envp, num, 4, "nest", found},
      {"ListOfAnotherTypeHoldsNoSubChunk",
       Riff({MakeList("srcp", {MakeChunk("num ", Text("srcn"))})}), envp, num, -1, "", end},
      {"NextTopLevelChunkIsNotASubChunk",
       Riff({MakeList("envp", {MakeChunk("num ", Text("n=2."))}), MakeChunk("nams", Text("top."))}),
       envp, nams, -1, "", end},
      {"LaterListOfTheTypeStillCounts",
       Riff({MakeList("envp", {MakeChunk("num ", Text("n=2."))}), MakeChunk("nams", Text("top.")),
             MakeList("envp", {MakeChunk("nams", Text("late"))})}),
       envp, nams, 4, "late", found},
      {"SubChunkOverrunningItsListEndsAtTheListsEnd",
       // "junk" claims 12 bytes inside a LIST that holds 4 of them; the walk
       // goes on behind the LIST, where the second LIST starts.
       WithSize(Riff({MakeList("envp", {MakeChunk("junk", Text("jjjj"))}),
                      MakeList("envp", {MakeChunk("nams", Text("good"))})}),
                "junk", 12),
       envp, nams, 4, "good", found},
      {"SizeOf2To31EndsTheScan",
       WithSize(Riff({MakeChunk("junk", {1, 2}), MakeChunk("lisa", Text("abcd"))}), "junk",
                0x80000000u),
       kTopLevel, lisa, -1, "", ChunkScanEnd::kSizeTooLarge},
      {"WantedChunkOfHugeSizeIsAbsent",
       WithSize(Riff({MakeChunk("lisa", Text("abcd"))}), "lisa", 0xFFFFFFFFu), kTopLevel, lisa, -1,
       "", ChunkScanEnd::kSizeTooLarge},
      {"SubChunkOfHugeSizeEndsTheScan",
       WithSize(Riff({MakeList("envp", {MakeChunk("junk", {}), MakeChunk("num ", Text("n=1."))})}),
                "junk", 0x80000001u),
       envp, num, -1, "", ChunkScanEnd::kSizeTooLarge},
      {"LargestSizeWithItsPadSkipsPastTheEnd",
       // 0x7FFFFFFF plus its pad byte is 2^31: computed in 32 bits it would
       // move the scan backwards.
       WithSize(Riff({MakeChunk("junk", {1, 2}), MakeChunk("lisa", Text("abcd"))}), "junk",
                0x7FFFFFFFu),
       kTopLevel, lisa, -1, "", ChunkScanEnd::kDataCutShort},
      {"HeaderCutShort", WithTail(Riff({MakeChunk("lisa", Text("abcd"))}), Text("gdf")), kTopLevel,
       gdfm, -1, "", ChunkScanEnd::kHeaderCutShort},
      {"DataCutShort",
       WithSize(Riff({MakeChunk("lisa", Text("abcd")), MakeChunk("junk", Text("1234"))}), "junk",
                40),
       kTopLevel, gdfm, -1, "", ChunkScanEnd::kDataCutShort},
      {"CutShortChunkIsStillFound", WithSize(Riff({MakeChunk("lisa", Text("abcd"))}), "lisa", 40),
       kTopLevel, lisa, 40, "abcd", found},
      {"ListTypeCutShort", WithTail(Riff({}), Bytes{'L', 'I', 'S', 'T', 8, 0, 0, 0, 'e', 'n'}),
       envp, num, -1, "", ChunkScanEnd::kHeaderCutShort},
  };
}

class ChunkWalker : public ::testing::TestWithParam<std::tuple<FinderCase, Mode>> {};

TEST_P(ChunkWalker, FindsTheChunkOrTellsWhyNot) {
  const auto& [c, mode] = GetParam();
  SourceOver source(c.bytes, mode);
  const ChunkLookup lookup = c.listType == kTopLevel ? LookUpChunk(*source, c.id)
                                                     : LookUpListChunk(*source, c.listType, c.id);
  EXPECT_EQ(lookup.size, c.size);
  EXPECT_EQ(lookup.end, c.end);
  // This second lookup runs on the source the first one has already moved, so it must start over
  // to agree. It also leaves the source at the found chunk's data, where the read below begins.
  const int32_t plain =
      c.listType == kTopLevel ? FindChunk(*source, c.id) : FindListChunk(*source, c.listType, c.id);
  EXPECT_EQ(plain, c.size);
  if (std::strlen(c.data) == 4) {
    char data[4];
    // A failed read must end the test here, as data would otherwise be compared uninitialised.
    ASSERT_EQ(source->ReadItems(data, 4, 1), 1);
    EXPECT_EQ(std::string(data, 4), c.data);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ChunkWalker,
                         ::testing::Combine(::testing::ValuesIn(Cases()),
                                            ::testing::Values(Mode::kMemory, Mode::kFile)),
                         [](const auto& info) {
                           // The mode's name keeps the memory run and the file run of one layout
                           // apart, since GoogleTest needs unique names.
                           return std::string(std::get<0>(info.param).name) +
                                  ModeName(std::get<1>(info.param));
                         });

TEST(ChunkWalker, EveryLookupStartsAgainAtTheFirstChunk) {
  SourceOver source(
      Riff({MakeChunk("gdfm", Text("gggg")), MakeList("envp", {MakeChunk("num ", Text("nnnn"))}),
            MakeChunk("lisa", Text("llll"))}),
      Mode::kMemory);
  // "lisa" is the last chunk and "gdfm" the first, so the next lookup succeeds only by going back.
  EXPECT_EQ(FindChunk(*source, MakeChunkId("lisa")), 4);
  EXPECT_EQ(FindChunk(*source, MakeChunkId("gdfm")), 4);
  char data[4];
  ASSERT_EQ(source->ReadItems(data, 4, 1), 1);
  EXPECT_EQ(std::string(data, 4), "gggg");
  // This leaves the source at offset 44, at "nnnn" inside the LIST. A lookup going on from there
  // would take data for a chunk header and miss "lisa" at 48.
  EXPECT_EQ(FindListChunk(*source, kEnvironmentListType, kCountId), 4);
  EXPECT_EQ(FindChunk(*source, MakeChunkId("lisa")), 4);
}

// Writes every chunk and every level's end as one line each; enters every
// LIST, or stops at the chunk `stopAt`.
class Recorder final : public ChunkVisitor {
 public:
  // stopAt is compared with all four bytes of an identifier, so a short one needs its trailing
  // space, as in "num ".
  explicit Recorder(std::string stopAt = "") : stopAt_(std::move(stopAt)) {}
  ChunkVisit OnChunk(const ChunkEntry& chunk) noexcept override {
    const std::string id(chunk.id.bytes, 4);
    trace += std::to_string(chunk.depth) + " " + id;
    // A LIST whose type is cut short arrives with isList false and is written as plain "LIST",
    // without a type.
    if (chunk.isList) trace.append(".").append(chunk.listType.bytes, 4);
    trace += " @" + std::to_string(chunk.offset) + "\n";
    // The line is already written at this point, so the chunk that stops the walk is the last one
    // in the trace. For a chunk that is no LIST, kEnter just lets the walk go on.
    return id == stopAt_ ? ChunkVisit::kStop : ChunkVisit::kEnter;
  }
  void OnLevelEnd(int32_t depth, ChunkScanEnd end, int64_t offset) noexcept override {
    // The names are indexed by the enumerator's value, so they must stay in the order of
    // ChunkScanEnd.
    static const char* const kNames[] = {"found", "end", "header cut", "data cut", "too large"};
    // The offset is the level's end after a full scan, but the start of the offending chunk when
    // its header, data or size ended the scan.
    trace += "end " + std::to_string(depth) + " " + kNames[static_cast<int>(end)] + " @" +
             std::to_string(offset) + "\n";
  }
  // The trace grows with each call and is never cleared, so each walk needs a Recorder of its own.
  std::string trace;

 private:
  std::string stopAt_;
};

// LISTs nested `levels` deep around one "leaf" chunk.
Chunk Nested(int levels) {
  Chunk inner = MakeChunk("leaf", Text("data"));
  // Each round wraps the chunk in 12 more bytes, 8 of header and 4 of type. With levels 0 the bare
  // leaf is returned.
  for (int i = 0; i < levels; ++i) inner = MakeList("nest", {inner});
  return inner;
}

struct WalkCase {
  const char* name;
  Bytes bytes;
  // What WalkChunks returns, which is how the top level ended. A fault inside a LIST shows only in
  // the trace: "end 1 data cut" can go with kEndOfData here.
  ChunkScanEnd end;
  const char* trace;
};

void PrintTo(const WalkCase& c, std::ostream* out) { *out << c.name; }

// In the first case "odd " takes 8 + 1 + 1 bytes from 12, so the LIST starts at 22 and its first
// sub-chunk at 34. "num " ends at 46, the empty inner LIST at 58, and "lisa" at 70.
std::vector<WalkCase> WalkCases() {
  const auto end = ChunkScanEnd::kEndOfData;
  // ListTypeCutShort has the same bytes in both tables but not the same end: a lookup reports
  // kHeaderCutShort, the walk kDataCutShort. The last trace is written for a kMaxListDepth of 8:
  // the LIST at depth 7 is reported but not entered, so "leaf" at 108 never appears. A new limit
  // needs a new trace.
  return {
      {"NestedListsAndPadBytes",
       Riff({MakeChunk("odd ", {1}),
             MakeList("envp", {MakeChunk("num ", Text("n=1.")), MakeList("innr", {})}),
             MakeChunk("lisa", Text("abcd"))}),
       end,
       "0 odd  @12\n0 LIST.envp @22\n1 num  @34\n1 LIST.innr @46\nend 2 end @58\n"
       "end 1 end @58\n0 lisa @58\nend 0 end @70\n"},
      {"HeaderCutShortAtTheTop", WithTail(Riff({MakeChunk("lisa", Text("abcd"))}), Text("gdf")),
       ChunkScanEnd::kHeaderCutShort, "0 lisa @12\nend 0 header cut @24\n"},
      {"SubChunkOverrunsItsListAndTheWalkGoesOnBehindIt",
       WithSize(Riff({MakeList("envp", {MakeChunk("junk", Text("jjjj"))}),
                      MakeChunk("lisa", Text("abcd"))}),
                "junk", 12),
       end, "0 LIST.envp @12\n1 junk @24\nend 1 data cut @24\n0 lisa @36\nend 0 end @48\n"},
      {"LastChunkRunsPastTheEnd",
       WithSize(Riff({MakeChunk("lisa", Text("abcd")), MakeChunk("junk", Text("1234"))}), "junk",
                40),
       ChunkScanEnd::kDataCutShort, "0 lisa @12\n0 junk @24\nend 0 data cut @24\n"},
      {"MissingLastPadByteIsNoFault", WithTail(Riff({}), Bytes{'o', 'd', 'd', ' ', 1, 0, 0, 0, 9}),
       end, "0 odd  @12\nend 0 end @21\n"},
      {"SizeOf2To31EndsTheWalk",
       WithSize(Riff({MakeChunk("junk", {1, 2}), MakeChunk("lisa", Text("abcd"))}), "junk",
                0x80000000u),
       ChunkScanEnd::kSizeTooLarge, "0 junk @12\nend 0 too large @12\n"},
      {"ListTypeCutShortIsNoList",
       WithTail(Riff({}), Bytes{'L', 'I', 'S', 'T', 8, 0, 0, 0, 'e', 'n'}),
       ChunkScanEnd::kDataCutShort, "0 LIST @12\nend 0 data cut @12\n"},
      {"ListsDeeperThanTheLimitAreNotEntered", Riff({Nested(kMaxListDepth)}), end,
       "0 LIST.nest @12\n1 LIST.nest @24\n2 LIST.nest @36\n3 LIST.nest @48\n"
       "4 LIST.nest @60\n5 LIST.nest @72\n6 LIST.nest @84\n7 LIST.nest @96\n"
       "end 7 end @120\nend 6 end @120\nend 5 end @120\nend 4 end @120\nend 3 end @120\n"
       "end 2 end @120\nend 1 end @120\nend 0 end @120\n"},
  };
}

class ChunkWalk : public ::testing::TestWithParam<std::tuple<WalkCase, Mode>> {};

TEST_P(ChunkWalk, VisitsEveryChunkAndTellsWhyEachLevelEnds) {
  const auto& [c, mode] = GetParam();
  SourceOver source(c.bytes, mode);
  Recorder recorder;
  // The walk fills the trace, so it must come before the comparison below.
  EXPECT_EQ(WalkChunks(*source, recorder), c.end);
  EXPECT_EQ(recorder.trace, c.trace);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ChunkWalk,
                         ::testing::Combine(::testing::ValuesIn(WalkCases()),
                                            ::testing::Values(Mode::kMemory, Mode::kFile)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  ModeName(std::get<1>(info.param));
                         });

TEST(ChunkWalk, StopsAtTheChunksFirstDataByte) {
  SourceOver source(
      Riff({MakeList("envp", {MakeChunk("num ", Text("n=1."))}), MakeChunk("lisa", Text("abcd"))}),
      Mode::kFile);
  Recorder recorder("num ");
  // A visitor's stop is reported as kFound, the value a successful lookup gives.
  EXPECT_EQ(WalkChunks(*source, recorder), ChunkScanEnd::kFound);
  // No "end" lines follow, although two levels were open when the walk stopped.
  EXPECT_EQ(recorder.trace, "0 LIST.envp @12\n1 num  @24\n");
  char data[4];
  // The header at 24 is already behind the source, so this reads from 32 without any seek.
  ASSERT_EQ(source->ReadItems(data, 4, 1), 1);
  EXPECT_EQ(std::string(data, 4), "n=1.");
}

}  // namespace
