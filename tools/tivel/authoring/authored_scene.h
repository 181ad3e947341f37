// A scene description with every name resolved to its index: what the
// description parser makes and the scene compiler writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "authoring/scene_writer.h"
#include "tivel/authoring/room_geometry.h"

namespace tivel::tool {

struct AuthoredRoom {
  std::string name;
  RoomRegion region;
  int32_t environment = -1;  // -1 = the default environment
  int32_t parent = -1;       // version 2.5 only; -1 = a top-level room
};

struct AuthoredSet {
  std::string path;  // place in the description, for messages: "geometry[1]"
  std::string name;
  std::vector<AuthoredRoom> rooms;
  // (R + 1)^2 entries, row = listener room + 1, column = source room + 1.
  std::vector<int32_t> roomMaterials;
  std::vector<ObstacleBox> boxes;  // in description order; key = room or -1
  std::vector<int32_t> placementPresets;
  std::vector<Vector3> placementPositions;
};

struct AuthoredScene {
  // Everything but the geometry sets, ready for the scene writer.
  SceneDescription header;
  std::vector<AuthoredSet> sets;
};

}  // namespace tivel::tool
