// Tones, noise bursts and synthesised speech.
#include "listen/source_signals.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <stdexcept>

#include "listen/wav_file.h"

namespace tivel::listen {

namespace {

// Linear interpolation to another rate: enough for speech as a test signal.
std::vector<float> Resampled(const Sound& sound, int sampleRate) {
  // Input frames to move per output sample: 24000 Hz to 48000 Hz gives 0.5, so a new value falls
  // halfway between neighbouring frames.
  const double step = static_cast<double>(sound.sampleRate) / sampleRate;
  const std::size_t inFrames = sound.samples.size() / static_cast<std::size_t>(sound.channels);
  std::vector<float> out;
  // Stops while a right-hand neighbour still exists, so the last frame only serves as an end
  // point, and a sound of fewer than two frames gives an empty result.
  for (double position = 0; position + 1 < static_cast<double>(inFrames); position += step) {
    const auto index = static_cast<std::size_t>(position);
    const double fraction = position - static_cast<double>(index);
    // Samples are interleaved; reading at a frame's start takes the first channel alone, which
    // makes the result mono.
    const std::size_t at = index * static_cast<std::size_t>(sound.channels);
    const float a = sound.samples[at];
    const float b = sound.samples[at + static_cast<std::size_t>(sound.channels)];
    out.push_back(static_cast<float>(a + (b - a) * fraction));
  }
  return out;
}

// The text as one shell word: single quotes, and each quote in it closed,
// escaped and opened again.
std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  // For example, it's becomes 'it'\''s', which the shell reads back as one word.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::vector<float> Tone(double hertz, float amplitude, int sampleRate) {
  const double periods = std::max(1.0, std::round(hertz));  // one second, rounded to periods
  // At 440.4 Hz and 48000 Hz, 440 periods take 47956 samples. Below 0.5 Hz one whole period is
  // still kept, so the tone then lasts longer than a second. The frequency must be above zero.
  const auto length = static_cast<std::size_t>(std::lround(periods * sampleRate / hertz));
  std::vector<float> tone(length);
  for (std::size_t i = 0; i < length; ++i) {
    // The phase runs over the rounded length, not the sample rate, so the sample after the last
    // would equal the first.
    tone[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * periods *
                                                      static_cast<double>(i) / length));
  }
  return tone;
}

std::vector<float> NoiseBurst(double burstSeconds, double gapSeconds, float amplitude,
                              uint32_t seed, int sampleRate) {
  const auto burst = static_cast<std::size_t>(burstSeconds * sampleRate);
  std::vector<float> signal(burst + static_cast<std::size_t>(gapSeconds * sampleRate), 0.0f);
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
  // Only the burst part is filled; the rest keeps the zeros it was created with.
  for (std::size_t i = 0; i < burst; ++i) signal[i] = uniform(random);
  return signal;
}

std::vector<float> Speech(const std::string& text, double gapSeconds, int sampleRate) {
  const std::string command = "espeak-ng --stdout " + ShellQuoted(text) + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run espeak-ng for speech");
  std::vector<uint8_t> bytes;
  unsigned char chunk[65536];
  // Reads until the pipe is at its end, so that the program can write all its output before pclose
  // waits for it.
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  // popen succeeds once a shell starts, even if the program is not installed; that case shows up
  // only here, as a nonzero exit status.
  const int status = pclose(pipe);
  if (status != 0 || bytes.empty()) {
    throw std::runtime_error(
        "speech needs espeak-ng, which did not run (install the espeak-ng package)");
  }
  std::vector<float> speech = Resampled(ParseWav(bytes, "espeak-ng's output"), sampleRate);
  // The gap is added after resampling, so its length is counted at the output rate.
  speech.resize(speech.size() + static_cast<std::size_t>(gapSeconds * sampleRate), 0.0f);
  return speech;
}

}  // namespace tivel::listen
