// The room that holds a position, found by the manager's own tree walk
// (GeometrySet::LocateRoom) over the trees of a scene file; the interface
// names only the room's environment preset.
#pragma once

#include <tivelman/tivelman.h>

#include <memory>
#include <vector>

#include "geometry/rooms/geometry_set.h"
#include "tivel/inspect/scene_file.h"

namespace tivel::tool {

class RoomLocator {
 public:
  explicit RoomLocator(const SceneFile& file);
  // -1 in no room, or for a set that the file does not hold.
  int32_t Locate(std::size_t set, const Vector3& position) const;

 private:
  std::vector<std::unique_ptr<GeometrySet>> sets_;
};

}  // namespace tivel::tool
