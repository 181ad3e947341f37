// RoomGrid construction: the tree is walked once per region of cells, and a
// region is split only where a plane's band passes through it, so the cost
// follows the planes that cross the grid rather than cells times depth.
//
// A region goes one way at a node only if every position that the grid
// maps into it does so under the walk's own arithmetic: the plane distance
// d is computed from float differences of the position and the plane point
// and summed in double, so it lies within kRoundingAllowance times
// sum |n_c| |p_c - q_c| of the exact distance, and the region must clear
// the band's edge by that much.
#include "geometry/rooms/room_grid.h"

#include <algorithm>
#include <cmath>

#include "geometry/rooms/geometry_set.h"

namespace tivel {
namespace {

constexpr int32_t kMinCells = 64;
constexpr int32_t kMaxCells = 1 << 20;
constexpr int32_t kCellsPerLeaf = 4;
// Small trees get up to this many cells per leaf, within kSmallTreeCells:
// every level a walk takes for a position drawn at random is a branch no
// predictor guesses, and a few thousand cells cost next to nothing.
constexpr int64_t kCellsPerSmallTreeLeaf = 64;
constexpr int64_t kSmallTreeCells = 4096;
constexpr int64_t kWorkPerCell = 8;
// Eight times the float difference's rounding, which also covers the
// double sums and the bounds' own arithmetic many times over.
constexpr double kRoundingAllowance = 1.0 / (1 << 21);
// The query's float cell arithmetic can place a position a few units in the
// last place outside its cell's nominal bounds.
constexpr double kCellMargin = 1.0 / (1 << 20);
bool Usable(float value) noexcept { return std::fabs(value) <= RoomGrid::kLargestCoordinate; }

// Every test taken, without a branch for each.
bool UsablePlane(const BspNode& node) noexcept {
  const int usable = int{Usable(node.planePoint.x)} + int{Usable(node.planePoint.y)} +
                     int{Usable(node.planePoint.z)} + int{std::isfinite(node.planeNormal.x)} +
                     int{std::isfinite(node.planeNormal.y)} +
                     int{std::isfinite(node.planeNormal.z)};
  return usable == 6;
}

// SideOfBox, inline where the grid is filled.
inline BoxSide SideOfBoxInline(const BspNode& node, const double (&low)[3], const double (&high)[3],
                               double band) noexcept {
  if (!UsablePlane(node)) return BoxSide::kBoth;
  const double point[3] = {node.planePoint.x, node.planePoint.y, node.planePoint.z};
  const double normal[3] = {node.planeNormal.x, node.planeNormal.y, node.planeNormal.z};
  double least = 0;
  double most = 0;
  double rounding = 0;
  for (int axis = 0; axis < 3; ++axis) {
    // An axis the plane does not depend on contributes exactly zero.
    if (normal[axis] == 0.0) continue;
    const double a = low[axis] - point[axis];
    const double b = high[axis] - point[axis];
    least += normal[axis] > 0 ? normal[axis] * a : normal[axis] * b;
    most += normal[axis] > 0 ? normal[axis] * b : normal[axis] * a;
    rounding +=
        std::fabs(normal[axis]) * (std::fabs(a) > std::fabs(b) ? std::fabs(a) : std::fabs(b));
  }
  rounding *= kRoundingAllowance;
  // Comparisons that fail for NaN leave the box undecided.
  if (most + rounding < -band) return BoxSide::kBack;
  if (least - rounding >= -band) return BoxSide::kFront;
  return BoxSide::kBoth;
}

}  // namespace

BoxSide SideOfBox(const BspNode& node, const double (&low)[3], const double (&high)[3],
                  double band) noexcept {
  return SideOfBoxInline(node, low, high, band);
}

struct RoomGrid::Builder {
  const BspNode* nodes;
  int32_t nodeCount;
  double band;
  bool bounded[3] = {};
  double low[3] = {};  // extent of the usable plane points
  double high[3] = {};
  int64_t leafReferences = 0;
  // The grid: cell k of an axis covers origin + [k, k + 1] / scale.
  double origin[3] = {};
  double width[3] = {};
  double margin[3] = {};
  int32_t dims[3] = {};
  int32_t* cells = nullptr;

  // kBuilt when the tree qualifies.
  RoomGrid::Outcome Survey() noexcept;
  void Layout(const float (&originF)[3], const float (&scaleF)[3]) noexcept;
  void Bounds(const int32_t (&from)[3], const int32_t (&to)[3], double (&low)[3],
              double (&high)[3]) const noexcept;
  void Store(const int32_t (&from)[3], const int32_t (&to)[3], int32_t value) noexcept;
  bool Fill(int32_t root, int64_t budget) noexcept;
};

bool LeadsOneWay(const BspNode* nodes, int32_t nodeCount) noexcept {
  ChildOrder order(nodeCount);
  for (int32_t index = 0; index < nodeCount; ++index) order.Add(index, nodes[index]);
  return order.LeadsOneWay();
}

// One pass over every node: whether the tree leads one way (see
// LeadsOneWay), the extent of the plane points and which axes any plane
// depends on; unreachable nodes only widen them.
RoomGrid::Outcome RoomGrid::Builder::Survey() noexcept {
  ChildOrder order(nodeCount);
  // Kept here rather than in the members, which the compiler would write
  // back for every node.
  int64_t references = 0;
  bool depends[3] = {false, false, false};
  float lowF[3] = {INFINITY, INFINITY, INFINITY};
  float highF[3] = {-INFINITY, -INFINITY, -INFINITY};
  for (int32_t index = 0; index < nodeCount; ++index) {
    const BspNode& node = nodes[index];
    order.Add(index, node);
    references += (node.frontChild < 0) + (node.backChild < 0);
    const float point[3] = {node.planePoint.x, node.planePoint.y, node.planePoint.z};
    const float normal[3] = {node.planeNormal.x, node.planeNormal.y, node.planeNormal.z};
    for (int axis = 0; axis < 3; ++axis) depends[axis] |= normal[axis] != 0.0f;  // NaN counts too
    if (!UsablePlane(node)) continue;
    for (int axis = 0; axis < 3; ++axis) {
      lowF[axis] = std::min(lowF[axis], point[axis]);
      highF[axis] = std::max(highF[axis], point[axis]);
    }
  }
  if (!order.LeadsOneWay()) return Outcome::kNone;
  leafReferences = references;
  for (int axis = 0; axis < 3; ++axis) {
    bounded[axis] = depends[axis];
    low[axis] = lowF[axis];
    high[axis] = highF[axis];
  }
  return Outcome::kBuilt;
}

// Nominal cell bounds from the float origin and scale that queries use.
void RoomGrid::Builder::Layout(const float (&originF)[3], const float (&scaleF)[3]) noexcept {
  for (int axis = 0; axis < 3; ++axis) {
    if (!bounded[axis]) {
      origin[axis] = -INFINITY;
      width[axis] = INFINITY;
      margin[axis] = 0;
      continue;
    }
    origin[axis] = originF[axis];
    width[axis] = 1.0 / scaleF[axis];
    const double extent = width[axis] * dims[axis];
    margin[axis] =
        kCellMargin * (extent + std::fabs(origin[axis]) + std::fabs(origin[axis] + extent)) + 1e-30;
  }
}

// The box that SideOfBox holds against a plane for the cells from `from`
// up to `to`: their nominal bounds widened by the margins.
void RoomGrid::Builder::Bounds(const int32_t (&from)[3], const int32_t (&to)[3], double (&low)[3],
                               double (&high)[3]) const noexcept {
  for (int axis = 0; axis < 3; ++axis) {
    low[axis] = origin[axis] + from[axis] * width[axis] - margin[axis];
    high[axis] = origin[axis] + to[axis] * width[axis] + margin[axis];
  }
}

void RoomGrid::Builder::Store(const int32_t (&from)[3], const int32_t (&to)[3],
                              int32_t value) noexcept {
  for (int32_t z = from[2]; z < to[2]; ++z) {
    for (int32_t y = from[1]; y < to[1]; ++y) {
      int32_t* row = cells + (static_cast<int64_t>(z) * dims[1] + y) * dims[0];
      for (int32_t x = from[0]; x < to[0]; ++x) row[x] = value;
    }
  }
}

// Each work item is a region and the node its walk has reached. A region
// that goes one way follows the child; one that a band passes through is
// halved along its longest side, until a single cell records the node (or
// its start). The pending halves along one path are at most the halvings of
// the grid. The side of a box does not depend on the axes the plane's
// normal has no component along, so halves made along such an axis are
// known to straddle the band as the whole did; they count as decided all
// the same, so that the work measured follows the regions and nodes met.
bool RoomGrid::Builder::Fill(int32_t root, int64_t budget) noexcept {
  struct Work {
    int32_t node;
    bool straddles;  // the node's band is known to pass through the region
    int32_t from[3];
    int32_t to[3];
  };
  Work stack[64];
  int top = 0;
  stack[top++] = {root, false, {0, 0, 0}, {dims[0], dims[1], dims[2]}};
  while (top > 0) {
    Work work = stack[--top];
    // The region's box, which its walk down the tree keeps.
    double low[3];
    double high[3];
    Bounds(work.from, work.to, low, high);
    for (;;) {
      if (--budget < 0) return false;
      const BspNode& node = nodes[work.node];
      const BoxSide side = work.straddles ? BoxSide::kBoth : SideOfBoxInline(node, low, high, band);
      if (side != BoxSide::kBoth) {
        const int32_t child = side == BoxSide::kBack ? node.backChild : node.frontChild;
        if (child < 0) {
          Store(work.from, work.to, child);
          break;
        }
        work.node = child;
        work.straddles = false;
        continue;
      }
      int axis = 0;
      int32_t longest = work.to[0] - work.from[0];
      for (int other = 1; other < 3; ++other) {
        const int32_t extent = work.to[other] - work.from[other];
        axis = extent > longest ? other : axis;
        longest = extent > longest ? extent : longest;
      }
      if (longest == 1) {
        Store(work.from, work.to, work.node);
        break;
      }
      const float normal[3] = {node.planeNormal.x, node.planeNormal.y, node.planeNormal.z};
      work.straddles = false;
      Work upper = work;
      // Every member by a fixed index, so that the work stays in registers.
      for (int a = 0; a < 3; ++a) {
        const bool halved = a == axis;
        work.straddles |= halved && normal[a] == 0.0f;
        upper.from[a] = halved ? work.from[a] + longest / 2 : work.from[a];
        work.to[a] = halved ? upper.from[a] : work.to[a];
      }
      upper.straddles = work.straddles;
      stack[top++] = upper;
      Bounds(work.from, work.to, low, high);
    }
  }
  return true;
}

RoomGrid::Outcome RoomGrid::Build(const BspNode* nodes, int32_t nodeCount, int32_t root,
                                  double band) noexcept {
  Release();
  if (root < 0 || root >= nodeCount || nodeCount > kMaxNodes || nodes == nullptr ||
      !(band >= 0.0)) {
    return Outcome::kNone;
  }
  Builder builder;
  builder.nodes = nodes;
  builder.nodeCount = nodeCount;
  builder.band = band;
  const Outcome surveyed = builder.Survey();
  if (surveyed != Outcome::kBuilt) return surveyed;

  // Cubic cells of a power-of-two size, about kCellsPerLeaf per leaf
  // reached (at most kMaxCells), aligned to multiples of their size: the
  // query's scaling is then exact. The grid reaches past the outermost plane
  // points by an eighth of their extent and the band.
  double volume = 1;
  int boundedAxes = 0;
  for (int axis = 0; axis < 3; ++axis) {
    if (!builder.bounded[axis]) continue;
    if (!(builder.low[axis] <= builder.high[axis])) return Outcome::kNone;  // no usable point
    const double pad = 0.125 * (builder.high[axis] - builder.low[axis]) + 2 * band + 1.0;
    builder.low[axis] -= pad;
    builder.high[axis] += pad;
    volume *= builder.high[axis] - builder.low[axis];
    ++boundedAxes;
  }
  if (boundedAxes == 0) return Outcome::kNone;
  const int64_t smallTreeTarget =
      std::min(builder.leafReferences * kCellsPerSmallTreeLeaf, kSmallTreeCells);
  int64_t target = std::max(builder.leafReferences * kCellsPerLeaf, smallTreeTarget);
  target = target < kMinCells ? kMinCells : (target > kMaxCells ? kMaxCells : target);
  // The first cell's corner and the cells along each axis for cells of
  // size `side`; their product.
  double origins[3] = {0, 0, 0};
  int32_t counts[3] = {1, 1, 1};
  const auto cellsFor = [&](double side) noexcept {
    int64_t total = 1;
    for (int axis = 0; axis < 3; ++axis) {
      if (!builder.bounded[axis]) continue;
      origins[axis] = std::floor(builder.low[axis] / side) * side;
      const double cells = std::ceil((builder.high[axis] - origins[axis]) / side);
      // More than kMaxCells along one axis is never kept: counted as more
      // than any total allowed.
      counts[axis] =
          cells >= 1 && cells <= kMaxCells ? static_cast<int32_t>(cells) : 2 * kMaxCells + 1;
      total *= counts[axis];
    }
    return total;
  };
  // The side that gives the target over the volume, made larger while a
  // flat extent leaves more than twice the target: the grid, and the work
  // of filling it, stay in proportion to the tree, however thin its extent.
  double side = std::exp2(
      std::ceil(std::log2(std::pow(volume / static_cast<double>(target), 1.0 / boundedAxes))));
  if (!(side >= 0x1p-100 && side <= 0x1p100)) return Outcome::kNone;
  int64_t total = cellsFor(side);
  while (total > 2 * target) {
    side *= 2;
    if (!(side <= 0x1p100)) return Outcome::kNone;
    total = cellsFor(side);
  }
  for (int axis = 0; axis < 3; ++axis) {
    origin_[axis] = static_cast<float>(origins[axis]);
    scale_[axis] = builder.bounded[axis] ? static_cast<float>(1.0 / side) : 0.0f;
    builder.dims[axis] = counts[axis];
    dims_[axis] = counts[axis];
    cellsPerAxis_[axis] = static_cast<float>(counts[axis]);
  }
  builder.Layout(origin_, scale_);

  HeapArray<int32_t> cells;
  // Fill writes every cell before the grid is kept.
  if (!cells.AllocateForOverwrite(total)) return Outcome::kOutOfMemory;
  builder.cells = cells.get();
  // A tree whose planes cross the grid everywhere gains little from it: the
  // work stays within a fixed multiple of the cells, or there is no grid.
  if (!builder.Fill(root, kWorkPerCell * total)) return Outcome::kNone;
  cells_ = static_cast<HeapArray<int32_t>&&>(cells);
  return Outcome::kBuilt;
}

void RoomGrid::RecordStarts(const int32_t* starts) noexcept {
  const int64_t count = CellCount();
  int32_t* cells = cells_.get();
  for (int64_t cell = 0; cell < count; ++cell) {
    if (cells[cell] >= 0) cells[cell] = starts[cells[cell]];
  }
}

void RoomGrid::Release() noexcept { cells_.Reset(); }

void RoomGrid::Bounds(Vector3& low, Vector3& high) const noexcept {
  float lows[3];
  float highs[3];
  for (int axis = 0; axis < 3; ++axis) {
    const bool bounded = scale_[axis] > 0.0f;
    lows[axis] = bounded ? origin_[axis] : 0.0f;
    highs[axis] = bounded ? origin_[axis] + cellsPerAxis_[axis] / scale_[axis] : 0.0f;
  }
  low = {lows[0], lows[1], lows[2]};
  high = {highs[0], highs[1], highs[2]};
}

}  // namespace tivel
