// A scene named on the command line: a scene file, or a description (.json)
// that is built in memory first. Commands read it with the tool's own reader
// and load it into a manager exactly as a client would.
#pragma once

#include <tivelman/tivelman.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tivel/authoring/authored_scene.h"
#include "tivel/common/json_text.h"
#include "tivel/common/tool_error.h"
#include "tivel/inspect/scene_file.h"

namespace tivel::tool {

// A fault of a description, placed as its reader places it: a field's path
// (`geometry[0].rooms[2].parent`) or a place in the text (`line 3, column 5`),
// and for a field also where it stands in the text.
struct DescriptionFault {
  std::string where;
  std::string what;
  TextPlace place;
};

// A description that cannot be built, with every fault found; what() reads
// "path: where: what" for the first.
class DescriptionFileError : public ToolError {
 public:
  DescriptionFileError(const std::string& path, std::vector<DescriptionFault> faults);
  const std::vector<DescriptionFault>& faults() const { return faults_; }

 private:
  std::vector<DescriptionFault> faults_;
};

struct SceneInput {
  std::string path;
  bool inMemory = false;  // loaded from `image` (a built description, standard input)
  std::shared_ptr<const std::vector<uint8_t>> image;  // null for a file read in place
  SceneFile file;
};

// Whether `path` names a description (*.json) rather than a scene file.
bool IsDescriptionPath(const std::string& path);

// Reads a description file ("-": standard input); throws
// DescriptionFileError.
AuthoredScene ReadDescriptionFile(const std::string& path);

// The scene file image compiled from a description read from `path`;
// throws DescriptionFileError.
std::vector<uint8_t> CompileDescribedScene(const std::string& path, const AuthoredScene& scene);

// The scene built from a description read from `path`; throws
// DescriptionFileError.
SceneInput DescribedSceneInput(const std::string& path, const AuthoredScene& scene);

// A scene file, or a description (named *.json) built in memory. On
// standard input ("-") a scene file is told from a description by its
// "RIFF" header. Throws ToolError.
SceneInput OpenSceneInput(const std::string& path);

// A new manager with the scene loaded: a scene file by its path, a built
// description from memory. Throws ToolError with the manager's answer.
Manager LoadedManager(const SceneInput& input);

// The geometry set that `nameOrIndex` names: a number is an index, anything
// else a name looked up in the manager. Throws ToolError.
int32_t ResolveSet(const Manager& manager, const SceneInput& input, const std::string& nameOrIndex);

}  // namespace tivel::tool
