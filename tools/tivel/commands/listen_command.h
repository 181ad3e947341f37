// A walk through a scene rendered to a WAV file: what `tivel listen` does,
// and what `tivel demo` does after its printout.
#pragma once

#include <tivelman/tivelman.hpp>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "tivel/commands/scene_input.h"

namespace tivel::tool {

struct WalkRecording {
  int32_t set = 0;
  std::vector<Vector3> stops;
  double speed = 1.4;             // metres per second between stops
  double pause = 1.0;             // seconds at each stop
  double tail = 1.0;              // seconds after the walk, for the last reverb
  std::string signal = "speech";  // "speech", "tone" or "noise"
  std::string output;
};

// Renders the walk with every placed source of the loaded scene playing and
// writes the WAV file; reports it on `out`. Throws ToolError.
void WriteWalkRecording(Manager& manager, const SceneInput& input, const WalkRecording& walk,
                        std::ostream& out);

}  // namespace tivel::tool
