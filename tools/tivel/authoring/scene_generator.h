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

// The bounds of every count, so that a town stays within a few GB as a
// description in memory and as a built file: the room matrix grows with the
// square of the room count, and the materials between rooms with the square
// of the rooms of one building.
inline constexpr int kMostBuildingsAlong = 200;  // along x, and along y
inline constexpr int kMostRoomsAlong = 50;       // of a building, along x and along y
inline constexpr int kMostFloors = 50;
inline constexpr int kMostBoxesPerRoom = 100;
inline constexpr int kMostRoomsPerBuilding = 100;
inline constexpr int kMostRooms = 20000;
inline constexpr int kMostBoxes = 1000000;

// Rooms: one outdoors room around the town, one per building and
// roomsX * roomsY * floors per building. Throws std::invalid_argument for a
// count out of its bounds, naming the command-line option that sets it
// (--buildings, --rooms, --boxes), the value and the allowed range.
nlohmann::json GenerateScene(const GeneratorOptions& options);

}  // namespace tivel::tool
