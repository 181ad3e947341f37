// A level as the importer sees it, whichever file it came from: the marked
// meshes in world coordinates (after every node transform and --scale) and
// the marked source positions.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tivel/authoring/room_geometry.h"

namespace tivel::tool {

enum class MeshRole {
  kRoom,            // a closed volume that becomes one room (or its convex parts)
  kStaticObstacle,  // becomes static boxes of the scene
  kClientObstacle,  // a door or other movable part: listed for the game to register
};

// What a node or object says about itself, from glTF extras or a name prefix.
struct LevelMark {
  enum class Kind { kNone, kRoom, kStaticObstacle, kClientObstacle, kSource } kind = Kind::kNone;
  std::string name;         // the room's or obstacle's name; the source preset for a source
  std::string environment;  // rooms: an environment preset; empty = not given
  bool environmentGiven = false;
  std::string parent;  // rooms: the parent room; empty = not given
  std::string inRoom;  // obstacles: the room they belong to; empty = found from where they lie
};

// The material of one primitive: its name in the file and, when the file
// names a material preset itself (glTF material extras), that preset.
struct MeshMaterial {
  std::string name;
  std::string preset;
};

struct LevelMesh {
  std::string place;  // names the node or object in messages: node 3 ("Kitchen")
  MeshRole role = MeshRole::kStaticObstacle;
  LevelMark mark;
  std::vector<MeshMaterial> materials;
  std::vector<Vec3d> positions;
  std::vector<std::array<uint32_t, 3>> triangles;
};

struct LevelSource {
  std::string place;
  std::string preset;  // empty = the default source
  Vec3d position;
};

struct ImportedLevel {
  std::string path;  // the file it was read from, for messages
  std::vector<LevelMesh> meshes;
  std::vector<LevelSource> sources;
};

// Coordinates beyond this (after scaling) are refused: the scene file keeps
// 32-bit floats, which resolve its 1.0 wall offset only well inside it.
inline constexpr double kLargestCoordinate = 1.0e6;

// "(x, y, z)" with six significant digits, for messages.
inline std::string PositionText(const Vec3d& p) {
  char text[96];
  std::snprintf(text, sizeof text, "(%.6g, %.6g, %.6g)", p.x, p.y, p.z);
  return text;
}

}  // namespace tivel::tool
