// Plane side test and room location.
#include "geometry/geometry_set.h"

#include <cmath>

namespace tivel {

int32_t PlaneSide(const Vector3& planePoint, const Vector3& planeNormal, const Vector3& position,
                  float tolerance, float planeTolerance) noexcept {
  // The difference is single precision; products and sum in double.
  const float dx = position.x - planePoint.x;
  const float dy = position.y - planePoint.y;
  const float dz = position.z - planePoint.z;
  const double d = static_cast<double>(planeNormal.z) * dz +
                   static_cast<double>(planeNormal.y) * dy +
                   static_cast<double>(planeNormal.x) * dx;
  if (!(std::fabs(d) > static_cast<double>(tolerance * planeTolerance))) return 0;  // NaN too
  return d < 0 ? -1 : 1;
}

namespace {

// The plane distance below which PlaneSide(..., 1.0f, planeTolerance) says
// -1, and at or above which it says 0 or 1: the negated band, none below
// zero; for a band that is not a number PlaneSide never says -1.
double BackThreshold(float planeTolerance) noexcept {
  const double band = static_cast<double>(1.0f * planeTolerance);
  if (std::isnan(band)) return -INFINITY;
  return band > 0.0 ? -band : -0.0;
}

// Whether the walk takes the back child: PlaneSide's distance, under the
// same arithmetic, compared once.
bool GoesBack(const BspNode& node, const Vector3& position, double threshold) noexcept {
  const float dx = position.x - node.planePoint.x;
  const float dy = position.y - node.planePoint.y;
  const float dz = position.z - node.planePoint.z;
  const double d = static_cast<double>(node.planeNormal.z) * dz +
                   static_cast<double>(node.planeNormal.y) * dy +
                   static_cast<double>(node.planeNormal.x) * dx;
  return d < threshold;
}

}  // namespace

int32_t GeometrySet::LocateRoom(const Vector3& position) const noexcept {
  int32_t i = root;
  if (i < 0) return -1;
  const BspNode* nodeArray = nodes.data();
  const int32_t nodeCount = nodes.count();
  const double threshold = BackThreshold(planeTolerance);
  if (roomGrid.Built()) {
    // The grid skips the part of the walk that every position of the cell
    // takes alike, and may reach the leaf itself. It exists only for trees
    // whose references all stay in the array and lead one way through it,
    // so this walk needs no guards.
    i = roomGrid.Start(position, i);
    while (i >= 0) {
      const BspNode& node = nodeArray[i];
      i = GoesBack(node, position, threshold) ? node.backChild : node.frontChild;
    }
  } else {
    // A walk longer than the node count must have met a node twice.
    for (int32_t steps = 0; steps < nodeCount && i >= 0; ++steps) {
      if (i >= nodeCount) return -1;
      const BspNode& node = nodeArray[i];
      i = GoesBack(node, position, threshold) ? node.backChild : node.frontChild;
    }
    if (i >= 0) return -1;
  }
  const int32_t leaf = i & 0x7FFFFFFF;
  return leaf < leaves.count() ? leaves.data()[leaf].room : -1;
}

bool GeometrySet::BuildRoomGrid() noexcept {
  const RoomGrid::Outcome outcome =
      roomGrid.Build(nodes.data(), nodes.count(), root, static_cast<double>(1.0f * planeTolerance));
  return outcome != RoomGrid::Outcome::kOutOfMemory;
}

}  // namespace tivel
