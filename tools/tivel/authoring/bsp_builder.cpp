// An axis-aligned partition of the rooms, then face tests per room.
#include "tivel/authoring/bsp_builder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>

namespace tivel::tool {

RoomConflict::RoomConflict(int32_t first, int32_t second, bool same)
    : std::runtime_error("rooms " + std::to_string(first) + " and " + std::to_string(second) +
                         (same ? " cover the same space" : " overlap")),
      firstRoom(first),
      secondRoom(second),
      sameSpace(same) {}

int32_t LeafReference(int32_t leaf) {
  return static_cast<int32_t>(0x80000000u | static_cast<uint32_t>(leaf));
}

namespace {

// Width of the side test's band: its tolerance argument 1.0 times the set's
// planeTolerance 1.0, in units of the normal's length.
constexpr double kBand = 1.0;
constexpr int32_t kOutsideLeaf = 0;

// The part of space that the walk has narrowed a point down to.
struct Cell {
  Vec3d lo{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  Vec3d hi{HUGE_VAL, HUGE_VAL, HUGE_VAL};
};

struct Split {
  int axis = -1;
  double value = 0;
  double cost = std::numeric_limits<double>::max();
};

class Builder {
 public:
  explicit Builder(const std::vector<RoomRegion>& rooms) : rooms_(rooms), depth_(rooms.size()) {}

  BspTree Run() {
    BspTree tree;
    if (rooms_.empty()) return tree;
    CountEnclosingRooms();
    tree.leaves.push_back({0, -1});
    for (std::size_t r = 0; r < rooms_.size(); ++r) {
      tree.leaves.push_back({0, static_cast<int32_t>(r)});
    }
    std::vector<int32_t> all(rooms_.size());
    std::iota(all.begin(), all.end(), 0);
    // In the unbounded first cell no face is settled, so the top is a node.
    tree.root = Partition(all, Cell{});
    tree.nodes = std::move(nodes_);
    return tree;
  }

 private:
  // depth_[r]: how many rooms hold room r; inner rooms are tested first.
  void CountEnclosingRooms() {
    std::vector<int32_t> order(rooms_.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
      return rooms_[a].bounds.min.x < rooms_[b].bounds.min.x;
    });
    std::vector<int32_t> active;
    for (const int32_t room : order) {
      const double start = rooms_[room].bounds.min.x;
      std::erase_if(active, [&](int32_t other) { return rooms_[other].bounds.max.x <= start; });
      for (const int32_t other : active) {
        switch (Relate(rooms_[other], rooms_[room])) {
          case RegionRelation::kApart:
            break;
          case RegionRelation::kFirstInside:
            ++depth_[other];
            break;
          case RegionRelation::kSecondInside:
            ++depth_[room];
            break;
          case RegionRelation::kSame:
            throw RoomConflict(std::min(room, other), std::max(room, other), true);
          case RegionRelation::kOverlap:
            throw RoomConflict(std::min(room, other), std::max(room, other), false);
        }
      }
      active.push_back(room);
    }
  }

  // A node whose front side begins exactly at the plane through
  // `boundaryPoint` with unit normal `frontNormal`.
  int32_t AddNode(const Vec3d& boundaryPoint, const Vec3d& frontNormal, int32_t front,
                  int32_t back) {
    nodes_.push_back(BspNode{ToVector3(boundaryPoint + frontNormal * kBand), ToVector3(frontNormal),
                             front, back});
    return static_cast<int32_t>(nodes_.size() - 1);
  }

  int32_t Partition(const std::vector<int32_t>& rooms, const Cell& cell) {
    if (rooms.empty()) return LeafReference(kOutsideLeaf);
    const Split split = ChooseSplit(rooms, cell);
    if (split.axis < 0) return Chain(rooms, cell);
    std::vector<int32_t> front, back;
    Vec3d lo = rooms_[rooms.front()].bounds.min, hi = rooms_[rooms.front()].bounds.max;
    for (const int32_t room : rooms) {
      const Bounds& bounds = rooms_[room].bounds;
      if (Axis(bounds.max, split.axis) > split.value) front.push_back(room);
      if (Axis(bounds.min, split.axis) < split.value) back.push_back(room);
      for (int axis = 0; axis < 3; ++axis) {
        Axis(lo, axis) = std::min(Axis(lo, axis), Axis(bounds.min, axis));
        Axis(hi, axis) = std::max(Axis(hi, axis), Axis(bounds.max, axis));
      }
    }
    Cell frontCell = cell, backCell = cell;
    Axis(frontCell.lo, split.axis) = split.value;
    Axis(backCell.hi, split.axis) = split.value;
    const int32_t frontChild = Partition(front, frontCell);
    const int32_t backChild = Partition(back, backCell);
    Vec3d point = (lo + hi) * 0.5;
    Axis(point, split.axis) = split.value;
    Vec3d normal;
    Axis(normal, split.axis) = 1;
    return AddNode(point, normal, frontChild, backChild);
  }

  // The axis plane at a room's bound that separates the rooms best; none
  // when no plane leaves fewer rooms on both of its sides.
  Split ChooseSplit(const std::vector<int32_t>& rooms, const Cell& cell) const {
    Split best;
    const std::size_t n = rooms.size();
    if (n < 2) return best;
    std::vector<double> mins(n), maxs(n);
    for (int axis = 0; axis < 3; ++axis) {
      for (std::size_t i = 0; i < n; ++i) {
        mins[i] = Axis(rooms_[rooms[i]].bounds.min, axis);
        maxs[i] = Axis(rooms_[rooms[i]].bounds.max, axis);
      }
      std::sort(mins.begin(), mins.end());
      std::sort(maxs.begin(), maxs.end());
      std::vector<double> candidates = mins;
      candidates.insert(candidates.end(), maxs.begin(), maxs.end());
      std::sort(candidates.begin(), candidates.end());
      candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
      for (const double value : candidates) {
        if (value <= Axis(cell.lo, axis) || value >= Axis(cell.hi, axis)) continue;
        const auto back = static_cast<std::size_t>(
            std::lower_bound(mins.begin(), mins.end(), value) - mins.begin());
        const auto front = static_cast<std::size_t>(
            maxs.end() - std::upper_bound(maxs.begin(), maxs.end(), value));
        if (back >= n || front >= n) continue;
        const double straddling = static_cast<double>(back + front - n);
        const double cost = static_cast<double>(std::max(back, front)) + straddling;
        if (cost < best.cost) best = Split{axis, value, cost};
      }
    }
    return best;
  }

  // Tests the rooms one after the other, inner rooms before the rooms that
  // hold them; a point that passes no test lies in no room.
  int32_t Chain(std::vector<int32_t> rooms, const Cell& cell) {
    std::sort(rooms.begin(), rooms.end(), [&](int32_t a, int32_t b) {
      return depth_[a] != depth_[b] ? depth_[a] > depth_[b] : a < b;
    });
    int32_t next = LeafReference(kOutsideLeaf);
    for (auto room = rooms.rbegin(); room != rooms.rend(); ++room) {
      next = RoomTest(*room, LeafReference(*room + 1), next, cell);
    }
    return next;
  }

  // One node per face that the cell does not already settle; inside every
  // face leads to `pass`, outside any to `fail`.
  int32_t RoomTest(int32_t room, int32_t pass, int32_t fail, const Cell& cell) {
    const RoomRegion& region = rooms_[room];
    const Vec3d centre = Centre(region);
    int32_t next = pass;
    for (auto face = region.faces.rbegin(); face != region.faces.rend(); ++face) {
      if (CellInside(cell, *face)) continue;
      const Vec3d onFace = centre - face->normal * (Dot(face->normal, centre) - face->offset);
      next = AddNode(onFace, face->normal * -1.0, next, fail);
    }
    return next;
  }

  static bool CellInside(const Cell& cell, const Face& face) {
    double sum = 0;  // largest Dot(normal, p) over the cell
    for (int axis = 0; axis < 3; ++axis) {
      const double n = Axis(face.normal, axis);
      if (n == 0) continue;
      const double extreme = n > 0 ? Axis(cell.hi, axis) : Axis(cell.lo, axis);
      if (std::isinf(extreme)) return false;
      sum += n * extreme;
    }
    return sum <= face.offset;
  }

  const std::vector<RoomRegion>& rooms_;
  std::vector<int32_t> depth_;
  std::vector<BspNode> nodes_;
};

}  // namespace

BspTree BuildBspTree(const std::vector<RoomRegion>& rooms) { return Builder(rooms).Run(); }

}  // namespace tivel::tool
