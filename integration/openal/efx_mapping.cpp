// Presets and answers to reverb and filter settings.
#include "openal/efx_mapping.h"

#include <algorithm>
#include <cmath>

#include "preset_fields/preset_fields.h"

namespace tivel::openal {

namespace {

namespace env = presets::environment;
namespace src = presets::source;

// A path's level at low and at high frequencies, in millibels.
struct PathLevels {
  // Levels in millibels add where gains multiply. Both start at 0, a gain of 1, so a path with
  // nothing added passes unchanged.
  float low = 0.0f;
  float high = 0.0f;
  // A level of which the share `lowRatio` also reaches the low frequencies.
  void Add(float level, float lowRatio) {
    // A level of -1000 with ratio 0.25 takes 250 mB from the lows and 1000 from the highs.
    low += level * lowRatio;
    high += level;
  }
};

// The filter applies gainHF on top of gain, so gainHF gets only the difference between the two
// levels. Low -250 and high -1000 give about 0.75 and 0.42, whose product 0.316 is the gain of
// -1000 mB. The clamps mean that a path is never boosted, and highs louder than lows are held to
// the level of the lows.
PathFilter FilterFor(const PathLevels& levels) {
  return {std::clamp(GainOf(levels.low), 0.0f, 1.0f),
          std::clamp(GainOf(levels.high - levels.low), 0.0f, 1.0f)};
}

// A value held to [low, high]; a value that is no number counts as `low`.
float Clamped(float value, float low, float high) {
  // The test comes first because clamp would hand a NaN back; an infinity of either sign also
  // becomes the low limit.
  return std::isfinite(value) ? std::clamp(value, low, high) : low;
}

float FloatIn(const uint32_t* words, int word, float low, float high) {
  return Clamped(presets::FloatWord(words, word), low, high);
}

// The level is limited after conversion, so `high` is a linear gain and not millibels: 10 allows
// up to +2000 mB, 3.16 about +1000.
float GainIn(const uint32_t* words, int word, float high) {
  return std::clamp(GainOf(static_cast<float>(presets::IntWord(words, word))), 0.0f, high);
}

}  // namespace

// 2000 mB are 20 dB, a factor of ten in amplitude.
float GainOf(float millibels) { return std::pow(10.0f, millibels / 2000.0f); }

// Every number is limited here to what the reverb effect accepts, because OpenAL answers a value
// out of range with an error and SetEnvironment would throw.
ReverbSettings ReverbFor(const EnvironmentPreset& environment) {
  const uint32_t* w = environment.words;
  // The lower limit of 1 also keeps the density below from falling under 1/16.
  const float size = FloatIn(w, env::kSize, 1.0f, 100.0f);
  ReverbSettings reverb{};
  // Fewer modes in a smaller room: full density from about 2.5 m up.
  reverb.density = std::min(1.0f, size * size * size / 16.0f);
  reverb.diffusion = FloatIn(w, env::kDiffusion, 0.0f, 1.0f);
  reverb.gain = GainIn(w, env::kRoomLevel, 1.0f);
  reverb.gainHF = GainIn(w, env::kRoomHFLevel, 1.0f);
  reverb.decayTime = FloatIn(w, env::kDecayTime, 0.1f, 20.0f);
  reverb.decayHFRatio = FloatIn(w, env::kDecayHFRatio, 0.1f, 2.0f);
  reverb.reflectionsGain = GainIn(w, env::kReflectionsLevel, 3.16f);
  reverb.reflectionsDelay = FloatIn(w, env::kReflectionsDelay, 0.0f, 0.3f);
  reverb.lateReverbGain = GainIn(w, env::kReverbLevel, 10.0f);
  reverb.lateReverbDelay = FloatIn(w, env::kReverbDelay, 0.0f, 0.1f);
  // Limited twice: -100 mB converts to about 0.891, just under the 0.892 that the effect accepts.
  reverb.airAbsorptionGainHF =
      std::clamp(GainOf(FloatIn(w, env::kAirAbsorptionHFLevel, -100.0f, 0.0f)), 0.892f, 1.0f);
  reverb.roomRolloffFactor = FloatIn(w, env::kRoomRolloffFactor, 0.0f, 10.0f);
  reverb.decayHFLimit = (w[env::kFlags] & env::kDecayHFLimitFlag) != 0;
  return reverb;
}

SourceSettings SourceSettingsFor(const SourcePreset& source) {
  const uint32_t* w = source.words;
  const auto angle = [w](int word) {
    return static_cast<float>(std::clamp(presets::IntWord(w, word), 0, 360));
  };
  const uint32_t flags = w[src::kFlags];
  // Turned into OpenAL's axes here, so the caller can pass it on as it is. A zero direction makes
  // an OpenAL source radiate evenly, whatever its cone.
  const AlVector direction = ToOpenAl({FloatIn(w, src::kDirectionX, -1e9f, 1e9f),
                                       FloatIn(w, src::kDirectionY, -1e9f, 1e9f),
                                       FloatIn(w, src::kDirectionZ, -1e9f, 1e9f)});
  SourceSettings settings{};
  settings.roomRolloffFactor = FloatIn(w, src::kRoomRolloffFactor, 0.0f, 10.0f);
  settings.airAbsorptionFactor = FloatIn(w, src::kAirAbsorptionFactor, 0.0f, 10.0f);
  settings.coneInnerAngle = angle(src::kConeInsideAngle);
  settings.coneOuterAngle = angle(src::kConeOutsideAngle);
  settings.coneOuterGain = GainIn(w, src::kConeOutsideLevel, 1.0f);
  settings.coneOuterGainHF = GainIn(w, src::kOutsideHFLevel, 1.0f);
  settings.direction[0] = direction.x;
  settings.direction[1] = direction.y;
  settings.direction[2] = direction.z;
  settings.referenceDistance = FloatIn(w, src::kMinDistance, 0.0f, 1e30f);
  settings.maxDistance = FloatIn(w, src::kMaxDistance, 0.0f, 1e30f);
  settings.listenerRelative = presets::IntWord(w, src::kMode) == src::kModeListenerRelative;
  settings.directHFAuto = (flags & src::kDirectHFAutoFlag) != 0;
  settings.sendAuto = (flags & src::kRoomAutoFlag) != 0;
  settings.sendHFAuto = (flags & src::kRoomHFAutoFlag) != 0;
  return settings;
}

// Sums the preset's levels and the answers before converting once, so a preset's own occlusion and
// an answered one deepen each other. With preset occlusion -1000 and answered -500, both at ratio
// 1 and all else 0, the path is at -1500 mB.
PathFilter DirectFilter(const SourcePreset& source, const SourceAcoustics& heard) {
  const uint32_t* w = source.words;
  PathLevels levels;
  levels.Add(static_cast<float>(presets::IntWord(w, src::kDirectLevel)), 1.0f);
  // Ratio 0: this level touches the high frequencies alone.
  levels.Add(static_cast<float>(presets::IntWord(w, src::kDirectHFLevel)), 0.0f);
  levels.Add(static_cast<float>(presets::IntWord(w, src::kObstructionLevel)),
             FloatIn(w, src::kObstructionLFRatio, 0.0f, 1.0f));
  levels.Add(static_cast<float>(presets::IntWord(w, src::kOcclusionLevel)),
             FloatIn(w, src::kOcclusionLFRatio, 0.0f, 1.0f));
  levels.Add(static_cast<float>(heard.obstructionLevel),
             Clamped(heard.obstructionRatio, 0.0f, 1.0f));
  levels.Add(static_cast<float>(heard.occlusionLevel), Clamped(heard.occlusionRatio, 0.0f, 1.0f));
  return FilterFor(levels);
}

// Obstruction is left out on purpose of the sum: it weakens the direct path, while occlusion
// weakens the send too.
PathFilter SendFilter(const SourcePreset& source, const SourceAcoustics& heard) {
  const uint32_t* w = source.words;
  PathLevels levels;
  levels.Add(static_cast<float>(presets::IntWord(w, src::kRoomLevel)), 1.0f);
  levels.Add(static_cast<float>(presets::IntWord(w, src::kRoomHFLevel)), 0.0f);
  // The room ratio scales the whole level before the low-frequency share is taken: -1000 at room
  // ratio 1.5 and share 0.2 gives -1500 for the highs and -300 for the lows.
  levels.Add(static_cast<float>(presets::IntWord(w, src::kOcclusionLevel)) *
                 FloatIn(w, src::kOcclusionRoomRatio, 0.0f, 10.0f),
             FloatIn(w, src::kOcclusionLFRatio, 0.0f, 1.0f));
  levels.Add(
      static_cast<float>(heard.occlusionLevel) * Clamped(heard.occlusionSecondRatio, 0.0f, 10.0f),
      Clamped(heard.occlusionRatio, 0.0f, 1.0f));
  return FilterFor(levels);
}

// Scene (1, 2, 3) becomes (1, 3, -2). Negating one axis along with the swap keeps the handedness,
// so left and right are not exchanged.
AlVector ToOpenAl(const Vector3& scene) { return {scene.x, scene.z, -scene.y}; }

}  // namespace tivel::openal
