// Values in the tool's own notations: read from the command line (a bad one
// throws ToolError naming the option) and written in reports.
#pragma once

#include <tivelman/tivelman.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "tivel/picture/slice_map.h"

namespace tivel::tool {

// "X,Y,Z".
Vector3 ParsePoint(const std::string& text, const std::string& option);
// "(x, y, z)" for reports: each coordinate with `decimals` places, or as
// short as it reads exactly for -1.
std::string PointText(const Vector3& point, int decimals = -1);
// "MINX,MINY,MINZ,MAXX,MAXY,MAXZ", as a client obstacle.
ObstacleBox ParseObstacle(const std::string& text, const std::string& option);
// "x=1.5", "y=-2" or "z=0".
SlicePlane ParsePlane(const std::string& text, const std::string& option);
// "MINU,MINV,MAXU,MAXV" in the slice's own axes.
SliceRegion ParseRegion(const std::string& text, const std::string& option);
// "WIDTHxHEIGHT" in pixels.
std::pair<int, int> ParseSize(const std::string& text, const std::string& option);
// Refuses an output name that does not end in one of `extensions` (such as
// ".png", compared without regard to case), so that a file is never written
// in a format its name does not announce; "-" (standard output) passes.
void CheckOutputExtension(const std::string& path, std::initializer_list<const char*> extensions,
                          const std::string& option);
// "A,B,C,..." with exactly `count` numbers.
std::vector<float> ParseNumbers(const std::string& text, std::size_t count,
                                const std::string& option, const std::string& form);

}  // namespace tivel::tool
