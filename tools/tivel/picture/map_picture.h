// The map picture: three views of one slice through a geometry set, side by
// side. "Rooms" fills each room's shape in its own colour and names the
// rooms and sources; the obstruction and occlusion views colour each point
// by the level that a source placed there would get at the listener (pale:
// nothing in the way; dark: strongly blocked). All three outline the rooms,
// the static boxes and client obstacles, mark the sources and the listener
// (boxes and sources off the slice in grey) and carry the slice's
// coordinates on their axes; a legend explains the colours and symbols,
// gives the scale and names what found no place in the picture.
#pragma once

#include <tivelman/tivelman.hpp>

#include <optional>
#include <string>
#include <vector>

#include "tivel/commands/scene_input.h"
#include "tivel/picture/label_placement.h"
#include "tivel/picture/picture_format.h"
#include "tivel/picture/slice_map.h"

namespace tivel::tool {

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

struct MapLabel {
  std::string text;
  PictureBox box;
};

struct MapPicture {
  std::vector<uint8_t> bytes;  // the encoded PNG or SVG
  SliceRegion region;          // what the views show
  PictureBox views[3];         // rooms, obstruction, occlusion; in pixels
  // The names of the rooms view: those drawn, and those that found no
  // place (which the legend lists).
  std::vector<MapLabel> placedLabels;
  std::vector<std::string> unplacedLabels;
};

// Commits the listener, registers the request's obstacles (and removes them
// again), samples the slice and draws it. Throws ToolError.
MapPicture DrawMap(Manager& manager, const SceneInput& input, const MapRequest& request);

// DrawMap's bytes.
std::vector<uint8_t> RenderMap(Manager& manager, const SceneInput& input,
                               const MapRequest& request);

}  // namespace tivel::tool
