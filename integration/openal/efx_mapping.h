// The project's convention for turning presets and the manager's answers
// into reverb and filter settings (docs/integration.md), as plain numbers:
// no OpenAL call here, so that the mapping can be read and tested alone.
#pragma once

#include <tivelman/tivelman.hpp>

namespace tivel::openal {

// 10^(millibels / 2000): -6000 mB is 0.001, 0 mB is 1.
float GainOf(float millibels);

// The settings of a standard reverb effect, each already inside the range
// the effect accepts.
struct ReverbSettings {
  float density, diffusion, gain, gainHF, decayTime, decayHFRatio;
  float reflectionsGain, reflectionsDelay, lateReverbGain, lateReverbDelay;
  float airAbsorptionGainHF, roomRolloffFactor;
  bool decayHFLimit;
};
ReverbSettings ReverbFor(const EnvironmentPreset& environment);

// The settings of an OpenAL source that its preset fixes, held to the
// ranges OpenAL accepts; the direction is already in OpenAL's axes.
struct SourceSettings {
  float roomRolloffFactor, airAbsorptionFactor;
  float coneInnerAngle, coneOuterAngle, coneOuterGain, coneOuterGainHF;
  float direction[3];
  float referenceDistance, maxDistance;
  bool listenerRelative;
  bool directHFAuto, sendAuto, sendHFAuto;
};
SourceSettings SourceSettingsFor(const SourcePreset& source);

// A low-pass filter of one path: `gain` for the whole band, `gainHF` for
// what lies above the 5 kHz reference on top of it; both in [0, 1].
struct PathFilter {
  float gain = 1.0f;
  float gainHF = 1.0f;
};
// What reaches the listener straight from the source: the source preset's
// direct levels, its own obstruction and occlusion, and the answers.
PathFilter DirectFilter(const SourcePreset& source, const SourceAcoustics& heard);
// What the source sends into the listener's reverb: the preset's room
// levels and occlusion, occlusion answered scaled by its second ratio.
PathFilter SendFilter(const SourcePreset& source, const SourceAcoustics& heard);

// OpenAL's axes from the scene's: the scene's z is up and its y points
// ahead; OpenAL's y is up and its -z points ahead.
struct AlVector {
  float x, y, z;
};
AlVector ToOpenAl(const Vector3& scene);

}  // namespace tivel::openal
