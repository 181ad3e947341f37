// GeometrySet: the plane side test with its tolerance band, room location,
// and location on trees that break their invariants.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "geometry/rooms/geometry_set.h"
#include "platform/heap.h"
#include "support/scene_fixtures.h"

namespace {

using namespace tivel;
using tivel::testing::LeafRef;
using tivel::testing::Plane;

// Used both as a coordinate and as a plane tolerance: a comparison with it is false, so the tests
// below pin down which side such input falls on.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A set whose arrays hold exactly the given nodes and leaves.
std::unique_ptr<GeometrySet> MakeSet(int32_t root, const std::vector<BspNode>& nodes,
                                     const std::vector<BspLeaf>& leaves) {
  auto set = std::make_unique<GeometrySet>(-1, static_cast<int32_t>(nodes.size()),
                                           static_cast<int32_t>(leaves.size()));
  set->root = root;
  // The counts must be set as well as the capacities, since a walk treats entries beyond the count
  // as absent. The copies below write through data() with no bounds check, so the sizes given to
  // the constructor have to match the vectors.
  set->nodes.SetCount(static_cast<int32_t>(nodes.size()));
  set->leaves.SetCount(static_cast<int32_t>(leaves.size()));
  std::copy(nodes.begin(), nodes.end(), set->nodes.data());
  std::copy(leaves.begin(), leaves.end(), set->leaves.data());
  return set;
}

// One plane x = 0 with the given normal: leaf 0 (room 3) in front, leaf 1
// (room 7) behind.
std::unique_ptr<GeometrySet> OnePlane(Vector3 normal) {
  // The second number of a leaf is the room that LocateRoom returns.
  return MakeSet(0, {Plane({0, 0, 0}, normal, LeafRef(0), LeafRef(1))}, {{0, 3}, {0, 7}});
}

TEST(LocateRoom, TheBandAroundAPlaneGoesToTheFront) {
  struct Case {
    float normalX;
    float x;
    int32_t room;
  };
  for (const Case c : {Case{1, 5, 3},
                       {1, 0, 3},
                       {1, -0.5f, 3},
                       {1, -1.0f, 3},
                       {1, -1.5f, 7},
                       // A longer normal narrows the band in scene units.
                       {2, -0.5f, 3},
                       {2, -0.75f, 7},
                       {2, 100, 3}}) {
    const auto set = OnePlane({c.normalX, 0, 0});
    // Moving along the plane must not change the answer, however far.
    for (const float other : {0.0f, 1000.0f, -3.5f}) {
      EXPECT_EQ(set->LocateRoom({c.x, other, -other}), c.room)
          << "normal " << c.normalX << " x " << c.x << " y " << other;
    }
  }
}

// PlaneSide serves as the reference here: LocateRoom has to agree with it for each tolerance,
// first by the tree alone and then on the same set with its location aids built.
TEST(LocateRoom, TakesTheSidePlaneSideGivesForEveryPlaneTolerance) {
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  for (const float tolerance : {1.0f, 2.0f, 0.0f, -0.0f, -3.0f, kNaN, kInfinity, 1e-30f}) {
    auto set = OnePlane({1, 0, 0});
    // Set before the aids are built, because whether a grid is made depends on it.
    set->planeTolerance = tolerance;
    for (const bool grid : {false, true}) {
      if (grid) {
        ASSERT_TRUE(set->BuildLocationAids(LocationAids::kAll));
        // Bands that are not a number, infinite or below zero get no grid.
        EXPECT_EQ(set->roomGrid.Built(), std::isfinite(tolerance) && tolerance >= 0.0f)
            << tolerance;
      }
      // The positions fall on, inside and beyond the band edges: with tolerance 2, x = -2 is still
      // in front and x = -2.5 is behind.
      for (const float x :
           {5.0f, 2.0f, 0.5f, 0.0f, -0.0f, -1e-30f, -0.5f, -2.0f, -2.5f, -1e6f, kNaN, -kInfinity}) {
        // A side of 0, on the band, counts as the front, hence side >= 0 for room 3.
        const int32_t side = PlaneSide({0, 0, 0}, {1, 0, 0}, {x, 0, 0}, 1.0f, tolerance);
        EXPECT_EQ(set->LocateRoom({x, 0, 0}), side >= 0 ? 3 : 7)
            << "tolerance " << tolerance << " x " << x << " grid " << grid;
      }
    }
  }
}

TEST(LocateRoom, WalksDownToTheLeafOfThePosition) {
  // x >= -1 goes to node 1 (y >= -1: room 0, below: room 1); x < -1: room 2.
  const auto set = MakeSet(0,
                           {Plane({0, 0, 0}, {1, 0, 0}, 1, LeafRef(2)),
                            Plane({0, 0, 0}, {0, 1, 0}, LeafRef(0), LeafRef(1))},
                           {{0, 0}, {0, 1}, {0, 2}});
  EXPECT_EQ(set->LocateRoom({3, 3, 0}), 0);
  EXPECT_EQ(set->LocateRoom({3, -3, 0}), 1);
  EXPECT_EQ(set->LocateRoom({-3, 3, 0}), 2);
}

TEST(LocateRoom, NoTreeOrNoRoomGivesMinusOne) {
  const auto set = OnePlane({1, 0, 0});
  // A negative root means no tree, even where it would be a valid leaf reference as a child.
  for (const int32_t root : {-1, LeafRef(0), INT32_MIN}) {
    set->root = root;
    EXPECT_EQ(set->LocateRoom({5, 0, 0}), -1) << root;
  }
  // A leaf may itself hold room -1, so the result does not tell a place in no room from a failed
  // walk.
  const auto noRoom =
      MakeSet(0, {Plane({0, 0, 0}, {1, 0, 0}, LeafRef(0), LeafRef(1))}, {{0, -1}, {0, 7}});
  EXPECT_EQ(noRoom->LocateRoom({5, 0, 0}), -1);
  EXPECT_EQ(noRoom->LocateRoom({-5, 0, 0}), 7);
}

// Zero times NaN is NaN, so one such coordinate spoils the distance to planes that do not even
// face its axis. Each node then sends the walk to its front child: y = -50 alone would give room
// 1, and x = -50 alone room 2, yet both positions end in room 0.
TEST(LocateRoom, NotANumberLiesOnEveryPlane) {
  const auto set = MakeSet(0,
                           {Plane({0, 0, 0}, {1, 0, 0}, 1, LeafRef(2)),
                            Plane({0, 0, 0}, {0, 1, 0}, LeafRef(0), LeafRef(1))},
                           {{0, 0}, {0, 1}, {0, 2}});
  EXPECT_EQ(set->LocateRoom({kNaN, -50, 0}), 0);
  EXPECT_EQ(set->LocateRoom({-50, 0, kNaN}), 0);
}

// Both leaves hold real rooms, 4 and 5, so a -1 can only come from the fault. The cyclic cases
// also require the walk to end by itself.
TEST(LocateRoom, BrokenTreesAnswerMinusOne) {
  const std::vector<BspLeaf> leaves = {{0, 4}, {0, 5}};
  struct Case {
    const char* name;
    int32_t root;
    std::vector<BspNode> nodes;
  };
  const Case cases[] = {
      {"root beyond the nodes", 1, {Plane({0, 0, 0}, {1, 0, 0}, LeafRef(0), LeafRef(1))}},
      {"child beyond the nodes", 0, {Plane({0, 0, 0}, {1, 0, 0}, 7, LeafRef(1))}},
      {"leaf beyond the leaves", 0, {Plane({0, 0, 0}, {1, 0, 0}, LeafRef(2), LeafRef(1))}},
      {"largest leaf reference", 0, {Plane({0, 0, 0}, {1, 0, 0}, -1, LeafRef(1))}},
      {"node that is its own child", 0, {Plane({0, 0, 0}, {1, 0, 0}, 0, LeafRef(1))}},
      {"two nodes in a cycle",
       0,
       {Plane({0, 0, 0}, {1, 0, 0}, 1, LeafRef(1)), Plane({0, 0, 0}, {0, 1, 0}, 0, LeafRef(1))}},
      {"zeroed nodes", 0, {BspNode{}, BspNode{}}},
  };
  for (const Case& c : cases) {
    const auto set = MakeSet(c.root, c.nodes, leaves);
    // Every case reaches its fault from the front side; the back still works
    // where it leads to a leaf.
    EXPECT_EQ(set->LocateRoom({5, 5, 0}), -1) << c.name;
  }
  // Storage beyond the count in use is not part of the tree.
  const auto set = MakeSet(0,
                           {Plane({0, 0, 0}, {1, 0, 0}, 1, LeafRef(1)),
                            Plane({0, 0, 0}, {1, 0, 0}, LeafRef(0), LeafRef(0))},
                           leaves);
  EXPECT_EQ(set->LocateRoom({5, 0, 0}), 4);
  // Node 1 remains in storage but is now outside the count, so the front path fails while the back
  // path, which goes straight to leaf 1, still gives room 5.
  set->nodes.SetCount(1);
  EXPECT_EQ(set->LocateRoom({5, 0, 0}), -1);
  EXPECT_EQ(set->LocateRoom({-5, 0, 0}), 5);
  set->leaves.SetCount(1);
  EXPECT_EQ(set->LocateRoom({-5, 0, 0}), -1);
}

TEST(PlaneSide, ToleranceZeroLeavesOnlyThePlaneItself) {
  const Vector3 point{1, 2, 3};
  const Vector3 normal{0, 0, 1};
  EXPECT_EQ(PlaneSide(point, normal, {9, 9, 3}, 0.0f), 0);
  EXPECT_EQ(PlaneSide(point, normal, {9, 9, 3.001f}, 0.0f), 1);
  EXPECT_EQ(PlaneSide(point, normal, {9, 9, 2.999f}, 0.0f), -1);
  EXPECT_EQ(PlaneSide(point, normal, {9, 9, kNaN}, 0.0f), 0);
  // A normal that is not a number also yields 0.
  EXPECT_EQ(PlaneSide(point, {kNaN, 0, 0}, {9, 9, 5}, 1.0f), 0);
  // The band is the tolerance times planeTolerance, on both sides.
  EXPECT_EQ(PlaneSide(point, normal, {0, 0, 5}, 1.0f, 2.0f), 0);
  EXPECT_EQ(PlaneSide(point, normal, {0, 0, 1}, 1.0f, 2.0f), 0);
  EXPECT_EQ(PlaneSide(point, normal, {0, 0, 0.9f}, 1.0f, 2.0f), -1);
}

// SetCount clamps to the range from 0 to the capacity, so 5 becomes 3 and -2 becomes 0.
TEST(FixedBuffer, CapacityIsFixedAndTheCountIsCutToIt) {
  FixedBuffer<BspLeaf> buffer(3);
  EXPECT_TRUE(buffer.HasStorage());
  EXPECT_EQ(buffer.count(), 0);
  buffer.SetCount(5);
  EXPECT_EQ(buffer.count(), 3);
  buffer.SetCount(-2);
  EXPECT_EQ(buffer.count(), 0);
  for (const int32_t capacity : {0, -1, INT32_MIN}) {
    FixedBuffer<BspLeaf> empty(capacity);
    EXPECT_FALSE(empty.HasStorage());
    EXPECT_EQ(empty.capacity(), 0);
    empty.SetCount(1);
    EXPECT_EQ(empty.count(), 0);
  }
  // Makes the buffer's own allocation fail; passing 0 switches this off again before the checks. A
  // refused buffer reports capacity 0, not the 4 asked for, just like one created empty.
  tivel::testing::FailAllocationAt(1);
  FixedBuffer<BspNode> refused(4);
  tivel::testing::FailAllocationAt(0);
  EXPECT_FALSE(refused.HasStorage());
  EXPECT_EQ(refused.capacity(), 0);
}

}  // namespace
