// The entry points of the effects extension, which OpenAL hands out by name
// at run time.
#pragma once

#include <AL/alc.h>
#include <AL/efx.h>

namespace tivel::openal {

struct EfxFunctions {
  LPALGENEFFECTS alGenEffects;
  LPALDELETEEFFECTS alDeleteEffects;
  LPALEFFECTI alEffecti;
  LPALEFFECTF alEffectf;
  LPALGENFILTERS alGenFilters;
  LPALDELETEFILTERS alDeleteFilters;
  LPALFILTERI alFilteri;
  LPALFILTERF alFilterf;
  LPALGENAUXILIARYEFFECTSLOTS alGenAuxiliaryEffectSlots;
  LPALDELETEAUXILIARYEFFECTSLOTS alDeleteAuxiliaryEffectSlots;
  LPALAUXILIARYEFFECTSLOTI alAuxiliaryEffectSloti;
};

// The entry points for `device`, whose context is current. Throws
// AudioError when the device lacks the extension or an entry point.
EfxFunctions LoadEfx(ALCdevice* device);

}  // namespace tivel::openal
