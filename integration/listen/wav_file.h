// 16-bit PCM WAV files: what `tivel listen` writes, and what the speech
// synthesiser hands back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tivel::listen {

struct Sound {
  int sampleRate = 0;
  int channels = 0;
  std::vector<float> samples;  // interleaved, full scale 1.0
};

// The bytes of a WAV file; samples beyond full scale are clipped.
std::vector<uint8_t> WavBytes(const Sound& sound);

// A 16-bit PCM WAV image. A data chunk that claims more than the image
// holds (as a stream written before its length was known does) ends with
// the image. Throws std::runtime_error naming `origin` and the fault.
Sound ParseWav(const std::vector<uint8_t>& bytes, const std::string& origin);

}  // namespace tivel::listen
