// Cuts for BSP nodes whose planes are perpendicular to an axis.
#include "geometry/axis_cuts.h"

#include <cmath>
#include <cstring>

#include "geometry/geometry_set.h"

namespace tivel {

namespace {

// Floats ordered as integers: -0 and +0 share key 0.
int64_t KeyOf(float value) noexcept {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const int64_t magnitude = bits & 0x7FFFFFFFu;
  return (bits & 0x80000000u) != 0 ? -magnitude : magnitude;
}

float FloatOf(int64_t key) noexcept {
  const uint32_t bits =
      key < 0 ? 0x80000000u | static_cast<uint32_t>(-key) : static_cast<uint32_t>(key);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The one axis the normal points along, or -1 when the plane is not
// perpendicular to an axis or its numbers could make a difference or a
// product infinite or not a number.
int NormalAxis(const BspNode& node) noexcept {
  const float normal[3] = {node.planeNormal.x, node.planeNormal.y, node.planeNormal.z};
  const float point[3] = {node.planePoint.x, node.planePoint.y, node.planePoint.z};
  int axis = -1;
  for (int i = 0; i < 3; ++i) {
    if (!std::isfinite(point[i]) || !std::isfinite(normal[i])) return -1;
    if (normal[i] == 0.0f) continue;
    if (axis >= 0) return -1;
    axis = i;
  }
  return axis;
}

// Where the search for a cut starts. With y the signed coordinate and u the
// signed plane coordinate, the walk takes the back child when |normal| *
// fl(y - u) lies below the threshold: first the float difference at which
// that stops, then the middle between it and the float below, where the
// rounded difference changes, moved by u. The rounding of y - u makes a
// plain estimate (u + threshold / |normal|) miss by many floats where the
// cut lies near zero, a floor at height 1 with a band of 1 for one; this
// one misses by a float or two. Any estimate gives the same cut.
double EstimateCut(float magnitude, float planeCoordinate, double backThreshold) noexcept {
  if (!(backThreshold > -INFINITY)) return -INFINITY;
  float front = static_cast<float>(backThreshold / magnitude);
  for (int i = 0; i < 4 && magnitude * static_cast<double>(front) < backThreshold; ++i) {
    front = std::nextafter(front, INFINITY);
  }
  for (int i = 0; i < 4; ++i) {
    const float below = std::nextafter(front, -INFINITY);
    if (!(magnitude * static_cast<double>(below) >= backThreshold)) break;
    front = below;
  }
  const double middle =
      0.5 * (static_cast<double>(front) + static_cast<double>(std::nextafter(front, -INFINITY)));
  return middle + planeCoordinate;
}

// The cut of a node perpendicular to `axis`: with sense +1 for a normal
// along the axis and -1 against it, the signed coordinate y = sense * p
// goes to the back child exactly when y < cut. The walk's distance grows
// with y on either sense, so the back positions are the keys below one
// boundary, found from an estimate by galloping, then bisection.
float CutOf(const BspNode& node, int axis, double backThreshold) noexcept {
  const float normal = (&node.planeNormal.x)[axis];
  const float sense = normal > 0.0f ? 1.0f : -1.0f;
  // The other coordinates on the plane point give exact zero differences;
  // any finite ones within kLargestCoordinate give zero products alike.
  Vector3 position = node.planePoint;
  float& coordinate = (&position.x)[axis];
  const auto back = [&](int64_t key) noexcept {
    coordinate = sense * FloatOf(key);
    return PlaneDistance(node.planePoint, node.planeNormal, position) < backThreshold;
  };
  const int64_t lowest = KeyOf(-AxisCutTable::kLargestCoordinate);
  const int64_t highest = KeyOf(AxisCutTable::kLargestCoordinate);

  const double estimate =
      EstimateCut(std::fabs(normal), sense * (&node.planePoint.x)[axis], backThreshold);
  int64_t start;
  if (estimate <= -AxisCutTable::kLargestCoordinate) {
    start = lowest;
  } else if (estimate >= AxisCutTable::kLargestCoordinate) {
    start = highest;
  } else {
    start = KeyOf(static_cast<float>(estimate));
  }
  // Invariant: back(below) or below == lowest - 1; !back(above) or
  // above == highest + 1.
  int64_t below;
  int64_t above;
  if (back(start)) {
    below = start;
    for (int64_t step = 1;; step *= 2) {
      above = below + step;
      if (above > highest) {
        above = highest + 1;
        break;
      }
      if (!back(above)) break;
      below = above;
    }
  } else {
    above = start;
    for (int64_t step = 1;; step *= 2) {
      below = above - step;
      if (below < lowest) {
        below = lowest - 1;
        break;
      }
      if (back(below)) break;
      above = below;
    }
  }
  while (above - below > 1) {
    const int64_t middle = below + (above - below) / 2;
    (back(middle) ? below : above) = middle;
  }
  return FloatOf(above);
}

}  // namespace

bool AxisCutTable::Build(const BspNode* nodes, int32_t nodeCount, double backThreshold) noexcept {
  Release();
  if (nodes == nullptr || nodeCount <= 0 || nodeCount > INT32_MAX / kStride) return true;
  if (!cuts_.AllocateForOverwrite(nodeCount)) return false;
  AxisCut* cuts = cuts_.get();
  // Each node's axis first, with whether its normal points along it.
  int32_t perpendicular = 0;
  for (int32_t i = 0; i < nodeCount; ++i) {
    const BspNode& node = nodes[i];
    // Children become byte offsets: every one must lie in the table.
    if (node.frontChild >= nodeCount || node.backChild >= nodeCount) {
      Release();
      return true;
    }
    const int axis = NormalAxis(node);
    cuts[i].axis = axis < 0 ? AxisCut::kGeneral : static_cast<uint8_t>(axis);
    cuts[i].along = axis >= 0 && (&node.planeNormal.x)[axis] > 0.0f;
    perpendicular += axis >= 0;
  }
  if (perpendicular < nodeCount - perpendicular) {
    Release();
    return true;
  }
  for (int32_t i = 0; i < nodeCount; ++i) {
    AxisCut& entry = cuts[i];
    if (entry.axis == AxisCut::kGeneral) continue;
    const float cut = CutOf(nodes[i], entry.axis, backThreshold);
    // Against the axis, back is -p < c, that is p > -c: positions below
    // the float after -c go to the front.
    entry.cut = entry.along ? cut : std::nextafter(-cut, INFINITY);
  }
  // Then the children's cuts into their parents.
  const auto below = [&](int32_t i) noexcept {
    return cuts[i].along ? nodes[i].backChild : nodes[i].frontChild;
  };
  const auto above = [&](int32_t i) noexcept {
    return cuts[i].along ? nodes[i].frontChild : nodes[i].backChild;
  };
  const auto referenceOf = [](int32_t child) noexcept {
    return child >= 0 ? child * kStride : child;
  };
  for (int32_t i = 0; i < nodeCount; ++i) {
    AxisCut& entry = cuts[i];
    if (entry.axis == AxisCut::kGeneral) continue;
    const int32_t children[2] = {below(i), above(i)};
    for (int side = 0; side < 2; ++side) {
      const int32_t child = children[side];
      if (child >= 0 && cuts[child].axis != AxisCut::kGeneral) {
        entry.childCut[side] = cuts[child].cut;
        entry.childAxis[side] = cuts[child].axis;
        entry.next[2 * side] = referenceOf(below(child));
        entry.next[2 * side + 1] = referenceOf(above(child));
      } else {
        // Every position that the cuts serve lies below infinity.
        entry.childCut[side] = INFINITY;
        entry.childAxis[side] = 0;
        entry.next[2 * side] = referenceOf(child);
        entry.next[2 * side + 1] = referenceOf(child);
      }
    }
  }
  return true;
}

}  // namespace tivel
