// Fuzz target: any bytes as a scene. The bytes are loaded as a memory image
// (the RIFF size field set to the image's length less 8, as the memory source
// requires) and, by a second manager that loaded the same image before, from
// a file. Both loads must give the same result, and both managers the same
// answers, bit for bit, to the interface sweep, each answer one that the
// interface allows. Where the load adopted prepared box hierarchies from the
// image, a third manager holds the same tables with every hierarchy built:
// whatever the chunk holds, it must not change a single answer.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "geometry/hierarchy/static_box_index.h"
#include "geometry/hierarchy/wide_node.h"
#include "manager/derived_data.h"
#include "support/interface_sweep.h"
#include "support/scene_fixtures.h"

namespace {

constexpr std::size_t kMaxNames = 12;

// The default sweep inputs, the first names of every "nams" chunk in the
// image, and the last 24 bytes of the image read as two raw positions.
tivel::testing::SweepInputs InputsFor(const std::vector<uint8_t>& image) {
  tivel::testing::SweepInputs inputs = tivel::testing::DefaultSweepInputs();
  for (std::size_t at = 0; at + 8 <= image.size() && inputs.names.size() < kMaxNames; ++at) {
    if (std::memcmp(&image[at], "nams", 4) != 0) continue;
    for (std::size_t field = at + 8; field + 32 <= image.size() && field < at + 8 + 3 * 32;
         field += 32) {
      const char* text = reinterpret_cast<const char*>(&image[field]);
      inputs.names.emplace_back(text, strnlen(text, 32));
    }
  }
  if (image.size() >= 24) {
    Vector3 raw[2];
    std::memcpy(raw, &image[image.size() - 24], sizeof raw);
    inputs.positions.insert(inputs.positions.begin(), raw, raw + 2);
  }
  return inputs;
}

void RequireAllowed(const tivel::testing::SweepResult& sweep) {
  if (sweep.violation.empty()) return;
  std::fprintf(stderr, "interface sweep, line %s\n", sweep.violation.c_str());
  TIVEL_FUZZ_REQUIRE(sweep.violation.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // The image honours the memory source's contract: 8 + RIFF size bytes.
  std::vector<uint8_t> image(data, data + size);
  if (image.size() < 8) image.resize(8, 0);
  const auto riffSize = static_cast<uint32_t>(image.size() - 8);
  std::memcpy(&image[4], &riffSize, sizeof riffSize);
  static const tivel::testing::TempFile file(std::vector<uint8_t>{});
  file.Rewrite(image.data(), image.size());

  const tivel::testing::ManagerPtr fromMemory = tivel::testing::NewManager();
  const tivel::testing::ManagerPtr fromFile = tivel::testing::NewManager();
  const HRESULT memoryResult = fromMemory->LoadScene(image.data(), SCENE_SOURCE_MEMORY);
  // Loaded twice, the second time from the file: the first load must leave
  // nothing behind that changes the second. This manager's hierarchies
  // take the walk for any processor, the first one's the walk chosen for
  // this one, so that equal answers below also mean equal walks.
  tivel::ForceBaselineWideWalk(true);
  const HRESULT firstResult = fromFile->LoadScene(image.data(), SCENE_SOURCE_MEMORY);
  const HRESULT fileResult = fromFile->LoadScene(file.path(), SCENE_SOURCE_FILE);
  tivel::ForceBaselineWideWalk(false);
  TIVEL_FUZZ_REQUIRE(tivel::testing::IsLoadResult(memoryResult));
  TIVEL_FUZZ_REQUIRE(firstResult == memoryResult && fileResult == memoryResult);

  // A wrong header or version leaves no scene behind.
  const bool sceneHeader = image.size() >= 12 && std::memcmp(&image[0], "RIFF", 4) == 0 &&
                           std::memcmp(&image[8], "tvl ", 4) == 0;
  if (!sceneHeader || memoryResult == MGR_E_VERSION) {
    TIVEL_FUZZ_REQUIRE(sceneHeader || memoryResult == MGR_E_FORMAT);
    int32_t sceneSize = -1;
    TIVEL_FUZZ_REQUIRE(fromMemory->GetSceneSize(&sceneSize, 0) == S_OK && sceneSize == 0);
  }

  const tivel::testing::SweepInputs inputs = InputsFor(image);
  const tivel::testing::SweepResult memorySweep = SweepInterface(*fromMemory, inputs);
  tivel::ForceBaselineWideWalk(true);  // for the obstacle hierarchies the sweep builds
  const tivel::testing::SweepResult fileSweep = SweepInterface(*fromFile, inputs);
  tivel::ForceBaselineWideWalk(false);
  RequireAllowed(memorySweep);
  RequireAllowed(fileSweep);
  TIVEL_FUZZ_REQUIRE(memorySweep.answers == fileSweep.answers);

  const tivel::StaticBoxIndex* index = fromMemory->State().staticBoxIndex;
  if (index != nullptr && index->AdoptedSets() > 0) {
    // The same tables with every hierarchy built: the load used the
    // prepared ones up, so a rebuild builds them all.
    const tivel::testing::ManagerPtr built = tivel::testing::NewManager();
    TIVEL_FUZZ_REQUIRE(built->LoadScene(image.data(), SCENE_SOURCE_MEMORY) == memoryResult);
    auto& builtState = const_cast<tivel::ManagerState&>(built->State());
    TIVEL_FUZZ_REQUIRE(tivel::RebuildDerivedData(builtState));
    TIVEL_FUZZ_REQUIRE(builtState.staticBoxIndex->AdoptedSets() == 0);
    TIVEL_FUZZ_REQUIRE(SweepInterface(*built, inputs).answers == memorySweep.answers);
  }
  return 0;
}
