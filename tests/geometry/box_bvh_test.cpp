// BoxBvh against brute force: every box of a group whose padded bounds the
// probe touches is visited, exactly once, and nothing of another group; with
// the walk for any processor and the one chosen for this one alike.
#include "geometry/hierarchy/box_bvh.h"
#include "geometry/hierarchy/lane_node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <random>
#include <vector>

#include "support/each_wide_walk.h"

namespace tivel {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Fixture {
  std::vector<ObstacleBox> boxes;
  std::vector<int32_t> order;
  std::vector<int32_t> groupStarts{0};
  BoxBvh bvh;

  // Adds a group of the given boxes; the box's key records its index so that
  // visits can be told apart.
  void AddGroup(const std::vector<ObstacleBox>& group) {
    for (ObstacleBox box : group) {
      box.key = static_cast<int32_t>(boxes.size());
      order.push_back(box.key);
      boxes.push_back(box);
    }
    groupStarts.push_back(static_cast<int32_t>(order.size()));
  }
  bool Build() {
    // Store the boxes out of order so that `order` matters.
    std::vector<ObstacleBox> shuffled(boxes.rbegin(), boxes.rend());
    const int32_t n = static_cast<int32_t>(boxes.size());
    for (int32_t& index : order) index = n - 1 - index;
    boxes = shuffled;
    return bvh.Build(boxes.data(), order.data(), groupStarts.data(),
                     static_cast<int32_t>(groupStarts.size()) - 1);
  }

  // Visits per box key; checks that brute force finds no box the tree missed.
  void Check(int32_t group, const Vector3& from, const Vector3& to) {
    SegmentProbe probe;
    ASSERT_TRUE(PrepareProbe(from, to, &probe));
    std::map<int32_t, int> visits;
    EXPECT_FALSE(bvh.Query(group, probe, [&](const ObstacleBox& box) {
      ++visits[box.key];
      return false;
    }));
    for (const auto& [key, count] : visits) {
      EXPECT_EQ(count, 1) << "box " << key;
      const int32_t index = static_cast<int32_t>(boxes.size()) - 1 - key;
      const bool inGroup =
          std::find(order.begin() + groupStarts[group], order.begin() + groupStarts[group + 1],
                    index) != order.begin() + groupStarts[group + 1];
      EXPECT_TRUE(inGroup) << "box " << key << " is not in group " << group;
    }
    for (int32_t i = groupStarts[group]; i < groupStarts[group + 1]; ++i) {
      const ObstacleBox& box = boxes[order[i]];
      Aabb bounds;
      if (ObstructionBounds(box, &bounds) && ProbeTouches(probe, bounds)) {
        EXPECT_EQ(visits.count(box.key), 1u) << "missed box " << box.key;
      }
    }
  }
};

std::vector<ObstacleBox> RandomBoxes(std::mt19937& random, int count, float world, float size) {
  std::uniform_real_distribution<float> position(0.0f, world);
  std::uniform_real_distribution<float> extent(0.0f, size);
  std::vector<ObstacleBox> boxes;
  for (int i = 0; i < count; ++i) {
    const Vector3 low{position(random), position(random), position(random)};
    boxes.push_back(
        {0, low, {low.x + extent(random), low.y + extent(random), low.z + extent(random)}});
  }
  return boxes;
}

using BoxBvhWalkTest = tivel::testing::EachWideWalk;
INSTANTIATE_TEST_SUITE_P(Walks, BoxBvhWalkTest, ::testing::Values(true, false),
                         tivel::testing::WideWalkName);

TEST_P(BoxBvhWalkTest, FindsEveryTouchedBoxOfItsGroupOnly) {
  std::mt19937 random(11);
  Fixture f;
  f.AddGroup(RandomBoxes(random, 5000, 100.0f, 4.0f));
  f.AddGroup({});
  f.AddGroup(RandomBoxes(random, 1, 100.0f, 4.0f));
  f.AddGroup(RandomBoxes(random, 3, 100.0f, 30.0f));
  f.AddGroup(RandomBoxes(random, 700, 10.0f, 1.0f));
  ASSERT_TRUE(f.Build());
  std::uniform_real_distribution<float> position(-10.0f, 110.0f);
  for (int i = 0; i < 300; ++i) {
    const Vector3 from{position(random), position(random), position(random)};
    const Vector3 to{position(random), position(random), position(random)};
    for (int32_t group = 0; group < 5; ++group) f.Check(group, from, to);
  }
}

TEST_P(BoxBvhWalkTest, CopesWithEqualCentresAndUnusualBoxes) {
  // Equal sort codes everywhere (identical boxes), unbounded and inverted
  // boxes, and boxes that can never obstruct.
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<ObstacleBox> same(3000, ObstacleBox{0, {1, 1, 1}, {2, 2, 2}});
  std::vector<ObstacleBox> odd = {
      {0, {-inf, 0, 0}, {inf, 1, 1}}, {0, {5, 5, 5}, {4, 4, 4}}, {0, {kNaN, 0, 0}, {kNaN, 1, 1}},
      {0, {kNaN, 0, 0}, {3, 1, 1}},   {0, {0, 0, 0}, {1, 1, 1}},
  };
  Fixture f;
  f.AddGroup(same);
  f.AddGroup(odd);
  ASSERT_TRUE(f.Build());
  f.Check(0, {0, 1.5f, 1.5f}, {3, 1.5f, 1.5f});
  f.Check(0, {0, 0, 0}, {0, 3, 3});
  for (const auto& [from, to] : {std::pair<Vector3, Vector3>{{-9, 0.5f, 0.5f}, {9, 0.5f, 0.5f}},
                                 {{4.5f, 4.5f, 0}, {4.5f, 4.5f, 9}},
                                 {{3, 0.5f, -1}, {3, 0.5f, 2}}}) {
    f.Check(1, from, to);
  }
}

TEST_P(BoxBvhWalkTest, StopsWhenTheVisitorSaysSo) {
  std::mt19937 random(3);
  Fixture f;
  f.AddGroup(RandomBoxes(random, 200, 10.0f, 10.0f));  // every segment meets many
  ASSERT_TRUE(f.Build());
  SegmentProbe probe;
  ASSERT_TRUE(PrepareProbe({-1, -1, -1}, {11, 11, 11}, &probe));
  int visits = 0;
  EXPECT_TRUE(f.bvh.Query(0, probe, [&](const ObstacleBox&) { return ++visits == 3; }));
  EXPECT_EQ(visits, 3);
}

TEST(BoxBvhTest, BothWalksVisitTheSameBoxesInTheSameOrder) {
  // The walks differ in instructions only, not in arithmetic or order.
  std::mt19937 random(17);
  Fixture f;
  f.AddGroup(RandomBoxes(random, 3000, 100.0f, 6.0f));
  ForceBaselineWideWalk(true);
  const bool built = f.Build();
  ForceBaselineWideWalk(false);
  ASSERT_TRUE(built);
  BoxBvh chosen;
  ASSERT_TRUE(chosen.Build(f.boxes.data(), f.order.data(), f.groupStarts.data(), 1));
  std::uniform_real_distribution<float> position(-10.0f, 110.0f);
  for (int i = 0; i < 500; ++i) {
    SegmentProbe probe;
    ASSERT_TRUE(PrepareProbe({position(random), position(random), position(random)},
                             {position(random), position(random), position(random)}, &probe));
    std::vector<int32_t> visits[2];
    for (int walk = 0; walk < 2; ++walk) {
      (walk == 0 ? f.bvh : chosen).Query(0, probe, [&](const ObstacleBox& box) {
        visits[walk].push_back(box.key);
        return false;
      });
    }
    EXPECT_EQ(visits[0], visits[1]) << "segment " << i;
  }
}

TEST(BoxBvhTest, EightLaneOrdersListEveryLaneFarthestFirst) {
  // Lanes at x = 0..7 in shuffled places, with empty, unbounded and
  // undefined lanes among them in later rounds: every octant's order names
  // each lane once, the opposite octant's is the same backwards, and along
  // x alone the farthest lane in the direction of travel comes first.
  const float inf = std::numeric_limits<float>::infinity();
  std::mt19937 random(23);
  for (int round = 0; round < 200; ++round) {
    int32_t place[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    std::shuffle(place, place + 8, random);
    float rows[6][8];
    for (int32_t lane = 0; lane < 8; ++lane) {
      const auto x = static_cast<float>(place[lane]);
      const float bounds[6] = {x, 0, 0, x + 0.5f, 1, 1};
      for (int row = 0; row < 6; ++row) rows[row][lane] = bounds[row];
    }
    const bool plain = round < 100;
    if (!plain) {
      const float odd[][6] = {{inf, inf, inf, -inf, -inf, -inf},
                              {-inf, 0, 0, inf, 1, 1},
                              {kNaN, kNaN, 0, kNaN, kNaN, 1}};
      for (const auto& bounds : odd) {
        const auto lane = static_cast<int32_t>(random() % 8);
        for (int row = 0; row < 6; ++row) rows[row][lane] = bounds[row];
      }
    }
    uint32_t orders[8];
    RankLanes(&rows[0][0], 8, orders);
    for (uint32_t octant = 0; octant < 8; ++octant) {
      uint32_t named = 0;
      int32_t listed[8];
      for (int k = 0; k < 8; ++k) {
        listed[k] = static_cast<int32_t>((orders[octant] >> (3 * k)) & 7u);
        named |= 1u << listed[k];
      }
      EXPECT_EQ(named, 0xFFu) << "round " << round << ", octant " << octant;
      for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(listed[k], static_cast<int32_t>((orders[7 - octant] >> (3 * (7 - k))) & 7u));
      }
      if (plain) {
        // Octants with bit 0 set travel towards lower x.
        const bool backward = (octant & 1u) != 0;
        for (int k = 1; k < 8; ++k) {
          EXPECT_EQ(place[listed[k]] < place[listed[k - 1]], !backward)
              << "round " << round << ", octant " << octant;
        }
      }
    }
  }
}

TEST(BoxBvhTest, RefusesNothingToBuildFrom) {
  BoxBvh bvh;
  const int32_t starts[] = {0};
  EXPECT_FALSE(bvh.Build(nullptr, nullptr, starts, 0));
  EXPECT_FALSE(bvh.Built());
}

TEST(BoxBvhTest, BuildFailsCleanlyWhenOutOfMemory) {
  std::mt19937 random(5);
  Fixture f;
  f.AddGroup(RandomBoxes(random, 100, 10.0f, 1.0f));
  for (int64_t failAt = 1;; ++failAt) {
    tivel::testing::FailAllocationAt(failAt);
    const bool built = f.bvh.Build(f.boxes.data(), f.order.data(), f.groupStarts.data(), 1);
    const int64_t made = tivel::testing::FailAllocationAt(0);
    if (built) {
      EXPECT_GT(failAt, made);  // succeeded only once no allocation failed
      break;
    }
    EXPECT_FALSE(f.bvh.Built());
  }
}

}  // namespace
}  // namespace tivel
