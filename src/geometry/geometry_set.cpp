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

int32_t GeometrySet::LocateRoom(const Vector3& position) const noexcept {
  int32_t i = root;
  if (i < 0) return -1;
  // The grid, where there is one, skips the part of the walk that every
  // position of the cell takes alike; it may reach the leaf itself.
  if (roomGrid.Built()) i = roomGrid.Start(position, i);
  const BspNode* nodeArray = nodes.data();
  const int32_t nodeCount = nodes.count();
  // A walk longer than the node count must have met a node twice.
  for (int32_t steps = 0; steps < nodeCount && i >= 0; ++steps) {
    if (i >= nodeCount) return -1;
    const BspNode& node = nodeArray[i];
    const int32_t side =
        PlaneSide(node.planePoint, node.planeNormal, position, 1.0f, planeTolerance);
    i = side >= 0 ? node.frontChild : node.backChild;
  }
  if (i >= 0) return -1;
  const int32_t leaf = i & 0x7FFFFFFF;
  return leaf < leaves.count() ? leaves.data()[leaf].room : -1;
}

bool GeometrySet::BuildRoomGrid() noexcept {
  const RoomGrid::Outcome outcome =
      roomGrid.Build(nodes.data(), nodes.count(), root, static_cast<double>(1.0f * planeTolerance));
  return outcome != RoomGrid::Outcome::kOutOfMemory;
}

}  // namespace tivel
