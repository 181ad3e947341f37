// The state of one manager: built-in defaults, the loaded scene, obstacles.
#pragma once

#include <tivelman/tivelman.h>

#include "geometry/obstacle_list.h"
#include "platform/heap.h"

namespace tivel {

class NameIndex;
class GeometrySet;
class ObstacleTable;
class ObstacleTree;
class RoomHierarchy;
class StaticBoxIndex;

// Fields in the order of the manager object's state; everything from
// roomCount to setObstacles is scene state, freed and reset by UnloadScene.
// Owned raw pointers are released by UnloadScene, which the manager's
// destruction performs.
struct ManagerState {
  ListenerFactors listenerFactors;
  Vector3 listenerPosition;
  int32_t listenerRoom;
  ObstructionModel obstructionModel;
  EnvironmentPreset defaultEnvironment;
  SourcePreset defaultSource;
  MaterialPreset defaultMaterial;

  int32_t roomCount = 0;
  HeapArray<int32_t> roomEnvironments;
  HeapArray<int32_t> roomParents;    // scene version 2.5 only
  HeapArray<int32_t> roomMaterials;  // (roomCount + 1)^2, row = listener room + 1
  int32_t placementCount = 0;
  HeapArray<int32_t> placementPresets;
  HeapArray<Vector3> placementPositions;
  int32_t environmentCount = 0;
  int32_t sourceCount = 0;
  int32_t materialCount = 0;
  int32_t geometrySetCount = 0;
  HeapArray<int32_t> boxCounts;
  NameIndex* environmentNames = nullptr;
  NameIndex* sourceNames = nullptr;
  NameIndex* materialNames = nullptr;
  NameIndex* geometrySetNames = nullptr;
  HeapArray<EnvironmentPreset> environments;
  HeapArray<SourcePreset> sources;
  HeapArray<MaterialPreset> materials;
  HeapArray<GeometrySet*> geometrySets;  // entries owned, may be null
  HeapArray<ObstacleBox*> boxes;         // entries owned, may be null
  ObstacleList globalObstacles{};
  HeapArray<ObstacleList> setObstacles;

  // Derived data that answers the same questions faster; rebuilt from the
  // fields above and never observable on its own.
  ObstacleTable* obstacleTable = nullptr;    // handle -> node, slot storage
  ObstacleTree* obstacleTree = nullptr;      // bounding trees of the obstacle lists
  RoomHierarchy* roomHierarchy = nullptr;    // child lists of roomParents
  StaticBoxIndex* staticBoxIndex = nullptr;  // box hierarchies over the static boxes
};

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
