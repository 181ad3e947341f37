// OpenAL reports an error by recording it until someone asks; these checks
// ask after each call and turn an error into an exception that names the
// call.
#pragma once

#include <AL/alc.h>

#include <stdexcept>

namespace tivel::openal {

class AudioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws AudioError "CALL failed: ERROR" when the current context recorded
// an error.
void CheckAl(const char* call);
// The same for a device-level call on `device`.
void CheckAlc(ALCdevice* device, const char* call);

}  // namespace tivel::openal
