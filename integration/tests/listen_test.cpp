// Listening tests: short walks rendered through OpenAL's loopback device and
// measured. The direct sound must drop by what the manager answered for a
// closed door and for a wall between rooms, and the reverb tail must follow
// the decay time of the room the listener is in. Tolerances are what the
// measurement itself can resolve: a 1 s window holds whole periods of each
// tone, so the tones' levels are exact; the decay of a noise tail, fitted
// over 20 dB in 10 ms steps, scatters by some percent from burst to burst.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include <nlohmann/json.hpp>

#include "listen/source_signals.h"
#include "listen/walk_render.h"
#include "tivel/authoring/scene_compiler.h"

namespace tivel::listen {
namespace {

constexpr int kRate = 44100;
constexpr double kLowHertz = 250;
constexpr double kHighHertz = 5000;

// 14 words of an environment: only the decay time and whether the room
// reverberates at all differ; no high-frequency decay or air absorption, so
// that the tail decays alike across the band.
nlohmann::json Environment(const char* name, double decayTime, int roomLevel) {
  return {{"name", name},
          {"words", {roomLevel, 0, 0, decayTime, 1.0, -10000, 0.0, 0, 0.011, 0, 7.5, 1.0, 0.0, 0}}};
}

// Three rooms in a row along x, 10 m each: "dry" reverberates not at all,
// "short" for 0.4 s and "long" for 1.6 s. A wall material lies between each
// pair, of level `wallLevel`. `staticDoor` adds a box across the dry room
// at x = 5.
std::vector<uint8_t> Scene(bool staticDoor, int wallLevel = -3000) {
  nlohmann::json rooms = nlohmann::json::array();
  const char* names[] = {"dry", "short", "long"};
  for (int i = 0; i < 3; ++i) {
    rooms.push_back({{"name", names[i]},
                     {"environment", names[i]},
                     {"box", {{"min", {10 * i, 0, 0}}, {"max", {10 * i + 10, 10, 3}}}}});
  }
  nlohmann::json set = {{"name", "row"},
                        {"rooms", rooms},
                        {"materials",
                         {{{"between", {"dry", "short"}}, {"material", "wall"}},
                          {{"between", {"short", "long"}}, {"material", "wall"}},
                          {{"between", {"dry", "long"}}, {"material", "wall"}}}}};
  if (staticDoor) {
    set["boxes"] = {{{"room", "dry"}, {"min", {4.9, 3, 0}}, {"max", {5.1, 7, 2.5}}}};
  }
  const nlohmann::json description = {
      {"version", "2.5"},
      {"environments",
       {Environment("dry", 0.1, -10000), Environment("short", 0.4, 0),
        Environment("long", 1.6, 0)}},
      {"materials",
       {{{"name", "wall"}, {"level", wallLevel}, {"ratio", 0.3}, {"secondRatio", 0.5}}}},
      {"geometry", {set}}};
  return tool::BuildSceneImage(description);
}

Manager Loaded(const std::vector<uint8_t>& image) {
  Result<Manager> manager = Manager::Create();
  EXPECT_TRUE(manager.ok());
  EXPECT_TRUE(manager.value.LoadMemory(image).ok());
  return std::move(manager.value);
}

std::vector<float> TwoTones() {
  std::vector<float> signal = Tone(kLowHertz, 0.2f, kRate);
  const std::vector<float> high = Tone(kHighHertz, 0.2f, kRate);
  for (std::size_t i = 0; i < signal.size(); ++i) signal[i] += high[i];
  return signal;
}

// Amplitude of a tone of whole-Hz `hertz` over one second from `start`,
// summed over both channels' powers.
double ToneAmplitude(const Sound& sound, double start, double hertz) {
  const auto first = static_cast<std::size_t>(start * sound.sampleRate);
  double power = 0;
  for (int channel = 0; channel < 2; ++channel) {
    double re = 0, im = 0;
    for (int i = 0; i < sound.sampleRate; ++i) {
      const double sample = sound.samples[(first + static_cast<std::size_t>(i)) * 2 + channel];
      const double phase = 2 * std::numbers::pi * hertz * i / sound.sampleRate;
      re += sample * std::cos(phase);
      im += sample * std::sin(phase);
    }
    power += (re * re + im * im);
  }
  return 2 * std::sqrt(power) / sound.sampleRate;
}

double Millibels(double ratio) { return 2000 * std::log10(ratio); }

struct Heard {
  double lowDrop, highDrop;  // measured, mB
  SourceAcoustics answer;
};

// A listener standing still at `listener` hears a two-tone source at
// `source`; the drop of each tone against `reference`'s rendering.
Heard Listen(Manager& manager, Manager& reference, const Vector3& listener, const Vector3& source) {
  const std::vector<Vector3> stops = {listener};
  const ListenerPath path = ListenerPath::Walking(stops, 1.0, 1.6);
  const std::vector<PlayingSource> sources = {{source, -1, TwoTones()}};
  const Sound heard = RenderWalk(manager, path, sources, {});
  const Sound clear = RenderWalk(reference, path, sources, {});
  Heard result{};
  result.lowDrop =
      Millibels(ToneAmplitude(heard, 0.5, kLowHertz) / ToneAmplitude(clear, 0.5, kLowHertz));
  result.highDrop =
      Millibels(ToneAmplitude(heard, 0.5, kHighHertz) / ToneAmplitude(clear, 0.5, kHighHertz));
  result.answer = manager.EvaluateSource(0, source).value;
  return result;
}

TEST(Listening, ADoorBetweenDropsTheDirectSoundByTheObstructionAnswered) {
  const Vector3 listener{2, 5, 1.5f};
  const Vector3 source{8, 5, 1.5f};
  const struct {
    const char* door;
    bool staticBox;
  } cases[] = {{"client obstacle", false}, {"static box", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.door);
    Manager open = Loaded(Scene(false));
    Manager closed = Loaded(Scene(c.staticBox));
    if (!c.staticBox) {
      ASSERT_TRUE(closed.AddObstacle(0, MakeObstacle({4.9f, 3, 0}, {5.1f, 7, 2.5f})).ok());
    }
    const Heard heard = Listen(closed, open, listener, source);
    const SourceAcoustics& a = heard.answer;
    std::printf(
        "%s: answered obstruction %d mB, ratio %.2f; measured %.0f mB at %g Hz, "
        "%.0f mB at %g Hz\n",
        c.door, a.obstructionLevel, a.obstructionRatio, heard.lowDrop, kLowHertz, heard.highDrop,
        kHighHertz);
    ASSERT_LT(a.obstructionLevel, -1000) << "the door must obstruct for the test to mean much";
    EXPECT_EQ(a.occlusionLevel, 0);
    // Low frequencies lose the ratio's share of the level, the 5 kHz
    // reference all of it. 30 mB covers the shelf's small reach into the
    // low tone.
    EXPECT_NEAR(heard.lowDrop, a.obstructionRatio * a.obstructionLevel, 30);
    EXPECT_NEAR(heard.highDrop, a.obstructionLevel, 30);
  }
}

TEST(Listening, ASourceInAnotherRoomIsAttenuatedByTheMaterialBetween) {
  // The listener's dry room adds no reverb; the reference scene's wall
  // takes nothing away, so that only the material's level differs.
  Manager walled = Loaded(Scene(false));
  Manager open = Loaded(Scene(false, 0));
  const Heard heard = Listen(walled, open, {7, 5, 1.5f}, {13, 5, 1.5f});
  const SourceAcoustics& a = heard.answer;
  std::printf(
      "wall: answered occlusion %d mB, ratio %.2f; measured %.0f mB at %g Hz, "
      "%.0f mB at %g Hz\n",
      a.occlusionLevel, a.occlusionRatio, heard.lowDrop, kLowHertz, heard.highDrop, kHighHertz);
  ASSERT_EQ(a.occlusionLevel, -3000);
  EXPECT_EQ(a.obstructionLevel, 0);
  EXPECT_NEAR(heard.lowDrop, a.occlusionRatio * a.occlusionLevel, 30);
  EXPECT_NEAR(heard.highDrop, a.occlusionLevel, 30);
}

// Decay time of the tail after `burstEnd`: the energy in 10 ms steps, in
// dB, fitted by a line from 5 dB to 25 dB below its start, extended to 60 dB.
double MeasuredDecayTime(const Sound& sound, double burstEnd) {
  const int step = sound.sampleRate / 100;
  std::vector<double> levels;
  for (auto at = static_cast<std::size_t>((burstEnd + 0.02) * sound.sampleRate) * 2;
       at + static_cast<std::size_t>(step) * 2 <= sound.samples.size() && levels.size() < 300;
       at += static_cast<std::size_t>(step) * 2) {
    double energy = 1e-30;
    for (std::size_t i = 0; i < static_cast<std::size_t>(step) * 2; ++i) {
      energy += double(sound.samples[at + i]) * sound.samples[at + i];
    }
    levels.push_back(10 * std::log10(energy));
  }
  const double start = levels.front();
  double n = 0, sumT = 0, sumL = 0, sumTT = 0, sumTL = 0;
  for (std::size_t i = 0; i < levels.size() && levels[i] > start - 25; ++i) {
    if (levels[i] > start - 5) continue;
    const double t = static_cast<double>(i) / 100;
    n += 1;
    sumT += t;
    sumL += levels[i];
    sumTT += t * t;
    sumTL += t * levels[i];
  }
  const double slope = (n * sumTL - sumT * sumL) / (n * sumTT - sumT * sumT);
  return -60 / slope;
}

TEST(Listening, TheReverbTailFollowsTheRoomTheListenerWalksInto) {
  Manager manager = Loaded(Scene(false));
  // 2.5 s in the short room, a quick step into the long one, 3.2 s there;
  // a noise burst of 0.2 s every 2.5 s from a source in the short room.
  const std::vector<Vector3> stops = {{15, 5, 1.5f}, {25, 5, 1.5f}};
  ListenerPath path = ListenerPath::Walking(stops, 50.0, 2.5);
  const std::vector<PlayingSource> sources = {
      {{12, 5, 1.5f}, -1, NoiseBurst(0.2, 2.3, 0.5f, 7, kRate)}};
  RenderSettings settings;
  settings.tailSeconds = 1.6;
  const Sound sound = RenderWalk(manager, path, sources, settings);
  const struct {
    const char* room;
    double burstEnd;
    double decayTime;
  } tails[] = {{"short", 0.2, 0.4}, {"long", 5.2, 1.6}};
  for (const auto& tail : tails) {
    const double measured = MeasuredDecayTime(sound, tail.burstEnd);
    std::printf("%s room: decay time %.2f s, measured %.2f s\n", tail.room, tail.decayTime,
                measured);
    EXPECT_NEAR(measured, tail.decayTime, 0.15 * tail.decayTime) << tail.room;
  }
}

}  // namespace
}  // namespace tivel::listen
