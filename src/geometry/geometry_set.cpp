// Plane side test and room location.
#include "geometry/geometry_set.h"

#include <cmath>

namespace tivel {

namespace {

// The signed plane distance, scaled by the normal's length: the difference
// is single precision, products and sum in double.
double PlaneDistance(const Vector3& planePoint, const Vector3& planeNormal,
                     const Vector3& position) noexcept {
  const float dx = position.x - planePoint.x;
  const float dy = position.y - planePoint.y;
  const float dz = position.z - planePoint.z;
  return static_cast<double>(planeNormal.z) * dz + static_cast<double>(planeNormal.y) * dy +
         static_cast<double>(planeNormal.x) * dx;
}

// The plane distance below which PlaneSide(..., 1.0f, planeTolerance) says
// -1, and at or above which it says 0 or 1: the negated band, none below
// zero; for a band that is not a number PlaneSide never says -1.
double BackThreshold(float planeTolerance) noexcept {
  const double band = static_cast<double>(1.0f * planeTolerance);
  if (std::isnan(band)) return -INFINITY;
  return band > 0.0 ? -band : -0.0;
}

}  // namespace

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
  // One step down: PlaneSide's decision, with its distance compared once.
  const double threshold = BackThreshold(planeTolerance);
  const auto next = [&](int32_t index) noexcept {
    const BspNode& node = nodeArray[index];
    return PlaneDistance(node.planePoint, node.planeNormal, position) < threshold ? node.backChild
                                                                                  : node.frontChild;
  };
  if (roomGrid.Built()) {
    // The grid skips the part of the walk that every position of the cell
    // takes alike, and may reach the leaf itself. It exists only for trees
    // whose references all stay in the array and lead one way through it,
    // so this walk needs no guards.
    i = roomGrid.Start(position, i);
    while (i >= 0) i = next(i);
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

bool GeometrySet::BuildRoomGrid() noexcept {
  const RoomGrid::Outcome outcome =
      roomGrid.Build(nodes.data(), nodes.count(), root, static_cast<double>(1.0f * planeTolerance));
  return outcome != RoomGrid::Outcome::kOutOfMemory;
}

}  // namespace tivel
