// From an imported level to the scene description that `tivel build` takes:
// rooms split into convex parts and checked against each other, obstacles
// turned into boxes, materials between rooms found from the obstacles that
// stand between them, sources placed.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "tivel/import/level_model.h"

namespace tivel::tool {

struct LevelDescriptionOptions {
  double boxTolerance = 0.1;  // how far an obstacle's boxes may reach beyond its mesh
  double largestGap = 0.5;    // narrower space between rooms, in no room, is reported
  std::string setName = "level";
};

// The mapping file: the presets and scene settings the description starts
// from, and how the level's names map onto them. Its top-level fields:
// "version", "listenerFactors", "obstructionModel", "defaults",
// "environments", "sources", "materials" (copied as they are), "set" (the
// geometry set's name), "otherPairs" (copied into the set), "meshMaterials"
// ({mesh material name: material preset}) and "rooms" ({room name:
// {"environment": PRESET or null, "parent": ROOM}}).
struct LevelMap {
  nlohmann::json file = nlohmann::json::object();
  std::string path;  // for messages
};

struct LevelDescription {
  nlohmann::json description;
  std::vector<uint8_t> image;       // the description built, as `tivel build` writes it
  std::vector<std::string> report;  // one line per room, obstacle and finding
};

// Throws ToolError naming the file and the node or object at fault: a mesh that is not
// closed, a room marked twice, rooms that overlap (with where), a room that
// can be split into convex parts by no method the importer has, names that
// the map does not define.
LevelDescription DescribeLevel(const ImportedLevel& level, const LevelMap& map,
                               const LevelDescriptionOptions& options);

}  // namespace tivel::tool
