// The two kinds of picture file the tool writes.
#pragma once

#include <string>

namespace tivel::tool {

enum class PictureFormat { kPng, kSvg };

// SVG for a path ending in ".svg" (either case), PNG otherwise.
PictureFormat FormatForPath(const std::string& path);

}  // namespace tivel::tool
