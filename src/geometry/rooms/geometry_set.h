// GeometrySet: one BSP tree that divides space into rooms.
#pragma once

#include <tivelman/tivelman.h>

#include "format/scene_format.h"
#include "geometry/rooms/axis_cuts.h"
#include "geometry/rooms/listener_region.h"
#include "geometry/rooms/room_grid.h"
#include "platform/heap.h"

namespace tivel {

// The room of the leaf that a leaf reference (top bit set) names; -1 for a
// reference beyond the leaves.
inline int32_t RoomOfLeaf(const BspLeaf* leaves, int32_t leafCount, int32_t reference) noexcept {
  const int32_t leaf = reference & 0x7FFFFFFF;
  return leaf < leafCount ? leaves[leaf].room : -1;
}

// Storage of one fixed-capacity array: allocated once at construction for
// exactly the capacity; the count in use is cut to it.
template <class T>
class FixedBuffer {
 public:
  explicit FixedBuffer(int32_t capacity) noexcept : capacity_(capacity > 0 ? capacity : 0) {
    if (capacity_ > 0 && !storage_.Allocate(capacity_)) capacity_ = 0;
  }
  T* data() const noexcept { return storage_.get(); }
  bool HasStorage() const noexcept { return static_cast<bool>(storage_); }
  int32_t count() const noexcept { return count_; }
  int32_t capacity() const noexcept { return capacity_; }
  void SetCount(int32_t count) noexcept {
    count_ = count < 0 ? 0 : (count > capacity_ ? capacity_ : count);
  }

 private:
  HeapArray<T> storage_;
  int32_t capacity_;
  int32_t count_ = 0;
};

// The signed plane distance, scaled by the normal's length: the difference
// is single precision, products and sum in double.
inline double PlaneDistance(const Vector3& planePoint, const Vector3& planeNormal,
                            const Vector3& position) noexcept {
  const float dx = position.x - planePoint.x;
  const float dy = position.y - planePoint.y;
  const float dz = position.z - planePoint.z;
  return static_cast<double>(planeNormal.z) * dz + static_cast<double>(planeNormal.y) * dy +
         static_cast<double>(planeNormal.x) * dx;
}

// The plane distance below which PlaneSide(..., 1.0f, planeTolerance) says
// -1, and at or above which it says 0 or 1.
double BackThreshold(float planeTolerance) noexcept;

// A point lies in front of a plane, behind it, or within its tolerance band.
int32_t PlaneSide(const Vector3& planePoint, const Vector3& planeNormal, const Vector3& position,
                  float tolerance, float planeTolerance = 1.0f) noexcept;

// Which location aids BuildLocationAids keeps: those that the cost model
// finds pay for the tree, or every one the tree can have.
enum class LocationAids { kWherePaying, kAll };

class GeometrySet {
 public:
  GeometrySet(int32_t rootIndex, int32_t nodeCapacity, int32_t leafCapacity) noexcept
      : root(rootIndex), nodes(nodeCapacity), leaves(leafCapacity) {}

  // The room of the leaf whose region holds `position`; -1 without a tree.
  // A tree that breaks its invariants (references out of range, a cycle)
  // answers -1 instead of reading outside its arrays or looping.
  int32_t LocateRoom(const Vector3& position) const noexcept;
  // LocateRoom for the listener, whose position moves by small steps from
  // call to call (`previous` is where it was before): answered from
  // listenerRegion while it moves by small steps inside it, and a new region
  // learned when it leaves by a small step.
  int32_t LocateListenerRoom(const Vector3& position, const Vector3& previous) noexcept;
  // Builds roomGrid and, where there is a grid, axisCuts for the tree as it
  // stands, keeps `which` of them, and prepares listenerRegion; false, with
  // no aid, only when out of memory. A tree that one of them cannot serve
  // is left without it.
  bool BuildLocationAids(LocationAids which = LocationAids::kWherePaying) noexcept;
  void ReleaseLocationAids() noexcept;

  int32_t root;
  FixedBuffer<BspNode> nodes;
  FixedBuffer<BspLeaf> leaves;
  float planeTolerance = 1.0f;
  RoomGrid roomGrid;              // derived: where LocateRoom's walk may start
  AxisCutTable axisCuts;          // derived, with a grid only: its side tests for axis planes
  ListenerRegion listenerRegion;  // derived: where the listener stays in its leaf
  bool leadsOneWay = false;       // derived: the walk from the root needs no guards

 private:
  // The walk from the root that records its path for listenerRegion.
  int32_t LearnListenerRegion(const Vector3& position) noexcept;
};

}  // namespace tivel
