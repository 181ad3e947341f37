// ObstacleTree against brute force under random insertions, moves and
// removals in several trees of one pool: queries find exactly the live
// boxes whose padded bounds the probe touches, never a removed one, and
// trees stay balanced.
#include "geometry/obstacle_tree.h"

#include "platform/heap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <vector>

namespace tivel {
namespace {

struct Obstacle {
  ObstacleBox box;
  ObstacleTree::Leaf leaf = 0;
  int tree = -1;  // -1 when not live
};

class ObstacleTreeTest : public ::testing::Test {
 protected:
  static constexpr int kTrees = 3;

  ObstacleBox RandomBox(float world, float size) {
    std::uniform_real_distribution<float> position(0.0f, world);
    std::uniform_real_distribution<float> extent(0.0f, size);
    const Vector3 low{position(random_), position(random_), position(random_)};
    return {OBSTACLE_KEY,
            low,
            {low.x + extent(random_), low.y + extent(random_), low.z + extent(random_)}};
  }

  // Mostly small boxes, and now and then one that is unbounded along an
  // axis or two (towards one side or both), whose bounds and margins are
  // infinite: a node over boxes unbounded towards opposite sides of two
  // axes has a centre that is infinite both ways.
  ObstacleBox MixedBox() {
    ObstacleBox box = RandomBox(100.0f, 6.0f);
    if (random_() % 20 == 0) {
      constexpr float kInfinity = std::numeric_limits<float>::infinity();
      const uint32_t axes = 1 + random_() % 2;
      for (uint32_t a = 0; a < axes; ++a) {
        const uint32_t axis = random_() % 3;
        const uint32_t sides = 1 + random_() % 3;  // low, high or both
        float* low =
            axis == 0 ? &box.minCorner.x : (axis == 1 ? &box.minCorner.y : &box.minCorner.z);
        float* high =
            axis == 0 ? &box.maxCorner.x : (axis == 1 ? &box.maxCorner.y : &box.maxCorner.z);
        if (sides & 1u) *low = -kInfinity;
        if (sides & 2u) *high = kInfinity;
      }
    }
    return box;
  }

  void Add(Obstacle& obstacle, int tree) {
    obstacle.leaf = pool_.Acquire();
    ASSERT_NE(obstacle.leaf, 0u);
    obstacle.tree = tree;
    pool_.Insert(roots_[tree], obstacle.leaf, &obstacle.box);
  }
  void Remove(Obstacle& obstacle) {
    pool_.Remove(roots_[obstacle.tree], obstacle.leaf);
    pool_.Release(obstacle.leaf);
    obstacle.tree = -1;
  }

  void CheckQuery(const std::vector<Obstacle>& obstacles, const Vector3& from, const Vector3& to) {
    SegmentProbe probe;
    ASSERT_TRUE(PrepareProbe(from, to, &probe));
    for (int tree = 0; tree < kTrees; ++tree) {
      std::map<const ObstacleBox*, int> visits;
      pool_.Query(roots_[tree], probe, [&](const ObstacleBox& box) {
        ++visits[&box];
        return false;
      });
      for (const Obstacle& obstacle : obstacles) {
        const auto found = visits.find(&obstacle.box);
        if (obstacle.tree != tree) {
          EXPECT_EQ(found, visits.end()) << "a box of another tree, or a removed one";
          continue;
        }
        Aabb bounds;
        const bool touched =
            ObstructionBounds(obstacle.box, &bounds) && ProbeTouches(probe, bounds);
        if (found != visits.end()) {
          EXPECT_EQ(found->second, 1);
          // Lanes hold each box's own bounds, kept up to date by every move;
          // only the nodes above carry a margin.
          EXPECT_TRUE(touched) << "visited a box whose bounds the segment misses";
        }
        if (touched) {
          EXPECT_NE(found, visits.end()) << "missed a live box";
        }
      }
    }
  }

  void CheckBalance(const std::vector<Obstacle>& obstacles) {
    int live[kTrees] = {};
    for (const Obstacle& obstacle : obstacles) {
      if (obstacle.tree >= 0) ++live[obstacle.tree];
    }
    for (int tree = 0; tree < kTrees; ++tree) {
      EXPECT_LE(pool_.Height(roots_[tree]), 1.45 * std::log2(live[tree] + 2.0));
      EXPECT_EQ(roots_[tree] == 0, live[tree] == 0);
    }
  }

  std::mt19937 random_{17};
  ObstacleTree pool_;
  uint32_t roots_[kTrees] = {};
};

// The walk takes lanes in the order a node keeps for the segment's
// direction, so every order must name each lane once, also when a lane's
// centre is infinite towards opposite sides of two axes and its distance
// along a diagonal is not a number.
TEST(LaneOrders, NameEveryLaneOnceWhateverTheBounds) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const Aabb lanes[][4] = {
      {{{0, -kInf, 0, kInf, 0, 1}}, {{0, 0, 0, 1, 1, 1}}, {{2, 2, 2, 3, 3, 3}}, EmptyAabb()},
      {{{-kInf, 0, -kInf, 0, kInf, 0}},
       {{0, -kInf, 0, kInf, 0, kInf}},
       {{-kInf, -kInf, -kInf, kInf, kInf, kInf}},
       {{5, 5, 5, 6, 6, 6}}},
      {EmptyAabb(), EmptyAabb(), {{1, 1, 1, 2, 2, 2}}, {{0, -kInf, 0, kInf, 0, 1}}},
  };
  for (const auto& bounds : lanes) {
    LaneNode node{};
    for (int32_t lane = 0; lane < 4; ++lane) SetLaneBounds(node, lane, bounds[lane]);
    SetLaneOrders(node);
    for (int octant = 0; octant < 8; ++octant) {
      uint32_t named = 0;
      for (int k = 0; k < 8; k += 2) named |= 1u << ((node.order[octant] >> k) & 3u);
      EXPECT_EQ(named, 15u) << "octant " << octant;
    }
  }
}

TEST_F(ObstacleTreeTest, RandomOperationsKeepQueriesCompleteAndTreesBalanced) {
  std::vector<Obstacle> obstacles(3000);
  std::uniform_real_distribution<float> position(-5.0f, 105.0f);
  for (int step = 0; step < 30000; ++step) {
    Obstacle& obstacle = obstacles[random_() % obstacles.size()];
    const uint32_t action = random_() % 10;
    if (obstacle.tree < 0) {
      obstacle.box = MixedBox();
      Add(obstacle, static_cast<int>(random_() % kTrees));
    } else if (action < 3) {
      Remove(obstacle);
    } else if (action < 6) {  // a small move, mostly within the margin
      const float d = 0.2f;
      obstacle.box.minCorner.x += d;
      obstacle.box.maxCorner.x += d;
      pool_.Move(roots_[obstacle.tree], obstacle.leaf);
    } else {  // a jump anywhere
      obstacle.box = MixedBox();
      pool_.Move(roots_[obstacle.tree], obstacle.leaf);
    }
    if (step % 500 == 0) {
      CheckBalance(obstacles);
      for (int i = 0; i < 20; ++i) {
        CheckQuery(obstacles, {position(random_), position(random_), position(random_)},
                   {position(random_), position(random_), position(random_)});
      }
    }
  }
  CheckBalance(obstacles);
}

TEST_F(ObstacleTreeTest, InsertionsInSortedOrderStayBalanced) {
  // Without rotations, boxes added one after another along a line grow a
  // chain as deep as the tree is large; removing every other one afterwards
  // must keep the balance too.
  std::vector<Obstacle> obstacles(2000);
  for (size_t i = 0; i < obstacles.size(); ++i) {
    const float x = static_cast<float>(i) * 2.0f;
    obstacles[i].box = {OBSTACLE_KEY, {x, 0, 0}, {x + 1, 1, 1}};
    Add(obstacles[i], 0);
  }
  CheckBalance(obstacles);
  for (size_t i = 0; i < obstacles.size(); i += 2) Remove(obstacles[i]);
  CheckBalance(obstacles);
  CheckQuery(obstacles, {-1, 0.5f, 0.5f}, {5000, 0.5f, 0.5f});
}

TEST_F(ObstacleTreeTest, BoxesThatCannotObstructStayOutUntilTheyCan) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<Obstacle> obstacles(2);
  obstacles[0].box = {OBSTACLE_KEY, {nan, 0, 0}, {nan, 1, 1}};
  obstacles[1].box = {OBSTACLE_KEY, {0, 0, 0}, {1, 1, 1}};
  Add(obstacles[0], 0);
  EXPECT_EQ(roots_[0], 0u);
  Add(obstacles[1], 0);
  EXPECT_EQ(pool_.Height(roots_[0]), 0);
  obstacles[0].box = {OBSTACLE_KEY, {0, 0, 0}, {2, 2, 2}};
  pool_.Move(roots_[0], obstacles[0].leaf);
  CheckQuery(obstacles, {-1, 0.5f, 0.5f}, {3, 0.5f, 0.5f});
  obstacles[1].box = {OBSTACLE_KEY, {0, 0, 0}, {1, nan, 1}};  // one NaN corner still obstructs
  pool_.Move(roots_[0], obstacles[1].leaf);
  CheckQuery(obstacles, {-1, 1, 0.5f}, {3, 1, 0.5f});
  Remove(obstacles[0]);
  Remove(obstacles[1]);
  EXPECT_EQ(roots_[0], 0u);
}

TEST_F(ObstacleTreeTest, ReleaseAllHandsOutTheSameStorageAgain) {
  std::vector<Obstacle> obstacles(600);
  for (Obstacle& obstacle : obstacles) {
    obstacle.box = RandomBox(50.0f, 3.0f);
    Add(obstacle, 1);
  }
  pool_.ReleaseAll();
  roots_[1] = 0;
  for (Obstacle& obstacle : obstacles) obstacle.tree = -1;
  tivel::testing::FailAllocationAt(1);
  for (int i = 0; i < 600; ++i) EXPECT_NE(pool_.Acquire(), 0u);  // no new block needed
  tivel::testing::FailAllocationAt(0);
}

TEST_F(ObstacleTreeTest, AcquireFailsCleanlyWhenOutOfMemory) {
  tivel::testing::FailAllocationAt(1);
  EXPECT_EQ(pool_.Acquire(), 0u);
  tivel::testing::FailAllocationAt(0);
  std::vector<Obstacle> obstacles(1);
  obstacles[0].box = RandomBox(10.0f, 1.0f);
  Add(obstacles[0], 0);
  CheckQuery(obstacles, {-1, -1, -1}, {11, 11, 11});
}

}  // namespace
}  // namespace tivel
