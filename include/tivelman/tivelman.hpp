/// @file
/// tivelman.hpp - header-only C++ wrapper over the ITivelManager interface.
///
/// tivel::Manager owns one reference to a manager (released by its
/// destructor), moves but does not copy, and offers the interface's
/// operations as typed methods: each returns the interface's result code,
/// or a Result<T> that carries the code together with the value the
/// operation wrote. It needs C++17; under C++20 the memory loads also take
/// a std::span. Nothing here throws, except that the loads may throw
/// std::bad_alloc while building a failure message.
///
///     auto created = tivel::Manager::Create();
///     if (!created) return;
///     tivel::Manager manager = std::move(created.value);
///     if (auto loaded = manager.LoadFile("house.tvl"); !loaded) puts(loaded.message.c_str());
///     auto set = manager.FindGeometrySet("main");
///     auto environment = manager.LocateListener(set.value, {2, 3, 1.5f});
///     auto heard = manager.EvaluateSource(set.value, {8, 3, 1.5f});
///
/// LoadFile unloads the current scene first, so a file that fails to load
/// leaves no usable scene behind. ReloadFile loads into a second manager and
/// takes it over only when the load succeeds, so a running program can try
/// an edited scene and keep the old one when the new one is broken.
///
/// The rules of the interface hold: one manager must not be used from two
/// threads at once. Separate managers share nothing: each load reads
/// through its own byte source, so loads in different managers may run on
/// different threads at the same time.
#pragma once

#include <tivelman/tivelman.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#if __has_include(<version>)
#include <version>
#endif
#if defined(__cpp_lib_span)
#include <span>
#endif

namespace tivel {

/// A short text for every result code that the manager answers.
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

/// A result code together with the value that a successful call wrote;
/// `value` keeps its initial content when the call failed (name lookups set
/// it to -1 then, as the interface does).
template <class T>
struct Result {
  HRESULT code = E_NOTIMPL;
  T value{};
  bool ok() const noexcept { return code >= 0; }
  explicit operator bool() const noexcept { return ok(); }
};

/// Outcome of a load: the code, and for a failure a message for people.
struct LoadStatus {
  HRESULT code = S_OK;
  std::string message;
  bool ok() const noexcept { return code >= 0; }
  explicit operator bool() const noexcept { return ok(); }
};

/// The five outputs of EvaluateSource.
struct SourceAcoustics {
  int32_t obstructionLevel = 0;
  float obstructionRatio = 0.0f;
  int32_t occlusionLevel = 0;
  float occlusionRatio = 0.0f;
  float occlusionSecondRatio = 0.0f;
};

/// Whether LocateListener makes the position the committed listener.
enum class Locate { kProbe, kCommit };
/// Whether EvaluateSource gathers obstruction over the obstacle boxes.
enum class Obstacles { kTest, kSkip };

/// A client obstacle box (its key is always OBSTACLE_KEY).
inline ObstacleBox MakeObstacle(const Vector3& minCorner, const Vector3& maxCorner) noexcept {
  return ObstacleBox{OBSTACLE_KEY, minCorner, maxCorner};
}

/// Length that a scene image claims for itself: 8 plus the little-endian
/// RIFF size in bytes 4 to 7; 0 for fewer than 8 bytes.
inline uint64_t ClaimedImageLength(const void* image, std::size_t size) noexcept {
  if (size < 8) return 0;
  const auto* bytes = static_cast<const unsigned char*>(image);
  uint32_t riffSize = 0;
  for (std::size_t i = 8; i > 4; --i) riffSize = (riffSize << 8) | bytes[i - 1];
  return 8 + static_cast<uint64_t>(riffSize);
}
#if defined(__cpp_lib_span)
inline uint64_t ClaimedImageLength(std::span<const std::byte> image) noexcept {
  return ClaimedImageLength(image.data(), image.size());
}
#endif

/// Owns one reference to a manager. Every method but the special members,
/// get(), operator bool and the reloads needs a wrapper that holds a manager.
class Manager {
 public:
  /// An empty wrapper that holds no manager.
  Manager() noexcept = default;
  /// Takes over one reference that the caller holds.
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

  /// A new manager with its built-in defaults; E_OUTOFMEMORY when none can
  /// be made.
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

  /// Unloads, then loads the scene file at `path`. A failure's message
  /// names the path and the cause; what the load read before it failed
  /// stays loaded.
  LoadStatus LoadFile(const std::string& path) {
    return Loaded(manager_->LoadScene(path.c_str(), SCENE_SOURCE_FILE), FileSubject(path));
  }

  /// Loads a complete scene image of `size` bytes. The interface reads 8
  /// plus the image's RIFF size bytes and cannot tell how long the caller's
  /// buffer is, so an image shorter than that is refused here with
  /// MGR_E_OPEN, before LoadScene runs (the manager's previous scene then
  /// stays loaded).
  LoadStatus LoadMemory(const void* image, std::size_t size) {
    if (LoadStatus refused = CheckImageLength(image, size); !refused) return refused;
    return Loaded(manager_->LoadScene(image, SCENE_SOURCE_MEMORY), ImageSubject(size));
  }
#if defined(__cpp_lib_span)
  LoadStatus LoadMemory(std::span<const std::byte> image) {
    return LoadMemory(image.data(), image.size());
  }
  LoadStatus LoadMemory(std::span<const uint8_t> image) {
    return LoadMemory(image.data(), image.size());
  }
#endif

  /// Loads the scene file at `path` into a new manager and, only when that
  /// succeeds, releases the current manager and holds the new one (get()
  /// changes). On failure this wrapper is left as it was, its scene, its
  /// listener and its obstacles untouched. Works on an empty wrapper too.
  /// Both scenes are in memory while the new one loads.
  LoadStatus ReloadFile(const std::string& path) {
    return Reloaded([&path](Manager& fresh) { return fresh.LoadFile(path); }, FileSubject(path));
  }

  /// ReloadFile for a complete scene image of `size` bytes (see LoadMemory).
  LoadStatus ReloadMemory(const void* image, std::size_t size) {
    return Reloaded([image, size](Manager& fresh) { return fresh.LoadMemory(image, size); },
                    ImageSubject(size));
  }
#if defined(__cpp_lib_span)
  LoadStatus ReloadMemory(std::span<const std::byte> image) {
    return ReloadMemory(image.data(), image.size());
  }
  LoadStatus ReloadMemory(std::span<const uint8_t> image) {
    return ReloadMemory(image.data(), image.size());
  }
#endif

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

  /// The environment preset index at `position` (-1 in no room).
  Result<int32_t> LocateListener(int32_t set, const Vector3& position,
                                 Locate mode = Locate::kCommit) noexcept {
    Result<int32_t> environment;
    environment.code = manager_->LocateListener(set, &position, &environment.value,
                                                mode == Locate::kCommit ? TIVEL_LOCATE_COMMIT : 0u);
    return environment;
  }

  /// How a source at `position` reaches the committed listener.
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

  /// Registers a client obstacle for one set, or for every set with -1.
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

  static std::string FileSubject(const std::string& path) { return "scene file \"" + path + "\""; }
  static std::string ImageSubject(std::size_t size) {
    return "scene image of " + std::to_string(size) + " bytes";
  }

  // The code's text and its value in hexadecimal, which also tells apart
  // codes that have no text of their own.
  static std::string Cause(HRESULT code) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex = "0x00000000";
    auto bits = static_cast<uint32_t>(code);
    for (std::size_t digit = hex.size(); digit > 2; --digit, bits >>= 4) {
      hex[digit - 1] = kDigits[bits & 0xFu];
    }
    return std::string(ResultText(code)) + " (" + hex + ")";
  }

  static LoadStatus Loaded(HRESULT code, const std::string& subject) {
    LoadStatus status{code, {}};
    if (!status.ok()) status.message = "cannot load " + subject + ": " + Cause(code);
    return status;
  }

  // Refuses an image shorter than the length it claims (S_OK when whole).
  static LoadStatus CheckImageLength(const void* image, std::size_t size) {
    const uint64_t claimed = ClaimedImageLength(image, size);
    if (size >= 8 && size >= claimed) return LoadStatus{};
    std::string message = ImageSubject(size) + " is cut short";
    if (size >= 8) {
      message += ": its RIFF header asks for " + std::to_string(claimed) + " bytes";
    } else {
      message += ": a RIFF header needs 8 bytes";
    }
    return LoadStatus{MGR_E_OPEN, std::move(message)};
  }

  // Runs `load` on a new manager and takes the manager over on success.
  template <class Load>
  LoadStatus Reloaded(Load load, const std::string& subject) {
    Result<Manager> fresh = Create();
    if (!fresh) return Loaded(fresh.code, subject);
    LoadStatus status = load(fresh.value);
    if (status) *this = std::move(fresh.value);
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
