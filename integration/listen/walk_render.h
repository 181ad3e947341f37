// Renders what a listener hears walking through a loaded scene: sources
// play their signals in an OpenAL loopback device (no sound card needed),
// and every frame the manager's answers drive the reverb and the filters
// through the reference integration.
#pragma once

#include <tivelman/tivelman.hpp>

#include <cstdint>
#include <span>
#include <vector>

#include "listen/wav_file.h"

namespace tivel::listen {

// The listener's position over time: straight lines between keyframes.
class ListenerPath {
 public:
  struct Keyframe {
    double seconds;
    Vector3 position;
  };
  // Walks from stop to stop at `speed` metres per second, resting `pause`
  // seconds at each stop (the first and the last too).
  static ListenerPath Walking(std::span<const Vector3> stops, double speed, double pause);

  Vector3 At(double seconds) const;
  double Duration() const { return keyframes_.empty() ? 0.0 : keyframes_.back().seconds; }
  const std::vector<Keyframe>& Keyframes() const { return keyframes_; }

 private:
  std::vector<Keyframe> keyframes_;
};

struct PlayingSource {
  Vector3 position;
  int32_t preset;             // source preset index, -1 for the default source
  std::vector<float> signal;  // mono at the render rate, looped
};

struct RenderSettings {
  int32_t geometrySet = 0;
  int sampleRate = 44100;
  double frameSeconds = 0.02;  // how often the manager is asked
  // Extra seconds after the walk, so that the last reverb dies away.
  double tailSeconds = 0.0;
};

// Stereo at the settings' rate. Throws openal::AudioError for OpenAL's
// faults and std::runtime_error for the manager's.
Sound RenderWalk(Manager& manager, const ListenerPath& path, std::span<const PlayingSource> sources,
                 const RenderSettings& settings);

}  // namespace tivel::listen
