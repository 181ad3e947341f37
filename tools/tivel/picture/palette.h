// The colours of the map picture.
#pragma once

#include <cstdint>

namespace tivel::tool {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

inline constexpr Rgb kBackground{255, 255, 255};
inline constexpr Rgb kInk{25, 25, 25};
inline constexpr Rgb kSoftInk{110, 110, 110};
inline constexpr Rgb kBoundary{70, 70, 70};
inline constexpr Rgb kOutside{236, 236, 236};  // the slice in no room
inline constexpr Rgb kStaticBox{15, 15, 15};
inline constexpr Rgb kObstacle{25, 90, 215};
inline constexpr Rgb kSource{20, 125, 70};
// Boxes and sources off the slice: drawn where they would lie, in grey.
inline constexpr Rgb kOffSlice{150, 150, 150};
inline constexpr Rgb kPath{45, 45, 170};

// A room's fill: light, so that names in dark ink stay readable.
Rgb RoomColour(int32_t room);
// The level scale from 0 (pale, nothing in the way) to 1 (dark, the bottom
// of the scale), in even steps.
Rgb HeatColour(double fraction);

}  // namespace tivel::tool
