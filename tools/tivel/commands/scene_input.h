// A scene named on the command line: a scene file, or a description (.json)
// that is built in memory first. Commands read it with the tool's own reader
// and load it into a manager exactly as a client would.
#pragma once

#include <tivelman/tivelman.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "tivel/authoring/authored_scene.h"
#include "tivel/inspect/scene_file.h"

namespace tivel::tool {

struct SceneInput {
  std::string path;
  bool fromDescription = false;  // built from a .json description
  std::vector<uint8_t> image;
  SceneFile file;
};

// Reads a description file; faults in it become a ToolError
// "path: place: problem".
AuthoredScene ReadDescriptionFile(const std::string& path);

// The scene built from a description read from `path`; throws ToolError.
SceneInput DescribedSceneInput(const std::string& path, const AuthoredScene& scene);

// A scene file, or a description (named *.json) built in memory. Throws
// ToolError.
SceneInput OpenSceneInput(const std::string& path);

// A new manager with the scene loaded: a scene file by its path, a built
// description from memory. Throws ToolError with the manager's answer.
Manager LoadedManager(const SceneInput& input);

// The geometry set that `nameOrIndex` names: a number is an index, anything
// else a name looked up in the manager. Throws ToolError.
int32_t ResolveSet(const Manager& manager, const SceneInput& input, const std::string& nameOrIndex);

}  // namespace tivel::tool
