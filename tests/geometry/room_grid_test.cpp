// RoomGrid against the plain walk from the root: the same tree with and
// without its grid locates every position in the same room, on random
// axis-aligned and oblique trees, shared subtrees, planes that are not
// numbers, other band widths, and positions on a band's edge by a few units
// in the last place, outside the grid, not numbers or huge.
#include "geometry/rooms/room_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "geometry/rooms/geometry_set.h"
#include "platform/heap.h"
#include "support/scene_fixtures.h"

namespace {

using namespace tivel;
using tivel::testing::LeafRef;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class Trees {
 public:
  explicit Trees(uint32_t seed) : random_(seed) {}

  float Unit() { return std::uniform_real_distribution<float>(0.0f, 1.0f)(random_); }
  int Int(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  // A random tree of `depth` levels over a region `scale` wide around
  // `offset`: axis-aligned or oblique planes, some nodes shared by two
  // parents, now and then a plane that is not a number or has a zero normal.
  std::unique_ptr<GeometrySet> Make(int depth, float offset, float scale, bool flat) {
    std::vector<BspNode> nodes;
    std::vector<BspLeaf> leaves;
    int32_t width = 1;
    for (int level = 0; level < depth; ++level) {
      const bool last = level == depth - 1;
      const int32_t childWidth = last ? 2 * width : std::min(2 * width, 64);
      const int32_t childStart = static_cast<int32_t>(nodes.size()) + width;
      for (int32_t j = 0; j < width; ++j) {
        Vector3 point{offset + scale * (Unit() - 0.5f), offset + scale * (Unit() - 0.5f),
                      offset + scale * (Unit() - 0.5f)};
        Vector3 normal{0, 0, 0};
        if (Int(0, 2) == 0) {
          normal = {Unit() - 0.5f, flat ? 0.0f : Unit() - 0.5f, Unit() - 0.5f};
        } else {
          const int axis = flat ? (Int(0, 1) == 0 ? 0 : 2) : Int(0, 2);
          (&normal.x)[axis] = Int(0, 1) == 0 ? 1.0f : 2.5f;
        }
        if (Int(0, 60) == 0) point.x = kNaN;
        if (Int(0, 60) == 0) normal = {0, 0, 0};
        const int32_t back = (2 * j) % childWidth;
        const int32_t front = (2 * j + 1) % childWidth;
        nodes.push_back({point, normal, last ? LeafRef(front) : childStart + front,
                         last ? LeafRef(back) : childStart + back});
      }
      width = childWidth;
    }
    for (int32_t leaf = 0; leaf < width; ++leaf) leaves.push_back({0, leaf});
    auto set = std::make_unique<GeometrySet>(-1, static_cast<int32_t>(nodes.size()),
                                             static_cast<int32_t>(leaves.size()));
    set->root = 0;
    set->nodes.SetCount(static_cast<int32_t>(nodes.size()));
    set->leaves.SetCount(static_cast<int32_t>(leaves.size()));
    std::copy(nodes.begin(), nodes.end(), set->nodes.data());
    std::copy(leaves.begin(), leaves.end(), set->leaves.data());
    return set;
  }

  // A position: anywhere near or beyond the region, or on the edge of a
  // node's band (distance -band) nudged by a few units in the last place.
  Vector3 Position(const GeometrySet& set, float offset, float scale) {
    Vector3 p{offset + 1.5f * scale * (Unit() - 0.5f), offset + 1.5f * scale * (Unit() - 0.5f),
              offset + 1.5f * scale * (Unit() - 0.5f)};
    if (Int(0, 1) == 0) {
      const BspNode& node = set.nodes.data()[Int(0, set.nodes.count() - 1)];
      const double length = std::sqrt(double{node.planeNormal.x} * node.planeNormal.x +
                                      double{node.planeNormal.y} * node.planeNormal.y +
                                      double{node.planeNormal.z} * node.planeNormal.z);
      if (length > 0) {
        // Project p onto the plane, then move to distance -band along the normal.
        const double d = (double{node.planeNormal.x} * (p.x - node.planePoint.x) +
                          double{node.planeNormal.y} * (p.y - node.planePoint.y) +
                          double{node.planeNormal.z} * (p.z - node.planePoint.z)) /
                         length;
        const double toEdge = -d - set.planeTolerance / length;
        p = {static_cast<float>(p.x + toEdge * node.planeNormal.x / length),
             static_cast<float>(p.y + toEdge * node.planeNormal.y / length),
             static_cast<float>(p.z + toEdge * node.planeNormal.z / length)};
        for (float* c : {&p.x, &p.y, &p.z}) {
          for (int steps = Int(-4, 4); steps != 0; steps += steps > 0 ? -1 : 1) {
            *c = std::nextafter(*c, steps > 0 ? kInf : -kInf);
          }
        }
      }
    }
    return p;
  }

 private:
  std::mt19937 random_;
};

std::unique_ptr<GeometrySet> Copy(const GeometrySet& set) {
  auto copy = std::make_unique<GeometrySet>(set.root, set.nodes.count(), set.leaves.count());
  copy->nodes.SetCount(set.nodes.count());
  copy->leaves.SetCount(set.leaves.count());
  std::copy(set.nodes.data(), set.nodes.data() + set.nodes.count(), copy->nodes.data());
  std::copy(set.leaves.data(), set.leaves.data() + set.leaves.count(), copy->leaves.data());
  copy->planeTolerance = set.planeTolerance;
  return copy;
}

TEST(RoomGrid, LocatesEveryPositionAsTheWalkFromTheRootDoes) {
  Trees trees(31);
  int64_t checked = 0;
  int64_t gridded = 0;
  const float offsets[] = {0.0f, 250.0f, -8e4f, 3e6f};
  const float scales[] = {8.0f, 100.0f, 5000.0f};
  const float tolerances[] = {1.0f, 1.0f, 0.0f, 2.5f};
  for (int round = 0; round < 120; ++round) {
    const float offset = offsets[trees.Int(0, 3)];
    const float scale = scales[trees.Int(0, 2)];
    std::unique_ptr<GeometrySet> plain =
        trees.Make(trees.Int(1, 12), offset, scale, trees.Int(0, 3) == 0);
    plain->planeTolerance = tolerances[trees.Int(0, 3)];
    std::unique_ptr<GeometrySet> withGrid = Copy(*plain);
    ASSERT_TRUE(withGrid->BuildLocationAids(LocationAids::kAll));
    gridded += withGrid->roomGrid.Built();
    for (int i = 0; i < 4000; ++i) {
      const Vector3 p = trees.Position(*plain, offset, scale);
      ASSERT_EQ(withGrid->LocateRoom(p), plain->LocateRoom(p))
          << "round " << round << " at " << p.x << "," << p.y << "," << p.z;
      ++checked;
    }
    for (const Vector3 p : {Vector3{kNaN, offset, offset}, Vector3{offset, kInf, offset},
                            Vector3{3e38f, offset, offset}, Vector3{offset, offset, -2e31f}}) {
      EXPECT_EQ(withGrid->LocateRoom(p), plain->LocateRoom(p));
    }
  }
  EXPECT_GT(gridded, 100);  // most trees get a grid
  EXPECT_GE(checked, 480000);
}

// Planes at whole coordinates with bands of whole widths put band edges on
// the boundaries of the grid's power-of-two cells, where a cell is decided
// by the margins alone; positions there, a few units in the last place to
// either side, must still go as the walk goes.
TEST(RoomGrid, BandEdgesOnCellBoundaries) {
  std::mt19937 random(77);
  const auto whole = [&](int low, int high) {
    return static_cast<float>(std::uniform_int_distribution<int>(low, high)(random));
  };
  for (int round = 0; round < 200; ++round) {
    std::vector<BspNode> nodes;
    const int32_t count = 31;
    for (int32_t i = 0; i < count; ++i) {
      Vector3 normal{0, 0, 0};
      (&normal.x)[i % 3] = whole(0, 1) == 0 ? 1.0f : -1.0f;
      const int32_t front = 2 * i + 1 < count ? 2 * i + 1 : LeafRef(i % 8);
      const int32_t back = 2 * i + 2 < count ? 2 * i + 2 : LeafRef((i + 3) % 8);
      nodes.push_back({{whole(-8, 8), whole(-8, 8), whole(-8, 8)}, normal, front, back});
    }
    auto plain = std::make_unique<GeometrySet>(0, count, 8);
    plain->nodes.SetCount(count);
    plain->leaves.SetCount(8);
    std::copy(nodes.begin(), nodes.end(), plain->nodes.data());
    for (int32_t leaf = 0; leaf < 8; ++leaf) plain->leaves.data()[leaf] = {0, leaf};
    plain->planeTolerance = whole(0, 2);
    auto withGrid = Copy(*plain);
    ASSERT_TRUE(withGrid->BuildLocationAids(LocationAids::kAll));
    ASSERT_TRUE(withGrid->roomGrid.Built());
    for (int i = 0; i < 3000; ++i) {
      Vector3 p{whole(-12, 12), whole(-12, 12), whole(-12, 12)};
      for (float* c : {&p.x, &p.y, &p.z}) {
        if (whole(0, 2) == 0) *c += whole(0, 7) / 8.0f;
        for (int steps = static_cast<int>(whole(-2, 2)); steps != 0; steps += steps > 0 ? -1 : 1) {
          *c = std::nextafter(*c, steps > 0 ? kInf : -kInf);
        }
      }
      ASSERT_EQ(withGrid->LocateRoom(p), plain->LocateRoom(p))
          << "round " << round << " at " << p.x << "," << p.y << "," << p.z;
    }
  }
}

// SideOfBox decides whole cells; the walk's float differences round, most
// of all far from the origin and with short normals. Boxes here have a
// corner on a plane's band edge to within that rounding, and every decided
// side must be the side PlaneSide gives at each corner and at points a few
// units in the last place inside.
TEST(RoomGrid, SideOfBoxNeverDecidesAgainstThePlaneTest) {
  std::mt19937 random(12);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  int64_t decided = 0;
  for (int trial = 0; trial < 200000; ++trial) {
    const float offset = std::ldexp(1.0f, static_cast<int>(random() % 24)) * (unit(random) - 0.5f);
    const float normalScale = std::ldexp(1.0f, -static_cast<int>(random() % 22));
    const Vector3 normal{normalScale * (unit(random) - 0.5f), normalScale * (unit(random) - 0.5f),
                         normalScale * (unit(random) - 0.5f)};
    const float band = static_cast<float>(random() % 3);
    // The corner first, then a plane point that puts it on the band edge.
    const Vector3 corner{offset + unit(random), offset + unit(random), offset + unit(random)};
    const double length2 =
        double{normal.x} * normal.x + double{normal.y} * normal.y + double{normal.z} * normal.z;
    if (!(length2 > 0)) continue;
    const double back = band / length2;  // moves the point so that d = -band at the corner
    const BspNode node{{static_cast<float>(corner.x + back * normal.x),
                        static_cast<float>(corner.y + back * normal.y),
                        static_cast<float>(corner.z + back * normal.z)},
                       normal,
                       LeafRef(0),
                       LeafRef(1)};
    // A small box with that corner as one of its eight.
    float low[3];
    float high[3];
    const float c[3] = {corner.x, corner.y, corner.z};
    for (int axis = 0; axis < 3; ++axis) {
      const float extent = (random() % 4 == 0) ? 0.0f : std::fabs(offset) * 1e-6f * unit(random);
      const bool cornerIsLow = random() % 2 == 0;
      low[axis] = cornerIsLow ? c[axis] : c[axis] - extent;
      high[axis] = cornerIsLow ? c[axis] + extent : c[axis];
    }
    const double lowD[3] = {low[0], low[1], low[2]};
    const double highD[3] = {high[0], high[1], high[2]};
    const BoxSide side = SideOfBox(node, lowD, highD, band);
    if (side == BoxSide::kBoth) continue;
    ++decided;
    for (int k = 0; k < 8; ++k) {
      float p[3];
      for (int axis = 0; axis < 3; ++axis) {
        p[axis] = (k >> axis) & 1 ? high[axis] : low[axis];
        const float inward = (k >> axis) & 1 ? -kInf : kInf;
        for (int steps = static_cast<int>(random() % 3); steps > 0; --steps) {
          const float next = std::nextafter(p[axis], inward);
          if (next >= low[axis] && next <= high[axis]) p[axis] = next;
        }
      }
      const int32_t planeSide =
          PlaneSide(node.planePoint, node.planeNormal, {p[0], p[1], p[2]}, 1.0f, band);
      ASSERT_EQ(planeSide < 0, side == BoxSide::kBack)
          << "trial " << trial << " corner " << k << ": " << p[0] << "," << p[1] << "," << p[2];
    }
  }
  EXPECT_GT(decided, 1000);  // not everything left undecided
}

TEST(RoomGrid, TreesThatBreakTheirInvariantsGetNoGrid) {
  const auto make = [](std::vector<BspNode> nodes) {
    auto set = std::make_unique<GeometrySet>(0, static_cast<int32_t>(nodes.size()), 2);
    set->root = 0;
    set->nodes.SetCount(static_cast<int32_t>(nodes.size()));
    set->leaves.SetCount(2);
    std::copy(nodes.begin(), nodes.end(), set->nodes.data());
    return set;
  };
  const BspNode cycle[] = {{{0, 0, 0}, {1, 0, 0}, 1, LeafRef(0)},
                           {{5, 0, 0}, {1, 0, 0}, LeafRef(1), 0}};
  const BspNode outOfRange[] = {{{0, 0, 0}, {1, 0, 0}, 7, LeafRef(0)}};
  const BspNode noNormal[] = {{{0, 0, 0}, {0, 0, 0}, LeafRef(1), LeafRef(0)}};
  for (const auto& nodes : {std::vector<BspNode>(std::begin(cycle), std::end(cycle)),
                            std::vector<BspNode>(std::begin(outOfRange), std::end(outOfRange)),
                            std::vector<BspNode>(std::begin(noNormal), std::end(noNormal))}) {
    auto set = make(nodes);
    EXPECT_TRUE(set->BuildLocationAids(LocationAids::kAll));
    EXPECT_FALSE(set->roomGrid.Built());
  }
}

// A tree only a few units thick but millions wide: cubic cells sized by its
// volume would number in the hundreds of thousands, and filling them would
// cost a large scene's load time for a file of a few hundred bytes.
TEST(RoomGrid, ThinTreesGetGridsInProportionToTheirLeaves) {
  const BspNode nodes[] = {
      {{0, 0, 0}, {1, 0, 0}, 1, 2},
      {{0, 0, 0}, {0, 0, 1}, LeafRef(0), LeafRef(1)},
      {{0, 1e7f, 0.001f}, {0, 1, 0}, LeafRef(2), 3},
      {{0, -1e7f, 0.001f}, {0, 0, 1}, LeafRef(3), LeafRef(1)},
  };
  auto set = std::make_unique<GeometrySet>(0, 4, 4);
  set->root = 0;
  set->nodes.SetCount(4);
  set->leaves.SetCount(4);
  std::copy(std::begin(nodes), std::end(nodes), set->nodes.data());
  for (int32_t leaf = 0; leaf < 4; ++leaf) set->leaves.data()[leaf].room = leaf;
  ASSERT_TRUE(set->BuildLocationAids(LocationAids::kAll));
  ASSERT_TRUE(set->roomGrid.Built());
  EXPECT_LE(set->roomGrid.CellCount(), 2 * 64 * 4);  // twice the target for four leaves

  Trees trees(9);
  std::vector<Vector3> positions;
  for (int i = 0; i < 2000; ++i) {
    positions.push_back(
        {4 * trees.Unit() - 2, 3e7f * (trees.Unit() - 0.5f), 0.004f * trees.Unit() - 0.001f});
  }
  std::vector<int32_t> withGrid;
  for (const Vector3& at : positions) withGrid.push_back(set->LocateRoom(at));
  set->roomGrid.Release();
  for (size_t i = 0; i < positions.size(); ++i) {
    EXPECT_EQ(withGrid[i], set->LocateRoom(positions[i])) << i;
  }
}

TEST(RoomGrid, BuildReportsRunningOutOfMemory) {
  Trees trees(5);
  std::unique_ptr<GeometrySet> set = trees.Make(6, 0.0f, 100.0f, false);
  for (int64_t failAt = 1;; ++failAt) {
    tivel::testing::FailAllocationAt(failAt);
    const bool built = set->BuildLocationAids(LocationAids::kAll);
    const int64_t made = tivel::testing::FailAllocationAt(0);
    if (failAt > made) {
      EXPECT_TRUE(built);
      break;
    }
    EXPECT_FALSE(built);
    EXPECT_FALSE(set->roomGrid.Built());
  }
}

}  // namespace
