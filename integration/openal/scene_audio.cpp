// The reverb slot and the source filters.
#include "openal/scene_audio.h"

#include "openal/al_check.h"
#include "openal/efx_mapping.h"

// Makes an OpenAL call and checks it, naming the call in the error.
#define TIVEL_AL(call) \
  do {                 \
    call;              \
    CheckAl(#call);    \
  } while (false)

namespace tivel::openal {

// Keeps one reverb effect in one slot, and two low-pass filters for each added source, in step
// with presets and answers. Settings come as plain numbers from the mapping functions and go to
// OpenAL through checked calls. SetEnvironment changes the shared reverb; AddSource registers a
// voice and returns its index, which Hear uses to refresh that voice's filters. OpenAL copies
// effects and filters when they are attached, so each change ends by attaching them again.
SceneAudio::SceneAudio(ALCdevice* device) : efx_(LoadEfx(device)) {
  // Clears an error left by earlier code, which the first check below would otherwise pin on the
  // wrong call. It stands outside the try because nothing has been created yet.
  CheckAl("an OpenAL call before the scene audio");
  try {
    TIVEL_AL(efx_.alGenEffects(1, &effect_));
    TIVEL_AL(efx_.alEffecti(effect_, AL_EFFECT_TYPE, AL_EFFECT_REVERB));
    TIVEL_AL(efx_.alGenAuxiliaryEffectSlots(1, &slot_));
    TIVEL_AL(efx_.alAuxiliaryEffectSloti(slot_, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect_)));
  } catch (const AudioError&) {
    // The destructor does not run for an object whose constructor threw, so what was created is
    // freed here.
    Release();
    throw;
  }
}

// The context must still be current, as the deletions act on the current one.
SceneAudio::~SceneAudio() { Release(); }

void SceneAudio::Release() noexcept {
  // Nothing to report to at this point: the deletions are left unchecked.
  for (const Voice& voice : voices_) {
    // Sources outlive this object, so they are detached first; OpenAL refuses to delete a slot
    // that a source still feeds.
    alSourcei(voice.source, AL_DIRECT_FILTER, AL_FILTER_NULL);
    alSource3i(voice.source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
    efx_.alDeleteFilters(1, &voice.directFilter);
    efx_.alDeleteFilters(1, &voice.sendFilter);
  }
  efx_.alDeleteAuxiliaryEffectSlots(1, &slot_);
  efx_.alDeleteEffects(1, &effect_);
  voices_.clear();
  slot_ = effect_ = 0;
  // Drops any error from the unchecked calls, so that a later check does not blame another call
  // for it.
  alGetError();
}

// The effect object is only a staging copy: the slot keeps the old reverb until the last call
// loads all the new values together.
void SceneAudio::SetEnvironment(const EnvironmentPreset& environment) {
  const ReverbSettings r = ReverbFor(environment);
  TIVEL_AL(efx_.alEffectf(effect_, AL_REVERB_DENSITY, r.density));
  TIVEL_AL(efx_.alEffectf(effect_, AL_REVERB_DIFFUSION, r.diffusion));
  TIVEL_AL(efx_.alEffectf(effect_, AL_REVERB_GAIN, r.gain));
  TIVEL_AL(efx_.alEffectf(effect_, AL_REVERB_GAINHF, r.gainHF));
  TIVEL_AL(efx_.alEffectf(effect_, AL_REVERB_DECAY_TIME, r.decayTime));
  TIVEL_AL(efx_.alEffectf(effect_, AL_REVERB_DECAY_HFRATIO, r.decayHFRatio));
  TIVEL_AL(efx_.alEffectf(effect_, AL_REVERB_REFLECTIONS_GAIN, r.reflectionsGain));
  TIVEL_AL(efx_.alEffectf(effect_, AL_REVERB_REFLECTIONS_DELAY, r.reflectionsDelay));
  TIVEL_AL(efx_.alEffectf(effect_, AL_REVERB_LATE_REVERB_GAIN, r.lateReverbGain));
  TIVEL_AL(efx_.alEffectf(effect_, AL_REVERB_LATE_REVERB_DELAY, r.lateReverbDelay));
  TIVEL_AL(efx_.alEffectf(effect_, AL_REVERB_AIR_ABSORPTION_GAINHF, r.airAbsorptionGainHF));
  TIVEL_AL(efx_.alEffectf(effect_, AL_REVERB_ROOM_ROLLOFF_FACTOR, r.roomRolloffFactor));
  TIVEL_AL(efx_.alEffecti(effect_, AL_REVERB_DECAY_HFLIMIT, r.decayHFLimit ? AL_TRUE : AL_FALSE));
  // A slot takes a copy of the effect: load it again after every change.
  TIVEL_AL(efx_.alAuxiliaryEffectSloti(slot_, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect_)));
}

int SceneAudio::AddSource(ALuint source, const SourcePreset& preset) {
  Voice voice{source, 0, 0, preset};
  TIVEL_AL(efx_.alGenFilters(1, &voice.directFilter));
  voices_.push_back(voice);  // from here on the destructor frees the filters
  // Written into the stored voice, since push_back took a copy and the local one is no longer
  // looked at by Release.
  TIVEL_AL(efx_.alGenFilters(1, &voices_.back().sendFilter));
  const SourceSettings s = SourceSettingsFor(preset);
  TIVEL_AL(alSourcef(source, AL_ROOM_ROLLOFF_FACTOR, s.roomRolloffFactor));
  TIVEL_AL(alSourcef(source, AL_AIR_ABSORPTION_FACTOR, s.airAbsorptionFactor));
  TIVEL_AL(alSourcef(source, AL_CONE_INNER_ANGLE, s.coneInnerAngle));
  TIVEL_AL(alSourcef(source, AL_CONE_OUTER_ANGLE, s.coneOuterAngle));
  TIVEL_AL(alSourcef(source, AL_CONE_OUTER_GAIN, s.coneOuterGain));
  TIVEL_AL(alSourcef(source, AL_CONE_OUTER_GAINHF, s.coneOuterGainHF));
  TIVEL_AL(alSourcefv(source, AL_DIRECTION, s.direction));
  TIVEL_AL(alSourcef(source, AL_REFERENCE_DISTANCE, s.referenceDistance));
  TIVEL_AL(alSourcef(source, AL_MAX_DISTANCE, s.maxDistance));
  TIVEL_AL(alSourcei(source, AL_SOURCE_RELATIVE, s.listenerRelative ? AL_TRUE : AL_FALSE));
  TIVEL_AL(alSourcei(source, AL_DIRECT_FILTER_GAINHF_AUTO, s.directHFAuto ? AL_TRUE : AL_FALSE));
  TIVEL_AL(alSourcei(source, AL_AUXILIARY_SEND_FILTER_GAIN_AUTO, s.sendAuto ? AL_TRUE : AL_FALSE));
  TIVEL_AL(
      alSourcei(source, AL_AUXILIARY_SEND_FILTER_GAINHF_AUTO, s.sendHFAuto ? AL_TRUE : AL_FALSE));
  // The index stays valid because voices are not removed one by one, only all together in Release.
  const int number = static_cast<int>(voices_.size()) - 1;
  // Attaches both filters and the slot at once, so the source is routed before its first answers
  // arrive.
  Hear(number, SourceAcoustics{});
  return number;
}

void SceneAudio::Hear(int voice, const SourceAcoustics& heard) {
  // A number that AddSource did not return, negative ones included, throws std::out_of_range.
  const Voice& v = voices_.at(static_cast<std::size_t>(voice));
  const PathFilter direct = DirectFilter(v.preset, heard);
  const PathFilter send = SendFilter(v.preset, heard);
  SetFilter(v.directFilter, direct.gain, direct.gainHF);
  SetFilter(v.sendFilter, send.gain, send.gainHF);
  // A source takes a copy of each filter: attach them again after a change.
  TIVEL_AL(alSourcei(v.source, AL_DIRECT_FILTER, static_cast<ALint>(v.directFilter)));
  // The value order is slot, send number, filter; send 0 is the one that Release detaches.
  TIVEL_AL(alSource3i(v.source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(slot_), 0,
                      static_cast<ALint>(v.sendFilter)));
}

void SceneAudio::SetFilter(ALuint filter, float gain, float gainHF) {
  // The type comes first: a new filter has none and would reject the low-pass parameters. Setting
  // it may reset them, so both gains are written each time.
  TIVEL_AL(efx_.alFilteri(filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS));
  TIVEL_AL(efx_.alFilterf(filter, AL_LOWPASS_GAIN, gain));
  TIVEL_AL(efx_.alFilterf(filter, AL_LOWPASS_GAINHF, gainHF));
}

}  // namespace tivel::openal
