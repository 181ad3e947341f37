// Cutting the tree's cells to the slice and merging them per room.
#include "tivel/picture/room_shapes.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "geometry/rooms/geometry_set.h"

namespace tivel::tool {

namespace {

using Polygon = std::vector<SlicePoint2>;

struct Cell {
  int32_t room;
  Polygon polygon;  // convex, counter-clockwise
};

// A node's plane on the slice: f(u, v) = a u + b v + c, the plane distance
// less the walk's back threshold, so that the walk goes back where f < 0
// (and, like the walk, to the front where f is not a number).
struct SliceLine {
  double a = 0, b = 0, c = 0;
  double At(const SlicePoint2& p) const { return a * p.u + b * p.v + c; }
  bool Back(const SlicePoint2& p) const { return At(p) < 0; }
};

SliceLine NodeLine(const BspNode& node, const SlicePlane& plane, double threshold) {
  const int u = UAxis(plane), v = VAxis(plane);
  const double nu = Coordinate(node.planeNormal, u), nv = Coordinate(node.planeNormal, v);
  const double na = Coordinate(node.planeNormal, plane.axis);
  return {nu, nv,
          -nu * Coordinate(node.planePoint, u) - nv * Coordinate(node.planePoint, v) +
              na * (plane.value - Coordinate(node.planePoint, plane.axis)) - threshold};
}

double TwiceArea(const Polygon& polygon) {
  double sum = 0;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const SlicePoint2& p = polygon[i];
    const SlicePoint2& q = polygon[(i + 1) % polygon.size()];
    sum += p.u * q.v - q.u * p.v;
  }
  return sum;
}

class TreeCutter {
 public:
  TreeCutter(const GeometrySetFile& set, const SlicePlane& plane, double smallestArea)
      : set_(set),
        leaves_(set.leaves),
        plane_(plane),
        threshold_(BackThreshold(GeometrySet(-1, 0, 0).planeTolerance)),
        smallestArea_(smallestArea) {}

  std::vector<Cell> Cut(const Polygon& region) {
    // Without a root the walk answers no room everywhere.
    if (set_.root < 0) {
      cells_.push_back({-1, region});
    } else {
      Descend(set_.root, region, 0);
    }
    return std::move(cells_);
  }

 private:
  void Descend(int32_t reference, const Polygon& polygon, std::size_t depth) {
    if (reference < 0) {
      cells_.push_back(
          {RoomOfLeaf(leaves_.data(), static_cast<int32_t>(leaves_.size()), reference), polygon});
      return;
    }
    // A reference beyond the nodes, or a walk longer than the tree (a loop).
    if (static_cast<std::size_t>(reference) >= set_.nodes.size() || depth > set_.nodes.size()) {
      cells_.push_back({-1, polygon});
      return;
    }
    const BspNode& node = set_.nodes[static_cast<std::size_t>(reference)];
    const SliceLine line = NodeLine(node, plane_, threshold_);
    Polygon front, back;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
      const SlicePoint2& p = polygon[i];
      const SlicePoint2& q = polygon[(i + 1) % polygon.size()];
      const bool pBack = line.Back(p), qBack = line.Back(q);
      (pBack ? back : front).push_back(p);
      if (pBack != qBack) {
        const double fp = line.At(p), fq = line.At(q);
        const double t = fp / (fp - fq);
        const SlicePoint2 crossing{p.u + t * (q.u - p.u), p.v + t * (q.v - p.v)};
        front.push_back(crossing);
        back.push_back(crossing);
      }
    }
    if (Keeps(front)) Descend(node.frontChild, front, depth + 1);
    if (Keeps(back)) Descend(node.backChild, back, depth + 1);
  }

  bool Keeps(const Polygon& polygon) const {
    return polygon.size() >= 3 && TwiceArea(polygon) > smallestArea_;
  }

  const GeometrySetFile& set_;
  const std::vector<BspLeaf> leaves_;  // together, as the walk's own lookup takes them
  const SlicePlane& plane_;
  const double threshold_;
  const double smallestArea_;
  std::vector<Cell> cells_;
};

// The outlines of the union of one room's cells. The cells tile their part
// of the slice without overlap, so every edge inside the union is met once
// in each direction; what is left after cancelling those pairs is the
// boundary. An edge of one cell may run along several edges of its
// neighbour, so edges are first cut at every corner that lies on them.
class OutlineMerger {
 public:
  explicit OutlineMerger(double tolerance) : tolerance_(tolerance) {}

  std::vector<Outline> Merge(const std::vector<const Polygon*>& polygons) {
    std::vector<std::vector<std::size_t>> corners;
    for (const Polygon* polygon : polygons) {
      std::vector<std::size_t>& ids = corners.emplace_back();
      for (const SlicePoint2& p : *polygon) {
        const std::size_t id = Weld(p);
        if (ids.empty() || ids.back() != id) ids.push_back(id);
      }
      if (ids.size() > 1 && ids.front() == ids.back()) ids.pop_back();
    }
    std::map<std::pair<std::size_t, std::size_t>, int> edges;
    for (const std::vector<std::size_t>& ids : corners) {
      for (std::size_t i = 0; i < ids.size(); ++i)
        AddCutEdge(ids[i], ids[(i + 1) % ids.size()], edges);
    }
    std::multimap<std::size_t, std::size_t> boundary;
    for (const auto& [edge, count] : edges) {
      const auto reverse = edges.find({edge.second, edge.first});
      const int left = count - (reverse == edges.end() ? 0 : std::min(count, reverse->second));
      for (int i = 0; i < left; ++i) boundary.emplace(edge.first, edge.second);
    }
    std::vector<Outline> outlines;
    while (!boundary.empty()) {
      std::vector<std::size_t> loop;
      auto edge = boundary.begin();
      const std::size_t start = edge->first;
      while (edge != boundary.end()) {
        loop.push_back(edge->first);
        const std::size_t next = edge->second;
        boundary.erase(edge);
        if (next == start) break;
        edge = boundary.find(next);
      }
      Outline outline = Simplified(loop);
      if (outline.size() >= 3) outlines.push_back(std::move(outline));
    }
    return outlines;
  }

 private:
  std::size_t Weld(const SlicePoint2& p) {
    for (std::size_t i = 0; i < points_.size(); ++i) {
      if (std::abs(points_[i].u - p.u) <= tolerance_ &&
          std::abs(points_[i].v - p.v) <= tolerance_) {
        return i;
      }
    }
    points_.push_back(p);
    return points_.size() - 1;
  }

  // The edge from `from` to `to`, cut at every corner that lies on it.
  void AddCutEdge(std::size_t from, std::size_t to,
                  std::map<std::pair<std::size_t, std::size_t>, int>& edges) const {
    const SlicePoint2& a = points_[from];
    const SlicePoint2& b = points_[to];
    const double du = b.u - a.u, dv = b.v - a.v;
    const double lengthSquared = du * du + dv * dv;
    std::vector<std::pair<double, std::size_t>> along;
    for (std::size_t i = 0; i < points_.size(); ++i) {
      if (i == from || i == to) continue;
      const double t = ((points_[i].u - a.u) * du + (points_[i].v - a.v) * dv) / lengthSquared;
      if (!(t > 0 && t < 1)) continue;
      const double offU = a.u + t * du - points_[i].u, offV = a.v + t * dv - points_[i].v;
      if (std::hypot(offU, offV) <= tolerance_) along.emplace_back(t, i);
    }
    std::sort(along.begin(), along.end());
    std::size_t previous = from;
    for (const auto& [t, id] : along) {
      ++edges[{previous, id}];
      previous = id;
    }
    ++edges[{previous, to}];
  }

  // The loop's points without those that lie on the line through their
  // neighbours.
  Outline Simplified(const std::vector<std::size_t>& loop) const {
    Outline outline;
    for (std::size_t i = 0; i < loop.size(); ++i) {
      const SlicePoint2& before = points_[loop[(i + loop.size() - 1) % loop.size()]];
      const SlicePoint2& here = points_[loop[i]];
      const SlicePoint2& after = points_[loop[(i + 1) % loop.size()]];
      const double cross =
          (here.u - before.u) * (after.v - before.v) - (here.v - before.v) * (after.u - before.u);
      const double span = std::hypot(after.u - before.u, after.v - before.v);
      if (std::abs(cross) > tolerance_ * std::max(span, tolerance_)) outline.push_back(here);
    }
    return outline;
  }

  const double tolerance_;
  std::vector<SlicePoint2> points_;
};

}  // namespace

std::vector<RoomShape> SliceRoomShapes(const GeometrySetFile& set, const SlicePlane& plane,
                                       const SliceRegion& region) {
  const double width = region.maxU - region.minU, height = region.maxV - region.minV;
  const Polygon whole{{region.minU, region.minV},
                      {region.maxU, region.minV},
                      {region.maxU, region.maxV},
                      {region.minU, region.maxV}};
  // Slivers far below a pixel are rounding, not rooms.
  TreeCutter cutter(set, plane, 1e-12 * width * height);
  const std::vector<Cell> cells = cutter.Cut(whole);

  std::map<int32_t, std::vector<const Polygon*>> byRoom;
  for (const Cell& cell : cells) byRoom[cell.room].push_back(&cell.polygon);
  std::vector<RoomShape> shapes;
  for (const auto& [room, polygons] : byRoom) {
    OutlineMerger merger(1e-9 * std::max(width, height));
    RoomShape shape{room, merger.Merge(polygons)};
    if (!shape.outlines.empty()) shapes.push_back(std::move(shape));
  }
  return shapes;
}

double ShapeArea(const RoomShape& shape) {
  double twice = 0;
  for (const Outline& outline : shape.outlines) twice += TwiceArea(outline);
  return twice / 2;
}

bool ShapeHolds(const RoomShape& shape, SlicePoint2 point) {
  int winding = 0;
  for (const Outline& outline : shape.outlines) {
    for (std::size_t i = 0; i < outline.size(); ++i) {
      const SlicePoint2& a = outline[i];
      const SlicePoint2& b = outline[(i + 1) % outline.size()];
      const double side = (b.u - a.u) * (point.v - a.v) - (point.u - a.u) * (b.v - a.v);
      if (a.v <= point.v && b.v > point.v && side > 0) ++winding;
      if (a.v > point.v && b.v <= point.v && side < 0) --winding;
    }
  }
  return winding != 0;
}

}  // namespace tivel::tool
