// The loopback device, the sources, and the frame loop.
#include "listen/walk_render.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "openal/al_check.h"
#include "openal/efx_mapping.h"
#include "openal/scene_audio.h"

namespace tivel::listen {

namespace {

using openal::AudioError;
using openal::CheckAl;
using openal::CheckAlc;

// A loopback device with a current context: a device that renders into
// memory on request instead of playing.
class LoopbackDevice {
 public:
  explicit LoopbackDevice(int sampleRate) {
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) {
      throw AudioError("OpenAL has no loopback device (ALC_SOFT_loopback)");
    }
    // Extension functions are looked up at run time, with a null device because none is open yet.
    const auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    render_ = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(
        alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (!open || !render_) throw AudioError("OpenAL lacks the loopback entry points");
    device_ = open(nullptr);
    if (!device_) throw AudioError("alcLoopbackOpenDeviceSOFT could not open a device");
    // Plain stereo panning (no head-related filtering), so that levels
    // measured in the output are the levels that were set.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                 ALC_STEREO_SOFT,
                                 ALC_FORMAT_TYPE_SOFT,
                                 ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY,
                                 sampleRate,
                                 ALC_HRTF_SOFT,
                                 ALC_FALSE,
                                 ALC_MAX_AUXILIARY_SENDS,
                                 1,
                                 0};
    // The attributes are key and value pairs ended by a 0. They fix the output as interleaved
    // float stereo, which Render relies on, and ask for one auxiliary send per source.
    context_ = alcCreateContext(device_, attributes);
    if (!context_) {
      const std::string why = alcGetString(device_, alcGetError(device_));
      // The destructor does not run when a constructor throws, so the device is closed here, after
      // its error text has been copied.
      alcCloseDevice(device_);
      throw AudioError("alcCreateContext for 32-bit float stereo at " + std::to_string(sampleRate) +
                       " Hz failed: " + why);
    }
    // The al* calls made later by the sources and the listener act on the current context, so this
    // has to come before them.
    alcMakeContextCurrent(context_);
    CheckAlc(device_, "alcMakeContextCurrent");
  }
  ~LoopbackDevice() {
    // The order matters: a context is released before it is destroyed, and destroyed before its
    // device is closed.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context_);
    alcCloseDevice(device_);
  }
  LoopbackDevice(const LoopbackDevice&) = delete;
  LoopbackDevice& operator=(const LoopbackDevice&) = delete;

  ALCdevice* device() const { return device_; }
  // Writes `frames` stereo pairs, so `stereo` needs room for twice as many floats. Playback time
  // moves on only through these calls.
  void Render(float* stereo, int frames) {
    render_(device_, stereo, frames);
    CheckAlc(device_, "alcRenderSamplesSOFT");
  }

 private:
  ALCdevice* device_ = nullptr;
  ALCcontext* context_ = nullptr;
  LPALCRENDERSAMPLESSOFT render_ = nullptr;
};

// OpenAL sources and their buffers, freed together.
class SourceSet {
 public:
  // Sources go first, because OpenAL refuses to delete a buffer that a source still uses.
  ~SourceSet() {
    if (!sources_.empty()) {
      alSourceStopv(static_cast<ALsizei>(sources_.size()), sources_.data());
      alDeleteSources(static_cast<ALsizei>(sources_.size()), sources_.data());
    }
    if (!buffers_.empty()) alDeleteBuffers(static_cast<ALsizei>(buffers_.size()), buffers_.data());
  }
  // A looping source playing `signal` at `position`.
  ALuint Add(const std::vector<float>& signal, int sampleRate, const Vector3& position) {
    if (signal.empty()) throw std::runtime_error("a source has an empty signal");
    std::vector<int16_t> pcm(signal.size());
    std::transform(signal.begin(), signal.end(), pcm.begin(), [](float sample) {
      // Without the clamp, 1.5 would scale to 49151 and not fit 16 bits. Full scale maps to 32767
      // and -32767.
      return static_cast<int16_t>(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f));
    });
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    CheckAl("alGenBuffers");
    // Recorded at once, so that the destructor frees the buffer if a later check throws; the
    // source below is treated the same way.
    buffers_.push_back(buffer);
    // Mono, because OpenAL positions only single-channel buffers in space. The data is copied, so
    // `pcm` may go out of scope afterwards.
    alBufferData(buffer, AL_FORMAT_MONO16, pcm.data(),
                 static_cast<ALsizei>(pcm.size() * sizeof(int16_t)), sampleRate);
    CheckAl("alBufferData");
    ALuint source = 0;
    alGenSources(1, &source);
    CheckAl("alGenSources");
    sources_.push_back(source);
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    CheckAl("alSourcei(AL_BUFFER)");
    alSourcei(source, AL_LOOPING, AL_TRUE);
    CheckAl("alSourcei(AL_LOOPING)");
    const openal::AlVector at = openal::ToOpenAl(position);
    alSource3f(source, AL_POSITION, at.x, at.y, at.z);
    CheckAl("alSource3f(AL_POSITION)");
    return source;
  }
  void PlayAll() {
    // One call for the whole set makes the sources start together.
    alSourcePlayv(static_cast<ALsizei>(sources_.size()), sources_.data());
    CheckAl("alSourcePlayv");
  }

 private:
  std::vector<ALuint> sources_;
  std::vector<ALuint> buffers_;
};

void Require(HRESULT code, const char* call) {
  // Only negative codes are failures; S_FALSE passes.
  if (code < 0) throw std::runtime_error(std::string(call) + ": " + ResultText(code));
}

// Places the listener, facing the way it walks (ahead along the scene's y
// while it has not moved yet).
void PlaceListener(const Vector3& position, Vector3& facing, const Vector3& next) {
  // The height difference is dropped, so the listener looks level even on a slope or stairs.
  const Vector3 step{next.x - position.x, next.y - position.y, 0.0f};
  // During a pause the step is about zero and gives no direction, so the previous facing is kept
  // in the caller's variable.
  if (std::hypot(step.x, step.y) > 1e-4f) facing = step;
  const openal::AlVector at = openal::ToOpenAl(position);
  const openal::AlVector ahead = openal::ToOpenAl(facing);
  // OpenAL takes the forward vector followed by the up vector, here its y axis.
  const ALfloat orientation[] = {ahead.x, ahead.y, ahead.z, 0.0f, 1.0f, 0.0f};
  alListener3f(AL_POSITION, at.x, at.y, at.z);
  CheckAl("alListener3f(AL_POSITION)");
  alListenerfv(AL_ORIENTATION, orientation);
  CheckAl("alListenerfv(AL_ORIENTATION)");
}

}  // namespace

ListenerPath ListenerPath::Walking(std::span<const Vector3> stops, double speed, double pause) {
  if (stops.empty()) throw std::runtime_error("a walk needs at least one stop");
  // Written as a negation so that NaN is refused too.
  if (!(speed > 0)) throw std::runtime_error("a walk needs a speed above 0");
  ListenerPath path;
  double seconds = 0;
  for (std::size_t i = 0; i < stops.size(); ++i) {
    if (i > 0) {
      const Vector3& a = stops[i - 1];
      const Vector3& b = stops[i];
      seconds += std::sqrt(double(b.x - a.x) * (b.x - a.x) + double(b.y - a.y) * (b.y - a.y) +
                           double(b.z - a.z) * (b.z - a.z)) /
                 speed;
    }
    // Each stop gets two keyframes, one for arrival and one for departure. Stops 3 apart at speed
    // 1.5 with a pause of 1 give keyframes at 0, 1, 3 and 4 seconds.
    path.keyframes_.push_back({seconds, stops[i]});
    // A negative pause counts as none, which keeps the keyframe times from running backwards, as
    // At requires.
    seconds += std::max(0.0, pause);
    path.keyframes_.push_back({seconds, stops[i]});
  }
  return path;
}

Vector3 ListenerPath::At(double seconds) const {
  // Finds the first keyframe strictly later than `seconds`. Times before the first keyframe give
  // the first position, and times from the last one on give the last.
  const auto after = std::find_if(keyframes_.begin(), keyframes_.end(),
                                  [seconds](const Keyframe& k) { return k.seconds > seconds; });
  if (after == keyframes_.begin()) return keyframes_.front().position;
  if (after == keyframes_.end()) return keyframes_.back().position;
  const Keyframe& a = *(after - 1);
  const Keyframe& b = *after;
  // The divisor cannot be zero: `a` is at or before `seconds` and `b` is after it, even where a
  // zero pause puts two keyframes at one time. With keyframes at 1 and 3 seconds, 2 seconds gives
  // 0.5.
  const auto t = static_cast<float>((seconds - a.seconds) / (b.seconds - a.seconds));
  return {a.position.x + (b.position.x - a.position.x) * t,
          a.position.y + (b.position.y - a.position.y) * t,
          a.position.z + (b.position.z - a.position.z) * t};
}

Sound RenderWalk(Manager& manager, const ListenerPath& path, std::span<const PlayingSource> sources,
                 const RenderSettings& settings) {
  // Locals are destroyed in reverse order, so the context outlives the sources and the scene audio
  // that use it.
  LoopbackDevice loopback(settings.sampleRate);
  SourceSet playing;  // outlives the filters that the scene audio attaches
  openal::SceneAudio audio(loopback.device());
  std::vector<int> voices;
  for (const PlayingSource& source : sources) {
    const Result<SourcePreset> preset = manager.GetSourcePreset(source.preset);
    Require(preset.code, "GetSourcePreset");
    const ALuint al = playing.Add(source.signal, settings.sampleRate, source.position);
    // Voices are kept in the order of `sources`, so that the frame loop can pair them by index.
    voices.push_back(audio.AddSource(al, preset.value));
  }

  // Samples per channel in one step of the loop: 0.02 s at 48000 Hz gives 960. At least 1, so that
  // the division below is valid.
  const int frameSamples =
      std::max(1, static_cast<int>(std::lround(settings.frameSeconds * settings.sampleRate)));
  const double duration = path.Duration() + std::max(0.0, settings.tailSeconds);
  // Rounded up to whole steps, so the sound may run slightly past the duration: 1.01 s at 48000 Hz
  // is 50.5 steps of 960 and becomes 51.
  const auto frames =
      static_cast<std::size_t>(std::ceil(duration * settings.sampleRate / frameSamples));
  Sound sound{settings.sampleRate, 2, {}};
  sound.samples.resize(frames * static_cast<std::size_t>(frameSamples) * 2);

  // LocateListener answers -1 outside all rooms, so -2 differs from that as well and the first
  // frame sets an environment.
  int32_t environment = -2;  // no environment yet
  Vector3 facing{0.0f, 1.0f, 0.0f};
  for (std::size_t frame = 0; frame < frames; ++frame) {
    // Computed from the frame number and the rounded step, so the walk stays aligned with the
    // rendered samples and no error adds up.
    const double seconds =
        static_cast<double>(frame * static_cast<std::size_t>(frameSamples)) / settings.sampleRate;
    const Vector3 listener = path.At(seconds);
    PlaceListener(listener, facing, path.At(seconds + settings.frameSeconds));
    // Committing comes before the EvaluateSource calls below, which measure from the committed
    // listener.
    const Result<int32_t> located =
        manager.LocateListener(settings.geometrySet, listener, Locate::kCommit);
    Require(located.code, "LocateListener");
    // The environment is passed on only when it changes, not on each frame.
    if (located.value != environment) {
      environment = located.value;
      const Result<EnvironmentPreset> preset = manager.GetEnvironmentPreset(environment);
      Require(preset.code, "GetEnvironmentPreset");
      audio.SetEnvironment(preset.value);
    }
    for (std::size_t i = 0; i < sources.size(); ++i) {
      const Result<SourceAcoustics> heard =
          manager.EvaluateSource(settings.geometrySet, sources[i].position);
      Require(heard.code, "EvaluateSource");
      audio.Hear(voices[i], heard.value);
    }
    // Playback starts after the first listener position, environment and source levels are set, so
    // the first rendered block already has them.
    if (frame == 0) playing.PlayAll();
    // The offset counts floats, two per sample frame: step 3 of 960 begins at 5760. The settings
    // made above hold for this whole block.
    loopback.Render(sound.samples.data() + frame * static_cast<std::size_t>(frameSamples) * 2,
                    frameSamples);
  }
  return sound;
}

}  // namespace tivel::listen
