// AxisCutTable: room location through the cuts must take the side the plane
// side test gives, to the last unit in the last place, for planes of every
// magnitude and sense, every band, and positions at and around the cut, on
// the plane, beyond the coordinates the cuts serve, infinite or not numbers.
#include "geometry/rooms/axis_cuts.h"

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
using tivel::testing::Plane;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kLargest = AxisCutTable::kLargestCoordinate;
using axis_cut_walk::LastLevel;
// Both ways of deciding a block's last level, whatever size Build chose by.
constexpr LastLevel kLastLevels[] = {LastLevel::kBranch, LastLevel::kConditionalMove};

// The same plane three times, at the root and at both of its children, so
// that a walk step decides with the root's cut and a child's: in front of
// it leaf 0 (room 3), behind it leaf 3 (room 7); leaves 1 and 2 (rooms 5
// and 6) only a step whose two cuts disagree reaches.
std::unique_ptr<GeometrySet> PlaneTwice(const Vector3& point, const Vector3& normal,
                                        float tolerance) {
  auto set = std::make_unique<GeometrySet>(0, 3, 4);
  set->nodes.SetCount(3);
  set->leaves.SetCount(4);
  set->nodes.data()[0] = Plane(point, normal, 1, 2);
  set->nodes.data()[1] = Plane(point, normal, LeafRef(0), LeafRef(1));
  set->nodes.data()[2] = Plane(point, normal, LeafRef(2), LeafRef(3));
  const int32_t rooms[] = {3, 5, 6, 7};
  for (int32_t leaf = 0; leaf < 4; ++leaf) set->leaves.data()[leaf] = {0, rooms[leaf]};
  set->planeTolerance = tolerance;
  return set;
}

float Step(float value, int units) {
  for (; units > 0; --units) value = std::nextafter(value, kInf);
  for (; units < 0; ++units) value = std::nextafter(value, -kInf);
  return value;
}

TEST(AxisCuts, TheWalkTakesThePlaneSideTestsSide) {
  const float normals[] = {1.0f, -1.0f, 2.5f, -3.0f, 1e-30f, -7e-41f, 3e30f, -3.4e38f};
  const float points[] = {0.0f, 1.0f, 5.0f, -1e6f, 0.1f, 1e-40f, 3e38f, -kLargest};
  const float tolerances[] = {1.0f, 0.0f, -0.0f, -3.0f, kNaN, kInf, 2.5f, 1e-30f};
  const float others[] = {0.0f, -1e6f, kLargest, Step(kLargest, 1), kInf, kNaN};
  const auto noPlaneStep = [](int32_t) {
    ADD_FAILURE() << "a node perpendicular to an axis has no cut";
    return false;
  };
  int64_t walked = 0;
  int64_t located = 0;
  for (int axis = 0; axis < 3; ++axis) {
    for (const float n : normals) {
      for (const float q : points) {
        for (const float tolerance : tolerances) {
          Vector3 normal{0.0f, -0.0f, 0.0f};
          Vector3 point{q, -q, 0.5f};
          (&normal.x)[axis] = n;
          const auto set = PlaneTwice(point, normal, tolerance);
          AxisCutTable table;
          HeapArray<int32_t> starts;
          ASSERT_TRUE(table.Build(set->nodes.data(), 3, set->leaves.data(), 4, 0,
                                  BackThreshold(tolerance), starts));
          ASSERT_TRUE(table.Built());
          // Location through the grid's walk, where the tree gets a grid.
          ASSERT_TRUE(set->BuildLocationAids(LocationAids::kAll));
          EXPECT_EQ(set->axisCuts.Built(), set->roomGrid.Built());
          // Around the plane point, the band's edge, zero and the ends of
          // the range the cuts serve.
          const float planeCoordinate = (&point.x)[axis];
          const double edge = planeCoordinate - static_cast<double>(tolerance) / n;
          std::vector<float> coordinates;
          for (const float centre :
               {planeCoordinate, static_cast<float>(edge), 0.0f, kLargest, -kLargest}) {
            for (int units = -3; units <= 3; ++units) coordinates.push_back(Step(centre, units));
          }
          // Where the difference from the plane point rounds to its next
          // value, far from the edge in units of the position (a floor at
          // height 1 with a band of 1 has its cut just below zero).
          const double halfUnit =
              0.5 * (std::nextafter(std::fabs(planeCoordinate), kInf) - std::fabs(planeCoordinate));
          for (int halves = -3; halves <= 3; ++halves) {
            coordinates.push_back(static_cast<float>(edge + halves * halfUnit));
          }
          coordinates.insert(coordinates.end(), {kInf, -kInf, kNaN, -0.0f});
          for (const float c : coordinates) {
            for (const float other : others) {
              Vector3 position{other, other, other};
              (&position.x)[axis] = c;
              const bool back = PlaneSide(point, normal, position, 1.0f, tolerance) < 0;
              if (AxisCutTable::Serves(position)) {
                for (const LastLevel last : kLastLevels) {
                  table.ChooseLastLevel(last);
                  ASSERT_EQ(AxisCutTable::RoomOfExit(table.Walk(position, starts[0], noPlaneStep)),
                            back ? 7 : 3)
                      << "axis " << axis << " normal " << n << " point " << q << " tolerance "
                      << tolerance << " at " << c << " other " << other;
                }
                ++walked;
              }
              ASSERT_EQ(set->LocateRoom(position), back ? 7 : 3);
              located += set->axisCuts.Built();
            }
          }
        }
      }
    }
  }
  EXPECT_GT(walked, 50000);
  EXPECT_GT(located, 50000);
}

// An irregular tree of 1 to 300 nodes, written parent first: children that
// are later nodes anywhere after their parent (nodes shared by several
// parents, chains with a leaf on one side, paths of every length) or
// leaves, axis planes of both senses mixed with oblique ones; and 800
// leaves, references beyond which name no room.
struct IrregularTree {
  std::vector<BspNode> nodes;
  std::vector<BspLeaf> leaves;
};
IrregularTree MakeIrregularTree(std::mt19937& random) {
  const auto unit = [&] { return std::uniform_real_distribution<float>(-1.0f, 1.0f)(random); };
  const auto chance = [&](int percent) {
    return std::uniform_int_distribution<int>(0, 99)(random) < percent;
  };
  IrregularTree tree;
  const int32_t count = std::uniform_int_distribution<int32_t>(1, 300)(random);
  const int leafPercent = std::uniform_int_distribution<int>(5, 60)(random);
  for (int32_t i = 0; i < count; ++i) {
    const auto child = [&] {
      if (i + 1 == count || chance(leafPercent)) {
        return LeafRef(std::uniform_int_distribution<int32_t>(0, 999)(random));
      }
      // Mostly the next few nodes, so that paths grow long.
      const int32_t reach = chance(80) ? 3 : count;
      return std::uniform_int_distribution<int32_t>(i + 1, std::min(count - 1, i + reach))(random);
    };
    Vector3 normal{0.0f, 0.0f, 0.0f};
    if (chance(25)) {
      normal = {unit(), unit(), unit()};
    } else {
      (&normal.x)[std::uniform_int_distribution<int>(0, 2)(random)] = chance(50) ? 1.0f : -2.5f;
    }
    const int32_t front = child();
    const int32_t back = child();
    tree.nodes.push_back(Plane({100 * unit(), 100 * unit(), 100 * unit()}, normal, front, back));
  }
  tree.leaves.resize(800);
  for (BspLeaf& leaf : tree.leaves) {
    leaf.room = std::uniform_int_distribution<int32_t>(-1, 500)(random);
  }
  return tree;
}

// The walk from every node's start of an irregular tree must end at the
// room of the leaf that the plane walk from that node reaches, and every
// node the root reaches must have a start.
TEST(AxisCuts, TheWalkFromEveryStartTakesThePlaneWalksWay) {
  std::mt19937 random(7);
  const auto unit = [&] { return std::uniform_real_distribution<float>(-1.0f, 1.0f)(random); };
  int64_t walked = 0;
  for (int round = 0; round < 100; ++round) {
    const IrregularTree tree = MakeIrregularTree(random);
    const std::vector<BspNode>& nodes = tree.nodes;
    const std::vector<BspLeaf>& leaves = tree.leaves;
    const auto count = static_cast<int32_t>(nodes.size());
    const int32_t leafCount = static_cast<int32_t>(leaves.size());
    const double threshold = BackThreshold(1.0f);
    AxisCutTable table;
    HeapArray<int32_t> starts;
    ASSERT_TRUE(table.Build(nodes.data(), count, leaves.data(), leafCount, 0, threshold, starts));
    if (!table.Built()) continue;  // mostly oblique
    const auto goesBack = [&](const Vector3& p, int32_t i) {
      const BspNode& node = nodes[static_cast<size_t>(i)];
      return PlaneDistance(node.planePoint, node.planeNormal, p) < threshold;
    };
    const auto planeWalk = [&](const Vector3& p, int32_t i) {
      while (i >= 0) {
        const BspNode& node = nodes[static_cast<size_t>(i)];
        i = goesBack(p, i) ? node.backChild : node.frontChild;
      }
      return i;
    };
    std::vector<bool> reached(static_cast<size_t>(count), false);
    std::vector<int32_t> pending{0};
    while (!pending.empty()) {
      const int32_t i = pending.back();
      pending.pop_back();
      if (reached[static_cast<size_t>(i)]) continue;
      reached[static_cast<size_t>(i)] = true;
      for (const int32_t c :
           {nodes[static_cast<size_t>(i)].frontChild, nodes[static_cast<size_t>(i)].backChild}) {
        if (c >= 0) pending.push_back(c);
      }
    }
    for (int32_t i = 0; i < count; ++i) {
      if (!reached[static_cast<size_t>(i)]) continue;
      ASSERT_GE(starts[static_cast<size_t>(i)], 0) << "round " << round << " node " << i;
      for (int k = 0; k < 40; ++k) {
        const Vector3 p{120 * unit(), 120 * unit(), 120 * unit()};
        const int32_t room = RoomOfLeaf(leaves.data(), leafCount, planeWalk(p, i));
        for (const LastLevel last : kLastLevels) {
          table.ChooseLastLevel(last);
          ASSERT_EQ(
              AxisCutTable::RoomOfExit(table.Walk(p, starts[static_cast<size_t>(i)],
                                                  [&](int32_t node) { return goesBack(p, node); })),
              room)
              << "round " << round << " node " << i;
        }
        ++walked;
      }
    }
  }
  EXPECT_GT(walked, 100000);
}

// A tree written children first (every child an earlier node) has its
// heights measured in a pass of its own: its blocks must be laid out as
// those of the same tree written parent first, every node starting where
// its counterpart does, and the walk from its root must find the rooms the
// plane walk finds.
TEST(AxisCuts, ATreeWrittenChildrenFirstGetsTheSameBlocks) {
  std::mt19937 random(19);
  const auto unit = [&] { return std::uniform_real_distribution<float>(-120.0f, 120.0f)(random); };
  int compared = 0;
  for (int round = 0; round < 60; ++round) {
    const IrregularTree tree = MakeIrregularTree(random);
    const auto count = static_cast<int32_t>(tree.nodes.size());
    const auto leafCount = static_cast<int32_t>(tree.leaves.size());
    const auto mirror = [&](int32_t i) { return i < 0 ? i : count - 1 - i; };
    std::vector<BspNode> childrenFirst(tree.nodes.size());
    for (int32_t i = 0; i < count; ++i) {
      BspNode node = tree.nodes[static_cast<size_t>(i)];
      node.frontChild = mirror(node.frontChild);
      node.backChild = mirror(node.backChild);
      childrenFirst[static_cast<size_t>(mirror(i))] = node;
    }
    const double threshold = BackThreshold(1.0f);
    AxisCutTable parentFirstTable;
    AxisCutTable childrenFirstTable;
    HeapArray<int32_t> parentFirstStarts;
    HeapArray<int32_t> childrenFirstStarts;
    ASSERT_TRUE(parentFirstTable.Build(tree.nodes.data(), count, tree.leaves.data(), leafCount, 0,
                                       threshold, parentFirstStarts));
    ASSERT_TRUE(childrenFirstTable.Build(childrenFirst.data(), count, tree.leaves.data(), leafCount,
                                         mirror(0), threshold, childrenFirstStarts));
    ASSERT_EQ(childrenFirstTable.Built(), parentFirstTable.Built()) << "round " << round;
    if (!parentFirstTable.Built()) continue;
    for (int32_t i = 0; i < count; ++i) {
      ASSERT_EQ(childrenFirstStarts[static_cast<size_t>(mirror(i))],
                parentFirstStarts[static_cast<size_t>(i)])
          << "round " << round << " node " << i;
    }
    const auto goesBack = [&](const Vector3& p, int32_t i) {
      const BspNode& node = childrenFirst[static_cast<size_t>(i)];
      return PlaneDistance(node.planePoint, node.planeNormal, p) < threshold;
    };
    for (int k = 0; k < 200; ++k) {
      const Vector3 p{unit(), unit(), unit()};
      int32_t i = mirror(0);
      while (i >= 0) {
        const BspNode& node = childrenFirst[static_cast<size_t>(i)];
        i = goesBack(p, i) ? node.backChild : node.frontChild;
      }
      const int32_t start = childrenFirstStarts[static_cast<size_t>(mirror(0))];
      ASSERT_EQ(AxisCutTable::RoomOfExit(childrenFirstTable.Walk(
                    p, start, [&](int32_t node) { return goesBack(p, node); })),
                RoomOfLeaf(tree.leaves.data(), leafCount, i))
          << "round " << round;
    }
    ++compared;
  }
  EXPECT_GT(compared, 20);
}

TEST(AxisCuts, TreesOfMostlyObliquePlanesGetNoTable) {
  struct Case {
    const char* name;
    std::vector<Vector3> normals;
    bool built;
  };
  const Case cases[] = {
      {"all perpendicular", {{1, 0, 0}, {0, -2, 0}, {0, 0, 1}}, true},
      {"half perpendicular", {{1, 0, 0}, {1, 1, 0}}, true},
      {"one of three", {{1, 0, 0}, {1, 1, 0}, {0, 1, 1}}, false},
      {"zero and not-a-number normals", {{0, 0, 0}, {kNaN, 0, 0}, {1, 0, 0}}, false},
      {"infinite normal", {{kInf, 0, 0}, {0, 1, 1}}, false},
  };
  for (const Case& c : cases) {
    const int32_t count = static_cast<int32_t>(c.normals.size());
    std::vector<BspNode> nodes;
    for (int32_t i = 0; i < count; ++i) {
      const int32_t front = i + 1 < count ? i + 1 : LeafRef(0);
      nodes.push_back(Plane({1, 2, 3}, c.normals[static_cast<size_t>(i)], front, LeafRef(1)));
    }
    AxisCutTable table;
    HeapArray<int32_t> starts;
    ASSERT_TRUE(table.Build(nodes.data(), count, nullptr, 0, 0, BackThreshold(1.0f), starts));
    EXPECT_EQ(table.Built(), c.built) << c.name;
  }
}

// Exits name rooms from -1 to one below the largest int32; a tree with a
// leaf of any other room gets no table, and its rooms are located as ever.
TEST(AxisCuts, RoomsTheExitsCannotNameLeaveTheTreeWithoutATable) {
  for (const int32_t room : {-1, 0, INT32_MAX - 1, -2, INT32_MIN, INT32_MAX}) {
    const auto set = PlaneTwice({0, 0, 0}, {1, 0, 0}, 1.0f);
    set->leaves.data()[3].room = room;
    AxisCutTable table;
    HeapArray<int32_t> starts;
    ASSERT_TRUE(
        table.Build(set->nodes.data(), 3, set->leaves.data(), 4, 0, BackThreshold(1.0f), starts));
    const bool named = room >= -1 && room < INT32_MAX;
    EXPECT_EQ(table.Built(), named) << room;
    ASSERT_TRUE(set->BuildLocationAids(LocationAids::kAll));
    EXPECT_EQ(set->LocateRoom({-5, 0, 0}), room);
    EXPECT_EQ(set->LocateRoom({5, 0, 0}), 3);
  }
}

// A full tree of 2^19 - 1 nodes, cut at random within each node's region:
// its blocks outgrow the size at which the last level becomes a
// conditional move, and room location through the grid and the blocks
// agrees with the plane walk from the root.
TEST(AxisCuts, ALargeTreeLocatesAsThePlaneWalkDoes) {
  constexpr int kDepth = 19;
  std::mt19937 random(11);
  struct Region {
    Vector3 low, high;
  };
  std::vector<Region> regions{{{0, 0, 0}, {1000, 1000, 1000}}};
  std::vector<BspNode> nodes;
  for (int level = 0; level < kDepth; ++level) {
    const int axis = level % 3;
    const auto first = static_cast<int32_t>(nodes.size());
    const auto width = static_cast<int32_t>(regions.size());
    std::vector<Region> next;
    for (int32_t j = 0; j < width; ++j) {
      Region region = regions[static_cast<size_t>(j)];
      const float low = (&region.low.x)[axis];
      const float high = (&region.high.x)[axis];
      const float split =
          low + (high - low) * std::uniform_real_distribution<float>(0.3f, 0.7f)(random);
      Vector3 point = region.low;
      (&point.x)[axis] = split;
      Vector3 normal{0, 0, 0};
      (&normal.x)[axis] = j % 2 == 0 ? 1.0f : -1.0f;
      const bool last = level == kDepth - 1;
      const int32_t below = last ? LeafRef(2 * j) : first + width + 2 * j;
      const int32_t above = last ? LeafRef(2 * j + 1) : first + width + 2 * j + 1;
      // The normal's sense decides which side is the front.
      nodes.push_back(Plane(point, normal, normal.x + normal.y + normal.z > 0 ? above : below,
                            normal.x + normal.y + normal.z > 0 ? below : above));
      Region lower = region;
      Region upper = region;
      (&lower.high.x)[axis] = split;
      (&upper.low.x)[axis] = split;
      next.push_back(lower);
      next.push_back(upper);
    }
    regions = std::move(next);
  }
  const auto count = static_cast<int32_t>(nodes.size());
  const auto leafCount = static_cast<int32_t>(regions.size());
  GeometrySet plain(0, count, leafCount);
  GeometrySet aided(0, count, leafCount);
  for (GeometrySet* set : {&plain, &aided}) {
    std::copy(nodes.begin(), nodes.end(), set->nodes.data());
    set->nodes.SetCount(count);
    for (int32_t leaf = 0; leaf < leafCount; ++leaf) set->leaves.data()[leaf] = {0, leaf % 5000};
    set->leaves.SetCount(leafCount);
  }
  ASSERT_TRUE(aided.BuildLocationAids(LocationAids::kAll));
  ASSERT_TRUE(aided.roomGrid.Built());
  ASSERT_TRUE(aided.axisCuts.Built());
  EXPECT_EQ(aided.axisCuts.LastLevelChosen(), LastLevel::kConditionalMove);
  std::uniform_real_distribution<float> anywhere(-100.0f, 1100.0f);
  for (int i = 0; i < 50000; ++i) {
    const Vector3 p{anywhere(random), anywhere(random), anywhere(random)};
    ASSERT_EQ(aided.LocateRoom(p), plain.LocateRoom(p)) << p.x << "," << p.y << "," << p.z;
  }
}

}  // namespace
