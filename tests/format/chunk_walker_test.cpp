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

Bytes Text(const char* text) { return Bytes(text, text + std::strlen(text)); }

// The RIFF bytes with `tail` appended and the RIFF size counting it.
Bytes WithTail(Bytes bytes, const Bytes& tail) {
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  const auto riffSize = static_cast<uint32_t>(bytes.size() - 8);
  std::memcpy(bytes.data() + 4, &riffSize, 4);
  return bytes;
}

// Replaces the size field of the first chunk whose identifier is `id`.
Bytes WithSize(Bytes bytes, const char (&id)[5], uint32_t size) {
  const auto at = std::search(bytes.begin() + 12, bytes.end(), id, id + 4);
  EXPECT_NE(at, bytes.end());
  std::memcpy(&*(at + 4), &size, 4);
  return bytes;
}

Bytes Riff(std::vector<Chunk> chunks) { return WriteRiff(chunks); }

constexpr ChunkId kTopLevel = MakeChunkId("    ");  // look up a top-level chunk

struct FinderCase {
  const char* name;
  Bytes bytes;
  ChunkId listType;  // kTopLevel for FindChunk
  ChunkId id;
  int32_t size;      // -1 when absent
  const char* data;  // the first 4 data bytes of the chunk found
  ChunkScanEnd end;
};

void PrintTo(const FinderCase& c, std::ostream* out) { *out << c.name; }

std::vector<FinderCase> Cases() {
  const ChunkId lisa = MakeChunkId("lisa");
  const ChunkId gdfm = MakeChunkId("gdfm");
  const ChunkId envp = kEnvironmentListType;
  const ChunkId num = kCountId;
  const ChunkId nams = kNamesId;
  const auto found = ChunkScanEnd::kFound;
  const auto end = ChunkScanEnd::kEndOfData;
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
  const int32_t plain =
      c.listType == kTopLevel ? FindChunk(*source, c.id) : FindListChunk(*source, c.listType, c.id);
  EXPECT_EQ(plain, c.size);
  if (std::strlen(c.data) == 4) {
    char data[4];
    ASSERT_EQ(source->ReadItems(data, 4, 1), 1);
    EXPECT_EQ(std::string(data, 4), c.data);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ChunkWalker,
                         ::testing::Combine(::testing::ValuesIn(Cases()),
                                            ::testing::Values(Mode::kMemory, Mode::kFile)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  ModeName(std::get<1>(info.param));
                         });

TEST(ChunkWalker, EveryLookupStartsAgainAtTheFirstChunk) {
  SourceOver source(
      Riff({MakeChunk("gdfm", Text("gggg")), MakeList("envp", {MakeChunk("num ", Text("nnnn"))}),
            MakeChunk("lisa", Text("llll"))}),
      Mode::kMemory);
  EXPECT_EQ(FindChunk(*source, MakeChunkId("lisa")), 4);
  EXPECT_EQ(FindChunk(*source, MakeChunkId("gdfm")), 4);
  char data[4];
  ASSERT_EQ(source->ReadItems(data, 4, 1), 1);
  EXPECT_EQ(std::string(data, 4), "gggg");
  EXPECT_EQ(FindListChunk(*source, kEnvironmentListType, kCountId), 4);
  EXPECT_EQ(FindChunk(*source, MakeChunkId("lisa")), 4);
}

}  // namespace
