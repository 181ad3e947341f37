// Round steps: 1, 2, 5, 10, 20, 50, ...
#include "tivel/picture/axis_ticks.h"

#include <cmath>
#include <cstdio>

namespace tivel::tool {

namespace {

constexpr double kMantissas[] = {1, 2, 5, 10};

}  // namespace

double RoundStepAtLeast(double limit) {
  const double power = std::pow(10.0, std::floor(std::log10(limit)));
  for (const double mantissa : kMantissas) {
    // A hair of slack, so that a limit that is already round stays.
    if (mantissa * power >= limit * (1 - 1e-12)) return mantissa * power;
  }
  return 10 * power;
}

double RoundStepAtMost(double limit) {
  const double power = std::pow(10.0, std::floor(std::log10(limit)));
  double best = power;
  for (const double mantissa : kMantissas) {
    if (mantissa * power <= limit * (1 + 1e-12)) best = mantissa * power;
  }
  return best;
}

std::vector<double> Ticks(double min, double max, double step) {
  std::vector<double> ticks;
  // Multiples counted, not summed, so that no rounding accumulates.
  for (double k = std::ceil(min / step - 1e-9); k * step <= max + step * 1e-9; ++k) {
    ticks.push_back(k * step);
  }
  return ticks;
}

std::string TickLabel(double value, double step) {
  if (std::abs(value) < step * 1e-6) value = 0;
  const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  char text[40];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace tivel::tool
