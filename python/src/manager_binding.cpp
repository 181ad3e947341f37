// The per-call operations of tivelman.Manager and tivelman.Obstacle.
#include "manager_binding.h"

#include <cmath>
#include <string>
#include <utility>

#include "arguments.h"
#include "python_errors.h"
#include "records.h"

namespace py = pybind11;

namespace tivel::python {

namespace {

// Forwards the calls of the Python manager and obstacle objects to a native manager. A typical
// operation converts its arguments, locks the manager through Open, makes the native call, and
// passes the result code to Check before using the value. Loading, unloading and closing advance a
// counter; an obstacle remembers the count at its creation and is refused once the two differ.
// Threads drop the GIL while waiting for the lock, so that the lock's holder can take the GIL back
// and finish.
std::string Quoted(const std::string& text) { return py::repr(py::str(text)).cast<std::string>(); }

// A name for the Find operations; a NUL would cut it short in the C string.
const std::string& NameArgument(const std::string& name) {
  if (name.find('\0') != std::string::npos) {
    throw py::value_error("the name " + Quoted(name) + " holds a NUL character");
  }
  return name;
}

std::string Call(const char* operation, int32_t first) {
  return std::string(operation) + "(" + std::to_string(first) + ")";
}

std::string Call(const char* operation, int32_t first, int32_t second) {
  return std::string(operation) + "(" + std::to_string(first) + ", " + std::to_string(second) + ")";
}

std::string TypeName(py::handle value) { return Py_TYPE(value.ptr())->tp_name; }

// A buffer view released on every path out.
class BufferView {
 public:
  // If this constructor throws, the destructor does not run, so a view is released only when it
  // was obtained.
  explicit BufferView(py::handle source) {
    if (PyObject_GetBuffer(source.ptr(), &view_, PyBUF_SIMPLE) == 0) return;
    PyErr_Clear();
    // An object that offers a buffer but not in this form, such as a memoryview sliced with a step
    // of 2, gets a value error; an object without any buffer gets a type error.
    if (PyObject_CheckBuffer(source.ptr())) {
      throw py::value_error("a scene image must be one contiguous block of bytes");
    }
    throw py::type_error(
        "load() takes a scene file path (str or os.PathLike) or a scene image (bytes-like), not " +
        TypeName(source));
  }
  // A copy would release the same view twice.
  BufferView(const BufferView&) = delete;
  BufferView& operator=(const BufferView&) = delete;
  // Releasing needs the GIL, so a view must outlive any block that drops it, as in Load.
  ~BufferView() { PyBuffer_Release(&view_); }
  const void* data() const noexcept { return view_.buf; }
  std::size_t size() const noexcept { return static_cast<std::size_t>(view_.len); }

 private:
  Py_buffer view_{};
};

}  // namespace

ManagerBinding::ManagerBinding() {
  Result<Manager> created = Manager::Create();
  // Checked before the move, so a failed creation throws and no binding with an empty manager
  // comes about.
  Check(created.code, "Manager()");
  manager_ = std::move(created.value);
}

ManagerBinding::Access ManagerBinding::Open() {
  // Trying first spares the uncontended call a release of the GIL. Blocking with the GIL held
  // could deadlock: the holder of the lock may need the GIL to finish its call.
  std::unique_lock<std::mutex> lock(lock_, std::try_to_lock);
  if (!lock.owns_lock()) {
    py::gil_scoped_release waiting;
    lock.lock();
  }
  // Tested only under the lock, because Close may have run during the wait.
  if (!manager_) throw py::value_error("the manager is closed");
  // The lock travels with the result and is held for as long as the Access lives.
  return Access{std::move(lock), manager_};
}

void ManagerBinding::Close() noexcept {
  std::unique_lock<std::mutex> lock(lock_, std::try_to_lock);
  if (!lock.owns_lock()) {
    py::gil_scoped_release waiting;
    lock.lock();
  }
  // A second Close finds no manager and leaves the counter alone.
  if (manager_) ++unloads_;
  // Done under the lock, so no other call is using the manager; from here on Open raises.
  manager_ = Manager();
}

void ManagerBinding::Load(py::handle source) {
  std::string path;
  if (PathArgument(source, path)) {
    Access access = Open();
    // Counted before the load, so a load that fails also makes the existing obstacles stale.
    ++unloads_;
    LoadStatus status;
    {
      // Only the GIL is dropped; the manager's lock stays held, and the GIL is back before an
      // error is raised.
      py::gil_scoped_release loading;
      status = access.manager.LoadFile(path);
    }
    if (!status) Raise(status.code, status.message);
    return;
  }
  // Taken before Open, so an unsuitable argument is refused without touching the lock or the
  // counter.
  const BufferView image(source);
  Access access = Open();
  // The wrapper refuses an image shorter than it claims before the manager
  // sees it; only a load that reaches the manager unloads the scene.
  if (image.size() >= 8 && image.size() >= ClaimedImageLength(image.data(), image.size())) {
    ++unloads_;
  }
  LoadStatus status;
  {
    py::gil_scoped_release loading;
    status = access.manager.LoadMemory(image.data(), image.size());
  }
  if (!status) Raise(status.code, status.message);
}

void ManagerBinding::Unload() {
  Access access = Open();
  // Advanced before the result is known, so the obstacles count as gone even if the call fails.
  ++unloads_;
  Check(access.manager.Unload(), "unload()");
}

int32_t ManagerBinding::SceneSize() {
  // The temporary Access lives to the end of this statement, so the lock covers the native call,
  // while Check and the return run without it. The other short operations follow the same pattern.
  const Result<int32_t> size = Open().manager.SceneSize();
  Check(size.code, "scene_size()");
  return size.value;
}

py::object ManagerBinding::GetListenerFactors() {
  const Result<ListenerFactors> factors = Open().manager.GetListenerFactors();
  Check(factors.code, "listener_factors()");
  return ListenerFactorsRecord(factors.value);
}

int32_t ManagerBinding::FindSource(const std::string& name) {
  const Result<int32_t> found = Open().manager.FindSource(NameArgument(name));
  Check(found.code, "find_source(" + Quoted(name) + ")");
  return found.value;
}

int32_t ManagerBinding::FindEnvironment(const std::string& name) {
  const Result<int32_t> found = Open().manager.FindEnvironment(NameArgument(name));
  Check(found.code, "find_environment(" + Quoted(name) + ")");
  return found.value;
}

int32_t ManagerBinding::FindMaterial(const std::string& name) {
  const Result<int32_t> found = Open().manager.FindMaterial(NameArgument(name));
  Check(found.code, "find_material(" + Quoted(name) + ")");
  return found.value;
}

int32_t ManagerBinding::FindGeometrySet(const std::string& name) {
  const Result<int32_t> found = Open().manager.FindGeometrySet(NameArgument(name));
  Check(found.code, "find_geometry_set(" + Quoted(name) + ")");
  return found.value;
}

py::object ManagerBinding::GetSourcePreset(int32_t index) {
  const Result<SourcePreset> preset = Open().manager.GetSourcePreset(index);
  Check(preset.code, Call("source_preset", index));
  return SourceRecord(index, preset.value);
}

py::object ManagerBinding::GetEnvironmentPreset(int32_t index) {
  const Result<EnvironmentPreset> preset = Open().manager.GetEnvironmentPreset(index);
  Check(preset.code, Call("environment_preset", index));
  return EnvironmentRecord(index, preset.value);
}

py::object ManagerBinding::GetMaterialPreset(int32_t index) {
  const Result<MaterialPreset> preset = Open().manager.GetMaterialPreset(index);
  Check(preset.code, Call("material_preset", index));
  return MaterialRecord(index, preset.value);
}

int32_t ManagerBinding::CountSourcePlacements(int32_t source) {
  const Result<int32_t> count = Open().manager.CountSourcePlacements(source);
  Check(count.code, Call("count_source_placements", source));
  return count.value;
}

py::object ManagerBinding::GetSourcePlacement(int32_t source, int32_t ordinal) {
  const Result<Vector3> position = Open().manager.GetSourcePlacement(source, ordinal);
  Check(position.code, Call("source_placement", source, ordinal));
  return PlacementRecord(source, ordinal, position.value);
}

// The count and each placement lock the manager separately, so another thread's call may run in
// between. If a placement then fails, its exception ends the whole call and no partial list is
// returned.
py::list ManagerBinding::GetSourcePlacements(int32_t source) {
  py::list placements;
  const int32_t count = CountSourcePlacements(source);
  for (int32_t ordinal = 0; ordinal < count; ++ordinal) {
    placements.append(GetSourcePlacement(source, ordinal));
  }
  return placements;
}

int32_t ManagerBinding::LocateListener(int32_t set, py::handle position, bool commit) {
  // Converted before locking, because reading the coordinates can run Python code, which might
  // itself call this manager and need the lock.
  const Vector3 at = PositionArgument(position, "position");
  const Result<int32_t> environment =
      Open().manager.LocateListener(set, at, commit ? Locate::kCommit : Locate::kProbe);
  Check(environment.code, Call("locate_listener", set));
  return environment.value;
}

py::object ManagerBinding::EvaluateSource(int32_t set, py::handle position, bool obstacles) {
  const Vector3 at = PositionArgument(position, "position");
  const Result<SourceAcoustics> heard =
      Open().manager.EvaluateSource(set, at, obstacles ? Obstacles::kTest : Obstacles::kSkip);
  Check(heard.code, Call("evaluate_source", set));
  return AcousticsRecord(heard.value);
}

void ManagerBinding::SetObstructionModel(int32_t floorLevel, float ratio, int32_t angle) {
  // Only the ratio is tested here; the floor level and the angle go to the manager as given.
  if (!std::isfinite(ratio)) {
    throw py::value_error("ratio is " + py::repr(py::float_(ratio)).cast<std::string>() +
                          " as a float32; it must be finite");
  }
  Check(Open().manager.SetObstructionModel(ObstructionModel{floorLevel, ratio, angle}),
        "set_obstruction_model()");
}

std::shared_ptr<ObstacleBinding> ManagerBinding::AddObstacle(int32_t set, py::handle minCorner,
                                                             py::handle maxCorner) {
  const Vector3 low = PositionArgument(minCorner, "min_corner");
  const Vector3 high = PositionArgument(maxCorner, "max_corner");
  // Kept in a variable so that the lock lasts until the counter has been read; the handle and the
  // count then belong to the same scene.
  Access access = Open();
  const Result<ObstacleHandle> added = access.manager.AddObstacle(set, MakeObstacle(low, high));
  Check(added.code, Call("add_obstacle", set));
  // The obstacle shares ownership of this binding, so the manager's binding outlives its
  // obstacles. This needs the binding itself to be held by a shared pointer.
  return std::make_shared<ObstacleBinding>(shared_from_this(), added.value, set, low, high,
                                           unloads_);
}

// Returns with the lock held, so no load can come between the check and the caller's native call.
// An obstacle added at count 1 is refused after one further load, when the count is 2.
ManagerBinding::Access ObstacleBinding::LiveOwner(const char* operation) {
  const std::string call = std::string("Obstacle.") + operation + "()";
  if (removed_) Raise(MGR_E_OBSTACLE, call + ": the obstacle has been removed");
  ManagerBinding::Access access = owner_->Open();
  if (owner_->unloads_ != unloads_) {
    Raise(MGR_E_OBSTACLE, call + ": the obstacle went with the scene it was added to " +
                              "(every load and unload frees the obstacles)");
  }
  return access;
}

void ObstacleBinding::Update(py::handle minCorner, py::handle maxCorner) {
  const Vector3 low = PositionArgument(minCorner, "min_corner");
  const Vector3 high = PositionArgument(maxCorner, "max_corner");
  Check(LiveOwner("update").manager.UpdateObstacle(handle_, MakeObstacle(low, high)),
        "Obstacle.update()");
  // Stored only after the manager accepted the box, so a failed update leaves the old corners in
  // place.
  minCorner_ = low;
  maxCorner_ = high;
}

void ObstacleBinding::Remove() {
  Check(LiveOwner("remove").manager.RemoveObstacle(handle_), "Obstacle.remove()");
  // Set only after success; a failed removal can be tried again, while a call after a successful
  // one raises in LiveOwner.
  removed_ = true;
}

bool ObstacleBinding::live() const noexcept {
  // Answers without taking the lock, whereas LiveOwner compares the counts under it.
  return !removed_ && !owner_->closed() && owner_->unloads_ == unloads_;
}

std::string ObstacleBinding::Repr() const {
  auto corner = [](const Vector3& p) { return py::repr(PositionTuple(p)).cast<std::string>(); };
  // The corners are this object's own copies, so a stale obstacle still prints its last box.
  return "<tivelman.Obstacle set " + std::to_string(set_) + " " + corner(minCorner_) + " to " +
         corner(maxCorner_) + (live() ? "" : " (stale)") + ">";
}

}  // namespace tivel::python
