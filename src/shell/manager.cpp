// TivelManager: lifetime, QueryInterface and the operation table.
#include "shell/manager.h"

#include "manager/listener_queries.h"
#include "manager/obstacle_operations.h"
#include "manager/preset_queries.h"
#include "manager/scene_load.h"
#include "platform/heap.h"
#include "shell/com_lifetime.h"
#include "shell/module_counts.h"

namespace tivel {

// Binds the COM interface to free functions that work on one ManagerState. Most methods pass
// state_ and their arguments straight on and return the callee's HRESULT unchanged, so the
// behaviour of an operation lives in its subsystem. What is decided here is lifetime: an object
// starts with one reference, dies in the Release that takes the count to zero, and is counted in
// the module-wide objectCount from construction to destruction.
TivelManager::TivelManager() noexcept {
  RestoreDefaults(state_);
  // RestoreDefaults leaves defaultMaterial alone, so the constructor has to set it separately.
  state_.defaultMaterial = kInitialMaterial;
  // CanUnloadNow answers S_FALSE while this count is above zero, which keeps the module loaded as
  // long as a manager lives.
  InterlockedIncrementCount(objectCount);
}

// Reached through HeapDelete in ReleaseReference. The count drops only after the state is
// released; with two managers alive, the first destruction takes it from 2 to 1 and keeps the
// spare blocks, the second reaches 0 and frees them.
TivelManager::~TivelManager() {
  tivel::UnloadScene(state_);
  ReleaseObstacleStorage(state_);
  // Memory kept for reloading a scene lives no longer than the managers
  // that could reuse it.
  if (InterlockedDecrementCount(objectCount) == 0) HeapReleaseKeptBlocks();
}

// HeapNew is required here, because the last Release frees the object with HeapDelete.
TivelManager* TivelManager::Create() noexcept { return HeapNew<TivelManager>(); }

HRESULT TivelManager::QueryInterface(REFIID iid, void** out) noexcept {
  // Both manager identifiers, and IUnknown's, are answered with the same ITivelManager pointer,
  // and success adds a reference.
  return AnswerInterface<ITivelManager>(this, iid, {&IID_ITivelManager, &IID_ITivelManager2}, out);
}

TivelRefCount TivelManager::AddRef() noexcept { return AddReference(refCount_); }

TivelRefCount TivelManager::Release() noexcept { return ReleaseReference(refCount_, this); }

// The size is a formula, not a measurement: two environments and one source, with no names or
// geometry sets, give 2 * 56 + 92 = 204.
HRESULT TivelManager::GetSceneSize(int32_t* size, uint32_t) noexcept {
  *size = SceneSize(state_);
  return S_OK;
}

HRESULT TivelManager::LoadScene(const void* source, int32_t kind) noexcept {
  // The tivel:: prefix is needed here and in the forwards below: inside the class the bare name
  // finds the member, which hides the free function.
  return tivel::LoadScene(state_, source, kind);
}

HRESULT TivelManager::UnloadScene(uint32_t) noexcept {
  tivel::UnloadScene(state_);
  // The free function's outcome is not reported; callers get S_OK even when no scene was loaded.
  return S_OK;
}

HRESULT TivelManager::GetListenerFactors(ListenerFactors* out) noexcept {
  return tivel::GetListenerFactors(state_, out);
}

HRESULT TivelManager::FindSource(const char* name, int32_t* index) noexcept {
  return tivel::FindSource(state_, name, index);
}

HRESULT TivelManager::GetSourcePreset(int32_t index, SourcePreset* out) noexcept {
  return tivel::GetSourcePreset(state_, index, out);
}

HRESULT TivelManager::CountSourcePlacements(int32_t sourceIndex, int32_t* count) noexcept {
  return tivel::CountSourcePlacements(state_, sourceIndex, count);
}

HRESULT TivelManager::GetSourcePlacement(int32_t sourceIndex, int32_t ordinal,
                                         Vector3* out) noexcept {
  return tivel::GetSourcePlacement(state_, sourceIndex, ordinal, out);
}

HRESULT TivelManager::FindEnvironment(const char* name, int32_t* index) noexcept {
  return tivel::FindEnvironment(state_, name, index);
}

HRESULT TivelManager::GetEnvironmentPreset(int32_t index, EnvironmentPreset* out) noexcept {
  return tivel::GetEnvironmentPreset(state_, index, out);
}

HRESULT TivelManager::FindMaterial(const char* name, int32_t* index) noexcept {
  return tivel::FindMaterial(state_, name, index);
}

HRESULT TivelManager::GetMaterialPreset(int32_t index, MaterialPreset* out) noexcept {
  return tivel::GetMaterialPreset(state_, index, out);
}

HRESULT TivelManager::FindGeometrySet(const char* name, int32_t* index) noexcept {
  return tivel::FindGeometrySet(state_, name, index);
}

HRESULT TivelManager::LocateListener(int32_t set, const Vector3* position, int32_t* environment,
                                     uint32_t flags) noexcept {
  return tivel::LocateListener(state_, set, position, environment, flags);
}

HRESULT TivelManager::EvaluateSource(int32_t set, const Vector3* position,
                                     int32_t* obstructionLevel, float* obstructionRatio,
                                     int32_t* occlusionLevel, float* occlusionRatio,
                                     float* occlusionSecondRatio, Vector3* positionCopy,
                                     uint32_t flags) noexcept {
  return tivel::EvaluateSource(state_, set, position, obstructionLevel, obstructionRatio,
                               occlusionLevel, occlusionRatio, occlusionSecondRatio, positionCopy,
                               flags);
}

HRESULT TivelManager::SetObstructionModel(const ObstructionModel* model) noexcept {
  return tivel::SetObstructionModel(state_, model);
}

HRESULT TivelManager::AddObstacle(int32_t set, const ObstacleBox* box,
                                  ObstacleHandle* out) noexcept {
  return tivel::AddObstacle(state_, set, box, out);
}

HRESULT TivelManager::UpdateObstacle(ObstacleHandle handle, const ObstacleBox* box) noexcept {
  return tivel::UpdateObstacle(state_, handle, box);
}

HRESULT TivelManager::RemoveObstacle(ObstacleHandle handle) noexcept {
  return tivel::RemoveObstacle(state_, handle);
}

HRESULT CreateManagerFor(REFIID iid, void** out) noexcept {
  TivelManager* manager = TivelManager::Create();
  if (manager == nullptr) return E_OUTOFMEMORY;
  const HRESULT result = manager->QueryInterface(iid, out);
  // Gives up the creation reference. After a successful query the count goes from 2 to 1, leaving
  // the caller's reference; after a refused one it goes from 1 to 0 and the manager is destroyed.
  manager->Release();
  return result;
}

}  // namespace tivel
