// Preset and placement queries: read-only views of the loaded scene.
#pragma once

#include "manager/manager_state.h"

namespace tivel {

// Copies the factors held in the state and cannot fail; `out` must point to writable storage.
HRESULT GetListenerFactors(const ManagerState& state, ListenerFactors* out) noexcept;
HRESULT FindSource(const ManagerState& state, const char* name, int32_t* index) noexcept;
HRESULT FindEnvironment(const ManagerState& state, const char* name, int32_t* index) noexcept;
HRESULT FindMaterial(const ManagerState& state, const char* name, int32_t* index) noexcept;
HRESULT FindGeometrySet(const ManagerState& state, const char* name, int32_t* index) noexcept;
// An index of -1 asks for the default record. MGR_E_INDEX leaves `*out` as it was.
HRESULT GetSourcePreset(const ManagerState& state, int32_t index, SourcePreset* out) noexcept;
HRESULT GetEnvironmentPreset(const ManagerState& state, int32_t index,
                             EnvironmentPreset* out) noexcept;
HRESULT GetMaterialPreset(const ManagerState& state, int32_t index, MaterialPreset* out) noexcept;
// A known source without placements gives S_OK and a count of 0; only an index out of range is an
// error.
HRESULT CountSourcePlacements(const ManagerState& state, int32_t sourceIndex,
                              int32_t* count) noexcept;
// Ordinals run from 0 to the count from CountSourcePlacements less one, in table order. Each call
// scans from the start.
HRESULT GetSourcePlacement(const ManagerState& state, int32_t sourceIndex, int32_t ordinal,
                           Vector3* out) noexcept;

}  // namespace tivel
