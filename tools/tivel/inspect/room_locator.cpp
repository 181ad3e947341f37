// Geometry sets rebuilt from a scene file's records.
#include "tivel/inspect/room_locator.h"

#include <algorithm>

namespace tivel::tool {

// Copies the node and leaf records of each set into a GeometrySet, so that Locate can run the
// manager's own tree walk.
RoomLocator::RoomLocator(const SceneFile& file) {
  for (const GeometrySetFile& set : file.sets) {
    // Sizes come from the tables that were read, not from the counts in the record's header, which
    // may claim more.
    const auto nodeCount = static_cast<int32_t>(set.nodes.size());
    const auto leafCount = static_cast<int32_t>(set.leaves.size());
    auto built = std::make_unique<GeometrySet>(set.root, nodeCount, leafCount);
    if (built->nodes.HasStorage()) {
      std::copy(set.nodes.begin(), set.nodes.end(), built->nodes.data());
      built->nodes.SetCount(nodeCount);
    }
    if (built->leaves.HasStorage()) {
      std::copy(set.leaves.begin(), set.leaves.end(), built->leaves.data());
      built->leaves.SetCount(leafCount);
    }
    // One entry per set of the file, in file order, so indexes match SceneFile::sets.
    sets_.push_back(std::move(built));
  }
}

int32_t RoomLocator::Locate(std::size_t set, const Vector3& position) const {
  return set < sets_.size() ? sets_[set]->LocateRoom(position) : -1;
}

}  // namespace tivel::tool
