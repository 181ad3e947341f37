// The map picture: three views of one slice through a geometry set, side by
// side. "Rooms" fills each room in its own colour with its name; the
// obstruction and occlusion views colour each point by the level that a
// source placed there would get at the listener (pale: nothing in the way;
// dark: strongly blocked). All three outline the static boxes and client
// obstacles (dotted where the slice misses them) and mark the listener; a
// legend explains the colours and symbols.
#pragma once

#include <tivelman/tivelman.hpp>

#include <optional>
#include <string>
#include <vector>

#include "tivel/commands/scene_input.h"
#include "tivel/picture/slice_map.h"

namespace tivel::tool {

enum class PictureFormat { kPng, kSvg };

// SVG for a path ending in ".svg", PNG otherwise.
PictureFormat FormatForPath(const std::string& path);

struct MapRequest {
  int32_t set = 0;
  SlicePlane plane;
  std::optional<SliceRegion> region;  // default: DefaultRegion
  int width = 1500;
  int height = 0;  // 0: as high as the slice's shape asks
  PictureFormat format = PictureFormat::kPng;
  Vector3 listener{0, 0, 0};
  std::vector<ObstacleBox> obstacles;  // registered for the picture, outlined
  std::vector<Vector3> path;           // drawn on the rooms view, if any
  std::string title;
};

// The smallest picture that holds the layout.
inline constexpr int kMinimumPictureWidth = 360;
inline constexpr int kMinimumPictureHeight = 240;

// Commits the listener, registers the request's obstacles (and removes them
// again), samples the slice and draws it; the encoded PNG or SVG. Throws
// ToolError.
std::vector<uint8_t> RenderMap(Manager& manager, const SceneInput& input,
                               const MapRequest& request);

}  // namespace tivel::tool
