// Fuzz target: one of the valid scenes (the rich scene of the tests in
// versions 2.5 and 2.1, or a scene of only the versions) loaded, then a
// sequence of interface calls on that manager decoded from the input: loads
// (valid scenes from memory and from files, cut-short images, missing
// sources), unloads, queries at any coordinates including NaN and
// infinities, obstacles added, moved and removed, stale and made-up handles,
// obstruction models with any values, and allocation failures at any point.
// A model of what must hold follows the calls: which results are allowed,
// which handles are live, what a valid scene answers once loaded.
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "authoring/scene_writer.h"
#include "fuzz_check.h"
#include "platform/heap.h"
#include "support/interface_sweep.h"
#include "support/reference_occlusion.h"
#include "support/scene_fixtures.h"

namespace {

using tivel::testing::ManagerPtr;

// Reads operations and their operands from the front of the input; an
// exhausted input reads as zeros, and the sequence ends there.
class OperationStream {
 public:
  OperationStream(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool AtEnd() const { return position_ >= size_; }

  uint8_t Byte() { return AtEnd() ? 0 : data_[position_++]; }
  uint32_t Word() {
    uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 8) value |= static_cast<uint32_t>(Byte()) << shift;
    return value;
  }
  int32_t Int() { return static_cast<int32_t>(Word()); }
  uint64_t Wide() { return Word() | static_cast<uint64_t>(Word()) << 32; }
  float RawFloat() {
    const uint32_t bits = Word();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  // Half the time a coordinate on a half-unit grid near the scene, else any
  // 32-bit pattern (NaN, infinities, denormals, huge values).
  float Coordinate() {
    const uint8_t selector = Byte();
    if ((selector & 1) != 0) return RawFloat();
    return static_cast<float>(static_cast<int8_t>(selector) >> 1) * 0.5f;
  }
  Vector3 Position() { return {Coordinate(), Coordinate(), Coordinate()}; }
  // Mostly indexes near the valid range, sometimes any value.
  int32_t Index() {
    const uint8_t selector = Byte();
    return selector < 0xF0 ? selector % 9 - 2 : Int();
  }
  ObstacleBox Box() {
    const uint8_t keySelector = Byte();
    const int32_t key = keySelector < 0xE0 ? OBSTACLE_KEY : Int();
    return {key, Position(), Position()};
  }
  std::string Name() {
    std::string name;
    for (uint8_t length = Byte() % 40; length > 0 && !AtEnd(); --length) {
      const char c = static_cast<char>(Byte());
      if (c != '\0') name.push_back(c);
    }
    return name;
  }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// A scene the sequences load whole, with what it must answer.
struct KnownScene {
  tivel::SceneDescription description;
  std::vector<uint8_t> bytes;
  std::unique_ptr<tivel::testing::TempFile> file;
  std::vector<uint8_t> fingerprint;  // answers right after a load
};

constexpr int32_t kBuiltInFloorLevel = -6000;

constexpr float kProbes[][3] = {{0, 0, 0}, {1, 1, 1}, {2.5f, 0.5f, 2.5f}, {-3, 1, 7}, {9, 2, 4}};

template <class T>
bool SameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

template <class T>
void Append(std::vector<uint8_t>& log, const T& value) {
  const std::size_t end = log.size();
  log.resize(end + sizeof(T));
  std::memcpy(log.data() + end, &value, sizeof(T));
}

// What a manager that just loaded `scene` answers without changing itself:
// sizes, defaults, every preset and placement, rooms and evaluations at
// fixed probes and at the placements. The default material is left out
// when the scene has none, since it survives unloading.
std::vector<uint8_t> Fingerprint(ITivelManager* manager, const tivel::SceneDescription& scene) {
  std::vector<uint8_t> log;
  log.reserve(8 * 1024);
  int32_t size = 0;
  Append(log, manager->GetSceneSize(&size, 0));
  Append(log, size);
  ListenerFactors factors{};
  Append(log, manager->GetListenerFactors(&factors));
  Append(log, factors);
  const auto environments = static_cast<int32_t>(scene.environments.size());
  const auto sources = static_cast<int32_t>(scene.sources.size());
  const auto materials = static_cast<int32_t>(scene.materials.size());
  for (int32_t i = -1; i <= environments; ++i) {
    EnvironmentPreset record{};
    Append(log, manager->GetEnvironmentPreset(i, &record));
    Append(log, record);
  }
  std::vector<Vector3> probes;
  for (const auto& probe : kProbes) probes.push_back({probe[0], probe[1], probe[2]});
  for (int32_t i = -1; i <= sources; ++i) {
    SourcePreset record{};
    Append(log, manager->GetSourcePreset(i, &record));
    Append(log, record);
    int32_t count = 0;
    Append(log, manager->CountSourcePlacements(i, &count));
    for (int32_t ordinal = 0; ordinal < count; ++ordinal) {
      Vector3 position{};
      Append(log, manager->GetSourcePlacement(i, ordinal, &position));
      probes.push_back(position);
    }
  }
  for (int32_t i = scene.defaultMaterial ? -1 : 0; i <= materials; ++i) {
    MaterialPreset record{};
    Append(log, manager->GetMaterialPreset(i, &record));
    Append(log, record);
  }
  for (int32_t set = 0; set < static_cast<int32_t>(scene.geometrySets.size()); ++set) {
    for (const Vector3& probe : probes) {
      int32_t environment = 0;
      Append(log, manager->LocateListener(set, &probe, &environment, 0));
      Append(log, environment);
      int32_t levels[2] = {};
      float ratios[3] = {};
      Append(log, manager->EvaluateSource(set, &probe, &levels[0], &ratios[0], &levels[1],
                                          &ratios[1], &ratios[2], nullptr, 0));
      Append(log, levels);
      Append(log, ratios);
    }
  }
  return log;
}

std::vector<KnownScene> MakeKnownScenes() {
  std::vector<KnownScene> scenes(3);
  scenes[0].description = tivel::testing::RichScene();
  scenes[1].description = tivel::testing::RichScene();
  scenes[1].description.minorVersion = 1;
  scenes[2].description = tivel::SceneDescription{};  // only the versions
  for (KnownScene& scene : scenes) {
    scene.bytes = tivel::WriteScene(scene.description);
    scene.file = std::make_unique<tivel::testing::TempFile>(scene.bytes);
    const ManagerPtr reference = tivel::testing::NewManager();
    TIVEL_FUZZ_REQUIRE(reference->LoadScene(scene.bytes.data(), SCENE_SOURCE_MEMORY) == S_OK);
    scene.fingerprint = Fingerprint(reference.get(), scene.description);
  }
  return scenes;
}

const std::vector<KnownScene>& KnownScenes() {
  static const std::vector<KnownScene> scenes = MakeKnownScenes();
  return scenes;
}

struct TrackedHandle {
  ObstacleHandle value;
  bool live;
};

// Runs one decoded sequence against one manager and checks every answer
// against what is known about the manager's state at that point.
class SequenceRun {
 public:
  explicit SequenceRun(OperationStream& input)
      : input_(input), manager_(tivel::testing::NewManager()) {}

  // The sequence starts on one of the valid scenes, loaded from memory.
  void Run() {
    const std::size_t index = input_.Byte() % KnownScenes().size();
    const KnownScene& scene = KnownScenes()[index];
    TIVEL_FUZZ_REQUIRE(manager_->LoadScene(scene.bytes.data(), SCENE_SOURCE_MEMORY) == S_OK);
    Know(&scene);
    floorLevel_ = FloorLevelOf(scene);
    while (!input_.AtEnd()) Step();
  }

 private:
  // What is known of the scene in force.
  enum class Scene { kNone, kKnown, kUnknown };

  enum class Operation : uint8_t {
    kLoadFromMemory,
    kLoadFromFile,
    kLoadCutShort,
    kLoadMissing,
    kUnload,
    kLocate,
    kEvaluate,
    kSetModel,
    kAdd,
    kUpdate,
    kRemove,
    kReadPreset,
    kReadPlacement,
    kFindName,
    kCheckSize,
    kArmAllocationFailure,
  };
  // Shares of the 64 opcodes. A load costs as much as hundreds of queries,
  // and every sequence starts with one, so loads take few opcodes, and none
  // of the low ones that zero bytes and short mutations give most often.
  static constexpr std::pair<Operation, int> kShares[] = {
      {Operation::kLocate, 8},
      {Operation::kEvaluate, 12},
      {Operation::kSetModel, 3},
      {Operation::kAdd, 9},
      {Operation::kUpdate, 6},
      {Operation::kRemove, 6},
      {Operation::kReadPreset, 4},
      {Operation::kReadPlacement, 3},
      {Operation::kFindName, 3},
      {Operation::kCheckSize, 2},
      {Operation::kArmAllocationFailure, 3},
      {Operation::kUnload, 1},
      {Operation::kLoadMissing, 1},
      {Operation::kLoadFromMemory, 1},
      {Operation::kLoadFromFile, 1},
      {Operation::kLoadCutShort, 1},
  };
  static constexpr std::array<Operation, 64> kOperations = [] {
    std::array<Operation, 64> table{};
    std::size_t at = 0;
    for (const auto& [operation, share] : kShares) {
      for (int i = 0; i < share; ++i) table.at(at++) = operation;
    }
    return table;
  }();

  void Step() {
    switch (kOperations[input_.Byte() % kOperations.size()]) {
      case Operation::kLoadFromMemory:
        LoadKnown(SCENE_SOURCE_MEMORY);
        break;
      case Operation::kLoadFromFile:
        LoadKnown(SCENE_SOURCE_FILE);
        break;
      case Operation::kLoadCutShort:
        LoadCutShort();
        break;
      case Operation::kLoadMissing:
        LoadMissing();
        break;
      case Operation::kUnload:
        Unload();
        break;
      case Operation::kLocate:
        Locate();
        break;
      case Operation::kEvaluate:
        Evaluate();
        break;
      case Operation::kSetModel:
        SetModel();
        break;
      case Operation::kAdd:
        Add();
        break;
      case Operation::kUpdate:
        Update();
        break;
      case Operation::kRemove:
        Remove();
        break;
      case Operation::kReadPreset:
        ReadPreset();
        break;
      case Operation::kReadPlacement:
        ReadPlacement();
        break;
      case Operation::kFindName:
        FindName();
        break;
      case Operation::kCheckSize:
        CheckSize();
        break;
      case Operation::kArmAllocationFailure:
        ArmAllocationFailure();
        break;
    }
  }

  bool MayRunOutOfMemory() const { return failureArmed_; }

  // Every load and unload ends every handle's life and restores the
  // built-in obstruction model before the scene's own is read.
  void ForgetObstacles() {
    for (TrackedHandle& handle : handles_) handle.live = false;
  }

  // A whole scene loaded after any history answers as it does in a new
  // manager; only running out of memory may stop it.
  void AfterLoad(HRESULT result, std::size_t sceneIndex) {
    ForgetObstacles();
    if (result == S_OK) {
      const KnownScene& scene = KnownScenes()[sceneIndex];
      Know(&scene);
      floorLevel_ = FloorLevelOf(scene);
      TIVEL_FUZZ_REQUIRE(Fingerprint(manager_.get(), scene.description) == scene.fingerprint);
    } else {
      TIVEL_FUZZ_REQUIRE(MayRunOutOfMemory() && result == E_OUTOFMEMORY);
      SceneUnknown();
    }
  }

  static int32_t FloorLevelOf(const KnownScene& scene) {
    return scene.description.obstructionModel ? scene.description.obstructionModel->floorLevel
                                              : kBuiltInFloorLevel;
  }

  void Know(const KnownScene* scene) {
    scene_ = scene != nullptr ? Scene::kKnown : Scene::kNone;
    known_ = scene;
  }
  void SceneUnknown() {
    scene_ = Scene::kUnknown;
    known_ = nullptr;
    floorLevel_.reset();
  }
  void NoScene() {
    ForgetObstacles();
    Know(nullptr);
    floorLevel_ = kBuiltInFloorLevel;
  }

  void LoadKnown(int32_t kind) {
    const std::size_t index = input_.Byte() % KnownScenes().size();
    const KnownScene& scene = KnownScenes()[index];
    if (kind == SCENE_SOURCE_MEMORY) {
      AfterLoad(manager_->LoadScene(scene.bytes.data(), SCENE_SOURCE_MEMORY), index);
      return;
    }
    // Any kind but the memory kind reads a path.
    int32_t fileKind = input_.Int();
    if (fileKind == SCENE_SOURCE_MEMORY) fileKind = SCENE_SOURCE_FILE;
    AfterLoad(manager_->LoadScene(scene.file->path(), fileKind), index);
  }

  // A valid scene cut at any length, as an exact-size image whose RIFF size
  // honours the memory source's contract.
  void LoadCutShort() {
    const KnownScene& scene = KnownScenes()[input_.Byte() % KnownScenes().size()];
    const std::size_t length = 8 + input_.Word() % (scene.bytes.size() - 7);
    std::vector<uint8_t> image(scene.bytes.begin(), scene.bytes.begin() + length);
    const uint32_t riffSize = static_cast<uint32_t>(length - 8);
    std::memcpy(&image[4], &riffSize, sizeof riffSize);
    const HRESULT result = manager_->LoadScene(image.data(), SCENE_SOURCE_MEMORY);
    TIVEL_FUZZ_REQUIRE(tivel::testing::IsLoadResult(result));
    // Counts are never negative in a cut valid scene, so only an armed
    // failure runs out of memory.
    TIVEL_FUZZ_REQUIRE(result != E_OUTOFMEMORY || MayRunOutOfMemory());
    ForgetObstacles();
    SceneUnknown();
  }

  void LoadMissing() {
    const bool fromMemory = (input_.Byte() & 1) != 0;
    const HRESULT result =
        fromMemory ? manager_->LoadScene(nullptr, SCENE_SOURCE_MEMORY)
                   : manager_->LoadScene("/nonexistent/tivelman/scene.tvl", SCENE_SOURCE_FILE);
    TIVEL_FUZZ_REQUIRE(result == MGR_E_OPEN);
    NoScene();
  }

  void Unload() {
    TIVEL_FUZZ_REQUIRE(manager_->UnloadScene(input_.Word()) == S_OK);
    NoScene();
  }

  // The geometry queries' rule for a set index: S_OK for a set of a scene
  // loaded whole, MGR_E_INDEX without a scene or outside it, either one for
  // a partial scene.
  bool SetAnswers(int32_t set, HRESULT result) const {
    if (result != S_OK && result != MGR_E_INDEX) return false;
    switch (scene_) {
      case Scene::kNone:
        return result == MGR_E_INDEX;
      case Scene::kKnown:
        return (result == S_OK) ==
               (set >= 0 && set < static_cast<int32_t>(known_->description.geometrySets.size()));
      case Scene::kUnknown:
        return set >= 0 || result == MGR_E_INDEX;
    }
    return false;
  }

  void Locate() {
    const int32_t set = input_.Index();
    const Vector3 position = input_.Position();
    const uint32_t flags = input_.Word();
    int32_t environment = 4242;
    const HRESULT result = manager_->LocateListener(set, &position, &environment, flags);
    TIVEL_FUZZ_REQUIRE(SetAnswers(set, result));
    TIVEL_FUZZ_REQUIRE(result == S_OK || environment == 4242);
  }

  struct Outputs {
    int32_t obstructionLevel = 77;
    float obstructionRatio = 7;
    int32_t occlusionLevel = 77;
    float occlusionRatio = 7;
    float occlusionSecondRatio = 7;
  };

  // Evaluated twice, with and without the obstacle test: the gathering may
  // only lower the obstruction level, to no less than the floor level when
  // that is known, and never touches the occlusion outputs.
  void Evaluate() {
    const int32_t set = input_.Index();
    const Vector3 position = input_.Position();
    const uint32_t flags = input_.Word() & ~TIVEL_EVALUATE_SKIP_OBSTACLES;
    Outputs gathered;
    Outputs skipped;
    Vector3 copy{1, 2, 3};
    const Vector3 copyBefore = copy;
    const HRESULT result = manager_->EvaluateSource(
        set, &position, &gathered.obstructionLevel, &gathered.obstructionRatio,
        &gathered.occlusionLevel, &gathered.occlusionRatio, &gathered.occlusionSecondRatio, &copy,
        flags);
    TIVEL_FUZZ_REQUIRE(SetAnswers(set, result));
    const HRESULT skippedResult = manager_->EvaluateSource(
        set, &position, &skipped.obstructionLevel, &skipped.obstructionRatio,
        &skipped.occlusionLevel, &skipped.occlusionRatio, &skipped.occlusionSecondRatio, nullptr,
        flags | TIVEL_EVALUATE_SKIP_OBSTACLES);
    TIVEL_FUZZ_REQUIRE(skippedResult == result);
    if (result != S_OK) {
      TIVEL_FUZZ_REQUIRE(SameBits(gathered, Outputs{}) && SameBits(copy, copyBefore));
      return;
    }
    TIVEL_FUZZ_REQUIRE(SameBits(copy, position));
    TIVEL_FUZZ_REQUIRE(gathered.obstructionLevel <= skipped.obstructionLevel);
    if (floorLevel_ && gathered.obstructionLevel < skipped.obstructionLevel) {
      TIVEL_FUZZ_REQUIRE(gathered.obstructionLevel >= *floorLevel_);
    }
    TIVEL_FUZZ_REQUIRE(gathered.occlusionLevel == skipped.occlusionLevel);
    TIVEL_FUZZ_REQUIRE(SameBits(gathered.occlusionRatio, skipped.occlusionRatio) &&
                       SameBits(gathered.occlusionSecondRatio, skipped.occlusionSecondRatio));
    // And exactly what the literal reading gives, whatever hierarchies,
    // obstacle trees and skipped boxes the library took.
    const tivel::testing::SourceAnswer ours = {gathered.obstructionLevel, gathered.obstructionRatio,
                                               gathered.occlusionLevel, gathered.occlusionRatio,
                                               gathered.occlusionSecondRatio};
    TIVEL_FUZZ_REQUIRE(
        SameBits(ours, tivel::reference::EvaluateSource(manager_->State(), set, position, flags)));
  }

  void SetModel() {
    const ObstructionModel model{input_.Int(), input_.RawFloat(), input_.Int()};
    TIVEL_FUZZ_REQUIRE(manager_->SetObstructionModel(&model) == S_OK);
    floorLevel_ = model.floorLevel;
  }

  bool IsTracked(ObstacleHandle value) const {
    for (const TrackedHandle& handle : handles_) {
      if (handle.value == value) return true;
    }
    return false;
  }

  void Add() {
    const int32_t set = input_.Index();
    const ObstacleBox box = input_.Box();
    ObstacleHandle handle = this;
    const HRESULT result = manager_->AddObstacle(set, &box, &handle);
    if (result == S_OK) {
      // Live, and never a value handed out before in this manager.
      TIVEL_FUZZ_REQUIRE(handle != nullptr && !IsTracked(handle));
      handles_.push_back({handle, true});
    } else {
      TIVEL_FUZZ_REQUIRE(handle == this);
    }
    if (box.key != OBSTACLE_KEY || set < -1) {
      TIVEL_FUZZ_REQUIRE(result == MGR_E_OBSTACLE);
    } else if (result == E_OUTOFMEMORY) {
      TIVEL_FUZZ_REQUIRE(MayRunOutOfMemory());
    } else if (set == -1) {
      TIVEL_FUZZ_REQUIRE(result == S_OK);
    } else if (scene_ != Scene::kUnknown) {
      const bool inScene = scene_ == Scene::kKnown &&
                           set < static_cast<int32_t>(known_->description.geometrySets.size());
      TIVEL_FUZZ_REQUIRE(result == (inScene ? S_OK : MGR_E_OBSTACLE));
    } else {
      TIVEL_FUZZ_REQUIRE(result == S_OK || result == MGR_E_OBSTACLE);
    }
  }

  // A handle handed out before (live or not), or any made-up value.
  TrackedHandle* PickHandle(ObstacleHandle* value) {
    const uint8_t selector = input_.Byte();
    if (!handles_.empty() && selector < 0xE0) {
      TrackedHandle& handle = handles_[selector % handles_.size()];
      *value = handle.value;
      return &handle;
    }
    *value = reinterpret_cast<ObstacleHandle>(static_cast<uintptr_t>(input_.Wide()));
    for (TrackedHandle& handle : handles_) {
      if (handle.value == *value) return &handle;
    }
    return nullptr;
  }

  void Update() {
    ObstacleHandle value;
    const TrackedHandle* handle = PickHandle(&value);
    const ObstacleBox box = input_.Box();
    const bool live = handle != nullptr && handle->live;
    const HRESULT result = manager_->UpdateObstacle(value, &box);
    TIVEL_FUZZ_REQUIRE(result == (live && box.key == OBSTACLE_KEY ? S_OK : MGR_E_OBSTACLE));
  }

  void Remove() {
    ObstacleHandle value;
    TrackedHandle* handle = PickHandle(&value);
    const bool live = handle != nullptr && handle->live;
    TIVEL_FUZZ_REQUIRE(manager_->RemoveObstacle(value) == (live ? S_OK : MGR_E_OBSTACLE));
    if (live) handle->live = false;
  }

  // -1 always answers; other indexes answer exactly within a known scene.
  void CheckIndexed(int32_t index, HRESULT result, std::size_t knownCount) const {
    TIVEL_FUZZ_REQUIRE(result == S_OK || result == MGR_E_INDEX);
    if (index == -1) TIVEL_FUZZ_REQUIRE(result == S_OK);
    if (index == -1 || scene_ == Scene::kUnknown) return;
    const bool inScene =
        scene_ == Scene::kKnown && index >= 0 && index < static_cast<int32_t>(knownCount);
    TIVEL_FUZZ_REQUIRE((result == S_OK) == inScene);
  }

  void ReadPreset() {
    const uint8_t kind = input_.Byte() % 3;
    const int32_t index = input_.Index();
    const tivel::SceneDescription* scene = known_ ? &known_->description : nullptr;
    if (kind == 0) {
      EnvironmentPreset record;
      CheckIndexed(index, manager_->GetEnvironmentPreset(index, &record),
                   scene ? scene->environments.size() : 0);
    } else if (kind == 1) {
      SourcePreset record;
      CheckIndexed(index, manager_->GetSourcePreset(index, &record),
                   scene ? scene->sources.size() : 0);
    } else {
      MaterialPreset record;
      CheckIndexed(index, manager_->GetMaterialPreset(index, &record),
                   scene ? scene->materials.size() : 0);
    }
  }

  void ReadPlacement() {
    const int32_t source = input_.Index();
    const int32_t ordinal = input_.Index();
    int32_t count = -7;
    const HRESULT counted = manager_->CountSourcePlacements(source, &count);
    TIVEL_FUZZ_REQUIRE(counted == S_OK ? count >= 0 : counted == MGR_E_INDEX && count == -7);
    Vector3 position{};
    const HRESULT result = manager_->GetSourcePlacement(source, ordinal, &position);
    TIVEL_FUZZ_REQUIRE(result == S_OK || result == MGR_E_INDEX || result == MGR_E_PLACEMENT);
    TIVEL_FUZZ_REQUIRE(result != S_OK || (counted == S_OK && ordinal >= 0 && ordinal < count));
  }

  void FindName() {
    const uint8_t index = input_.Byte() % 4;
    const std::string name = input_.Name();
    int32_t found = 4242;
    const HRESULT result = index == 0   ? manager_->FindEnvironment(name.c_str(), &found)
                           : index == 1 ? manager_->FindSource(name.c_str(), &found)
                           : index == 2 ? manager_->FindMaterial(name.c_str(), &found)
                                        : manager_->FindGeometrySet(name.c_str(), &found);
    TIVEL_FUZZ_REQUIRE(result == S_OK ? found >= 0 : result == MGR_E_NAME && found == -1);
  }

  void CheckSize() {
    int32_t size = -1;
    TIVEL_FUZZ_REQUIRE(manager_->GetSceneSize(&size, 0) == S_OK && size >= 0);
    if (scene_ == Scene::kNone) TIVEL_FUZZ_REQUIRE(size == 0);
  }

  // Makes one of the next 256 heap allocations fail; from then on an
  // allocating call may answer E_OUTOFMEMORY.
  void ArmAllocationFailure() {
    tivel::testing::FailAllocationAt(1 + input_.Byte());
    failureArmed_ = true;
  }

  OperationStream& input_;
  ManagerPtr manager_;
  Scene scene_ = Scene::kNone;
  const KnownScene* known_ = nullptr;  // the scene loaded whole, when scene_ is kKnown
  std::optional<int32_t> floorLevel_ = kBuiltInFloorLevel;  // unknown after partial loads
  std::vector<TrackedHandle> handles_;
  bool failureArmed_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  KnownScenes();  // built before any failure is armed
  OperationStream input(data, size);
  {
    SequenceRun run(input);
    run.Run();
  }
  tivel::testing::FailAllocationAt(0);
  return 0;
}
