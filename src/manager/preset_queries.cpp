// Preset and placement queries. Arrays are tested before they are read, so
// a count left behind by a failed load never reaches missing storage.
#include "manager/preset_queries.h"

#include "presets/name_index.h"

namespace tivel {
namespace {

// Index -1 gives the default record; 0 to count - 1 the array element.
template <class Record>
HRESULT CopyPreset(int32_t index, int32_t count, const HeapArray<Record>& records,
                   const Record& fallback, Record* out) noexcept {
  // Handled before the range and storage tests, so the default record can be had even when no
  // scene is loaded.
  if (index == -1) {
    *out = fallback;
    return S_OK;
  }
  // The storage test matters when a count outlives its array: index 2 with a count of 5 passes the
  // range test, yet a null array still gives MGR_E_INDEX. `*out` is left unwritten on this path.
  if (index < 0 || index >= count || !records) return MGR_E_INDEX;
  *out = records[static_cast<size_t>(index)];
  return S_OK;
}

// With a sourceCount of 3 this accepts -1, 0, 1 and 2. The sources array is not tested, because
// the callers only compare the index with placement entries and never read a source record.
bool SourceIndexAccepted(const ManagerState& state, int32_t sourceIndex) noexcept {
  return sourceIndex >= -1 && sourceIndex < state.sourceCount;
}

// Placements readable without reaching missing storage.
int32_t ReadablePlacements(const ManagerState& state) noexcept {
  // Both arrays are required even though counting reads only the presets, so that
  // CountSourcePlacements and GetSourcePlacement walk the same range and agree on how many
  // placements exist.
  return state.placementPresets && state.placementPositions ? state.placementCount : 0;
}

}  // namespace

HRESULT GetListenerFactors(const ManagerState& state, ListenerFactors* out) noexcept {
  *out = state.listenerFactors;
  return S_OK;
}

HRESULT FindSource(const ManagerState& state, const char* name, int32_t* index) noexcept {
  return NameIndex::FindName(state.sourceNames, name, index);
}

HRESULT FindEnvironment(const ManagerState& state, const char* name, int32_t* index) noexcept {
  return NameIndex::FindName(state.environmentNames, name, index);
}

HRESULT FindMaterial(const ManagerState& state, const char* name, int32_t* index) noexcept {
  return NameIndex::FindName(state.materialNames, name, index);
}

HRESULT FindGeometrySet(const ManagerState& state, const char* name, int32_t* index) noexcept {
  return NameIndex::FindName(state.geometrySetNames, name, index);
}

HRESULT GetSourcePreset(const ManagerState& state, int32_t index, SourcePreset* out) noexcept {
  return CopyPreset(index, state.sourceCount, state.sources, state.defaultSource, out);
}

HRESULT GetEnvironmentPreset(const ManagerState& state, int32_t index,
                             EnvironmentPreset* out) noexcept {
  return CopyPreset(index, state.environmentCount, state.environments, state.defaultEnvironment,
                    out);
}

HRESULT GetMaterialPreset(const ManagerState& state, int32_t index, MaterialPreset* out) noexcept {
  return CopyPreset(index, state.materialCount, state.materials, state.defaultMaterial, out);
}

HRESULT CountSourcePlacements(const ManagerState& state, int32_t sourceIndex,
                              int32_t* count) noexcept {
  if (!SourceIndexAccepted(state, sourceIndex)) return MGR_E_INDEX;
  int32_t matches = 0;
  const int32_t placements = ReadablePlacements(state);
  for (int32_t p = 0; p < placements; ++p) {
    // Placement entries are compared as stored, so a sourceIndex of -1 counts the entries that
    // hold -1.
    if (state.placementPresets[static_cast<size_t>(p)] == sourceIndex) ++matches;
  }
  *count = matches;
  return S_OK;
}

HRESULT GetSourcePlacement(const ManagerState& state, int32_t sourceIndex, int32_t ordinal,
                           Vector3* out) noexcept {
  if (!SourceIndexAccepted(state, sourceIndex)) return MGR_E_INDEX;
  // Counts the matches passed so far, not table positions. With presets {2, 0, 2}, sourceIndex 2
  // and ordinal 1, entry 0 raises it to 1, entry 1 is skipped, and entry 2 supplies the position.
  int32_t number = 0;
  const int32_t placements = ReadablePlacements(state);
  for (int32_t p = 0; p < placements; ++p) {
    if (state.placementPresets[static_cast<size_t>(p)] != sourceIndex) continue;
    if (number == ordinal) {
      *out = state.placementPositions[static_cast<size_t>(p)];
      return S_OK;
    }
    ++number;
  }
  // Reached when the ordinal is negative or not below the number of matches, which includes a
  // source with no placements.
  return MGR_E_PLACEMENT;
}

}  // namespace tivel
