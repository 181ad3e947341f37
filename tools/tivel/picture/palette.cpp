// Room colours and the level scale.
#include "tivel/picture/palette.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tivel::tool {

namespace {

// Room numbers wrap round this table, so room 12 shares its colour with room 0.
constexpr Rgb kRoomColours[] = {{150, 210, 196}, {250, 236, 160}, {192, 186, 222}, {246, 160, 146},
                                {146, 186, 216}, {250, 196, 130}, {190, 222, 130}, {246, 206, 226},
                                {200, 160, 200}, {206, 232, 196}, {236, 220, 120}, {170, 200, 170}};

// Stops must rise strictly from 0 to 1: HeatColour takes the first stop at or above its value and
// divides by the gap to the one before.
constexpr struct {
  double at;
  Rgb colour;
} kHeatStops[] = {{0.0, {255, 252, 236}},
                  {0.2, {253, 228, 140}},
                  {0.45, {248, 160, 72}},
                  {0.7, {212, 72, 52}},
                  {1.0, {88, 22, 72}}};
// Even steps read as bands of equal level, like contour lines.
constexpr int kHeatSteps = 32;

}  // namespace

Rgb RoomColour(int32_t room) {
  // The sign test comes before the cast, which would turn -1 into a huge index and give it a
  // room's colour.
  return room < 0 ? kOutside
                  : kRoomColours[static_cast<std::size_t>(room) % std::size(kRoomColours)];
}

Rgb HeatColour(double fraction) {
  // Rounding to 1/32 makes the bands: 0.33 becomes 11/32 = 0.34375, which lies 0.575 of the way
  // from stop 0.2 to 0.45, giving {250, 189, 101}.
  fraction = std::clamp(std::round(fraction * kHeatSteps) / kHeatSteps, 0.0, 1.0);
  for (std::size_t i = 1; i < std::size(kHeatStops); ++i) {
    if (fraction <= kHeatStops[i].at) {
      const auto& a = kHeatStops[i - 1];
      const auto& b = kHeatStops[i];
      const double t = (fraction - a.at) / (b.at - a.at);
      auto mix = [t](uint8_t from, uint8_t to) {
        // The subtraction is done in int, so channels can fall as well as rise.
        return static_cast<uint8_t>(std::lround(from + (to - from) * t));
      };
      return Rgb{mix(a.colour.r, b.colour.r), mix(a.colour.g, b.colour.g),
                 mix(a.colour.b, b.colour.b)};
    }
  }
  return kHeatStops[std::size(kHeatStops) - 1].colour;
}

}  // namespace tivel::tool
