// Writing and reading 16-bit PCM WAV.
#include "listen/wav_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace tivel::listen {

namespace {

// Turns sound into the bytes of a WAV image and back, with every number stored low byte first.
// WavBytes appends a fixed 44-byte header and then the samples through the Put helpers. ParseWav
// walks the chunks in file order through the At helpers, takes the layout from the format chunk
// and returns at the first data chunk, so the format must come first.
void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}
void PutU16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
void PutTag(std::vector<uint8_t>& out, std::string_view tag) {
  for (const char c : tag) out.push_back(static_cast<uint8_t>(c));
}

// Callers make sure that four bytes are there. The top byte is widened first, as a promoted int
// could not hold it shifted by 24.
uint32_t U32At(const std::vector<uint8_t>& bytes, std::size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24;
}
uint32_t U16At(const std::vector<uint8_t>& bytes, std::size_t at) {
  return bytes[at] | bytes[at + 1] << 8;
}
bool TagAt(const std::vector<uint8_t>& bytes, std::size_t at, std::string_view tag) {
  return bytes.size() >= at + 4 && std::memcmp(bytes.data() + at, tag.data(), 4) == 0;
}

}  // namespace

std::vector<uint8_t> WavBytes(const Sound& sound) {
  const auto dataBytes = static_cast<uint32_t>(sound.samples.size() * 2);
  const auto blockAlign = static_cast<uint32_t>(sound.channels * 2);
  std::vector<uint8_t> out;
  out.reserve(44 + dataBytes);
  PutTag(out, "RIFF");
  // Counts all that follows this field: 36 more header bytes plus the samples.
  PutU32(out, 36 + dataBytes);
  PutTag(out, "WAVE");
  PutTag(out, "fmt ");
  PutU32(out, 16);
  PutU16(out, 1);  // integer PCM
  PutU16(out, static_cast<uint32_t>(sound.channels));
  PutU32(out, static_cast<uint32_t>(sound.sampleRate));
  PutU32(out, static_cast<uint32_t>(sound.sampleRate) * blockAlign);
  PutU16(out, blockAlign);
  PutU16(out, 16);
  PutTag(out, "data");
  PutU32(out, dataBytes);
  for (const float sample : sound.samples) {
    // NaN and infinity become silence, since clamp passes NaN through and lround has no valid
    // result for it. Full scale 1.0 is written as 32767.
    const float clipped = std::isfinite(sample) ? std::clamp(sample, -1.0f, 1.0f) : 0.0f;
    PutU16(out, static_cast<uint16_t>(static_cast<int16_t>(std::lround(clipped * 32767.0f))));
  }
  return out;
}

Sound ParseWav(const std::vector<uint8_t>& bytes, const std::string& origin) {
  const auto fail = [&origin](const std::string& why) {
    throw std::runtime_error(origin + ": " + why);
  };
  if (!TagAt(bytes, 0, "RIFF") || !TagAt(bytes, 8, "WAVE")) fail("not a WAV file");
  Sound sound;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const uint32_t size = U32At(bytes, at + 4);
    const std::size_t body = at + 8;
    // Never more than the image holds, so the reads below stay inside it.
    const std::size_t available = std::min<std::size_t>(size, bytes.size() - body);
    if (TagAt(bytes, at, "fmt ")) {
      if (available < 16) fail("the format chunk is cut short");
      sound.channels = static_cast<int>(U16At(bytes, body + 2));
      sound.sampleRate = static_cast<int>(U32At(bytes, body + 4));
      if (U16At(bytes, body) != 1 || U16At(bytes, body + 14) != 16 || sound.channels < 1) {
        fail("only 16-bit integer PCM is read");
      }
    } else if (TagAt(bytes, at, "data")) {
      if (sound.channels == 0) fail("the data chunk comes before the format chunk");
      for (std::size_t i = 0; i + 1 < available; i += 2) {
        sound.samples.push_back(static_cast<int16_t>(U16At(bytes, body + i)) / 32768.0f);
      }
      return sound;
    }
    // Chunks start at even offsets: a 5-byte body is followed by one pad byte.
    at = body + available + (available & 1);
  }
  fail("no data chunk");
  return sound;
}

}  // namespace tivel::listen
