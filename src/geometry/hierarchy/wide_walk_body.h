// What the eight-wide walks of wide_walk.cpp and wide_walk_avx.cpp share.
// Each file describes how it tests lanes in a Walk type of its own (see
// lane_walk.h), in an anonymous namespace: being private to the file, it
// keeps every function instantiated for it local to that file, so that the
// linker cannot use the AVX copy of anything where the other walk runs.
#pragma once

#include "geometry/hierarchy/lane_walk.h"
#include "geometry/hierarchy/wide_node.h"

namespace tivel::wide_walk {

struct WideNodeShape {
  using Node = WideNode;
  static constexpr int kLanes = kWideLanes;
  static constexpr int kOrderBits = 3;
};

template <class Walk>
bool WalkWide(const WideNode* nodes, int32_t root, const SegmentProbe& probe,
              const ItemVisitor& visitor) noexcept {
  return WalkNodes<Walk, kWideStackSize>(
      [nodes](int32_t index) noexcept -> const WideNode& { return nodes[index]; }, root, probe,
      [](int32_t item) noexcept { return item; },
      [&visitor](int32_t item) noexcept { return visitor.visit(visitor.context, item); });
}

}  // namespace tivel::wide_walk
