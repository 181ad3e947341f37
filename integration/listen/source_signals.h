// Signals for sources to play in a rendered walk, mono at a given rate and
// meant to loop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tivel::listen {

// A sine of `hertz` at `amplitude`, a whole number of periods long so that
// it loops without a click.
std::vector<float> Tone(double hertz, float amplitude, int sampleRate);

// White noise for `burstSeconds`, then silence for `gapSeconds`; the same
// noise for the same seed.
std::vector<float> NoiseBurst(double burstSeconds, double gapSeconds, float amplitude,
                              uint32_t seed, int sampleRate);

// `text` spoken by espeak-ng, then `gapSeconds` of silence. Throws
// std::runtime_error when espeak-ng cannot be run.
std::vector<float> Speech(const std::string& text, double gapSeconds, int sampleRate);

}  // namespace tivel::listen
