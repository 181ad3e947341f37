// Plane side test and room location.
#include "geometry/geometry_set.h"

#include <cmath>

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
  const auto next = [&](int32_t index) noexcept {
    const BspNode& node = nodeArray[index];
    return PlaneDistance(node.planePoint, node.planeNormal, position) <
                   BackThreshold(planeTolerance)
               ? node.backChild
               : node.frontChild;
  };
  if (roomGrid.Built()) {
    // The grid skips the part of the walk that every position of the cell
    // takes alike, and may reach the leaf itself. It exists only for trees
    // whose references all stay in the array and lead one way through it,
    // so this walk needs no guards.
    bool inside;
    i = roomGrid.Start(position, i, inside);
    if (axisCuts.Built() && (inside || AxisCutTable::Serves(position))) {
      i = axisCuts.Walk(position, i, next);
    } else {
      while (i >= 0) i = next(i);
    }
  } else {
    // A walk longer than the node count must have met a node twice.
    for (int32_t steps = 0; steps < nodeCount && i >= 0; ++steps) {
      if (i >= nodeCount) return -1;
      i = next(i);
    }
    if (i >= 0) return -1;
  }
  const int32_t leaf = i & 0x7FFFFFFF;
  return leaf < leaves.count() ? leaves.data()[leaf].room : -1;
}

bool GeometrySet::BuildLocationAids() noexcept {
  ReleaseLocationAids();
  const double band = static_cast<double>(1.0f * planeTolerance);
  if (roomGrid.Build(nodes.data(), nodes.count(), root, band) == RoomGrid::Outcome::kOutOfMemory) {
    return false;
  }
  // The cuts serve the grid's walk only, which needs no guards.
  if (roomGrid.Built() &&
      !axisCuts.Build(nodes.data(), nodes.count(), BackThreshold(planeTolerance))) {
    ReleaseLocationAids();
    return false;
  }
  return true;
}

void GeometrySet::ReleaseLocationAids() noexcept {
  roomGrid.Release();
  axisCuts.Release();
}

}  // namespace tivel
