// SceneTables: everything a scene file gives a manager, as the scene reader
// filled it: the single records, the preset lists with their name indexes,
// the room tables, the placements, the geometry sets and their static boxes.
#pragma once

#include <tivelman/tivelman.h>

#include "geometry/obstacles/obstacle_list.h"
#include "geometry/rooms/room_hierarchy.h"
#include "platform/heap.h"

namespace tivel {

class NameIndex;
class GeometrySet;
class PreparedBoxIndex;

// Owned raw pointers are released by ReleaseSceneTables. A count is set
// only beside its array, so no reader of the tables reaches missing storage.
struct SceneTables {
  ListenerFactors listenerFactors;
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
  // Per geometry set, the list of client obstacles added for it; created
  // with the other per-set tables, filled only by the obstacle operations.
  HeapArray<ObstacleList> setObstacles;
  // The box hierarchies the file carries, read but not yet checked; null
  // when it carries none that fit the scene. Consumed by the derived data.
  PreparedBoxIndex* preparedHierarchies = nullptr;
};

// The room tables in force, as the room hierarchy reads them.
inline RoomTable RoomsOf(const SceneTables& tables) noexcept {
  return {tables.roomCount, tables.roomParents.get()};
}

// The static boxes of every geometry set, as far as they exist.
inline StaticBoxTable StaticBoxesOf(const SceneTables& tables) noexcept {
  return {tables.geometrySetCount, tables.boxes.get(), tables.boxCounts.get()};
}

// Frees every table and name index and sets every count to 0. The single
// records are left as they are.
void ReleaseSceneTables(SceneTables& tables) noexcept;

// Byte count of the tables by the fixed formula that GetSceneSize answers.
int32_t SceneSize(const SceneTables& tables) noexcept;

}  // namespace tivel
