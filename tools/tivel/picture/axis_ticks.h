// Round numbers for the axes and the scale bar.
#pragma once

#include <string>
#include <vector>

namespace tivel::tool {

// The smallest of 1, 2 and 5 times a power of ten that is at least `limit`
// (> 0).
double RoundStepAtLeast(double limit);
// The largest such number that is at most `limit` (> 0).
double RoundStepAtMost(double limit);
// The multiples of `step` from `min` to `max`, both included.
std::vector<double> Ticks(double min, double max, double step);
// A tick's label: as short as the step allows, never "-0".
std::string TickLabel(double value, double step);

}  // namespace tivel::tool
