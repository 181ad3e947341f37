// The listener's room answered from its region must be the plain walk's
// room at every step: listeners that move by small steps through trees of
// planes along the axes, tilted slightly off them and oblique, that stop
// on band edges and the floats beside them, jump, or go where coordinates
// are not numbers, infinite or huge.
#include "geometry/rooms/listener_region.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "geometry/rooms/geometry_set.h"
#include "support/scene_fixtures.h"

namespace {

using namespace tivel;
using tivel::testing::LeafRef;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Tilted: off the axes by up to 0.025 of the normal; mixed: tilted at the
// root and every second level below it, along the axes between.
enum class Planes { kAligned, kTilted, kMixed, kOblique };

// A balanced kd-tree of `depth` levels over a cube 100 units wide, written
// level by level, each cell split in its middle half, its leaves in rooms of
// their own.
std::unique_ptr<GeometrySet> Tree(int depth, Planes planes, std::mt19937& random) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const int32_t nodeCount = (1 << depth) - 1;
  auto set = std::make_unique<GeometrySet>(0, nodeCount, nodeCount + 1);
  set->nodes.SetCount(nodeCount);
  set->leaves.SetCount(nodeCount + 1);
  struct Cell {
    float low[3];
    float high[3];
  };
  std::vector<Cell> cells(static_cast<size_t>(nodeCount));
  cells[0] = {{0, 0, 0}, {100, 100, 100}};
  for (int32_t index = 0; index < nodeCount; ++index) {
    const int level = static_cast<int>(std::log2(index + 1));
    const int axis = level % 3;
    const bool tilted = planes == Planes::kTilted || planes == Planes::kOblique ||
                        (planes == Planes::kMixed && level % 2 == 0);
    Cell& cell = cells[static_cast<size_t>(index)];
    float point[3];
    float normal[3];
    for (int i = 0; i < 3; ++i) {
      point[i] = 0.5f * (cell.low[i] + cell.high[i]);
      const float tilt = planes == Planes::kOblique ? 0.8f : 0.05f;
      normal[i] = i == axis ? 1.0f : (tilted ? tilt * (unit(random) - 0.5f) : 0.0f);
    }
    point[axis] =
        cell.low[axis] + (cell.high[axis] - cell.low[axis]) * (0.25f + 0.5f * unit(random));
    const int32_t back = 2 * index + 1;
    const int32_t front = 2 * index + 2;
    if (front < nodeCount) {
      cells[static_cast<size_t>(back)] = cell;
      cells[static_cast<size_t>(back)].high[axis] = point[axis];
      cells[static_cast<size_t>(front)] = cell;
      cells[static_cast<size_t>(front)].low[axis] = point[axis];
    }
    set->nodes.data()[index] = {{point[0], point[1], point[2]},
                                {normal[0], normal[1], normal[2]},
                                front < nodeCount ? front : LeafRef(front - nodeCount),
                                back < nodeCount ? back : LeafRef(back - nodeCount)};
  }
  for (int32_t leaf = 0; leaf <= nodeCount; ++leaf) set->leaves.data()[leaf] = {0, leaf};
  return set;
}

std::unique_ptr<GeometrySet> Copy(const GeometrySet& from) {
  auto set = std::make_unique<GeometrySet>(from.root, from.nodes.count(), from.leaves.count());
  set->nodes.SetCount(from.nodes.count());
  set->leaves.SetCount(from.leaves.count());
  std::copy(from.nodes.data(), from.nodes.data() + from.nodes.count(), set->nodes.data());
  std::copy(from.leaves.data(), from.leaves.data() + from.leaves.count(), set->leaves.data());
  set->planeTolerance = from.planeTolerance;
  return set;
}

// A few floats to either side on each axis.
Vector3 Jittered(Vector3 at, std::mt19937& random) {
  for (float* coordinate : {&at.x, &at.y, &at.z}) {
    for (int units = static_cast<int>(random() % 9) - 4; units != 0; units += units > 0 ? -1 : 1) {
      *coordinate = std::nextafter(*coordinate, units > 0 ? kInf : -kInf);
    }
  }
  return at;
}

// The position moved onto the band edge (where the plane distance is minus
// the band) of the nearest of a few random nodes' planes, then jittered.
Vector3 OnABandEdge(const GeometrySet& set, Vector3 at, std::mt19937& random) {
  const BspNode* nearest = nullptr;
  double shift = INFINITY;
  for (int pick = 0; pick < 16; ++pick) {
    const BspNode& node = set.nodes.data()[random() % static_cast<uint32_t>(set.nodes.count())];
    const Vector3& n = node.planeNormal;
    const double move = (PlaneDistance(node.planePoint, n, at) + set.planeTolerance) /
                        (n.x * n.x + n.y * n.y + n.z * n.z);
    if (nearest == nullptr || std::fabs(move) < std::fabs(shift)) {
      nearest = &node;
      shift = move;
    }
  }
  const Vector3& n = nearest->planeNormal;
  at = {static_cast<float>(at.x - shift * n.x), static_cast<float>(at.y - shift * n.y),
        static_cast<float>(at.z - shift * n.z)};
  return Jittered(at, random);
}

TEST(ListenerRegion, AMovingListenerGetsThePlainWalksRoomAtEveryStep) {
  std::mt19937 random(17);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  int64_t answered = 0;
  int64_t steps = 0;
  for (const Planes planes :
       {Planes::kAligned, Planes::kTilted, Planes::kMixed, Planes::kOblique}) {
    for (const float tolerance : {1.0f, 0.0f, 2.5f}) {
      for (const int depth : {3, 9}) {
        std::unique_ptr<GeometrySet> plain = Tree(depth, planes, random);
        plain->planeTolerance = tolerance;
        std::unique_ptr<GeometrySet> listener = Copy(*plain);
        ASSERT_TRUE(listener->BuildLocationAids());
        Vector3 at{50, 50, 50};
        Vector3 previous = at;
        for (int step = 0; step < 20000; ++step) {
          const uint32_t kind = random() % 100;
          if (kind < 30) {
            at = Jittered(at, random);
          } else if (kind < 80) {
            const float stride = kind < 50 ? 0.05f : 1.0f;
            at = {at.x + stride * (unit(random) - 0.5f), at.y + stride * (unit(random) - 0.5f),
                  at.z + stride * (unit(random) - 0.5f)};
          } else if (kind < 95) {
            at = OnABandEdge(*plain, at, random);
          } else if (kind < 98) {
            at = {100 * unit(random), 100 * unit(random), 100 * unit(random)};
          } else {
            const float odd[] = {kNaN, kInf, -kInf, 3e38f};
            const Vector3 away{odd[random() % 4], at.y, at.z};
            EXPECT_EQ(listener->LocateListenerRoom(away, previous), plain->LocateRoom(away));
          }
          answered += listener->listenerRegion.Holds(at);
          ASSERT_EQ(listener->LocateListenerRoom(at, previous), plain->LocateRoom(at))
              << "step " << step << " at " << at.x << "," << at.y << "," << at.z;
          previous = at;
          ++steps;
        }
      }
    }
  }
  // The region answers, so the steps above checked its answers.
  EXPECT_GT(answered, steps / 10);
}

TEST(ListenerRegion, ALoadForgetsTheRegion) {
  std::mt19937 random(5);
  std::unique_ptr<GeometrySet> set = Tree(4, Planes::kAligned, random);
  ASSERT_TRUE(set->BuildLocationAids());
  const Vector3 at{50, 50, 50};
  const Vector3 step{50.01f, 50, 50};
  const int32_t before = set->LocateListenerRoom(step, at);
  ASSERT_TRUE(set->listenerRegion.Holds(step));
  // Every leaf moved to another room, as a new scene's tree would.
  for (int32_t leaf = 0; leaf < set->leaves.count(); ++leaf) set->leaves.data()[leaf].room += 100;
  ASSERT_TRUE(set->BuildLocationAids());
  EXPECT_FALSE(set->listenerRegion.Holds(step));
  EXPECT_EQ(set->LocateListenerRoom(step, at), before + 100);
}

// The plain walk where the aids would cost more than they save: a tree
// whose every other level is tilted off the axes breaks the cuts' blocks
// at every level, while a tree along the axes keeps both aids.
TEST(LocationAids, KeptOnlyWhereTheyPay) {
  std::mt19937 random(3);
  std::unique_ptr<GeometrySet> aligned = Tree(14, Planes::kAligned, random);
  ASSERT_TRUE(aligned->BuildLocationAids());
  EXPECT_TRUE(aligned->roomGrid.Built());
  EXPECT_TRUE(aligned->axisCuts.Built());

  std::unique_ptr<GeometrySet> mixed = Tree(14, Planes::kMixed, random);
  std::unique_ptr<GeometrySet> everyAid = Copy(*mixed);
  ASSERT_TRUE(mixed->BuildLocationAids());
  ASSERT_TRUE(everyAid->BuildLocationAids(LocationAids::kAll));
  ASSERT_TRUE(everyAid->axisCuts.Built());
  EXPECT_FALSE(mixed->axisCuts.Built());
  std::uniform_real_distribution<float> unit(0.0f, 100.0f);
  for (int i = 0; i < 20000; ++i) {
    const Vector3 at{unit(random), unit(random), unit(random)};
    ASSERT_EQ(mixed->LocateRoom(at), everyAid->LocateRoom(at));
  }
}

}  // namespace
