// The region is found by shrinking a box round the position. A plane along
// an axis that the box straddles moves the face on its axis to the float
// where the walk's own arithmetic changes sides. An oblique one moves the
// face on the axis along which its normal is largest, with room to spare
// for the walk's rounding (or, too near the position, every face on its
// wrong side a share of the way), and SideOfBox then decides whether the
// plane is cleared. A box that shrinks only stays cleared of the planes
// before it, so the region is proven once every plane has been.
#include "geometry/rooms/listener_region.h"

#include <cmath>

#include "format/scene_format.h"
#include "geometry/rooms/geometry_set.h"
#include "geometry/rooms/room_grid.h"

namespace tivel {
namespace {

// How much of a leaf the first box spans, in reaches on each side: as wide
// as a few leaves, so that the planes rather than the box bound the region.
constexpr double kFirstBoxReaches = 8.0;
// The share of the plane distance's terms a face is moved by beyond the
// plane, more than SideOfBox allows for the walk's rounding.
constexpr double kFaceMargin = 1.0 / (1 << 18);

// The one axis the plane is perpendicular to, or -1.
int PerpendicularAxis(const BspNode& node) noexcept {
  const float normal[3] = {node.planeNormal.x, node.planeNormal.y, node.planeNormal.z};
  int axis = -1;
  for (int i = 0; i < 3; ++i) {
    if (normal[i] == 0.0f) continue;
    if (axis >= 0) return -1;
    axis = i;
  }
  return axis;
}

// For a plane perpendicular to `axis` (with finite numbers), the walk's
// distance moves one way with the coordinate along the normal and ignores
// the others while they are finite, so one float face decides for every
// position beyond it: the face is moved to the first float, from the
// estimate towards the position, that the walk's own arithmetic sends to
// the side `back` tells. The position itself went there.
void ClearAxisPlane(const BspNode& node, int axis, bool back, const double (&position)[3],
                    double (&low)[3], double (&high)[3], double threshold) noexcept {
  const float normal = (&node.planeNormal.x)[axis];
  Vector3 probe = node.planePoint;
  float& coordinate = (&probe.x)[axis];
  const auto sideIsRight = [&](float value) noexcept {
    coordinate = value;
    return (PlaneDistance(node.planePoint, node.planeNormal, probe) < threshold) == back;
  };
  const bool movesHigh = (normal > 0.0f) == back;
  double& face = movesHigh ? high[axis] : low[axis];
  if (sideIsRight(static_cast<float>(face))) return;
  const auto toward = static_cast<float>(position[axis]);
  float candidate =
      static_cast<float>((&node.planePoint.x)[axis] + threshold / static_cast<double>(normal));
  if (movesHigh ? !(candidate >= toward) : !(candidate <= toward)) candidate = toward;
  constexpr int kSteps = 64;
  for (int step = 0; step < kSteps && !sideIsRight(candidate); ++step) {
    candidate = std::nextafter(candidate, toward);
  }
  if (!sideIsRight(candidate)) candidate = toward;
  face = candidate;
}

// Moves one face of the box so that `node` sends all of it to the side
// `back` tells, keeping `position` inside; false where it cannot.
bool ClearPlane(const BspNode& node, bool back, const double (&position)[3], double (&low)[3],
                double (&high)[3], double band) noexcept {
  const BoxSide wanted = back ? BoxSide::kBack : BoxSide::kFront;
  if (SideOfBox(node, low, high, band) == wanted) return true;
  const double point[3] = {node.planePoint.x, node.planePoint.y, node.planePoint.z};
  const double normal[3] = {node.planeNormal.x, node.planeNormal.y, node.planeNormal.z};
  int axis = 0;
  for (int other = 1; other < 3; ++other) {
    if (std::fabs(normal[other]) > std::fabs(normal[axis])) axis = other;
  }
  if (!(normal[axis] != 0.0)) return false;
  // The other axes' share of the distance at the box's corner farthest
  // towards the wrong side, and the terms' sizes for the margin.
  double others = 0;
  double size = band;
  for (int other = 0; other < 3; ++other) {
    const double a = normal[other] * (low[other] - point[other]);
    const double b = normal[other] * (high[other] - point[other]);
    size += std::fabs(a) + std::fabs(b);
    if (other == axis) continue;
    others += back ? std::fmax(a, b) : std::fmin(a, b);
  }
  const double margin = kFaceMargin * size + 1e-30;
  // The bound on this axis's term: below it behind the plane, above it in
  // front.
  const double term = back ? -band - others - margin : -band - others + margin;
  const double face = point[axis] + term / normal[axis];
  // Behind the plane the term must fall, so the face on the side where it
  // grows moves in; in front, the other one.
  double& moved = (normal[axis] > 0) == back ? high[axis] : low[axis];
  const double before = moved;
  moved = (normal[axis] > 0) == back ? std::fmin(moved, face) : std::fmax(moved, face);
  if (!(low[axis] <= position[axis] && position[axis] <= high[axis])) {
    moved = before;
    // Too near the plane for one face: every face on the wrong side moves
    // in, this axis taking half of the distance the position has to spare
    // and the others a quarter each.
    double distance = 0;
    for (int other = 0; other < 3; ++other) {
      distance += normal[other] * (position[other] - point[other]);
    }
    const double spare = (back ? -band - distance : distance + band) - margin;
    if (!(spare > 0)) return false;
    for (int other = 0; other < 3; ++other) {
      if (normal[other] == 0.0) continue;
      const double reach = (other == axis ? 0.5 : 0.25) * spare / std::fabs(normal[other]);
      if ((normal[other] > 0) == back) {
        high[other] = std::fmin(high[other], position[other] + reach);
      } else {
        low[other] = std::fmax(low[other], position[other] - reach);
      }
    }
  }
  return SideOfBox(node, low, high, band) == wanted;
}

}  // namespace

void ListenerRegion::Reset(float reach) noexcept {
  const float kept = reach > 0.0f && std::isfinite(reach) ? reach : -INFINITY;
  for (int axis = 0; axis < 3; ++axis) reachLanes_[axis] = kept;
  learned_ = false;
  answers_ = 0;
  wait_ = 0;
  backOff_ = 0;
  Forget();
}

void ListenerRegion::Forget() noexcept {
  for (int axis = 0; axis < 3; ++axis) {
    low_[axis] = INFINITY;
    high_[axis] = -INFINITY;
  }
}

void ListenerRegion::Learn(const BspNode* nodes, const PathStep* path, int count,
                           const Vector3& position, int32_t room, double band) noexcept {
  if (learned_) {
    if (answers_ < kPayingAnswers) {
      backOff_ = backOff_ < kLongestWait ? 2 * backOff_ + 1 : kLongestWait;
      wait_ = backOff_;
    } else {
      backOff_ /= 2;
    }
  }
  learned_ = true;
  answers_ = 0;
  Forget();
  const float reach = reachLanes_[0];
  if (!(band >= 0.0) || !(reach > 0.0f) || count > kMaxPath) return;
  const double threshold = band > 0.0 ? -band : -0.0;
  const double at[3] = {position.x, position.y, position.z};
  double low[3];
  double high[3];
  for (int axis = 0; axis < 3; ++axis) {
    if (!(std::fabs(at[axis]) <= RoomGrid::kLargestCoordinate)) return;
    // Floats, so that a face that no plane moves stays exact.
    low[axis] = static_cast<float>(at[axis] - kFirstBoxReaches * reach);
    high[axis] = static_cast<float>(at[axis] + kFirstBoxReaches * reach);
  }
  // Planes along the axes first: they bound one axis each and leave the
  // box's other sides to the oblique planes.
  int oblique[kMaxPath];
  int obliqueCount = 0;
  for (int step = 0; step < count; ++step) {
    const BspNode& node = nodes[path[step].node];
    const int axis = PerpendicularAxis(node);
    if (axis >= 0 && std::isfinite((&node.planeNormal.x)[axis]) &&
        std::fabs((&node.planePoint.x)[axis]) <= RoomGrid::kLargestCoordinate) {
      ClearAxisPlane(node, axis, path[step].back, at, low, high, threshold);
    } else {
      oblique[obliqueCount++] = step;
    }
  }
  for (int i = 0; i < obliqueCount; ++i) {
    const PathStep& step = path[oblique[i]];
    if (!ClearPlane(nodes[step.node], step.back, at, low, high, band)) return;
  }
  // The float box inside the double one.
  float lowF[3];
  float highF[3];
  for (int axis = 0; axis < 3; ++axis) {
    lowF[axis] = static_cast<float>(low[axis]);
    if (lowF[axis] < low[axis]) lowF[axis] = std::nextafter(lowF[axis], INFINITY);
    highF[axis] = static_cast<float>(high[axis]);
    if (highF[axis] > high[axis]) highF[axis] = std::nextafter(highF[axis], -INFINITY);
  }
  for (int axis = 0; axis < 3; ++axis) {
    low_[axis] = lowF[axis];
    high_[axis] = highF[axis];
  }
  room_ = room;
}

}  // namespace tivel
