// Golden vectors: a fixed script of queries against a loaded scene, and the
// file that keeps its answers bit for bit. The Linux build writes the files
// (tests/golden_generator.cpp); every build, the Windows DLL under Wine
// included, must give the same answers. Uses the public interface only, so
// that a COM client can run it against the DLL.
#pragma once

#include <tivelman/tivelman.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tivel::golden {

// The scenes kept in tests/data as NAME.tvl with NAME.vectors beside it.
inline constexpr const char* kSceneNames[] = {"golden_rich", "golden_rich21", "golden_maze",
                                              "golden_hall21"};

// What the script asks. Positions are drawn from [-extent, extent] on each
// axis; set indexes from -1 to setCount (both ends invalid).
struct Script {
  uint32_t seed = 1;
  int32_t stepCount = 0;
  int32_t setCount = 0;
  int32_t extent = 16;
};

// One step's answers as eight 32-bit words (floats by their bits): for a
// query, the LocateListener result and environment, then the
// EvaluateSource result and its five outputs; for an obstacle or model
// operation, its kind and result, then zeros. Outputs that a call leaves
// alone keep a marker value.
struct Answer {
  uint32_t words[8];
  bool operator==(const Answer&) const = default;
};

struct Vectors {
  Script script;
  std::vector<Answer> answers;
};

// Runs the script on `manager`, which holds the scene loaded. Registers,
// moves and removes obstacles and changes the obstruction model along the
// way; every obstacle still registered at the end is removed.
std::vector<Answer> Run(ITivelManager& manager, const Script& script);

// The file: "TVGV", format 1, the script, then the answers, all 32-bit
// little-endian words.
bool Write(const std::string& path, const Vectors& vectors);
bool Read(const std::string& path, Vectors* vectors);

// A golden scene's bytes; empty when the file cannot be read.
std::vector<uint8_t> ReadSceneBytes(const std::string& path);

// "step 12: query 0 5 0 -1200 0x3e800000 ..." for failure messages.
std::string Describe(int32_t step, const Answer& answer);

}  // namespace tivel::golden
