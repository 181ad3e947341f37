// What `tivel info` shows of a scene file, as text or as JSON.
#pragma once

#include <iosfwd>

#include <nlohmann/json.hpp>

#include "tivel/inspect/scene_file.h"

namespace tivel::tool {

// Everything the reader found; preset words in the notation that scene
// descriptions use.
nlohmann::json SceneInfoJson(const SceneFile& file);

// The same for people; long tables are cut after a hundred lines.
void WriteSceneInfo(std::ostream& out, const std::string& path, const SceneFile& file);

}  // namespace tivel::tool
