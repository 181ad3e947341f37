// Writes the fuzz seed corpus: scenes from the scene writer (the rich scene
// of the tests in both versions, with and without prepared box hierarchies,
// and the edge cases the tests name) for the
// scene image target, and pseudo-random operation streams for the operation
// sequence target, whose every byte string decodes to calls.
// Usage: seed_corpus DIRECTORY
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "authoring/scene_writer.h"
#include "support/prepared_scenes.h"
#include "support/scene_fixtures.h"

namespace {

using tivel::Chunk;
using tivel::SceneDescription;

// Reports failure through the stream state: if the open fails, the write does nothing and the
// stream still converts to false, so one check covers both. The parent directory must exist, which
// main sees to first.
bool Write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

// The array type admits only four characters plus the terminator, so shorter ids must be padded
// with a space, as in "num ".
bool HasId(const Chunk& chunk, const char (&id)[5]) {
  return std::string(chunk.id.data(), 4) == id;
}
bool HasListType(const Chunk& chunk, const char (&type)[5]) {
  return chunk.IsList() && std::string(chunk.listType.data(), 4) == type;
}

// Looks only at the top level and returns a reference into the caller's vector, so edits through
// it change that vector. The reference dies once the vector grows or loses elements. A missing
// list ends the program, because the variants below can't be built without it.
Chunk& ListOf(std::vector<Chunk>& chunks, const char (&type)[5]) {
  for (Chunk& chunk : chunks) {
    if (HasListType(chunk, type)) return chunk;
  }
  std::fprintf(stderr, "the rich scene has no LIST %s\n", type);
  std::exit(1);
}

// Lowest byte first: 258 (0x00000102) gives 02 01 00 00. The cast to unsigned makes the shift work
// on the plain bit pattern for negative values too.
std::vector<uint8_t> Int32Bytes(int32_t value) {
  std::vector<uint8_t> bytes(4);
  for (int i = 0; i < 4; ++i)
    bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> 8 * i);
  return bytes;
}

// The scene files worth starting from, each under a name that says what it
// shows.
std::vector<std::pair<std::string, std::vector<uint8_t>>> SceneSeeds() {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
  const SceneDescription rich = tivel::testing::RichScene();
  seeds.emplace_back("rich-2.5", tivel::WriteScene(rich));
  SceneDescription rich21 = rich;
  rich21.minorVersion = 1;
  seeds.emplace_back("rich-2.1", tivel::WriteScene(rich21));
  seeds.emplace_back("versions-only", tivel::WriteScene(SceneDescription{}));
  seeds.emplace_back("riff-header-only", tivel::WriteRiff({}));
  seeds.emplace_back("other-form-type",
                     tivel::WriteRiff(tivel::SceneChunks(rich), tivel::MakeChunkId("wave")));
  SceneDescription major3;
  major3.majorVersion = 3;
  seeds.emplace_back("major-version-3", tivel::WriteScene(major3));
  SceneDescription minor2;
  minor2.minorVersion = 2;
  seeds.emplace_back("minor-version-2", tivel::WriteScene(minor2));

  const std::vector<Chunk> chunks = tivel::SceneChunks(rich);
  {
    // Reverse order, behind a foreign chunk of odd size and its pad byte.
    std::vector<Chunk> reordered(chunks.rbegin(), chunks.rend());
    reordered.insert(reordered.begin(), tivel::MakeChunk("junk", {1, 2, 3}));
    seeds.emplace_back("reordered-with-odd-foreign-chunk", tivel::WriteRiff(reordered));
  }
  {
    std::vector<Chunk> edited = chunks;
    std::vector<Chunk>& children = ListOf(edited, "envp").children;
    std::erase_if(children, [](const Chunk& chunk) { return HasId(chunk, "lisp"); });
    seeds.emplace_back("environment-list-without-records", tivel::WriteRiff(edited));
  }
  {
    std::vector<Chunk> edited = chunks;
    for (Chunk& child : ListOf(edited, "matp").children) {
      if (HasId(child, "num ")) child.data = Int32Bytes(0);
    }
    seeds.emplace_back("material-count-0", tivel::WriteRiff(edited));
  }
  {
    // The records in a second LIST of the same type; an empty LIST first.
    std::vector<Chunk> edited = chunks;
    Chunk& sources = ListOf(edited, "srcp");
    Chunk records = sources.children.back();
    sources.children.pop_back();
    edited.push_back(tivel::MakeList("srcp", {records}));
    edited.insert(edited.begin() + 2, tivel::MakeList("envp", {}));
    seeds.emplace_back("split-and-empty-lists", tivel::WriteRiff(edited));
  }
  {
    std::vector<Chunk> edited = chunks;
    Chunk geometry = ListOf(edited, "gemp");
    std::erase_if(edited, [](const Chunk& chunk) { return HasListType(chunk, "gemp"); });
    edited.push_back(tivel::MakeList("wrap", {geometry}));
    seeds.emplace_back("nested-geometry-list", tivel::WriteRiff(edited));
  }
  {
    // The prepared box hierarchies, sound and stale: the rich scene's in
    // its own file and in the one of version 2.1, whose rooms have no
    // parents.
    const std::vector<uint8_t> baked = tivel::testing::BakedScene(tivel::WriteScene(rich));
    seeds.emplace_back("rich-2.5-prepared", baked);
    seeds.emplace_back("rich-2.1-prepared", tivel::testing::BakedScene(tivel::WriteScene(rich21)));
    seeds.emplace_back("rich-2.1-prepared-for-2.5",
                       tivel::testing::WithPreparedData(
                           tivel::WriteScene(rich21),
                           tivel::testing::PreparedHierarchiesData(tivel::WriteScene(rich))));
  }
  {
    SceneDescription noRooms;
    noRooms.geometrySets.push_back({});
    noRooms.geometrySets.back().name = "empty";
    seeds.emplace_back("geometry-set-without-rooms", tivel::WriteScene(noRooms));
  }
  return seeds;
}

// Deterministic byte strings of assorted lengths.
std::vector<std::vector<uint8_t>> OperationSeeds() {
  std::vector<std::vector<uint8_t>> seeds;
  uint32_t state = 0x9E3779B9u;
  // Grows by half, rounded down: 16, 24, 36, 54, 81 and so on to 913; the next, 1369, ends the
  // loop. That makes eleven streams.
  for (std::size_t length = 16; length <= 1024; length = length * 3 / 2) {
    std::vector<uint8_t> bytes(length);
    for (uint8_t& byte : bytes) {
      // Unsigned arithmetic wraps modulo 2^32. The state runs on from one stream to the next, so a
      // longer stream doesn't begin with a shorter one's bytes. The top byte is taken because the
      // low bits of such a generator repeat after short periods.
      state = state * 1664525u + 1013904223u;
      byte = static_cast<uint8_t>(state >> 24);
    }
    seeds.push_back(std::move(bytes));
  }
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: seed_corpus DIRECTORY\n");
    return 2;
  }
  const std::filesystem::path root(argv[1]);
  const std::filesystem::path scenes = root / "scene_image";
  const std::filesystem::path operations = root / "operation_sequence";
  // Directories that already exist are fine, so the tool can run again over an old corpus and
  // overwrite files of the same name.
  std::filesystem::create_directories(scenes);
  std::filesystem::create_directories(operations);
  bool written = true;
  // Write stands to the left of &&, so it runs even after an earlier failure; one bad file doesn't
  // stop the others, but the exit code still becomes 1.
  for (const auto& [name, bytes] : SceneSeeds())
    written = Write(scenes / (name + ".tvl"), bytes) && written;
  int number = 0;
  for (const auto& bytes : OperationSeeds()) {
    written = Write(operations / ("stream-" + std::to_string(number++)), bytes) && written;
  }
  return written ? 0 : 1;
}
