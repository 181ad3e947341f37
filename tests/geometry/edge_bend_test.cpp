// The bend bound that lets a gathering skip boxes: whenever it says a box
// bends less than a level's bend, the box test must give that level or a
// higher one, on every kind of box and segment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "geometry/obstruction/box_obstruction.h"

namespace {

using tivel::BoxObstruction;
using tivel::EdgeBendsBelow;
using tivel::HarmlessBend;
using tivel::PrepareBendProbe;

struct Case {
  Vector3 source;
  ObstacleBox box;
  Vector3 listener;
};

// Buildings on the ground and ends at ear height (what the skip is for),
// boxes and segments anywhere, flat and inverted boxes, ends on the box's
// planes and corners, corners that are not numbers or far off; every
// coordinate scaled by a power of two.
class CaseMaker {
 public:
  explicit CaseMaker(uint32_t seed) : random_(seed) {}

  Case Next() {
    Case made;
    switch (Pick(5)) {
      case 0:
        made = Street();
        break;
      case 1:
        made = Anywhere();
        break;
      case 2:
        made = OnThePlanes();
        break;
      case 3:
        made = Anywhere();
        Invert(made.box);
        break;
      default:
        made = Street();
        Oddity(made.box);
        break;
    }
    const float scale = std::ldexp(1.0f, static_cast<int>(Pick(41)) - 20);
    Scale(made.source, scale);
    Scale(made.listener, scale);
    Scale(made.box.minCorner, scale);
    Scale(made.box.maxCorner, scale);
    return made;
  }

 private:
  uint32_t Pick(uint32_t count) {
    return std::uniform_int_distribution<uint32_t>(0, count - 1)(random_);
  }
  float Uniform(float low, float high) {
    return std::uniform_real_distribution<float>(low, high)(random_);
  }

  static void Scale(Vector3& v, float by) {
    v.x *= by;
    v.y *= by;
    v.z *= by;
  }

  // A building somewhere on the way, most often across it.
  Case Street() {
    const Vector3 source{Uniform(-400.0f, 400.0f), Uniform(1.0f, 2.0f), Uniform(-400.0f, 400.0f)};
    const Vector3 listener{Uniform(-400.0f, 400.0f), Uniform(1.0f, 2.0f), Uniform(-400.0f, 400.0f)};
    const float along = Uniform(0.0f, 1.0f);
    const float x = source.x + along * (listener.x - source.x) + Uniform(-10.0f, 10.0f);
    const float z = source.z + along * (listener.z - source.z) + Uniform(-10.0f, 10.0f);
    const float half = Uniform(4.0f, 20.0f);
    const float height = Uniform(8.0f, 60.0f);
    return {
        source, {OBSTACLE_KEY, {x - half, 0.0f, z - half}, {x + half, height, z + half}}, listener};
  }

  Case Anywhere() {
    Vector3 low{Uniform(-50.0f, 50.0f), Uniform(-50.0f, 50.0f), Uniform(-50.0f, 50.0f)};
    Vector3 high{low.x + Uniform(0.0f, 30.0f), low.y + Uniform(0.0f, 30.0f),
                 low.z + Uniform(0.0f, 30.0f)};
    if (Pick(8) == 0) high.y = low.y;  // flat
    return {{Uniform(-100.0f, 100.0f), Uniform(-100.0f, 100.0f), Uniform(-100.0f, 100.0f)},
            {OBSTACLE_KEY, low, high},
            {Uniform(-100.0f, 100.0f), Uniform(-100.0f, 100.0f), Uniform(-100.0f, 100.0f)}};
  }

  // Ends whose coordinates are the box's own bounds: sources on faces,
  // edges and corners, segments running along faces.
  Case OnThePlanes() {
    Case made = Anywhere();
    const float lows[3] = {made.box.minCorner.x, made.box.minCorner.y, made.box.minCorner.z};
    const float highs[3] = {made.box.maxCorner.x, made.box.maxCorner.y, made.box.maxCorner.z};
    float* source[3] = {&made.source.x, &made.source.y, &made.source.z};
    float* listener[3] = {&made.listener.x, &made.listener.y, &made.listener.z};
    for (int axis = 0; axis < 3; ++axis) {
      if (Pick(2) == 0) *source[axis] = Pick(2) == 0 ? lows[axis] : highs[axis];
      if (Pick(3) == 0) *listener[axis] = Pick(2) == 0 ? lows[axis] : highs[axis];
    }
    return made;
  }

  void Invert(ObstacleBox& box) {
    float* low[3] = {&box.minCorner.x, &box.minCorner.y, &box.minCorner.z};
    float* high[3] = {&box.maxCorner.x, &box.maxCorner.y, &box.maxCorner.z};
    const uint32_t axis = Pick(3);
    const float kept = *low[axis];
    *low[axis] = *high[axis];
    *high[axis] = kept;
  }

  // One corner not a number, infinite or far beyond the scene.
  void Oddity(ObstacleBox& box) {
    float* corners[6] = {&box.minCorner.x, &box.minCorner.y, &box.minCorner.z,
                         &box.maxCorner.x, &box.maxCorner.y, &box.maxCorner.z};
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 1e30f, -1e30f};
    *corners[Pick(6)] = odd[Pick(5)];
  }

  std::mt19937 random_;
};

const ObstructionModel kModels[] = {{-6000, 0.25f, 90},
                                    {-6000, 0.25f, 30},
                                    {-1, 0.25f, 90},
                                    {-2147483647, 0.25f, 90},
                                    {-6000, 0.25f, 180}};

// For every level the box test gives, the bound at the next level up (the
// first one the box would lower) must not let the box be skipped. Skips the
// bound does allow at deeper levels are counted: a bound that never allows
// any would pass the first check and be worth nothing.
TEST(EdgeBendsBelow, NeverSkipsABoxThatWouldLowerTheLevel) {
  CaseMaker maker(20261223u);
  int64_t hits = 0;
  int64_t allowed = 0;
  for (int i = 0; i < 400000; ++i) {
    const Case made = maker.Next();
    const tivel::BendProbe probe = PrepareBendProbe(made.source, made.listener);
    for (const ObstructionModel& model : kModels) {
      const int32_t level = BoxObstruction(made.source, made.box, made.listener, model);
      if (level == 0) continue;
      ++hits;
      if (level < -1) {
        ASSERT_FALSE(EdgeBendsBelow(probe, made.box, HarmlessBend(level + 1, model)))
            << "case " << i << " level " << level << " floor " << model.floorLevel << " angle "
            << model.angle;
      }
      // A level four times as deep bends about four times as much: a sound
      // bound lets most such boxes be skipped.
      const int64_t deeper = std::max<int64_t>(int64_t{4} * level, int64_t{model.floorLevel} + 1);
      if (deeper < level) {
        allowed +=
            EdgeBendsBelow(probe, made.box, HarmlessBend(static_cast<int32_t>(deeper), model));
      }
    }
  }
  EXPECT_GT(allowed, hits / 10) << hits << " hits";
}

TEST(EdgeBendsBelow, ProvesNothingForEndsOrBoxesBeyondNumbers) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float infinity = std::numeric_limits<float>::infinity();
  // A low box on the way bends the path little: a generous bend clears it,
  // until one of its numbers or the segment's is changed below.
  const ObstacleBox low{OBSTACLE_KEY, {-5, 0, -5}, {5, 2, 5}};
  const Vector3 source{-100, 1.5f, 0};
  const Vector3 listener{100, 1.5f, 0};
  const tivel::BendProbe probe = PrepareBendProbe(source, listener);
  ASSERT_TRUE(EdgeBendsBelow(probe, low, 0.5f));
  EXPECT_FALSE(EdgeBendsBelow(PrepareBendProbe(source, source), low, 0.5f));
  EXPECT_FALSE(EdgeBendsBelow(PrepareBendProbe({nan, 1.5f, 0}, listener), low, 0.5f));
  EXPECT_FALSE(EdgeBendsBelow(PrepareBendProbe(source, {infinity, 1.5f, 0}), low, 0.5f));
  EXPECT_FALSE(EdgeBendsBelow(PrepareBendProbe({-3e7f, 1.5f, 0}, listener), low, 0.5f));
  for (const float odd : {nan, infinity, -infinity}) {
    for (int corner = 0; corner < 6; ++corner) {
      ObstacleBox box = low;
      float* values[6] = {&box.minCorner.x, &box.minCorner.y, &box.minCorner.z,
                          &box.maxCorner.x, &box.maxCorner.y, &box.maxCorner.z};
      *values[corner] = odd;
      EXPECT_FALSE(EdgeBendsBelow(probe, box, 0.5f)) << "corner " << corner << " " << odd;
    }
  }
  // Reaching behind the source along the segment: no bound.
  EXPECT_FALSE(EdgeBendsBelow(probe, {OBSTACLE_KEY, {-105, 0, -5}, {-95, 2, 5}}, 0.5f));
}

TEST(HarmlessBend, NoneWhereEveryBendMayReachLower) {
  const ObstructionModel model{-6000, 0.25f, 90};
  EXPECT_EQ(HarmlessBend(0, model), -1.0f);
  EXPECT_EQ(HarmlessBend(-6000, model), -1.0f);
  EXPECT_EQ(HarmlessBend(-7000, model), -1.0f);
  EXPECT_EQ(HarmlessBend(-3000, {-6000, 0.25f, 0}), -1.0f);
  EXPECT_EQ(HarmlessBend(-3000, {-6000, 0.25f, -5}), -1.0f);
  EXPECT_EQ(HarmlessBend(-3000, {10, 0.25f, 90}), -1.0f);
  EXPECT_GT(HarmlessBend(-3000, model), 0.49f);
  EXPECT_LT(HarmlessBend(-3000, model), 0.5f);
  // Wide angles: the bound stays below a right angle at the edge.
  EXPECT_LT(HarmlessBend(-5999, {-6000, 0.25f, 180}), 1.0f);
}

}  // namespace
