// The names, types and ranges of the words of environment and source
// presets. The manager stores these records without reading them; this
// table is the project's convention for what each word means (see
// docs/integration.md), shared by the scene tool and the audio integration.
#pragma once

#include <tivelman/tivelman.h>

#include <cstdint>
#include <span>
#include <string_view>

namespace tivel::presets {

// Word numbers of EnvironmentPreset::words.
namespace environment {
constexpr int kRoomLevel = 0;
constexpr int kRoomHFLevel = 1;
constexpr int kRoomRolloffFactor = 2;
constexpr int kDecayTime = 3;
constexpr int kDecayHFRatio = 4;
constexpr int kReflectionsLevel = 5;
constexpr int kReflectionsDelay = 6;
constexpr int kReverbLevel = 7;
constexpr int kReverbDelay = 8;
constexpr int kFamily = 9;
constexpr int kSize = 10;
constexpr int kDiffusion = 11;
constexpr int kAirAbsorptionHFLevel = 12;
constexpr int kFlags = 13;
// Flag bit: the high-frequency decay is held to what air absorption allows.
constexpr uint32_t kDecayHFLimitFlag = 0x20u;
}  // namespace environment

// Word numbers of SourcePreset::words.
namespace source {
constexpr int kDirectLevel = 0;
constexpr int kDirectHFLevel = 1;
constexpr int kRoomLevel = 2;
constexpr int kRoomHFLevel = 3;
constexpr int kRoomRolloffFactor = 4;
constexpr int kObstructionLevel = 5;
constexpr int kObstructionLFRatio = 6;
constexpr int kOcclusionLevel = 7;
constexpr int kOcclusionLFRatio = 8;
constexpr int kOcclusionRoomRatio = 9;
constexpr int kOutsideHFLevel = 10;
constexpr int kAirAbsorptionFactor = 11;
constexpr int kFlags = 12;
constexpr int kConeInsideAngle = 13;
constexpr int kConeOutsideAngle = 14;
constexpr int kConeOutsideLevel = 15;
constexpr int kDirectionX = 16;
constexpr int kDirectionY = 17;
constexpr int kDirectionZ = 18;
constexpr int kMinDistance = 19;
constexpr int kMaxDistance = 20;
constexpr int kMode = 21;
constexpr int kGroup = 22;
// Flag bits: which path filters the engine may lower by itself.
constexpr uint32_t kDirectHFAutoFlag = 0x1u;
constexpr uint32_t kRoomAutoFlag = 0x2u;
constexpr uint32_t kRoomHFAutoFlag = 0x4u;
// Mode values.
constexpr int32_t kModeListenerRelative = 0;
constexpr int32_t kModeWorld = 1;
}  // namespace source

// How a word holds its value.
enum class FieldType {
  kInteger,  // int32
  kFloat,    // float32
  kFlags,    // uint32 bit set; `maximum` is the mask of the defined bits
};

struct PresetField {
  std::string_view name;  // the name in scene descriptions
  int word;
  FieldType type;
  double minimum;  // inclusive range of the convention (kFlags: 0)
  double maximum;
  std::string_view unit;  // "mB", "s", "m", "degrees", "" for plain numbers
};

std::span<const PresetField> EnvironmentFields();  // 14, in word order
std::span<const PresetField> SourceFields();       // 23, in word order

// The field of that name (exact, case-sensitive), or null.
const PresetField* FindField(std::span<const PresetField> fields, std::string_view name);

// The word's value as a number of the field's type.
double FieldValue(const PresetField& field, uint32_t bits);
// Whether the word lies in the field's range (a float must also be finite;
// flags must set no undefined bit).
bool InRange(const PresetField& field, uint32_t bits);

float FloatWord(const uint32_t* words, int word);
int32_t IntWord(const uint32_t* words, int word);

}  // namespace tivel::presets
