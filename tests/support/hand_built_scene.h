// Scenes for tests: BSP trees that cut space into slabs along x, and a
// manager state filled by hand for tests below the interface.
#pragma once

#include <tivelman/tivelman.h>

#include <vector>

#include "authoring/scene_writer.h"
#include "geometry/rooms/geometry_set.h"
#include "manager/manager_state.h"

namespace tivel::testing {

// A tree whose rooms are slabs along x: a position with x below cuts[i] - 1
// (the plane's tolerance band) and not below an earlier cut lies in
// rooms[i]; beyond the last cut in rooms.back(). rooms has one entry more
// than cuts. Positions within 1 of a cut are best avoided.
struct SlabTree {
  int32_t root;
  std::vector<BspNode> nodes;
  std::vector<BspLeaf> leaves;
};
SlabTree MakeSlabTree(const std::vector<float>& cuts, const std::vector<int32_t>& rooms);

// A geometry set to write with the tree and static boxes; the room tables
// are left to the caller.
GeometrySetDescription DescribeSet(const SlabTree& tree, std::vector<ObstacleBox> boxes = {});

struct HandBuiltSet {
  SlabTree tree;
  std::vector<ObstacleBox> boxes;  // static boxes, in the order given
};

// A ManagerState with the defaults of a new manager, filled field by field
// the way a load leaves it, and released the way an unload releases it.
class HandBuiltScene {
 public:
  HandBuiltScene();
  ~HandBuiltScene();
  HandBuiltScene(const HandBuiltScene&) = delete;
  HandBuiltScene& operator=(const HandBuiltScene&) = delete;

  // The room tables; an empty `parents` leaves roomParents absent (scene
  // version 2.1), an empty `matrix` leaves roomMaterials absent.
  void SetRooms(const std::vector<int32_t>& environments, const std::vector<int32_t>& parents,
                const std::vector<int32_t>& matrix);
  // Rooms with parents only, without environments or matrix.
  void SetParents(const std::vector<int32_t>& parents);
  void SetMaterials(const std::vector<MaterialPreset>& materials);
  // The geometry sets with their static boxes and empty obstacle lists.
  void SetGeometrySets(const std::vector<HandBuiltSet>& sets);
  // Builds the derived data as the end of a load does.
  void Rebuild();

  ManagerState state;
};

ObstacleBox Box(int32_t key, Vector3 minCorner, Vector3 maxCorner);

}  // namespace tivel::testing
