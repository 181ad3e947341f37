// Plane side test and room location.
#include "geometry/rooms/geometry_set.h"

#include <cmath>

#include "geometry/rooms/location_cost.h"

namespace tivel {

// The negated band, none below zero; for a band that is not a number
// PlaneSide never says -1.
double BackThreshold(float planeTolerance) noexcept {
  const double band = static_cast<double>(1.0f * planeTolerance);
  if (std::isnan(band)) return -INFINITY;
  return band > 0.0 ? -band : -0.0;
}

int32_t PlaneSide(const Vector3& planePoint, const Vector3& planeNormal, const Vector3& position,
                  float tolerance, float planeTolerance) noexcept {
  const double d = PlaneDistance(planePoint, planeNormal, position);
  if (!(std::fabs(d) > static_cast<double>(tolerance * planeTolerance))) return 0;  // NaN too
  return d < 0 ? -1 : 1;
}

int32_t GeometrySet::LocateRoom(const Vector3& position) const noexcept {
  int32_t i = root;
  if (i < 0) return -1;
  const BspNode* nodeArray = nodes.data();
  const int32_t nodeCount = nodes.count();
  // One step down: PlaneSide's decision, with its distance compared once
  // (the threshold is invariant, so loops compute it once).
  const auto goesBack = [&](int32_t index) noexcept {
    const BspNode& node = nodeArray[index];
    return PlaneDistance(node.planePoint, node.planeNormal, position) <
           BackThreshold(planeTolerance);
  };
  const auto next = [&](int32_t index) noexcept {
    return goesBack(index) ? nodeArray[index].backChild : nodeArray[index].frontChild;
  };
  if (roomGrid.Built()) {
    // The grid skips the part of the walk that every position of the cell
    // takes alike, and may reach the leaf itself. It exists only for trees
    // whose references all stay in the array and lead one way through it,
    // so these walks need no guards. With cuts, its cells name where in
    // their blocks a walk starts.
    bool inside;
    const bool cuts = axisCuts.Built();
    const int32_t start = roomGrid.Start(position, cuts ? AxisCutTable::kRootStart : i, inside);
    if (cuts && start >= 0 && (inside || AxisCutTable::Serves(position))) {
      // The blocks' exits name the leaves' rooms, sparing the leaf's load.
      return AxisCutTable::RoomOfExit(axisCuts.Walk(position, start, goesBack));
    }
    // The cell's leaf or, without cuts, its node; with cuts and a block
    // start, the position lies outside the grid and the walk starts at the
    // root.
    if (!cuts || start < 0) i = start;
    while (i >= 0) i = next(i);
  } else if (leadsOneWay) {
    while (i >= 0) i = next(i);
  } else {
    // A walk longer than the node count must have met a node twice.
    for (int32_t steps = 0; steps < nodeCount && i >= 0; ++steps) {
      if (i >= nodeCount) return -1;
      i = next(i);
    }
    if (i >= 0) return -1;
  }
  return RoomOfLeaf(leaves.data(), leaves.count(), i);
}

int32_t GeometrySet::LocateListenerRoom(const Vector3& position, const Vector3& previous) noexcept {
  // Only a listener that moves by small steps asks its region: at scattered
  // positions the region holds a share of calls that no predictor guesses,
  // while whether a position follows the last is as predictable as the
  // listener's motion.
  if (!listenerRegion.Follows(position, previous)) return LocateRoom(position);
  if (listenerRegion.Holds(position)) return listenerRegion.Answer();
  if (!listenerRegion.Due()) return LocateRoom(position);
  return LearnListenerRegion(position);
}

int32_t GeometrySet::LearnListenerRegion(const Vector3& position) noexcept {
  // Follows only where the tree leads one way, so the walk needs no guards.
  PathStep path[ListenerRegion::kMaxPath];
  int count = 0;
  const BspNode* nodeArray = nodes.data();
  const double threshold = BackThreshold(planeTolerance);
  int32_t i = root;
  while (i >= 0) {
    const BspNode& node = nodeArray[i];
    const bool back = PlaneDistance(node.planePoint, node.planeNormal, position) < threshold;
    if (count < ListenerRegion::kMaxPath) path[count] = {i, back};
    ++count;
    i = back ? node.backChild : node.frontChild;
  }
  const int32_t room = RoomOfLeaf(leaves.data(), leaves.count(), i);
  listenerRegion.Learn(nodeArray, path, count, position, room,
                       static_cast<double>(1.0f * planeTolerance));
  return room;
}

namespace {

// The largest extent of the usable plane points on any axis.
double PlanePointExtent(const BspNode* nodes, int32_t nodeCount) noexcept {
  float low[3] = {INFINITY, INFINITY, INFINITY};
  float high[3] = {-INFINITY, -INFINITY, -INFINITY};
  for (int32_t index = 0; index < nodeCount; ++index) {
    const float point[3] = {nodes[index].planePoint.x, nodes[index].planePoint.y,
                            nodes[index].planePoint.z};
    for (int axis = 0; axis < 3; ++axis) {
      if (!(std::fabs(point[axis]) <= RoomGrid::kLargestCoordinate)) continue;
      low[axis] = std::fmin(low[axis], point[axis]);
      high[axis] = std::fmax(high[axis], point[axis]);
    }
  }
  double extent = 0;
  for (int axis = 0; axis < 3; ++axis) {
    if (low[axis] <= high[axis]) extent = std::fmax(extent, double{high[axis]} - low[axis]);
  }
  return extent;
}

// A quarter of a leaf's width where the leaves fill a cube of `extent` as
// cubes: how far a listener moving in small steps goes between calls, at
// most. None (0) without an extent.
float ListenerReach(double extent, int32_t leafCount) noexcept {
  const double leafWidth = extent / std::cbrt(static_cast<double>(leafCount > 1 ? leafCount : 1));
  return static_cast<float>(0.25 * leafWidth);
}

}  // namespace

bool GeometrySet::BuildLocationAids(LocationAids which) noexcept {
  ReleaseLocationAids();
  const double band = static_cast<double>(1.0f * planeTolerance);
  // The cuts serve the grid's walk only, which needs no guards; the grid
  // records where their blocks start. A tree too large for a grid gets
  // neither.
  HeapArray<int32_t> blockStarts;
  if (nodes.count() <= RoomGrid::kMaxNodes &&
      !axisCuts.Build(nodes.data(), nodes.count(), leaves.data(), leaves.count(), root,
                      BackThreshold(planeTolerance), blockStarts)) {
    ReleaseLocationAids();
    return false;
  }
  const RoomGrid::Outcome grid = roomGrid.Build(nodes.data(), nodes.count(), root, band);
  if (grid == RoomGrid::Outcome::kOutOfMemory) {
    ReleaseLocationAids();
    return false;
  }
  if (grid != RoomGrid::Outcome::kBuilt) {
    axisCuts.Release();
    leadsOneWay = root >= 0 && root < nodes.count() && LeadsOneWay(nodes.data(), nodes.count());
    if (leadsOneWay) {
      listenerRegion.Reset(
          ListenerReach(PlanePointExtent(nodes.data(), nodes.count()), leaves.count()));
    }
    return true;
  }
  // A grid exists only for trees that lead one way; the extent of its cells
  // stands for the tree's.
  leadsOneWay = true;
  Vector3 low;
  Vector3 high;
  roomGrid.Bounds(low, high);
  const double extent =
      std::fmax(std::fmax(double{high.x} - low.x, double{high.y} - low.y), double{high.z} - low.z);
  listenerRegion.Reset(ListenerReach(extent, leaves.count()));
  const int32_t* starts = axisCuts.Built() ? blockStarts.get() : nullptr;
  LocationWalk walk = starts != nullptr ? LocationWalk::kGridAndCuts : LocationWalk::kGrid;
  if (which == LocationAids::kWherePaying) walk = ChooseLocationWalk(*this, starts);
  if (walk == LocationWalk::kPlain) roomGrid.Release();
  if (walk == LocationWalk::kGridAndCuts) {
    roomGrid.RecordStarts(starts);
  } else {
    axisCuts.Release();
  }
  return true;
}

void GeometrySet::ReleaseLocationAids() noexcept {
  roomGrid.Release();
  axisCuts.Release();
  listenerRegion.Reset(0.0f);
  leadsOneWay = false;
}

}  // namespace tivel
