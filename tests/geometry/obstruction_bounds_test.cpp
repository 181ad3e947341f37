// Padded bounds and segment probes: no box that the box test finds a
// crossing in is ever rejected, grazing segments included.
#include "geometry/obstruction/obstruction_bounds.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "geometry/obstruction/box_obstruction.h"

namespace tivel {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// A floor this deep makes every crossing give a level below 0.
constexpr ObstructionModel kDeepModel{-1000000000, 0.25f, 90};

ObstacleBox Box(Vector3 low, Vector3 high) { return {OBSTACLE_KEY, low, high}; }

// The exact segment against the unpadded box, in double: what a naive
// culling test would do.
bool ExactSlabHit(const Vector3& from, const Vector3& to, const ObstacleBox& box) {
  const double s[3] = {from.x, from.y, from.z};
  const double e[3] = {to.x, to.y, to.z};
  const double lo[3] = {box.minCorner.x, box.minCorner.y, box.minCorner.z};
  const double hi[3] = {box.maxCorner.x, box.maxCorner.y, box.maxCorner.z};
  double enter = 0.0;
  double leave = 1.0;
  for (int axis = 0; axis < 3; ++axis) {
    const double d = e[axis] - s[axis];
    if (d == 0.0) {
      if (s[axis] < lo[axis] || s[axis] > hi[axis]) return false;
      continue;
    }
    double t0 = (lo[axis] - s[axis]) / d;
    double t1 = (hi[axis] - s[axis]) / d;
    if (t0 > t1) std::swap(t0, t1);
    enter = std::max(enter, t0);
    leave = std::min(leave, t1);
  }
  return enter <= leave;
}

bool Touches(const Vector3& from, const Vector3& to, const ObstacleBox& box) {
  SegmentProbe probe;
  Aabb bounds;
  EXPECT_TRUE(PrepareProbe(from, to, &probe));
  return ObstructionBounds(box, &bounds) && ProbeTouches(probe, bounds);
}

float Nudge(float value, int ulps) {
  for (; ulps > 0; --ulps) value = std::nextafter(value, kInf);
  for (; ulps < 0; ++ulps) value = std::nextafter(value, -kInf);
  return value;
}

TEST(ObstructionBoundsTest, CornersAreTakenAsTheBoxTestTakesThem) {
  struct Case {
    const char* what;
    ObstacleBox box;
    bool obstructs;
    float lowX, highX;  // expected x range before padding
  };
  const Case cases[] = {
      {"ordinary", Box({1, 0, 0}, {2, 1, 1}), true, 1, 2},
      {"inverted x spans both planes", Box({5, 0, 0}, {3, 1, 1}), true, 3, 5},
      {"minimum x not a number: the maximum plane", Box({kNaN, 0, 0}, {4, 1, 1}), true, 4, 4},
      {"maximum x not a number: the minimum plane", Box({4, 0, 0}, {kNaN, 1, 1}), true, 4, 4},
      {"unbounded", Box({-kInf, 0, 0}, {kInf, 1, 1}), true, -kInf, kInf},
      {"both x corners not a number", Box({kNaN, 0, 0}, {kNaN, 1, 1}), false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Aabb bounds = EmptyAabb();
    ASSERT_EQ(ObstructionBounds(c.box, &bounds), c.obstructs);
    if (!c.obstructs) continue;
    // Padded outwards, by little.
    if (std::isfinite(c.lowX)) {
      EXPECT_LT(bounds.bound[0], c.lowX);
      EXPECT_GT(bounds.bound[0], c.lowX - 1e-3f);
    } else {
      EXPECT_EQ(bounds.bound[0], c.lowX);
    }
    if (std::isfinite(c.highX)) {
      EXPECT_GT(bounds.bound[3], c.highX);
      EXPECT_LT(bounds.bound[3], c.highX + 1e-3f);
    } else {
      EXPECT_EQ(bounds.bound[3], c.highX);
    }
  }
}

// Four boxes at once must give ObstructionBounds' bits in every lane, and
// say which boxes can obstruct, whatever the corners hold.
void ExpectFourAsOne(const ObstacleBox (&boxes)[4]) {
  const ObstacleBox* four[4] = {&boxes[0], &boxes[1], &boxes[2], &boxes[3]};
  FourFloats rows[6];
  const FourInts obstructs = ObstructionBoundsOfFour(four, rows);
  for (int lane = 0; lane < 4; ++lane) {
    Aabb bounds;
    const bool expected = ObstructionBounds(boxes[lane], &bounds);
    const ObstacleBox& box = boxes[lane];
    SCOPED_TRACE(testing::Message()
                 << "lane " << lane << " box " << box.minCorner.x << "," << box.minCorner.y << ","
                 << box.minCorner.z << " .. " << box.maxCorner.x << "," << box.maxCorner.y << ","
                 << box.maxCorner.z);
    ASSERT_EQ(obstructs[lane], expected ? -1 : 0);
    if (!expected) continue;
    for (int row = 0; row < 6; ++row) {
      ASSERT_EQ(std::bit_cast<uint32_t>(rows[row][lane]),
                std::bit_cast<uint32_t>(bounds.bound[row]))
          << "row " << row;
    }
  }
}

TEST(ObstructionBoundsTest, FourBoxesAtOnceGiveTheBitsOfOne) {
  constexpr float kMax = std::numeric_limits<float>::max();
  constexpr float kTiny = std::numeric_limits<float>::denorm_min();
  constexpr float kSmallest = std::numeric_limits<float>::min();
  // Each sign of NaN, infinity, zero, subnormal and largest finite value,
  // and values whose padding is about as large as they are.
  const float odd[] = {kNaN,
                       -kNaN,
                       std::numeric_limits<float>::signaling_NaN(),
                       kInf,
                       -kInf,
                       0.0f,
                       -0.0f,
                       kTiny,
                       -kTiny,
                       kSmallest - kTiny,
                       kSmallest,
                       -kSmallest,
                       kMax,
                       -kMax,
                       1.0f,
                       -3.5f,
                       1e30f,
                       kAbsolutePad,
                       -kAbsolutePad};
  constexpr int kOdd = sizeof odd / sizeof odd[0];
  // Every ordered pair of odd values on every axis, in boxes of mixed kinds.
  std::vector<ObstacleBox> boxes;
  for (int pair = 0; pair < kOdd * kOdd; ++pair) {
    const auto corners = [&](int step) {
      const int at = (pair * step + step / 2) % (kOdd * kOdd);
      return std::pair{odd[at / kOdd], odd[at % kOdd]};
    };
    const auto [lowX, highX] = corners(1);
    const auto [lowY, highY] = corners(7);
    const auto [lowZ, highZ] = corners(13);
    boxes.push_back(Box({lowX, lowY, lowZ}, {highX, highY, highZ}));
  }
  // Then random bits, now and then an odd value among them.
  std::mt19937 random(11);
  auto coordinate = [&] {
    return random() % 8 == 0 ? odd[random() % kOdd]
                             : std::bit_cast<float>(static_cast<uint32_t>(random()));
  };
  while (boxes.size() < 200000) {
    boxes.push_back(Box({coordinate(), coordinate(), coordinate()},
                        {coordinate(), coordinate(), coordinate()}));
  }
  for (size_t first = 0; first + 4 <= boxes.size(); first += 4) {
    const ObstacleBox four[4] = {boxes[first], boxes[first + 1], boxes[first + 2],
                                 boxes[first + 3]};
    ExpectFourAsOne(four);
    if (HasFatalFailure()) return;
  }
}

TEST(ObstructionBoundsTest, ProbeRejectsWhatLiesClearlyAside) {
  const ObstacleBox box = Box({0, 0, 0}, {10, 10, 10});
  struct Case {
    Vector3 from, to;
    bool touches;
  };
  const Case cases[] = {
      {{5, 5, -5}, {5, 5, 15}, true},     // straight through
      {{5, 20, -5}, {5, 20, 15}, false},  // parallel, beside
      {{-5, 5, 5}, {-1, 5, 20}, false},   // stops short of the box
      {{5, 2, -5}, {5, 20, 5}, false},    // passes above the entry face
      {{0, 5, 5}, {0, 5, 5}, true},       // a point on the surface
      {{5, 5, 5}, {50, 50, 50}, true},    // starts inside
      {{20, 20, 20}, {30, 30, 30}, false},
      {{10, -5, 5}, {10, 15, 5}, true},  // along the face plane x = 10
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Touches(c.from, c.to, box), c.touches)
        << c.from.x << "," << c.from.y << "," << c.from.z << " -> " << c.to.x << "," << c.to.y
        << "," << c.to.z;
  }
  Aabb empty = EmptyAabb();
  SegmentProbe probe;
  ASSERT_TRUE(PrepareProbe({0, 0, 0}, {1, 1, 1}, &probe));
  EXPECT_FALSE(ProbeTouches(probe, empty));
}

TEST(ObstructionBoundsTest, ProbeRefusesCoordinatesItCannotBound) {
  SegmentProbe probe;
  EXPECT_TRUE(PrepareProbe({1e30f, 0, 0}, {-1e30f, 0, 0}, &probe));
  EXPECT_FALSE(PrepareProbe({kNaN, 0, 0}, {0, 0, 0}, &probe));
  EXPECT_FALSE(PrepareProbe({0, 0, 0}, {0, kInf, 0}, &probe));
  EXPECT_FALSE(PrepareProbe({0, 0, 0}, {0, 0, 3e30f}, &probe));
}

// Random boxes at many scales and offsets, with segments aimed a few units
// in the last place beside edges, along face planes, from the surface and
// from far away: wherever the box test finds a crossing, the probe must
// touch the bounds. The exact slab test on the unpadded box misses some of
// those crossings, which shows that the cases reach the rounding.
TEST(ObstructionBoundsTest, NoCrossingOfTheBoxTestIsEverRejected) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const float scales[] = {1e-3f, 1.0f, 37.0f, 1e4f, 3e6f};
  const float offsets[] = {0.0f, 1.0f, -250.0f, 1e5f, -4e7f};
  int64_t crossings = 0;
  int64_t exactMisses = 0;
  for (int trial = 0; trial < 400000; ++trial) {
    const float scale = scales[random() % 5];
    const float offset = offsets[random() % 5];
    auto coordinate = [&] { return offset + scale * (unit(random) * 2.0f - 1.0f); };
    Vector3 low{coordinate(), coordinate(), coordinate()};
    Vector3 high{low.x + scale * unit(random), low.y + scale * unit(random),
                 low.z + scale * unit(random)};
    const ObstacleBox box = Box(low, high);

    // A point on an edge, face or corner of the box, nudged by a few ulps.
    const float pick[3][2] = {{low.x, high.x}, {low.y, high.y}, {low.z, high.z}};
    float p[3];
    for (int axis = 0; axis < 3; ++axis) {
      const uint32_t mode = random() % 3;
      p[axis] = mode == 2 ? pick[axis][0] + (pick[axis][1] - pick[axis][0]) * unit(random)
                          : Nudge(pick[axis][mode], static_cast<int>(random() % 7) - 3);
    }
    Vector3 direction{unit(random) - 0.5f, unit(random) - 0.5f, unit(random) - 0.5f};
    if (random() % 4 == 0) (&direction.x)[random() % 3] = 0.0f;  // in a face plane
    const float reach = scale * (0.5f + 40.0f * unit(random));
    const float before = random() % 5 == 0 ? 0.0f : reach * unit(random);
    Vector3 from{p[0] - direction.x * before, p[1] - direction.y * before,
                 p[2] - direction.z * before};
    const Vector3 to{p[0] + direction.x * reach, p[1] + direction.y * reach,
                     p[2] + direction.z * reach};
    if (random() % 8 == 0) from = {p[0], p[1], p[2]};  // source on the surface

    for (const auto& [source, listener] : {std::pair{from, to}, std::pair{to, from}}) {
      if (BoxObstruction(source, box, listener, kDeepModel) == 0) continue;
      ++crossings;
      if (!ExactSlabHit(source, listener, box)) ++exactMisses;
      ASSERT_TRUE(Touches(source, listener, box))
          << "box " << low.x << "," << low.y << "," << low.z << " .. " << high.x << "," << high.y
          << "," << high.z << " segment " << source.x << "," << source.y << "," << source.z
          << " -> " << listener.x << "," << listener.y << "," << listener.z;
    }
  }
  EXPECT_GT(crossings, 100000);
  EXPECT_GT(exactMisses, 0);
}

}  // namespace
}  // namespace tivel
