// Reading a level file into an ImportedLevel: glTF 2.0 (.gltf JSON with its
// buffers, or .glb) and Wavefront OBJ.
#pragma once

#include <string>

#include "tivel/import/level_model.h"

namespace tivel::tool {

struct LevelReadOptions {
  double scale = 1.0;                // applied to every coordinate after the node transforms
  bool unmarkedAsObstacles = false;  // meshes with no mark become static obstacles
};

// Chooses the reader by the file's extension. Throws ToolError naming the
// file and, where there is one, the node, mesh or object at fault: a file
// that is not what its name claims, an index out of range, a missing
// buffer, a cycle in the node graph, coordinates that are not finite or
// farther out than kLargestCoordinate.
ImportedLevel ReadLevel(const std::string& path, const LevelReadOptions& options);

ImportedLevel ReadGltfLevel(const std::string& path, const LevelReadOptions& options);
ImportedLevel ReadObjLevel(const std::string& path, const LevelReadOptions& options);

// Scales a position (dropping the rounding dust of transforms) and refuses
// one that is not finite or too far out;
// `place` names its node or object.
Vec3d CheckedPosition(const Vec3d& position, double scale, const std::string& place);

}  // namespace tivel::tool
