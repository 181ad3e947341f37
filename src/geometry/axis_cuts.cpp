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

  const double estimate = sense * ((&node.planePoint.x)[axis] + backThreshold / normal);
  int64_t start = 0;
  if (estimate <= -AxisCutTable::kLargestCoordinate) {
    start = lowest;
  } else if (estimate >= AxisCutTable::kLargestCoordinate) {
    start = highest;
  } else if (estimate == estimate) {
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
  int32_t perpendicular = 0;
  for (int32_t i = 0; i < nodeCount; ++i) {
    // Children become byte offsets: every one must lie in the table.
    if (nodes[i].frontChild >= nodeCount || nodes[i].backChild >= nodeCount) return true;
    perpendicular += NormalAxis(nodes[i]) >= 0;
  }
  if (perpendicular < nodeCount - perpendicular) return true;
  if (!cuts_.AllocateForOverwrite(nodeCount)) return false;
  // Each node's own cut first, then the children's into their parents.
  for (int32_t i = 0; i < nodeCount; ++i) {
    const BspNode& node = nodes[i];
    AxisCut& entry = cuts_[static_cast<size_t>(i)];
    entry = {};
    const int axis = NormalAxis(node);
    if (axis < 0) {
      entry.axis = AxisCut::kGeneral;
    } else if ((&node.planeNormal.x)[axis] > 0.0f) {
      entry.cut = CutOf(node, axis, backThreshold);
      entry.axis = static_cast<uint8_t>(axis);
    } else {
      // Against the axis, back is -p < c, that is p > -c: positions below
      // the float after -c go to the front.
      entry.cut = std::nextafter(-CutOf(node, axis, backThreshold), INFINITY);
      entry.axis = static_cast<uint8_t>(axis);
    }
  }
  const auto referenceOf = [](int32_t child) noexcept {
    return child >= 0 ? child * kStride : child;
  };
  // The children below and above a node with a cut.
  const auto children = [&](int32_t i, int32_t(&below_above)[2]) noexcept {
    const BspNode& node = nodes[i];
    const bool along = (&node.planeNormal.x)[cuts_[static_cast<size_t>(i)].axis] > 0.0f;
    below_above[0] = along ? node.backChild : node.frontChild;
    below_above[1] = along ? node.frontChild : node.backChild;
  };
  for (int32_t i = 0; i < nodeCount; ++i) {
    AxisCut& entry = cuts_[static_cast<size_t>(i)];
    if (entry.axis == AxisCut::kGeneral) continue;
    int32_t own[2];
    children(i, own);
    for (int side = 0; side < 2; ++side) {
      const int32_t child = own[side];
      const bool cut = child >= 0 && cuts_[static_cast<size_t>(child)].axis != AxisCut::kGeneral;
      if (cut) {
        int32_t grandchildren[2];
        children(child, grandchildren);
        entry.childCut[side] = cuts_[static_cast<size_t>(child)].cut;
        entry.childAxis[side] = cuts_[static_cast<size_t>(child)].axis;
        entry.next[2 * side] = referenceOf(grandchildren[0]);
        entry.next[2 * side + 1] = referenceOf(grandchildren[1]);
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
