// Loading the effects extension.
#include "openal/efx_functions.h"

#include <AL/al.h>

#include <string>

#include "openal/al_check.h"

namespace tivel::openal {

namespace {

// Fills a table of effects entry points by asking OpenAL for each name at run time. LoadEfx first
// tests the device for the extension; Load then casts each untyped address to the field's own
// pointer type and throws on a null one. A table that is returned therefore has no empty entry,
// and callers can use it without testing.
template <class Function>
void Load(Function& function, const char* name) {
  function = reinterpret_cast<Function>(alGetProcAddress(name));
  if (!function) throw AudioError(std::string("OpenAL has no entry point ") + name);
}

}  // namespace

EfxFunctions LoadEfx(ALCdevice* device) {
  if (!alcIsExtensionPresent(device, "ALC_EXT_EFX")) {
    throw AudioError("the OpenAL device has no effects extension (ALC_EXT_EFX)");
  }
  EfxFunctions efx{};
  Load(efx.alGenEffects, "alGenEffects");
  Load(efx.alDeleteEffects, "alDeleteEffects");
  Load(efx.alEffecti, "alEffecti");
  Load(efx.alEffectf, "alEffectf");
  Load(efx.alGenFilters, "alGenFilters");
  Load(efx.alDeleteFilters, "alDeleteFilters");
  Load(efx.alFilteri, "alFilteri");
  Load(efx.alFilterf, "alFilterf");
  Load(efx.alGenAuxiliaryEffectSlots, "alGenAuxiliaryEffectSlots");
  Load(efx.alDeleteAuxiliaryEffectSlots, "alDeleteAuxiliaryEffectSlots");
  Load(efx.alAuxiliaryEffectSloti, "alAuxiliaryEffectSloti");
  return efx;
}

}  // namespace tivel::openal
