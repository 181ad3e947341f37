// tivelman.hpp - header-only C++ wrapper over the ITivelManager interface.
//
// tivel::Manager owns one reference to a manager (released by its
// destructor), moves but does not copy, and offers the interface's
// operations as typed methods: each returns the interface's result code,
// or a Result<T> that carries the code together with the value the
// operation wrote. It needs C++20. Nothing here throws, except that the two
// loads may throw std::bad_alloc while building a failure message.
//
//   auto created = tivel::Manager::Create();
//   if (!created) return;
//   tivel::Manager manager = std::move(created.value);
//   if (auto loaded = manager.LoadFile("house.tvl"); !loaded) puts(loaded.message.c_str());
//   auto set = manager.FindGeometrySet("main");
//   auto environment = manager.LocateListener(set.value, {2, 3, 1.5f});
//   auto heard = manager.EvaluateSource(set.value, {8, 3, 1.5f});
//
// The rules of the interface hold: one manager must not be used from two
// threads at once, and no two loads may overlap anywhere in the process.
#pragma once

#include <tivelman/tivelman.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

namespace tivel {

// A short text for every result code that the manager answers.
inline const char* ResultText(HRESULT code) noexcept {
  switch (code) {
    case S_OK:
      return "success";
    case S_FALSE:
      return "success (false)";
    case MGR_E_INDEX:
      return "index out of range";
    case MGR_E_NAME:
      return "name not found";
    case MGR_E_OPEN:
      return "the scene file or image cannot be opened";
    case MGR_E_FORMAT:
      return "not a scene file, or a required chunk is missing";
    case MGR_E_VERSION:
      return "unsupported scene version";
    case MGR_E_PLACEMENT:
      return "no such source placement";
    case MGR_E_OBSTACLE:
      return "bad obstacle record or geometry set index";
    case E_OUTOFMEMORY:
      return "out of memory";
    case E_NOINTERFACE:
      return "interface not supported";
    case E_NOTIMPL:
      return "not implemented";
    case E_POINTER:
      return "invalid pointer";
    case CLASS_E_NOAGGREGATION:
      return "aggregation not supported";
    case CLASS_E_CLASSNOTAVAILABLE:
      return "class not available";
    case SELFREG_E_CLASS:
      return "the registration keys cannot be written or deleted";
    default:
      return "unknown result code";
  }
}

// A result code together with the value that a successful call wrote;
// `value` keeps its initial content when the call failed (name lookups set
// it to -1 then, as the interface does).
template <class T>
struct Result {
  HRESULT code = E_NOTIMPL;
  T value{};
  bool ok() const noexcept { return code >= 0; }
  explicit operator bool() const noexcept { return ok(); }
};

// Outcome of a load: the code, and for a failure a message for people.
struct LoadStatus {
  HRESULT code = S_OK;
  std::string message;
  bool ok() const noexcept { return code >= 0; }
  explicit operator bool() const noexcept { return ok(); }
};

// The five outputs of EvaluateSource.
struct SourceAcoustics {
  int32_t obstructionLevel = 0;
  float obstructionRatio = 0.0f;
  int32_t occlusionLevel = 0;
  float occlusionRatio = 0.0f;
  float occlusionSecondRatio = 0.0f;
};

// Whether LocateListener makes the position the committed listener.
enum class Locate { kProbe, kCommit };
// Whether EvaluateSource gathers obstruction over the obstacle boxes.
enum class Obstacles { kTest, kSkip };

// A client obstacle box (its key is always OBSTACLE_KEY).
inline ObstacleBox MakeObstacle(const Vector3& minCorner, const Vector3& maxCorner) noexcept {
  return ObstacleBox{OBSTACLE_KEY, minCorner, maxCorner};
}

// Length that a scene image claims for itself: 8 plus the little-endian
// RIFF size in bytes 4 to 7; 0 for fewer than 8 bytes.
inline uint64_t ClaimedImageLength(std::span<const std::byte> image) noexcept {
  if (image.size() < 8) return 0;
  uint32_t riffSize = 0;
  for (int i = 3; i >= 0; --i) riffSize = (riffSize << 8) | static_cast<uint8_t>(image[4 + i]);
  return 8 + static_cast<uint64_t>(riffSize);
}

// Owns one reference to a manager. Every method but the special members,
// get() and operator bool needs a wrapper that holds a manager.
class Manager {
 public:
  // An empty wrapper that holds no manager.
  Manager() noexcept = default;
  // Takes over one reference that the caller holds.
  explicit Manager(ITivelManager* adopted) noexcept : manager_(adopted) {}
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;
  Manager(Manager&& other) noexcept : manager_(std::exchange(other.manager_, nullptr)) {}
  Manager& operator=(Manager&& other) noexcept {
    if (this != &other) {
      Reset();
      manager_ = std::exchange(other.manager_, nullptr);
    }
    return *this;
  }
  ~Manager() { Reset(); }

  // A new manager with its built-in defaults; E_OUTOFMEMORY when none can
  // be made.
  static Result<Manager> Create() noexcept {
    Result<Manager> created;
    void* out = nullptr;
    created.code = TivelManagerCreate(&out);
    if (created.ok()) created.value = Manager(static_cast<ITivelManager*>(out));
    return created;
  }

  ITivelManager* get() const noexcept { return manager_; }
  explicit operator bool() const noexcept { return manager_ != nullptr; }

  Result<int32_t> SceneSize() const noexcept {
    Result<int32_t> size;
    size.code = manager_->GetSceneSize(&size.value, 0);
    return size;
  }

  LoadStatus LoadFile(const std::string& path) {
    return Loaded(manager_->LoadScene(path.c_str(), SCENE_SOURCE_FILE));
  }

  // Loads a complete scene image. The interface reads 8 plus the image's
  // RIFF size bytes and cannot tell how long the caller's buffer is, so an
  // image shorter than that is refused here with MGR_E_OPEN, before
  // LoadScene runs (the manager's previous scene then stays loaded).
  LoadStatus LoadMemory(std::span<const std::byte> image) {
    const uint64_t claimed = ClaimedImageLength(image);
    if (image.size() < 8 || image.size() < claimed) {
      std::string message =
          "scene image of " + std::to_string(image.size()) + " bytes is cut short";
      if (image.size() >= 8) {
        message += ": its RIFF header asks for " + std::to_string(claimed) + " bytes";
      } else {
        message += ": a RIFF header needs 8 bytes";
      }
      return LoadStatus{MGR_E_OPEN, std::move(message)};
    }
    return Loaded(manager_->LoadScene(image.data(), SCENE_SOURCE_MEMORY));
  }
  LoadStatus LoadMemory(std::span<const uint8_t> image) { return LoadMemory(std::as_bytes(image)); }

  HRESULT Unload() noexcept { return manager_->UnloadScene(0); }

  Result<ListenerFactors> GetListenerFactors() const noexcept {
    Result<ListenerFactors> factors;
    factors.code = manager_->GetListenerFactors(&factors.value);
    return factors;
  }

  Result<int32_t> FindSource(const std::string& name) const noexcept {
    return Fetched<int32_t>(&ITivelManager::FindSource, name.c_str());
  }
  Result<int32_t> FindEnvironment(const std::string& name) const noexcept {
    return Fetched<int32_t>(&ITivelManager::FindEnvironment, name.c_str());
  }
  Result<int32_t> FindMaterial(const std::string& name) const noexcept {
    return Fetched<int32_t>(&ITivelManager::FindMaterial, name.c_str());
  }
  Result<int32_t> FindGeometrySet(const std::string& name) const noexcept {
    return Fetched<int32_t>(&ITivelManager::FindGeometrySet, name.c_str());
  }

  Result<SourcePreset> GetSourcePreset(int32_t index) const noexcept {
    return Fetched<SourcePreset>(&ITivelManager::GetSourcePreset, index);
  }
  Result<EnvironmentPreset> GetEnvironmentPreset(int32_t index) const noexcept {
    return Fetched<EnvironmentPreset>(&ITivelManager::GetEnvironmentPreset, index);
  }
  Result<MaterialPreset> GetMaterialPreset(int32_t index) const noexcept {
    return Fetched<MaterialPreset>(&ITivelManager::GetMaterialPreset, index);
  }

  Result<int32_t> CountSourcePlacements(int32_t sourceIndex) const noexcept {
    return Fetched<int32_t>(&ITivelManager::CountSourcePlacements, sourceIndex);
  }
  Result<Vector3> GetSourcePlacement(int32_t sourceIndex, int32_t ordinal) const noexcept {
    return Fetched<Vector3>(&ITivelManager::GetSourcePlacement, sourceIndex, ordinal);
  }

  // The environment preset index at `position` (-1 in no room).
  Result<int32_t> LocateListener(int32_t set, const Vector3& position,
                                 Locate mode = Locate::kCommit) noexcept {
    Result<int32_t> environment;
    environment.code = manager_->LocateListener(set, &position, &environment.value,
                                                mode == Locate::kCommit ? TIVEL_LOCATE_COMMIT : 0u);
    return environment;
  }

  // How a source at `position` reaches the committed listener.
  Result<SourceAcoustics> EvaluateSource(int32_t set, const Vector3& position,
                                         Obstacles obstacles = Obstacles::kTest) const noexcept {
    Result<SourceAcoustics> heard;
    SourceAcoustics& out = heard.value;
    heard.code = manager_->EvaluateSource(
        set, &position, &out.obstructionLevel, &out.obstructionRatio, &out.occlusionLevel,
        &out.occlusionRatio, &out.occlusionSecondRatio, nullptr,
        obstacles == Obstacles::kSkip ? TIVEL_EVALUATE_SKIP_OBSTACLES : 0u);
    return heard;
  }

  HRESULT SetObstructionModel(const ObstructionModel& model) noexcept {
    return manager_->SetObstructionModel(&model);
  }

  // Registers a client obstacle for one set, or for every set with -1.
  Result<ObstacleHandle> AddObstacle(int32_t set, const ObstacleBox& box) noexcept {
    return Fetched<ObstacleHandle>(&ITivelManager::AddObstacle, set, &box);
  }
  HRESULT UpdateObstacle(ObstacleHandle handle, const ObstacleBox& box) noexcept {
    return manager_->UpdateObstacle(handle, &box);
  }
  HRESULT RemoveObstacle(ObstacleHandle handle) noexcept {
    return manager_->RemoveObstacle(handle);
  }

 private:
  void Reset() noexcept {
    if (manager_ != nullptr) manager_->Release();
    manager_ = nullptr;
  }

  static LoadStatus Loaded(HRESULT code) {
    LoadStatus status{code, {}};
    if (!status.ok()) status.message = ResultText(code);
    return status;
  }

  // Calls an interface method whose last argument receives a T: its result
  // beside the value. The method's own type carries its calling convention.
  template <class T, class Method, class... Args>
  Result<T> Fetched(Method method, Args... args) const noexcept {
    Result<T> result;
    result.code = (manager_->*method)(args..., &result.value);
    return result;
  }

  ITivelManager* manager_ = nullptr;
};

}  // namespace tivel
