// The preset field table.
#include "preset_fields/preset_fields.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace tivel::presets {

namespace {

// Describes the words of environment and source presets as constant tables, and reads and checks
// raw 32-bit words against their rows. A caller takes a table as a span, picks a row by name or by
// walking it, and hands the row with the word's bits to FieldValue or InRange. The row's type
// decides how the bits are read, so row and word must belong together. The tables are compile-time
// constants, so spans and pointers into them stay valid for the whole run.
constexpr FieldType I = FieldType::kInteger;
constexpr FieldType F = FieldType::kFloat;
constexpr FieldType B = FieldType::kFlags;
// A double holds every int32 exactly, so these limits and the words compared with them are not
// rounded.
constexpr double kIntMax = INT32_MAX;
constexpr double kIntMin = INT32_MIN;

// Levels are millibels; a level of -10000 (-100 dB) is silence. Gains above
// 0 mB are allowed only where the reverb itself can raise a part.
constexpr std::array<PresetField, 14> kEnvironmentFields = {{
    {"roomLevel", environment::kRoomLevel, I, -10000, 0, "mB"},
    {"roomHFLevel", environment::kRoomHFLevel, I, -10000, 0, "mB"},
    {"roomRolloffFactor", environment::kRoomRolloffFactor, F, 0, 10, ""},
    {"decayTime", environment::kDecayTime, F, 0.1, 20, "s"},
    {"decayHFRatio", environment::kDecayHFRatio, F, 0.1, 2, ""},
    {"reflectionsLevel", environment::kReflectionsLevel, I, -10000, 1000, "mB"},
    {"reflectionsDelay", environment::kReflectionsDelay, F, 0, 0.3, "s"},
    {"reverbLevel", environment::kReverbLevel, I, -10000, 2000, "mB"},
    {"reverbDelay", environment::kReverbDelay, F, 0, 0.1, "s"},
    {"family", environment::kFamily, I, 0, kIntMax, ""},
    {"size", environment::kSize, F, 1, 100, "m"},
    {"diffusion", environment::kDiffusion, F, 0, 1, ""},
    {"airAbsorptionHFLevel", environment::kAirAbsorptionHFLevel, F, -100, 0, "mB"},
    {"flags", environment::kFlags, B, 0, 0x3F, ""},
}};

// Some names occur in both tables with different words: roomLevel is word 0 of an environment but
// word 2 of a source. The array size must match the rows, since a missing row would become an
// empty one with word 0.
constexpr std::array<PresetField, 23> kSourceFields = {{
    {"directLevel", source::kDirectLevel, I, -10000, 0, "mB"},
    {"directHFLevel", source::kDirectHFLevel, I, -10000, 0, "mB"},
    {"roomLevel", source::kRoomLevel, I, -10000, 0, "mB"},
    {"roomHFLevel", source::kRoomHFLevel, I, -10000, 0, "mB"},
    {"roomRolloffFactor", source::kRoomRolloffFactor, F, 0, 10, ""},
    {"obstructionLevel", source::kObstructionLevel, I, -10000, 0, "mB"},
    {"obstructionLFRatio", source::kObstructionLFRatio, F, 0, 1, ""},
    {"occlusionLevel", source::kOcclusionLevel, I, -10000, 0, "mB"},
    {"occlusionLFRatio", source::kOcclusionLFRatio, F, 0, 1, ""},
    {"occlusionRoomRatio", source::kOcclusionRoomRatio, F, 0, 10, ""},
    {"outsideHFLevel", source::kOutsideHFLevel, I, -10000, 0, "mB"},
    {"airAbsorptionFactor", source::kAirAbsorptionFactor, F, 0, 10, ""},
    {"flags", source::kFlags, B, 0, 0x7, ""},
    {"coneInsideAngle", source::kConeInsideAngle, I, 0, 360, "degrees"},
    {"coneOutsideAngle", source::kConeOutsideAngle, I, 0, 360, "degrees"},
    {"coneOutsideLevel", source::kConeOutsideLevel, I, -10000, 0, "mB"},
    {"directionX", source::kDirectionX, F, -FLT_MAX, FLT_MAX, ""},
    {"directionY", source::kDirectionY, F, -FLT_MAX, FLT_MAX, ""},
    {"directionZ", source::kDirectionZ, F, -FLT_MAX, FLT_MAX, ""},
    {"minDistance", source::kMinDistance, F, 0, FLT_MAX, "m"},
    {"maxDistance", source::kMaxDistance, F, 0, FLT_MAX, "m"},
    {"mode", source::kMode, I, 0, 1, ""},
    {"group", source::kGroup, I, kIntMin, kIntMax, ""},
}};

}  // namespace

std::span<const PresetField> EnvironmentFields() { return kEnvironmentFields; }
std::span<const PresetField> SourceFields() { return kSourceFields; }

// The pointer leads into the storage behind the caller's span, so it lasts only as long as that
// storage.
const PresetField* FindField(std::span<const PresetField> fields, std::string_view name) {
  const auto found = std::find_if(fields.begin(), fields.end(),
                                  [name](const PresetField& field) { return field.name == name; });
  return found == fields.end() ? nullptr : &*found;
}

// The same bits differ by type: 0xFFFFD8F0 is -10000 as an integer and 4294957296 as flags.
double FieldValue(const PresetField& field, uint32_t bits) {
  switch (field.type) {
    case FieldType::kInteger:
      return static_cast<int32_t>(bits);
    case FieldType::kFloat:
      return std::bit_cast<float>(bits);
    case FieldType::kFlags:
      break;
  }
  return bits;
}

bool InRange(const PresetField& field, uint32_t bits) {
  if (field.type == FieldType::kFlags) {
    // Flags ignore the minimum. With the mask 0x3F, the word 0x41 leaves 0x40 over and is refused.
    return (bits & ~static_cast<uint32_t>(field.maximum)) == 0;
  }
  const double value = FieldValue(field, bits);
  // Both ends count as inside: for roomLevel, -10000 and 0 pass and 1 fails.
  return std::isfinite(value) && value >= field.minimum && value <= field.maximum;
}

// The array length is not checked here; the word number must lie inside the caller's record.
float FloatWord(const uint32_t* words, int word) { return std::bit_cast<float>(words[word]); }
int32_t IntWord(const uint32_t* words, int word) { return static_cast<int32_t>(words[word]); }

}  // namespace tivel::presets
