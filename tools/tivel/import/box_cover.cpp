// Cells over a solid, merged into boxes.
#include "tivel/import/box_cover.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tivel::tool {

namespace {

// Bounds the work for one mesh: a wall or a table takes a few thousand
// cells at the default tolerance; a whole level in one mesh does not fit.
constexpr double kMostCells = 4.0e6;
// Cells times triangles that the winding-number test may take.
constexpr double kMostWindingTests = 5.0e7;

// Cells between consecutive cuts on each axis, x varying fastest.
struct CellGrid {
  std::array<std::vector<double>, 3> cuts;
  std::vector<uint8_t> filled;

  std::size_t Cells(int axis) const { return cuts[axis].size() - 1; }
  std::size_t Index(std::size_t i, std::size_t j, std::size_t k) const {
    return (k * Cells(1) + j) * Cells(0) + i;
  }
  void Allocate() { filled.assign(Cells(0) * Cells(1) * Cells(2), 0); }
  Vec3d Low(std::size_t i, std::size_t j, std::size_t k) const {
    return {cuts[0][i], cuts[1][j], cuts[2][k]};
  }
  Vec3d High(std::size_t i, std::size_t j, std::size_t k) const {
    return {cuts[0][i + 1], cuts[1][j + 1], cuts[2][k + 1]};
  }
};

void CheckCellCount(double cells, const std::string& what) {
  if (cells > kMostCells) {
    throw MeshError("would take " + std::to_string(static_cast<long long>(cells)) + " cells " +
                    what + ", more than " + std::to_string(static_cast<long long>(kMostCells)));
  }
}

// Grows a box from each filled cell not yet taken: along x as far as cells
// are filled, then along y while whole rows are, then along z while whole
// layers are.
std::vector<Bounds> MergeFilledCells(const CellGrid& grid) {
  const std::size_t nx = grid.Cells(0), ny = grid.Cells(1), nz = grid.Cells(2);
  std::vector<uint8_t> free = grid.filled;
  auto rowFree = [&](std::size_t i0, std::size_t i1, std::size_t j, std::size_t k) {
    for (std::size_t i = i0; i < i1; ++i) {
      if (!free[grid.Index(i, j, k)]) return false;
    }
    return true;
  };
  std::vector<Bounds> boxes;
  for (std::size_t k = 0; k < nz; ++k) {
    for (std::size_t j = 0; j < ny; ++j) {
      for (std::size_t i = 0; i < nx; ++i) {
        if (!free[grid.Index(i, j, k)]) continue;
        std::size_t i1 = i + 1;
        while (i1 < nx && free[grid.Index(i1, j, k)]) ++i1;
        std::size_t j1 = j + 1;
        while (j1 < ny && rowFree(i, i1, j1, k)) ++j1;
        std::size_t k1 = k + 1;
        auto layerFree = [&] {
          for (std::size_t jj = j; jj < j1; ++jj) {
            if (!rowFree(i, i1, jj, k1)) return false;
          }
          return true;
        };
        while (k1 < nz && layerFree()) ++k1;
        for (std::size_t kk = k; kk < k1; ++kk) {
          for (std::size_t jj = j; jj < j1; ++jj) {
            for (std::size_t ii = i; ii < i1; ++ii) free[grid.Index(ii, jj, kk)] = 0;
          }
        }
        boxes.push_back({grid.Low(i, j, k), grid.High(i1 - 1, j1 - 1, k1 - 1)});
      }
    }
  }
  return boxes;
}

// Whether a triangle meets a box: the separating axis test over the box's
// axes, the triangle's normal and the nine edge cross products.
bool TriangleMeetsBox(const Vec3d& a, const Vec3d& b, const Vec3d& c, const Vec3d& low,
                      const Vec3d& high) {
  const Vec3d centre = (low + high) * 0.5;
  const Vec3d half = (high - low) * 0.5;
  const std::array<Vec3d, 3> v{a - centre, b - centre, c - centre};
  const std::array<Vec3d, 3> edges{v[1] - v[0], v[2] - v[1], v[0] - v[2]};
  auto separates = [&](const Vec3d& axis) {
    const double p0 = Dot(v[0], axis), p1 = Dot(v[1], axis), p2 = Dot(v[2], axis);
    const double radius =
        half.x * std::fabs(axis.x) + half.y * std::fabs(axis.y) + half.z * std::fabs(axis.z);
    return std::min({p0, p1, p2}) > radius || std::max({p0, p1, p2}) < -radius;
  };
  for (int axis = 0; axis < 3; ++axis) {
    Vec3d unit;
    Axis(unit, axis) = 1;
    if (separates(unit)) return false;
    for (const Vec3d& edge : edges) {
      if (separates(Cross(unit, edge))) return false;
    }
  }
  return !separates(Cross(edges[0], edges[1]));
}

// Cells that a triangle of the surface meets.
void FillSurfaceCells(const SolidMesh& solid, CellGrid& grid, const Vec3d& cell) {
  const Vec3d origin = solid.bounds.min;
  for (const auto& t : solid.triangles) {
    const Vec3d& a = solid.vertices[t[0]];
    const Vec3d& b = solid.vertices[t[1]];
    const Vec3d& c = solid.vertices[t[2]];
    std::array<std::size_t, 3> first{}, last{};
    for (int axis = 0; axis < 3; ++axis) {
      const double lo = std::min({Axis(a, axis), Axis(b, axis), Axis(c, axis)});
      const double hi = std::max({Axis(a, axis), Axis(b, axis), Axis(c, axis)});
      const double count = static_cast<double>(grid.Cells(axis));
      first[axis] = static_cast<std::size_t>(
          std::clamp(std::floor((lo - Axis(origin, axis)) / Axis(cell, axis)), 0.0, count - 1));
      last[axis] = static_cast<std::size_t>(
          std::clamp(std::floor((hi - Axis(origin, axis)) / Axis(cell, axis)), 0.0, count - 1));
    }
    for (std::size_t k = first[2]; k <= last[2]; ++k) {
      for (std::size_t j = first[1]; j <= last[1]; ++j) {
        for (std::size_t i = first[0]; i <= last[0]; ++i) {
          uint8_t& filled = grid.filled[grid.Index(i, j, k)];
          if (!filled && TriangleMeetsBox(a, b, c, grid.Low(i, j, k), grid.High(i, j, k))) {
            filled = 1;
          }
        }
      }
    }
  }
}

// Cells whose centre lies inside: a ray along x through each column of
// cells, at a point off the cell centre so that it misses the edges of
// meshes built on round numbers; the faces it crosses wind up and down.
void FillInsideCells(const SolidMesh& solid, CellGrid& grid, const Vec3d& cell) {
  const std::size_t ny = grid.Cells(1), nz = grid.Cells(2);
  struct Crossing {
    double x;
    int winding;
  };
  std::vector<std::vector<Crossing>> columns(ny * nz);
  const Vec3d origin = solid.bounds.min;
  auto rayY = [&](std::size_t j) { return origin.y + (static_cast<double>(j) + 0.4637) * cell.y; };
  auto rayZ = [&](std::size_t k) { return origin.z + (static_cast<double>(k) + 0.5281) * cell.z; };
  for (const auto& t : solid.triangles) {
    const Vec3d& a = solid.vertices[t[0]];
    const Vec3d& b = solid.vertices[t[1]];
    const Vec3d& c = solid.vertices[t[2]];
    const Vec3d normal = Cross(b - a, c - a);
    if (normal.x == 0) continue;  // parallel to the rays
    const double loY = std::min({a.y, b.y, c.y}), hiY = std::max({a.y, b.y, c.y});
    const double loZ = std::min({a.z, b.z, c.z}), hiZ = std::max({a.z, b.z, c.z});
    const auto j0 =
        static_cast<std::size_t>(std::max(0.0, std::ceil((loY - origin.y) / cell.y - 0.4637)));
    const auto k0 =
        static_cast<std::size_t>(std::max(0.0, std::ceil((loZ - origin.z) / cell.z - 0.5281)));
    for (std::size_t k = k0; k < nz && rayZ(k) <= hiZ; ++k) {
      for (std::size_t j = j0; j < ny && rayY(j) <= hiY; ++j) {
        const double y = rayY(j), z = rayZ(k);
        // Barycentric coordinates of (y, z) in the triangle's shadow.
        const double d = (b.y - a.y) * (c.z - a.z) - (c.y - a.y) * (b.z - a.z);
        const double u = ((y - a.y) * (c.z - a.z) - (c.y - a.y) * (z - a.z)) / d;
        const double v = ((b.y - a.y) * (z - a.z) - (y - a.y) * (b.z - a.z)) / d;
        if (u < 0 || v < 0 || u + v > 1) continue;
        const double x = a.x + u * (b.x - a.x) + v * (c.x - a.x);
        columns[k * ny + j].push_back({x, normal.x < 0 ? 1 : -1});
      }
    }
  }
  for (std::size_t k = 0; k < nz; ++k) {
    for (std::size_t j = 0; j < ny; ++j) {
      std::vector<Crossing>& crossings = columns[k * ny + j];
      std::sort(crossings.begin(), crossings.end(),
                [](const Crossing& l, const Crossing& r) { return l.x < r.x; });
      int winding = 0;
      std::size_t next = 0;
      for (std::size_t i = 0; i < grid.Cells(0); ++i) {
        const double centre = (grid.cuts[0][i] + grid.cuts[0][i + 1]) * 0.5;
        while (next < crossings.size() && crossings[next].x <= centre) {
          winding += crossings[next++].winding;
        }
        if (winding > 0) grid.filled[grid.Index(i, j, k)] = 1;
      }
    }
  }
}

// Sorted coordinates, those closer than the tolerance taken as one.
std::vector<double> DistinctCoordinates(std::vector<double> values, double tolerance) {
  std::sort(values.begin(), values.end());
  std::vector<double> distinct;
  for (const double value : values) {
    if (distinct.empty() || value - distinct.back() > tolerance) distinct.push_back(value);
  }
  return distinct;
}

}  // namespace

std::vector<Bounds> AxisAlignedBoxes(const SolidMesh& solid) {
  const double tolerance = SolidTolerance(solid);
  CellGrid grid;
  for (int axis = 0; axis < 3; ++axis) {
    std::vector<double> values;
    for (const Vec3d& v : solid.vertices) values.push_back(Axis(v, axis));
    grid.cuts[axis] = DistinctCoordinates(std::move(values), tolerance);
  }
  const double cells = static_cast<double>(grid.Cells(0)) * static_cast<double>(grid.Cells(1)) *
                       static_cast<double>(grid.Cells(2));
  CheckCellCount(cells, "when cut along its faces");
  if (cells * static_cast<double>(solid.triangles.size()) > kMostWindingTests) {
    throw MeshError("has too many faces to cut along them (" +
                    std::to_string(solid.triangles.size()) + " triangles)");
  }
  grid.Allocate();
  // A cell centre lies off every face plane, since the faces lie on the cuts.
  for (std::size_t k = 0; k < grid.Cells(2); ++k) {
    for (std::size_t j = 0; j < grid.Cells(1); ++j) {
      for (std::size_t i = 0; i < grid.Cells(0); ++i) {
        const Vec3d centre = (grid.Low(i, j, k) + grid.High(i, j, k)) * 0.5;
        grid.filled[grid.Index(i, j, k)] = WindingNumber(solid, centre) > 0.5 ? 1 : 0;
      }
    }
  }
  return MergeFilledCells(grid);
}

std::vector<Bounds> CoverWithBoxes(const SolidMesh& solid, double tolerance) {
  if (FillsBounds(solid)) return {solid.bounds};
  CellGrid grid;
  Vec3d cell;
  double cells = 1;
  for (int axis = 0; axis < 3; ++axis) {
    const double low = Axis(solid.bounds.min, axis);
    const double extent = Axis(solid.bounds.max, axis) - low;
    const double count = std::max(1.0, std::ceil(extent / tolerance - 1.0e-9));
    cells *= count;
    char side[32];
    std::snprintf(side, sizeof side, "%g", tolerance);
    CheckCellCount(cells, "of " + std::string(side) + " on a side (see --box-tolerance)");
    Axis(cell, axis) = extent / count;
    for (double i = 0; i <= count; ++i) grid.cuts[axis].push_back(low + extent * (i / count));
  }
  grid.Allocate();
  FillSurfaceCells(solid, grid, cell);
  FillInsideCells(solid, grid, cell);
  return MergeFilledCells(grid);
}

}  // namespace tivel::tool
