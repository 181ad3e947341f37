// LocateListener and EvaluateSource. The room tables serve every geometry
// set, so a room that a set's tree gives may lie beyond them; such a room
// counts as no room wherever a table would be read with it.
#include "manager/listener_queries.h"

#include "geometry/obstacles/obstacle_tree.h"
#include "geometry/rooms/geometry_set.h"
#include "geometry/rooms/room_hierarchy.h"
#include "manager/gather_obstruction.h"

namespace tivel {
namespace {

// Matrix entries at or below this name no material.
constexpr int32_t kNoMaterial = -2;

GeometrySet* ValidSet(const ManagerState& state, int32_t set) noexcept {
  if (set < 0 || set >= state.geometrySetCount || !state.geometrySets) return nullptr;
  return state.geometrySets[static_cast<size_t>(set)];
}

// The material entry between two known rooms; no material when the matrix
// is missing (a load that ran out of memory).
int32_t MaterialEntry(const ManagerState& state, int32_t listenerRoom,
                      int32_t sourceRoom) noexcept {
  if (!state.roomMaterials) return kNoMaterial;
  const auto width = static_cast<size_t>(state.roomCount) + 1;
  return state.roomMaterials[static_cast<size_t>(listenerRoom + 1) * width +
                             static_cast<size_t>(sourceRoom + 1)];
}

// The material an entry names, or null for none. An entry beyond the
// materials that exist (their array may be missing after a failed load)
// names the default material, as -1 does.
const MaterialPreset* ChooseMaterial(const ManagerState& state, int32_t entry) noexcept {
  if (entry <= kNoMaterial) return nullptr;
  const int32_t available = state.materials ? state.materialCount : 0;
  if (entry == -1 || entry >= available) return &state.defaultMaterial;
  return &state.materials[static_cast<size_t>(entry)];
}

}  // namespace

HRESULT LocateListener(ManagerState& state, int32_t set, const Vector3* position,
                       int32_t* environment, uint32_t flags) noexcept {
  GeometrySet* geometry = ValidSet(state, set);
  if (geometry == nullptr) return MGR_E_INDEX;
  const Vector3 where = *position;
  const int32_t room = geometry->LocateListenerRoom(where, state.listenerPosition);
  const int32_t known = KnownRoom(state, room);
  *environment = known >= 0 && state.roomEnvironments
                     ? state.roomEnvironments[static_cast<size_t>(known)]
                     : -1;
  if (flags & TIVEL_LOCATE_COMMIT) {
    // The raw room is kept; EvaluateSource checks it against the tables.
    state.listenerRoom = room;
    state.listenerPosition = where;
  }
  return S_OK;
}

HRESULT EvaluateSource(ManagerState& state, int32_t set, const Vector3* position,
                       int32_t* obstructionLevel, float* obstructionRatio, int32_t* occlusionLevel,
                       float* occlusionRatio, float* occlusionSecondRatio, Vector3* positionCopy,
                       uint32_t flags) noexcept {
  const GeometrySet* geometry = ValidSet(state, set);
  if (geometry == nullptr) return MGR_E_INDEX;
  const Vector3 source = *position;
  if (positionCopy != nullptr) *positionCopy = source;

  int32_t blockLevel = 0;
  float blockRatio = 0.0f;
  MaterialPreset occlusion = {0, 0.25f, 0.5f, 0};

  const int32_t sourceRoom = KnownRoom(state, geometry->LocateRoom(source));
  const int32_t listenerRoom = KnownRoom(state, state.listenerRoom);
  if (const MaterialPreset* material =
          ChooseMaterial(state, MaterialEntry(state, listenerRoom, sourceRoom))) {
    if (material->kind == 1) {
      blockLevel = material->level;
      blockRatio = material->ratio;
    } else {
      occlusion = *material;
    }
  }

  const int32_t top = TopLevelRoom(state, sourceRoom);
  if (!(flags & TIVEL_EVALUATE_SKIP_OBSTACLES) && TopLevelRoom(state, listenerRoom) == top) {
    if (state.obstacleTree != nullptr) state.obstacleTree->ContinueRebuild();
    const int32_t gathered = GatherObstruction(state, set, source, top);
    if (gathered < 0) {
      // Boxes impose the model's ratio unless an obstructing material with
      // a level of its own already set a greater one.
      if (state.obstructionModel.ratio > blockRatio || blockLevel == 0) {
        blockRatio = state.obstructionModel.ratio;
      }
      if (gathered < blockLevel) blockLevel = gathered;
    }
  }

  *obstructionLevel = blockLevel;
  *obstructionRatio = blockRatio;
  *occlusionLevel = occlusion.level;
  *occlusionRatio = occlusion.ratio;
  *occlusionSecondRatio = occlusion.secondRatio;
  return S_OK;
}

}  // namespace tivel
