// Error checks after OpenAL calls.
#include "openal/al_check.h"

#include <AL/al.h>

#include <string>

namespace tivel::openal {

// Turns the error OpenAL has recorded into an exception naming the call. Reading an error also
// clears it, so a check reports what was recorded since the last read, whichever call caused it.
void CheckAl(const char* call) {
  const ALenum error = alGetError();
  if (error == AL_NO_ERROR) return;
  const ALchar* text = alGetString(error);
  throw AudioError(std::string(call) + " failed: " + (text ? text : "unknown OpenAL error"));
}

void CheckAlc(ALCdevice* device, const char* call) {
  const ALCenum error = alcGetError(device);
  if (error == ALC_NO_ERROR) return;
  const ALCchar* text = alcGetString(device, error);
  throw AudioError(std::string(call) + " failed: " + (text ? text : "unknown OpenAL error"));
}

}  // namespace tivel::openal
