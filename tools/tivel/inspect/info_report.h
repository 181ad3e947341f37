// What `tivel info` shows of a scene file, as text or as JSON.
#pragma once

#include <iosfwd>
#include <string>

#include "tivel/inspect/scene_file.h"

namespace tivel::tool {

// Everything the reader found, written as it goes; preset words in the
// notation that scene descriptions use. The room-pair matrix of each set is
// summed up as the number of pairs per material, and listed pair by pair
// only with `fullMatrix`: it grows with the square of the room count.
void WriteSceneInfoJson(std::ostream& out, const SceneFile& file, bool fullMatrix);

// The same for people; long tables are cut after a hundred lines.
void WriteSceneInfo(std::ostream& out, const std::string& path, const SceneFile& file);

}  // namespace tivel::tool
