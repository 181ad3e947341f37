// Releasing and sizing the scene tables.
#include "scene/scene_tables.h"

#include <algorithm>
#include <initializer_list>

#include "geometry/hierarchy/prepared_hierarchy.h"
#include "geometry/rooms/geometry_set.h"
#include "presets/name_index.h"

namespace tivel {
namespace {

// The terms of GetSceneSize: constants of its formula, not the platform's
// sizes.
constexpr int64_t kSizedEnvironment = 56;
constexpr int64_t kSizedSource = 92;
constexpr int64_t kSizedMaterial = 16;
constexpr int64_t kSizedNode = 32;
constexpr int64_t kSizedLeaf = 8;
constexpr int64_t kSizedNameIndex = 4084;  // 1021 bucket heads of 4 bytes

void DestroyName(NameIndex*& index) noexcept {
  NameIndex::Destroy(index);
  index = nullptr;
}

}  // namespace

void ReleaseSceneTables(SceneTables& tables) noexcept {
  HeapDelete(tables.preparedHierarchies);
  tables.preparedHierarchies = nullptr;
  DestroyName(tables.environmentNames);
  DestroyName(tables.sourceNames);
  DestroyName(tables.materialNames);
  DestroyName(tables.geometrySetNames);
  tables.roomEnvironments.Reset();
  tables.roomParents.Reset();
  tables.roomMaterials.Reset();
  tables.placementPresets.Reset();
  tables.placementPositions.Reset();
  tables.environments.Reset();
  tables.sources.Reset();
  tables.materials.Reset();
  // The per-set tables exist whenever geometrySetCount is above 0.
  for (int32_t index = 0; index < tables.geometrySetCount; ++index) {
    const auto entry = static_cast<std::size_t>(index);
    HeapDelete(tables.geometrySets[entry]);
    HeapRelease(tables.boxes[entry]);
  }
  tables.geometrySets.Reset();
  tables.boxes.Reset();
  tables.boxCounts.Reset();
  tables.setObstacles.Reset();
  tables.roomCount = 0;
  tables.placementCount = 0;
  tables.environmentCount = 0;
  tables.sourceCount = 0;
  tables.materialCount = 0;
  tables.geometrySetCount = 0;
}

int32_t SceneSize(const SceneTables& tables) noexcept {
  int64_t size = kSizedEnvironment * tables.environmentCount + kSizedSource * tables.sourceCount +
                 kSizedMaterial * tables.materialCount;
  for (int32_t index = 0; index < tables.geometrySetCount; ++index) {
    const GeometrySet* set = tables.geometrySets[static_cast<std::size_t>(index)];
    if (set != nullptr) size += kSizedNode * set->nodes.count() + kSizedLeaf * set->leaves.count();
  }
  for (const NameIndex* names : {tables.environmentNames, tables.sourceNames, tables.materialNames,
                                 tables.geometrySetNames}) {
    if (names != nullptr) size += kSizedNameIndex;
  }
  // A scene of more than 2 GiB by this measure reports the largest size
  // rather than a wrapped, negative one.
  return static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
}

}  // namespace tivel
