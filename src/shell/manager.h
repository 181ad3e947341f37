// TivelManager: the one object a client holds, behind ITivelManager.
#pragma once

#include <tivelman/tivelman.h>

#include "manager/manager_state.h"
#include "platform/interlocked.h"

namespace tivel {

// Each operation only checks what the interface promises and hands the call
// to the subsystem that owns it; nothing here throws.
class TivelManager final : public ITivelManager {
 public:
  TivelManager() noexcept;
  ~TivelManager();
  TivelManager(const TivelManager&) = delete;
  TivelManager& operator=(const TivelManager&) = delete;

  // Allocates and constructs a manager with count 1; null when out of memory.
  static TivelManager* Create() noexcept;

  HRESULT TIVEL_CALL QueryInterface(REFIID iid, void** out) noexcept override;
  TivelRefCount TIVEL_CALL AddRef() noexcept override;
  TivelRefCount TIVEL_CALL Release() noexcept override;
  HRESULT TIVEL_CALL GetSceneSize(int32_t* size, uint32_t ignored) noexcept override;
  HRESULT TIVEL_CALL LoadScene(const void* source, int32_t kind) noexcept override;
  HRESULT TIVEL_CALL UnloadScene(uint32_t ignored) noexcept override;
  HRESULT TIVEL_CALL GetListenerFactors(ListenerFactors* out) noexcept override;
  HRESULT TIVEL_CALL FindSource(const char* name, int32_t* index) noexcept override;
  HRESULT TIVEL_CALL GetSourcePreset(int32_t index, SourcePreset* out) noexcept override;
  HRESULT TIVEL_CALL CountSourcePlacements(int32_t sourceIndex, int32_t* count) noexcept override;
  HRESULT TIVEL_CALL GetSourcePlacement(int32_t sourceIndex, int32_t ordinal,
                                        Vector3* out) noexcept override;
  HRESULT TIVEL_CALL FindEnvironment(const char* name, int32_t* index) noexcept override;
  HRESULT TIVEL_CALL GetEnvironmentPreset(int32_t index, EnvironmentPreset* out) noexcept override;
  HRESULT TIVEL_CALL FindMaterial(const char* name, int32_t* index) noexcept override;
  HRESULT TIVEL_CALL GetMaterialPreset(int32_t index, MaterialPreset* out) noexcept override;
  HRESULT TIVEL_CALL FindGeometrySet(const char* name, int32_t* index) noexcept override;
  HRESULT TIVEL_CALL LocateListener(int32_t set, const Vector3* position, int32_t* environment,
                                    uint32_t flags) noexcept override;
  HRESULT TIVEL_CALL EvaluateSource(int32_t set, const Vector3* position, int32_t* obstructionLevel,
                                    float* obstructionRatio, int32_t* occlusionLevel,
                                    float* occlusionRatio, float* occlusionSecondRatio,
                                    Vector3* positionCopy, uint32_t flags) noexcept override;
  HRESULT TIVEL_CALL SetObstructionModel(const ObstructionModel* model) noexcept override;
  HRESULT TIVEL_CALL AddObstacle(int32_t set, const ObstacleBox* box,
                                 ObstacleHandle* out) noexcept override;
  HRESULT TIVEL_CALL UpdateObstacle(ObstacleHandle handle,
                                    const ObstacleBox* box) noexcept override;
  HRESULT TIVEL_CALL RemoveObstacle(ObstacleHandle handle) noexcept override;

  // For tests that look at state the interface does not show.
  const ManagerState& State() const noexcept { return state_; }

 private:
  InterlockedCount refCount_{1};
  ManagerState state_;
};

// Creates a manager and answers it for `iid`, as both creation exports and
// the class factory do: E_OUTOFMEMORY without touching `out`, or the result
// of QueryInterface (a failed one destroys the new object).
HRESULT CreateManagerFor(REFIID iid, void** out) noexcept;

}  // namespace tivel
