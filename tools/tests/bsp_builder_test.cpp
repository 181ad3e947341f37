// The BSP builder: whatever the rooms, the manager's own walk
// (GeometrySet::LocateRoom) must find each point in the room that holds it.
#include "tivel/authoring/bsp_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace tivel::tool {
namespace {

// The tree as the loader would hold it.
class LoadedTree {
 public:
  explicit LoadedTree(const BspTree& tree)
      : set_(tree.root, static_cast<int32_t>(tree.nodes.size()),
             static_cast<int32_t>(tree.leaves.size())) {
    std::copy(tree.nodes.begin(), tree.nodes.end(), set_.nodes.data());
    set_.nodes.SetCount(static_cast<int32_t>(tree.nodes.size()));
    std::copy(tree.leaves.begin(), tree.leaves.end(), set_.leaves.data());
    set_.leaves.SetCount(static_cast<int32_t>(tree.leaves.size()));
  }
  int32_t Locate(double x, double y, double z) const {
    return set_.LocateRoom(
        Vector3{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)});
  }

 private:
  GeometrySet set_;
};

bool Inside(const RoomRegion& region, const Vec3d& p, double margin) {
  for (const Face& face : region.faces) {
    if (Dot(face.normal, p) > face.offset - margin) return false;
  }
  return true;
}

bool Outside(const RoomRegion& region, const Vec3d& p, double margin) {
  for (const Face& face : region.faces) {
    if (Dot(face.normal, p) > face.offset + margin) return true;
  }
  return false;
}

double Volume(const RoomRegion& region) {
  const Bounds& b = region.bounds;
  return (b.max.x - b.min.x) * (b.max.y - b.min.y) * (b.max.z - b.min.z);
}

// The room a point belongs to: of the rooms that hold it with room to spare
// the smallest (rooms only overlap by nesting), -1 when it is clear of every
// room, or -2 when it lies too near a boundary to say.
int32_t Expected(const std::vector<RoomRegion>& rooms, const Vec3d& p) {
  constexpr double kMargin = 1e-3;
  int32_t best = -1;
  for (std::size_t r = 0; r < rooms.size(); ++r) {
    if (Inside(rooms[r], p, kMargin)) {
      if (best < 0 || Volume(rooms[r]) < Volume(rooms[best])) best = static_cast<int32_t>(r);
    } else if (!Outside(rooms[r], p, kMargin)) {
      return -2;
    }
  }
  return best;
}

// Rooms that fill a big box by random cuts, a few of them left out, some
// with a smaller room inside.
std::vector<RoomRegion> RandomLayout(std::mt19937& random) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  struct Cell {
    double lo[3], hi[3];
  };
  std::vector<Cell> cells{{{0, 0, 0}, {40, 30, 6}}};
  for (int cut = 0; cut < 14; ++cut) {
    const std::size_t pick = random() % cells.size();
    Cell cell = cells[pick];
    const int axis = static_cast<int>(random() % 3);
    const double size = cell.hi[axis] - cell.lo[axis];
    if (size < 1.0) continue;
    // Cuts on a 0.05 grid, so that some rooms end up thinner than the band.
    const double at = std::round((cell.lo[axis] + size * (0.2 + 0.6 * unit(random))) * 20) / 20;
    Cell upper = cell;
    cell.hi[axis] = at;
    upper.lo[axis] = at;
    cells[pick] = cell;
    cells.push_back(upper);
  }
  std::vector<RoomRegion> rooms;
  for (const Cell& cell : cells) {
    if (unit(random) < 0.2) continue;  // a gap in the layout
    rooms.push_back(BoxRegion({static_cast<float>(cell.lo[0]), static_cast<float>(cell.lo[1]),
                               static_cast<float>(cell.lo[2])},
                              {static_cast<float>(cell.hi[0]), static_cast<float>(cell.hi[1]),
                               static_cast<float>(cell.hi[2])}));
    if (unit(random) < 0.3) {
      // A closet in the room's low corner, and sometimes a box inside that.
      const Vector3 lo{static_cast<float>(cell.lo[0]), static_cast<float>(cell.lo[1]),
                       static_cast<float>(cell.lo[2])};
      const Vector3 hi{static_cast<float>((cell.lo[0] + cell.hi[0]) / 2),
                       static_cast<float>((cell.lo[1] + cell.hi[1]) / 2),
                       static_cast<float>(cell.hi[2])};
      rooms.push_back(BoxRegion(lo, hi));
      if (unit(random) < 0.5) {
        rooms.push_back(
            BoxRegion({lo.x + 0.25f * (hi.x - lo.x), lo.y + 0.25f * (hi.y - lo.y), lo.z},
                      {lo.x + 0.75f * (hi.x - lo.x), lo.y + 0.75f * (hi.y - lo.y), hi.z}));
      }
    }
  }
  std::shuffle(rooms.begin(), rooms.end(), random);
  return rooms;
}

TEST(BspBuilder, LocatesEverySamplePointOfRandomLayouts) {
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    std::mt19937 random(seed);
    const std::vector<RoomRegion> rooms = RandomLayout(random);
    const LoadedTree tree(BuildBspTree(rooms));
    std::uniform_real_distribution<double> x(-5, 45), y(-5, 35), z(-2, 8);
    int checked = 0;
    for (int sample = 0; sample < 3000; ++sample) {
      const Vec3d p{x(random), y(random), z(random)};
      const int32_t expected = Expected(rooms, p);
      if (expected == -2) continue;
      ASSERT_EQ(tree.Locate(p.x, p.y, p.z), expected)
          << "seed " << seed << " at (" << p.x << ", " << p.y << ", " << p.z << ")";
      ++checked;
    }
    EXPECT_GT(checked, 2500);
  }
}

TEST(BspBuilder, LocatesPointsOfRoomsGivenByPlanes) {
  // Hexagonal prisms of random size and turn, each in its own grid cell.
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<RoomRegion> rooms;
    for (int cell = 0; cell < 9; ++cell) {
      const double cx = (cell % 3) * 20.0 + 10, cy = (cell / 3) * 20.0 + 10;
      const double radius = 3 + 6 * unit(random), turn = unit(random);
      std::vector<Vector3> points, normals;
      for (int side = 0; side < 6; ++side) {
        const double angle = turn + side * std::numbers::pi / 3;
        normals.push_back(
            {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)), 0});
        points.push_back({static_cast<float>(cx + radius * std::cos(angle)),
                          static_cast<float>(cy + radius * std::sin(angle)), 0});
      }
      points.push_back({0, 0, 0});
      normals.push_back({0, 0, -1});
      points.push_back({0, 0, 3});
      normals.push_back({0, 0, 1});
      rooms.push_back(PlaneRegion(points, normals));
    }
    const LoadedTree tree(BuildBspTree(rooms));
    std::uniform_real_distribution<double> x(-2, 62), z(-1, 4);
    for (int sample = 0; sample < 3000; ++sample) {
      const Vec3d p{x(random), x(random), z(random)};
      const int32_t expected = Expected(rooms, p);
      if (expected == -2) continue;
      ASSERT_EQ(tree.Locate(p.x, p.y, p.z), expected) << "seed " << seed;
    }
  }
}

TEST(BspBuilder, WallsStandWhereTheRoomsSayDespiteTheToleranceBand) {
  // Two rooms side by side at x = 10, the second only 0.5 wide.
  const LoadedTree tree(
      BuildBspTree({BoxRegion({0, 0, 0}, {10, 10, 3}), BoxRegion({10, 0, 0}, {10.5f, 10, 3})}));
  const struct {
    double x;
    int32_t room;
  } cases[] = {{-0.5, -1}, {0.01, 0},  {9.5, 0},   {9.99, 0}, {10.01, 1},
               {10.25, 1}, {10.49, 1}, {10.6, -1}, {11.4, -1}};
  for (const auto& c : cases) EXPECT_EQ(tree.Locate(c.x, 5, 1.5), c.room) << "x = " << c.x;
  EXPECT_EQ(tree.Locate(5, 5, -0.5), -1);
  EXPECT_EQ(tree.Locate(5, 5, 3.5), -1);
}

TEST(BspBuilder, WithoutRoomsThereIsNoTree) {
  const BspTree tree = BuildBspTree({});
  EXPECT_EQ(tree.root, -1);
  EXPECT_TRUE(tree.nodes.empty());
}

TEST(BspBuilder, RefusesRoomsThatNoTreeCanTellApart) {
  const RoomRegion hall = BoxRegion({0, 0, 0}, {10, 10, 3});
  const struct {
    const char* what;
    RoomRegion other;
    bool sameSpace;
  } cases[] = {
      {"overlapping boxes", BoxRegion({5, 5, 0}, {15, 15, 3}), false},
      {"the same box", BoxRegion({0, 0, 0}, {10, 10, 3}), true},
      {"a prism that cuts a corner",
       PlaneRegion({{9, 9, 0}, {0, 0, 0}, {0, 0, 3}, {20, 0, 0}, {0, 20, 0}},
                   {{-1, -1, 0}, {0, 0, -1}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}}),
       false},
  };
  for (const auto& c : cases) {
    try {
      BuildBspTree({hall, BoxRegion({20, 0, 0}, {30, 10, 3}), c.other});
      ADD_FAILURE() << c.what << " was accepted";
    } catch (const RoomConflict& conflict) {
      EXPECT_EQ(conflict.firstRoom, 0) << c.what;
      EXPECT_EQ(conflict.secondRoom, 2) << c.what;
      EXPECT_EQ(conflict.sameSpace, c.sameSpace) << c.what;
    }
  }
}

}  // namespace
}  // namespace tivel::tool
