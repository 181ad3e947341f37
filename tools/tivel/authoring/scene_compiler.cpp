// From an authored scene to the scene file's chunks.
#include "tivel/authoring/scene_compiler.h"

#include <algorithm>

#include "tivel/authoring/bsp_builder.h"
#include "tivel/authoring/description_parser.h"
#include "tivel/authoring/room_names_chunk.h"
#include "tivel/common/json_fields.h"

namespace tivel::tool {

namespace {

// Lowers an authored scene in stages: each set gets its BSP tree and per-room arrays, the sets
// join a copy of the scene header, and the chunks made from that become one RIFF image. A room is
// known by its position throughout, so the loops that gather regions, environments, parents and
// names must all walk the rooms in the same order.
BspTree BuildTree(const AuthoredSet& set) {
  std::vector<RoomRegion> regions;
  for (const AuthoredRoom& room : set.rooms) regions.push_back(room.region);
  try {
    return BuildBspTree(regions);
  } catch (const RoomConflict& conflict) {
    // The conflict's indices count regions, which were pushed in room order, so they index
    // set.rooms directly. The error is placed at the second room and names the first.
    const std::string other = "rooms[" + std::to_string(conflict.firstRoom) + "] (\"" +
                              set.rooms[conflict.firstRoom].name + "\")";
    FailAt(set.path + ".rooms[" + std::to_string(conflict.secondRoom) + "]",
           conflict.sameSpace ? "covers the same space as " + other
                              : "overlaps " + other +
                                    " and neither lies inside the other; a point in both "
                                    "would belong to no one room");
  }
}

GeometrySetDescription DescribeSet(const AuthoredSet& set, int32_t minorVersion) {
  GeometrySetDescription described;
  described.name = set.name;
  BspTree tree = BuildTree(set);
  described.root = tree.root;
  described.nodes = std::move(tree.nodes);
  described.leaves = std::move(tree.leaves);
  for (const AuthoredRoom& room : set.rooms) {
    described.roomEnvironments.push_back(room.environment);
    // Parents are filled for minor version 5 alone; otherwise the list stays empty rather than
    // holding a blank for each room.
    if (minorVersion == 5) described.roomParents.push_back(room.parent);
  }
  described.roomMaterials = set.roomMaterials;
  // The copy is what gets sorted; the authored set keeps its own order.
  described.boxes = set.boxes;
  // The gathering stops at the first box of a later room.
  std::stable_sort(described.boxes.begin(), described.boxes.end(),
                   [](const ObstacleBox& a, const ObstacleBox& b) { return a.key < b.key; });
  described.placementPresets = set.placementPresets;
  described.placementPositions = set.placementPositions;
  return described;
}

}  // namespace

SceneDescription DescribeScene(const AuthoredScene& scene) {
  SceneDescription description = scene.header;
  for (const AuthoredSet& set : scene.sets) {
    description.geometrySets.push_back(DescribeSet(set, description.minorVersion));
  }
  return description;
}

std::vector<uint8_t> CompileScene(const AuthoredScene& scene) {
  RoomNames names;
  for (const AuthoredSet& set : scene.sets) {
    // A set without rooms still gets its empty entry, since a set is found in the chunk by its
    // position.
    std::vector<std::string>& setNames = names.emplace_back();
    for (const AuthoredRoom& room : set.rooms) setNames.push_back(room.name);
  }
  std::vector<Chunk> chunks = SceneChunks(DescribeScene(scene));
  // Without sets the chunk would hold no bytes at all, so it is left out.
  if (!scene.sets.empty()) chunks.push_back(MakeRoomNamesChunk(names));
  return WriteRiff(chunks);
}

std::vector<uint8_t> BuildSceneImage(const nlohmann::json& description) {
  return CompileScene(ParseDescription(description));
}

}  // namespace tivel::tool
