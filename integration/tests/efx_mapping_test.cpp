// The convention's arithmetic: how the preset words and the answers add up
// on each path, and that no value outside OpenAL's ranges gets through.
#include "openal/efx_mapping.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "preset_fields/preset_fields.h"

namespace tivel::openal {
namespace {

namespace src = presets::source;
namespace env = presets::environment;

// Builds preset records by hand, runs them through DirectFilter, SendFilter and ReverbFor, and
// compares the gains with expected numbers. Source starts from a zeroed record with two ratios
// filled in, then overwrites the listed words, whose bits Int and Float produce. Millibels turns
// gains back into levels, so that expectations can be written as plain sums. The tests cover the
// sums on each path, input outside the ranges, and the built-in environment.
SourcePreset Source(std::initializer_list<std::pair<int, uint32_t>> words) {
  SourcePreset preset{};
  preset.words[src::kOcclusionLFRatio] = std::bit_cast<uint32_t>(0.25f);
  preset.words[src::kOcclusionRoomRatio] = std::bit_cast<uint32_t>(0.5f);
  for (const auto& [word, bits] : words) preset.words[word] = bits;
  return preset;
}

uint32_t Int(int32_t value) { return static_cast<uint32_t>(value); }
uint32_t Float(float value) { return std::bit_cast<uint32_t>(value); }

// A gain of 1 gives 0 mB and a gain of 0.1 gives -2000 mB.
double Millibels(float gain) { return 2000 * std::log10(gain); }

TEST(EfxMapping, LevelsAddInMillibelsOnEachPath) {
  // Low levels take the ratio's share, high levels the whole. An obstruction of -2000 with ratio
  // 0.25 costs -500 low and -2000 high. An occlusion of -2000 with ratios 0.3 and 0.5 costs the
  // direct path -600 and -2000, and the send half of each, -300 and -1000.
  const struct {
    const char* why;
    SourcePreset preset;
    SourceAcoustics heard;
    double directLow, directHigh, sendLow, sendHigh;  // mB
  } cases[] = {
      {"nothing in the way", Source({}), {0, 0.25f, 0, 0.25f, 0.5f}, 0, 0, 0, 0},
      {"obstruction touches only the direct path",
       Source({}),
       {-2000, 0.25f, 0, 0.25f, 0.5f},
       -500,
       -2000,
       0,
       0},
      {"occlusion reaches the send scaled by the second ratio",
       Source({}),
       {0, 0.0f, -2000, 0.3f, 0.5f},
       -600,
       -2000,
       -300,
       -1000},
      {"the preset's own levels add to the answers",
       Source({{src::kDirectLevel, Int(-100)},
               {src::kDirectHFLevel, Int(-200)},
               {src::kRoomLevel, Int(-300)},
               {src::kRoomHFLevel, Int(-400)},
               {src::kObstructionLevel, Int(-1000)},
               {src::kObstructionLFRatio, Float(0.5f)}}),
       {-2000, 0.25f, 0, 0.25f, 0.5f},
       -100 - 500 - 500,
       -100 - 200 - 1000 - 2000,
       -300,
       -700},
  };
  for (const auto& c : cases) {
    // Names the failing case in the output, since all cases share the same four checks.
    SCOPED_TRACE(c.why);
    const PathFilter direct = DirectFilter(c.preset, c.heard);
    const PathFilter send = SendFilter(c.preset, c.heard);
    EXPECT_NEAR(Millibels(direct.gain), c.directLow, 0.5);
    // gainHF is relative to gain, so only their product is the high level. In the last case gain
    // is -1100 mB and gainHF -2200 mB, together -3300.
    EXPECT_NEAR(Millibels(direct.gain * direct.gainHF), c.directHigh, 0.5);
    EXPECT_NEAR(Millibels(send.gain), c.sendLow, 0.5);
    EXPECT_NEAR(Millibels(send.gain * send.gainHF), c.sendHigh, 0.5);
  }
}

TEST(EfxMapping, ValuesOutsideTheRangesAreHeldInside) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A filter cannot amplify, and a ratio that is no number counts as 0.
  const PathFilter raised =
      DirectFilter(Source({{src::kDirectLevel, Int(500)}, {src::kDirectHFLevel, Int(300)}}),
                   {-1000, nan, 0, 0.25f, 0.5f});
  // The low sum is 500 plus 0 times -1000, which is 500 mB, and is held at 0 mB.
  EXPECT_FLOAT_EQ(raised.gain, 1.0f);
  // The high part is 300 - 1000 = -700 mB; the 500 mB of the direct level does not enter it.
  EXPECT_NEAR(Millibels(raised.gainHF), -700, 0.5);

  // Words not set below stay 0, among them the flags, which is why the decay limit is expected to
  // be off.
  EnvironmentPreset wild{};
  wild.words[env::kRoomLevel] = Int(3000);
  wild.words[env::kDecayTime] = Float(100.0f);
  wild.words[env::kDecayHFRatio] = Float(nan);
  wild.words[env::kReverbLevel] = Int(5000);
  wild.words[env::kReflectionsDelay] = Float(-1.0f);
  wild.words[env::kSize] = Float(0.0f);
  const ReverbSettings reverb = ReverbFor(wild);
  EXPECT_FLOAT_EQ(reverb.gain, 1.0f);
  EXPECT_FLOAT_EQ(reverb.decayTime, 20.0f);
  // A ratio that is not a number ends at the lower bound, 0.1.
  EXPECT_FLOAT_EQ(reverb.decayHFRatio, 0.1f);
  // 5000 mB would be a gain of about 316; the bound of 10 equals 2000 mB, the table's maximum.
  EXPECT_FLOAT_EQ(reverb.lateReverbGain, 10.0f);
  EXPECT_FLOAT_EQ(reverb.reflectionsDelay, 0.0f);
  EXPECT_NEAR(reverb.density, 1.0f / 16, 1e-6);
  EXPECT_FALSE(reverb.decayHFLimit);
}

TEST(EfxMapping, TheBuiltInEnvironmentIsTheReverbsOwnDefault) {
  // The built-in record, word for word as the manager returns it.
  const EnvironmentPreset builtIn = {{Int(-1000), Int(-100), 0u, Float(1.49f), Float(0.83f),
                                      Int(-2602), Float(0.007f), 200u, Float(0.011f), 0u,
                                      Float(7.5f), Float(1.0f), Float(-5.0f), 0x3Fu}};
  const ReverbSettings reverb = ReverbFor(builtIn);
  // The expected gains are rounded, hence the tolerances: -1000 mB is 0.316, -100 mB is 0.891,
  // -2602 mB is 0.050, 200 mB is 1.259 and -5 mB is 0.994.
  EXPECT_NEAR(reverb.gain, 0.32f, 0.005f);
  EXPECT_NEAR(reverb.gainHF, 0.89f, 0.005f);
  EXPECT_NEAR(reverb.reflectionsGain, 0.05f, 0.0005f);
  EXPECT_NEAR(reverb.lateReverbGain, 1.26f, 0.005f);
  EXPECT_NEAR(reverb.airAbsorptionGainHF, 0.994f, 0.0005f);
  EXPECT_FLOAT_EQ(reverb.decayTime, 1.49f);
  EXPECT_FLOAT_EQ(reverb.density, 1.0f);
  EXPECT_TRUE(reverb.decayHFLimit);
  // Ties the field table to the same record: each word it describes must accept the built-in
  // value.
  for (const presets::PresetField& field : presets::EnvironmentFields()) {
    EXPECT_TRUE(presets::InRange(field, builtIn.words[field.word])) << field.name;
  }
}

}  // namespace
}  // namespace tivel::openal
