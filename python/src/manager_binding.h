// tivelman.Manager and tivelman.Obstacle: one manager owned by a Python
// object that can be closed, and the client obstacles registered with it.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <tivelman/tivelman.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace tivel::python {

class ObstacleBinding;

class ManagerBinding : public std::enable_shared_from_this<ManagerBinding> {
 public:
  ManagerBinding();  // tivelman.Error when no manager can be made

  void Close() noexcept;
  bool closed() const noexcept { return !manager_; }

  void Load(pybind11::handle source);
  void Unload();
  int32_t SceneSize();
  pybind11::object GetListenerFactors();

  int32_t FindSource(const std::string& name);
  int32_t FindEnvironment(const std::string& name);
  int32_t FindMaterial(const std::string& name);
  int32_t FindGeometrySet(const std::string& name);

  pybind11::object GetSourcePreset(int32_t index);
  pybind11::object GetEnvironmentPreset(int32_t index);
  pybind11::object GetMaterialPreset(int32_t index);
  int32_t CountSourcePlacements(int32_t source);
  pybind11::object GetSourcePlacement(int32_t source, int32_t ordinal);
  pybind11::list GetSourcePlacements(int32_t source);

  int32_t LocateListener(int32_t set, pybind11::handle position, bool commit);
  pybind11::object EvaluateSource(int32_t set, pybind11::handle position, bool obstacles);
  void SetObstructionModel(int32_t floorLevel, float ratio, int32_t angle);

  std::shared_ptr<ObstacleBinding> AddObstacle(int32_t set, pybind11::handle minCorner,
                                               pybind11::handle maxCorner);

  // The batch forms: one call, the loop over the rows in C++ with the GIL
  // released (the manager's own lock keeps other threads out meanwhile).
  pybind11::array_t<int32_t> LocateEnvironments(int32_t set, pybind11::handle positions);
  pybind11::array_t<SourceAcoustics> EvaluateSources(int32_t set, pybind11::handle positions,
                                                     bool obstacles);

 private:
  friend class ObstacleBinding;

  // The manager under this object's lock; ValueError once closed. A caller
  // that finds the lock held (a batch call on another thread) waits for it
  // without holding the GIL.
  struct Access {
    std::unique_lock<std::mutex> lock;
    Manager& manager;
  };
  Access Open();

  // Runs `query`(manager, set, position) for every row of `positions`; the
  // first failure raises, naming the row.
  template <class Out, class Query>
  pybind11::array_t<Out> ForEachRow(const char* operation, int32_t set, pybind11::handle positions,
                                    Query query);

  Manager manager_;
  std::mutex lock_;
  // Counts the scenes unloaded (every load unloads first): an obstacle of an
  // earlier count was freed with its scene.
  uint64_t unloads_ = 0;
};

// An obstacle handle that knows when it is no longer live: once removed, once
// its scene is unloaded, and once its manager is closed. The library cannot
// tell a stale handle from a later obstacle that reuses its storage, so the
// binding refuses a stale one before the handle reaches the manager.
class ObstacleBinding {
 public:
  ObstacleBinding(std::shared_ptr<ManagerBinding> owner, ObstacleHandle handle, int32_t set,
                  const Vector3& minCorner, const Vector3& maxCorner, uint64_t unloads)
      : owner_(std::move(owner)),
        handle_(handle),
        set_(set),
        minCorner_(minCorner),
        maxCorner_(maxCorner),
        unloads_(unloads) {}

  void Update(pybind11::handle minCorner, pybind11::handle maxCorner);
  void Remove();
  bool live() const noexcept;
  int32_t set() const noexcept { return set_; }
  const Vector3& minCorner() const noexcept { return minCorner_; }
  const Vector3& maxCorner() const noexcept { return maxCorner_; }
  std::string Repr() const;

 private:
  // The manager, after raising tivelman.Error (MGR_E_OBSTACLE) for a stale
  // handle; `operation` names the call in the message.
  ManagerBinding::Access LiveOwner(const char* operation);

  std::shared_ptr<ManagerBinding> owner_;
  ObstacleHandle handle_;
  int32_t set_;
  Vector3 minCorner_, maxCorner_;
  uint64_t unloads_;
  bool removed_ = false;
};

}  // namespace tivel::python
