// The state of one manager: the loaded scene, the listener, obstacles.
#pragma once

#include <tivelman/tivelman.h>

#include "scene/scene_tables.h"

namespace tivel {

class ObstacleTable;
class ObstacleTree;
class RoomHierarchy;
class StaticBoxIndex;

// The scene tables, the committed listener, the client obstacles and the
// derived data. Owned raw pointers are released by UnloadScene, which the
// manager's destruction performs.
struct ManagerState : SceneTables {
  Vector3 listenerPosition;
  int32_t listenerRoom;
  ObstacleList globalObstacles{};

  // Derived data that answers the same questions faster; rebuilt from the
  // tables and never observable on its own.
  ObstacleTable* obstacleTable = nullptr;    // handle -> node, slot storage
  ObstacleTree* obstacleTree = nullptr;      // bounding trees of the obstacle lists
  RoomHierarchy* roomHierarchy = nullptr;    // child lists of roomParents
  StaticBoxIndex* staticBoxIndex = nullptr;  // box hierarchies over the static boxes
};

// The room and box queries of the geometry layer over the state's tables
// and its room hierarchy.
inline int32_t KnownRoom(const ManagerState& state, int32_t room) noexcept {
  return KnownRoom(RoomsOf(state), room);
}
inline int32_t ParentRoom(const ManagerState& state, int32_t room) noexcept {
  return ParentRoom(RoomsOf(state), room);
}
inline int32_t TopLevelRoom(const ManagerState& state, int32_t room) noexcept {
  return TopLevelRoom(RoomsOf(state), state.roomHierarchy, room);
}
inline StaticBoxes StaticBoxesOf(const ManagerState& state, int32_t set) noexcept {
  return StaticBoxesOf(state).Of(set);
}

// Puts listenerRoom, listenerFactors, obstructionModel, listenerPosition,
// defaultEnvironment and defaultSource back to their built-in values.
// defaultMaterial and the scene are left alone.
void RestoreDefaults(ManagerState& state) noexcept;

// The built-in records.
extern const EnvironmentPreset kBuiltInEnvironment;
extern const SourcePreset kBuiltInSource;
extern const ObstructionModel kBuiltInObstructionModel;
// defaultMaterial before any scene gives one: answers exactly like "no
// material" would (level 0, ratios at the EvaluateSource defaults).
extern const MaterialPreset kInitialMaterial;

}  // namespace tivel
