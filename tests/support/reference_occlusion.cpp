// Every rule step by step, as plainly as it can be written. Three rules
// settle what a plain reading leaves open, and the library follows them too:
// - a room outside -1 to roomCount - 1 counts as no room (-1), and so does
//   a parent entry outside that range;
// - a chain of parents that has not ended after roomCount steps gives -1;
// - the rooms below a room add their boxes to one running level, so the
//   result is the level over all tested boxes. (Taking each child's
//   returned level instead differs only when floorLevel >= 0 and a child
//   tests no box, which no caller can observe: EvaluateSource ignores every
//   gathered level of 0 or more.)
// A matrix that is missing names no material, and a materials array that
// is missing holds none, so that every entry of 0 or more names the default.
#include "support/reference_occlusion.h"

#include <bit>
#include <cmath>

#include "geometry/rooms/geometry_set.h"

namespace tivel::reference {
namespace {

int32_t InRange(const ManagerState& state, int32_t room) {
  return room >= 0 && room < state.roomCount ? room : -1;
}

int32_t Parent(const ManagerState& state, int32_t room) {
  return InRange(state, state.roomParents[static_cast<size_t>(room)]);
}

struct Face {
  int32_t kind;
  Vector3 normal;
  Vector3 point;
};

double Component(const Vector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

Vector3 Intersect(const Vector3& s, const Vector3& t, const Vector3& q, const Vector3& n) {
  double numerator = 0.0;
  double denominator = 0.0;
  for (int axis = 0; axis < 3; ++axis) {
    numerator += (Component(q, axis) - Component(s, axis)) * Component(n, axis);
    denominator += (Component(t, axis) - Component(s, axis)) * Component(n, axis);
  }
  const double u = static_cast<float>(numerator / denominator);
  return {static_cast<float>((1.0 - u) * s.x + u * t.x),
          static_cast<float>((1.0 - u) * s.y + u * t.y),
          static_cast<float>((1.0 - u) * s.z + u * t.z)};
}

bool InFace(const Vector3& p, int32_t kind, const Vector3& lo, const Vector3& hi) {
  // Kinds 0, 1: x and y; 2, 3: x and z; 4, 5: z and y.
  const int first = kind <= 3 ? 0 : 2;
  const int second = kind <= 1 ? 1 : (kind <= 3 ? 2 : 1);
  return Component(p, first) >= Component(lo, first) &&
         Component(p, first) <= Component(hi, first) &&
         Component(p, second) >= Component(lo, second) &&
         Component(p, second) <= Component(hi, second);
}

Vector3 Unit(const Vector3& from, const Vector3& to) {
  const double dx = static_cast<double>(to.x) - from.x;
  const double dy = static_cast<double>(to.y) - from.y;
  const double dz = static_cast<double>(to.z) - from.z;
  const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
  if (length == 0.0) return {0.0f, 0.0f, 0.0f};
  return {static_cast<float>(dx / length), static_cast<float>(dy / length),
          static_cast<float>(dz / length)};
}

int32_t Edge(const ManagerState& state, const Vector3& listener, const Vector3& source,
             const Vector3& crossing, int32_t kind, const Vector3& lo, const Vector3& hi) {
  Vector3 e = crossing;
  if (kind == 2 || kind == 3) {
    const double middle = (static_cast<double>(lo.z) - hi.z) * 0.5 + hi.z;
    e.z = e.z < middle ? hi.z : lo.z;
  } else {
    const double middle = (static_cast<double>(lo.y) - hi.y) * 0.5 + hi.y;
    e.y = e.y < middle ? hi.y : lo.y;
  }
  const Vector3 u = Unit(e, listener);
  const Vector3 w = Unit(e, source);
  const double d = static_cast<double>(u.x) * w.x + static_cast<double>(u.y) * w.y +
                   static_cast<double>(u.z) * w.z;
  const int32_t floorLevel = state.obstructionModel.floorLevel;
  if (d >= 0) return floorLevel;
  const double r = d + 1.0;
  const double a =
      state.obstructionModel.angle * static_cast<double>(std::bit_cast<float>(0x3C360B61u));
  if (!(r < a) || !(a > 0)) return floorLevel;
  return static_cast<int32_t>(floorLevel * r / a);
}

uint32_t Code(const Vector3& p, const Vector3& lo, const Vector3& hi) {
  uint32_t code = 0;
  if (p.x < lo.x)
    code |= 0x20;
  else if (p.x > hi.x)
    code |= 0x10;
  if (p.y < lo.y)
    code |= 0x08;
  else if (p.y > hi.y)
    code |= 0x04;
  if (p.z < lo.z)
    code |= 0x02;
  else if (p.z > hi.z)
    code |= 0x01;
  return code;
}

// Shares one running level over the whole recursion; true once it has
// reached floorLevel.
bool Gather(const ManagerState& state, int32_t set, const Vector3& p, int32_t r, int32_t& result) {
  const int32_t floorLevel = state.obstructionModel.floorLevel;
  const auto take = [&](int32_t v) {
    if (v < result) result = v;
    return result <= floorLevel;
  };
  for (const ObstacleNode* n = state.globalObstacles.first; n != nullptr; n = n->next) {
    if (take(BoxObstruction(state, p, n->box))) return true;
  }
  if (state.setObstacles) {
    for (const ObstacleNode* n = state.setObstacles[static_cast<size_t>(set)].first; n != nullptr;
         n = n->next) {
      if (take(BoxObstruction(state, p, n->box))) return true;
    }
  }
  if (r >= 0 && state.roomParents) {
    for (int32_t i = 0; i < state.roomCount; ++i) {
      if (state.roomParents[static_cast<size_t>(i)] == r && Gather(state, set, p, i, result)) {
        return true;
      }
    }
  }
  if (!state.boxCounts || !state.boxes) return false;
  const int32_t n = state.boxCounts[static_cast<size_t>(set)];
  const ObstacleBox* b = state.boxes[static_cast<size_t>(set)];
  if (b == nullptr) return false;
  int32_t i = 0;
  while (i < n && b[i].key != r) {
    if (b[i].key > r) return false;
    ++i;
  }
  for (; i < n && b[i].key == r; ++i) {
    if (take(BoxObstruction(state, p, b[i]))) return true;
  }
  return false;
}

}  // namespace

int32_t BoxObstruction(const ManagerState& state, const Vector3& p, const ObstacleBox& box) {
  const Vector3& l = state.listenerPosition;
  const Vector3& lo = box.minCorner;
  const Vector3& hi = box.maxCorner;
  const uint32_t listenerCode = Code(l, lo, hi);
  const uint32_t sourceCode = Code(p, lo, hi);
  if (listenerCode & sourceCode) return 0;
  Face faces[3];
  int count = 0;
  if (sourceCode & 0x20) faces[count++] = {4, {-1, 0, 0}, lo};
  if (sourceCode & 0x10) faces[count++] = {5, {1, 0, 0}, hi};
  if (sourceCode & 0x08) faces[count++] = {3, {0, -1, 0}, lo};
  if (sourceCode & 0x04) faces[count++] = {2, {0, 1, 0}, hi};
  if (sourceCode & 0x02) faces[count++] = {0, {0, 0, -1}, lo};
  if (sourceCode & 0x01) faces[count++] = {1, {0, 0, 1}, hi};
  for (int i = 0; i < count; ++i) {
    const Vector3 crossing = Intersect(p, l, faces[i].point, faces[i].normal);
    if (InFace(crossing, faces[i].kind, lo, hi)) {
      return Edge(state, l, p, crossing, faces[i].kind, lo, hi);
    }
  }
  return 0;
}

int32_t GatherObstruction(const ManagerState& state, int32_t set, const Vector3& source,
                          int32_t room) {
  int32_t result = 0;
  return Gather(state, set, source, room, result) ? state.obstructionModel.floorLevel : result;
}

int32_t TopLevelRoom(const ManagerState& state, int32_t room) {
  if (!state.roomParents) return -1;
  room = InRange(state, room);
  if (room < 0) return room;
  for (int32_t steps = 0; Parent(state, room) >= 0; ++steps) {
    if (steps == state.roomCount) return -1;
    room = Parent(state, room);
  }
  return room;
}

SourceAnswer EvaluateSource(const ManagerState& state, int32_t set, const Vector3& p,
                            uint32_t flags) {
  SourceAnswer out = {0, 0.0f, 0, 0.25f, 0.5f};
  const int32_t s = InRange(state, state.geometrySets[static_cast<size_t>(set)]->LocateRoom(p));
  const int32_t listener = InRange(state, state.listenerRoom);
  int32_t e = -2;
  if (state.roomMaterials) {
    e = state.roomMaterials[static_cast<size_t>(listener + 1) *
                                (static_cast<size_t>(state.roomCount) + 1) +
                            static_cast<size_t>(s + 1)];
  }
  const MaterialPreset* material = nullptr;
  if (e == -1) material = &state.defaultMaterial;
  if (e >= 0) {
    const bool exists = state.materials && e < state.materialCount;
    material = exists ? &state.materials[static_cast<size_t>(e)] : &state.defaultMaterial;
  }
  if (material != nullptr) {
    if (material->kind == 1) {
      out.obstructionLevel = material->level;
      out.obstructionRatio = material->ratio;
    } else {
      out.occlusionLevel = material->level;
      out.occlusionRatio = material->ratio;
      out.occlusionSecondRatio = material->secondRatio;
    }
  }
  const int32_t a = reference::TopLevelRoom(state, listener);
  const int32_t b = reference::TopLevelRoom(state, s);
  if ((flags & 4) || a != b) return out;
  const int32_t g = GatherObstruction(state, set, p, b);
  if (g >= 0) return out;
  if (state.obstructionModel.ratio > out.obstructionRatio || out.obstructionLevel == 0) {
    out.obstructionRatio = state.obstructionModel.ratio;
  }
  if (g < out.obstructionLevel) out.obstructionLevel = g;
  return out;
}

}  // namespace tivel::reference
