// Large scenes for benchmarks and tests: a town of buildings on a grid, each
// building a top-level room holding a grid of rooms over several floors,
// with furniture boxes, wall boxes, materials between rooms and placed
// sources. The result is a scene description, the same text `tivel build`
// reads; the same options and seed always give the same scene.
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

namespace tivel::tool {

struct GeneratorOptions {
  int buildingsX = 10, buildingsY = 10;
  int roomsX = 3, roomsY = 3, floors = 2;  // rooms of each building
  int boxesPerRoom = 3;                    // furniture
  uint32_t seed = 1;
  bool version25 = true;  // 2.1: no parent rooms, every box in no room
};

// Rooms: one outdoors room around the town, one per building and
// roomsX * roomsY * floors per building. Throws std::invalid_argument for
// counts below 1 (0 for boxesPerRoom) or a scene too large for the format.
nlohmann::json GenerateScene(const GeneratorOptions& options);

}  // namespace tivel::tool
