// The reference integration: what a game does each frame to make an OpenAL
// context follow the manager's answers. One reverb effect slot carries the
// listener's environment; every source has a low-pass filter on its direct
// path and one on its send into that slot. docs/integration.md gives the
// mapping; efx_mapping.h computes it.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>

#include <tivelman/tivelman.hpp>

#include <vector>

#include "openal/efx_functions.h"

namespace tivel::openal {

class SceneAudio {
 public:
  // Needs a current context on `device`. Throws AudioError.
  explicit SceneAudio(ALCdevice* device);
  ~SceneAudio();
  SceneAudio(const SceneAudio&) = delete;
  SceneAudio& operator=(const SceneAudio&) = delete;

  // Sets the reverb to the environment at the listener; call it when
  // LocateListener names another environment.
  void SetEnvironment(const EnvironmentPreset& environment);

  // Sets up `source` by its preset and routes it through the reverb; the
  // returned number names it to Hear. The source stays the caller's.
  int AddSource(ALuint source, const SourcePreset& preset);
  // Applies one source's EvaluateSource answers; call it every frame.
  void Hear(int voice, const SourceAcoustics& heard);

 private:
  struct Voice {
    ALuint source;
    ALuint directFilter;
    ALuint sendFilter;
    SourcePreset preset;
  };
  void SetFilter(ALuint filter, float gain, float gainHF);
  void Release() noexcept;

  EfxFunctions efx_;
  ALuint effect_ = 0;
  ALuint slot_ = 0;
  std::vector<Voice> voices_;
};

}  // namespace tivel::openal
