// ObstacleTree against brute force under random insertions, moves and
// removals in several trees of one pool, through many rebuilds of their
// settled hierarchies: queries find exactly the live boxes whose bounds the
// probe touches, never a removed one, and R-trees stay balanced.
#include "geometry/obstacles/obstacle_tree.h"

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

// How often a query of `tree` visits each box.
std::map<const ObstacleBox*, int> Visits(const ObstacleTree& pool, ObstacleTree::TreeId tree,
                                         const SegmentProbe& probe) {
  std::map<const ObstacleBox*, int> visits;
  pool.Query(tree, probe, [&](const ObstacleBox& box) {
    ++visits[&box];
    return false;
  });
  return visits;
}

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

  void SetUp() override {
    for (ObstacleTree::TreeId& tree : trees_) {
      tree = pool_.NewTree();
      ASSERT_NE(tree, 0u);
    }
  }

  void Add(Obstacle& obstacle, int tree) {
    obstacle.leaf = pool_.Acquire();
    ASSERT_NE(obstacle.leaf, 0u);
    obstacle.tree = tree;
    pool_.Insert(trees_[tree], obstacle.leaf, &obstacle.box);
  }
  // Small random boxes for every obstacle, added to tree 0.
  void AddRandom(std::vector<Obstacle>& obstacles) {
    for (Obstacle& obstacle : obstacles) {
      obstacle.box = RandomBox(100.0f, 4.0f);
      Add(obstacle, 0);
    }
  }
  void Remove(Obstacle& obstacle) {
    pool_.Remove(obstacle.leaf);
    pool_.Release(obstacle.leaf);
    obstacle.tree = -1;
  }

  void CheckQuery(const std::vector<Obstacle>& obstacles, const Vector3& from, const Vector3& to) {
    SegmentProbe probe;
    ASSERT_TRUE(PrepareProbe(from, to, &probe));
    for (int tree = 0; tree < kTrees; ++tree) {
      const std::map<const ObstacleBox*, int> visits = Visits(pool_, trees_[tree], probe);
      size_t known = 0;
      for (const Obstacle& obstacle : obstacles) {
        const auto found = visits.find(&obstacle.box);
        if (found != visits.end()) ++known;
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
      EXPECT_EQ(known, visits.size()) << "visited something that is no obstacle's box";
    }
  }

  // Random probes through the whole world and beyond.
  void CheckQueries(const std::vector<Obstacle>& obstacles, int count) {
    std::uniform_real_distribution<float> position(-5.0f, 105.0f);
    for (int i = 0; i < count; ++i) {
      CheckQuery(obstacles, {position(random_), position(random_), position(random_)},
                 {position(random_), position(random_), position(random_)});
    }
  }

  void CheckBalance() {
    for (const ObstacleTree::TreeId tree : trees_) {
      const int32_t recent = pool_.RecentCount(tree);
      EXPECT_LE(pool_.Height(tree), 1.45 * std::log2(recent + 2.0));
      EXPECT_EQ(pool_.Height(tree) < 0, recent == 0);
    }
  }

  std::mt19937 random_{17};
  ObstacleTree pool_;
  ObstacleTree::TreeId trees_[kTrees] = {};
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
  // Queries come often enough to land in every phase of the rebuilds that
  // the changes keep starting, and changes hit obstacles in every state:
  // settled, in a frozen R-tree, in the snapshot with or without a lane.
  std::vector<Obstacle> obstacles(3000);
  int rebuildsEnded = 0;
  bool wasRebuilding[kTrees] = {};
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
      pool_.Move(obstacle.leaf);
    } else {  // a jump anywhere
      obstacle.box = MixedBox();
      pool_.Move(obstacle.leaf);
    }
    for (int tree = 0; tree < kTrees; ++tree) {
      const bool rebuilding = pool_.Rebuilding(trees_[tree]);
      if (wasRebuilding[tree] && !rebuilding) ++rebuildsEnded;
      wasRebuilding[tree] = rebuilding;
    }
    if (step % 13 == 0) CheckQueries(obstacles, 2);
    if (step % 500 == 0) CheckBalance();
  }
  CheckBalance();
  EXPECT_GT(rebuildsEnded, 100);
}

TEST_F(ObstacleTreeTest, ARebuildSettlesWhatTheRTreeGathered) {
  std::vector<Obstacle> obstacles(4000);
  AddRandom(obstacles);
  // Rebuilds advance with changes (and queries, below): small moves finish
  // the last one.
  for (int step = 0; step < 1000 && pool_.Rebuilding(trees_[0]); ++step) {
    Obstacle& obstacle = obstacles[static_cast<size_t>(step)];
    obstacle.box.minCorner.y += 0.01f;
    obstacle.box.maxCorner.y += 0.01f;
    pool_.Move(obstacle.leaf);
  }
  EXPECT_FALSE(pool_.Rebuilding(trees_[0]));
  EXPECT_LT(pool_.RecentCount(trees_[0]), 4000 / 8);
  CheckQueries(obstacles, 200);
}

// Queries take a share of a rebuild under way, so that one begun by the
// last change ends without further changes; every query meanwhile finds
// every box it must.
TEST_F(ObstacleTreeTest, QueriesAloneFinishARebuild) {
  std::vector<Obstacle> obstacles(4000);
  AddRandom(obstacles);
  ASSERT_TRUE(pool_.Rebuilding(trees_[0]));
  for (int query = 0; query < 100000 && pool_.Rebuilding(trees_[0]); ++query) {
    pool_.ContinueRebuild();
    if (query % 16 == 0) CheckQueries(obstacles, 1);
  }
  EXPECT_FALSE(pool_.Rebuilding(trees_[0]));
  CheckQueries(obstacles, 200);
}

TEST_F(ObstacleTreeTest, AnObstacleSharingANewNodeStaysWithinTheLanesAbove) {
  // Eight clusters of eight unit boxes settle as a root over eight full
  // nodes. The box at the high x end of one cluster drifts towards +x
  // within its margin; a box added beside it then shares a new node with
  // it, and it drifts on. Every lane above it must still hold it, or a
  // segment through its far end misses it.
  std::vector<Obstacle> obstacles(65 + 16);
  for (int cluster = 0; cluster < 8; ++cluster) {
    const float cx = (cluster & 1) * 100.0f;
    const float cy = (cluster >> 1 & 1) * 100.0f;
    const float cz = (cluster >> 2 & 1) * 100.0f;
    for (int i = 0; i < 8; ++i) {
      const Vector3 low{cx + (i & 1) * 2.0f, cy + (i >> 1 & 1) * 2.0f, cz + (i >> 2 & 1) * 2.0f};
      obstacles[static_cast<size_t>(cluster * 8 + i)].box = {
          OBSTACLE_KEY, low, {low.x + 1, low.y + 1, low.z + 1}};
      Add(obstacles[static_cast<size_t>(cluster * 8 + i)], 0);
    }
  }
  const auto shift = [&](Obstacle& obstacle, float dx) {
    obstacle.box.minCorner.x += dx;
    obstacle.box.maxCorner.x += dx;
    pool_.Move(obstacle.leaf);
  };
  // Changes to another tree advance a rebuild without touching this one.
  // Boxes far off, which find no place in the settled hierarchy, fill the
  // R-tree until a rebuild begins; run to its end that way, it holds all.
  Obstacle driver;
  driver.box = {OBSTACLE_KEY, {0, 0, 0}, {1, 1, 1}};
  const auto finishRebuild = [&] {
    for (int step = 0; step < 10000 && pool_.Rebuilding(trees_[0]); ++step) {
      Add(driver, 1);
      Remove(driver);
    }
  };
  finishRebuild();
  for (size_t distant = 65; distant < obstacles.size() && !pool_.Rebuilding(trees_[0]); ++distant) {
    const float x = 1000.0f * static_cast<float>(distant - 64);
    obstacles[distant].box = {OBSTACLE_KEY, {x, 500, 500}, {x + 1, 501, 501}};
    Add(obstacles[distant], 0);
  }
  ASSERT_TRUE(pool_.Rebuilding(trees_[0]));
  finishRebuild();
  ASSERT_FALSE(pool_.Rebuilding(trees_[0]));
  ASSERT_EQ(pool_.RecentCount(trees_[0]), 0);
  Obstacle& drifting = obstacles[7];  // cluster 0, high x, y and z
  shift(drifting, 0.12f);
  Obstacle& beside = obstacles[64];
  beside.box = {OBSTACLE_KEY, {2.0f, 1.5f, 2.0f}, {2.5f, 1.9f, 3.0f}};
  Add(beside, 0);
  shift(drifting, 0.1f);
  const float x = drifting.box.maxCorner.x - 0.01f;
  CheckQuery(obstacles, {x, 2.5f, -5.0f}, {x, 2.5f, 5.0f});
  CheckQueries(obstacles, 100);
}

TEST_F(ObstacleTreeTest, ARebuildThatCannotAllocateIsLeftForLater) {
  // Whichever allocation fails, every obstacle stays findable, and a later
  // change starts the rebuild that could not begin.
  for (int64_t failure = 1; failure <= 12; ++failure) {
    ObstacleTree pool;
    const ObstacleTree::TreeId tree = pool.NewTree();
    ASSERT_NE(tree, 0u);
    std::vector<Obstacle> obstacles(300);
    tivel::testing::FailAllocationAt(failure);
    for (Obstacle& obstacle : obstacles) {
      obstacle.box = RandomBox(50.0f, 3.0f);
      obstacle.leaf = pool.Acquire();
      if (obstacle.leaf == 0) continue;  // the failure hit a block of the pool
      obstacle.tree = 0;
      pool.Insert(tree, obstacle.leaf, &obstacle.box);
    }
    tivel::testing::FailAllocationAt(0);
    SegmentProbe probe;
    ASSERT_TRUE(PrepareProbe({-1, 25, 25}, {51, 25, 25}, &probe));
    std::map<const ObstacleBox*, int> visits = Visits(pool, tree, probe);
    for (const Obstacle& obstacle : obstacles) {
      Aabb bounds;
      if (obstacle.tree == 0 && ObstructionBounds(obstacle.box, &bounds) &&
          ProbeTouches(probe, bounds)) {
        EXPECT_EQ(visits[&obstacle.box], 1) << "failure " << failure;
      }
    }
    EXPECT_LT(pool.RecentCount(tree), 300) << "failure " << failure;
  }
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
  CheckBalance();
  for (size_t i = 0; i < obstacles.size(); i += 2) Remove(obstacles[i]);
  CheckBalance();
  CheckQuery(obstacles, {-1, 0.5f, 0.5f}, {5000, 0.5f, 0.5f});
}

TEST_F(ObstacleTreeTest, BoxesThatCannotObstructStayOutUntilTheyCan) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<Obstacle> obstacles(2);
  obstacles[0].box = {OBSTACLE_KEY, {nan, 0, 0}, {nan, 1, 1}};
  obstacles[1].box = {OBSTACLE_KEY, {0, 0, 0}, {1, 1, 1}};
  Add(obstacles[0], 0);
  EXPECT_EQ(pool_.Height(trees_[0]), -1);
  Add(obstacles[1], 0);
  EXPECT_EQ(pool_.Height(trees_[0]), 0);
  obstacles[0].box = {OBSTACLE_KEY, {0, 0, 0}, {2, 2, 2}};
  pool_.Move(obstacles[0].leaf);
  CheckQuery(obstacles, {-1, 0.5f, 0.5f}, {3, 0.5f, 0.5f});
  obstacles[1].box = {OBSTACLE_KEY, {0, 0, 0}, {1, nan, 1}};  // one NaN corner still obstructs
  pool_.Move(obstacles[1].leaf);
  CheckQuery(obstacles, {-1, 1, 0.5f}, {3, 1, 0.5f});
  Remove(obstacles[0]);
  Remove(obstacles[1]);
  EXPECT_EQ(pool_.Height(trees_[0]), -1);
}

TEST_F(ObstacleTreeTest, ReleaseAllHandsOutTheSameStorageAgain) {
  std::vector<Obstacle> obstacles(600);
  for (Obstacle& obstacle : obstacles) {
    obstacle.box = RandomBox(50.0f, 3.0f);
    Add(obstacle, 1);
  }
  pool_.ReleaseAll();
  for (Obstacle& obstacle : obstacles) obstacle.tree = -1;
  tivel::testing::FailAllocationAt(1);
  EXPECT_NE(pool_.NewTree(), 0u);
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
