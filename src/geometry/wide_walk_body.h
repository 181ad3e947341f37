// The eight-wide walk, compiled once in each of wide_walk.cpp and
// wide_walk_avx.cpp. Each file passes a type of its own (in an anonymous
// namespace) whose SignBits gives the sign bits of eight floats, the one
// operation the two instruction sets spell differently; being private to
// the file, it keeps every function instantiated here local to that file,
// so that the linker cannot use the AVX copy of anything where the other
// walk runs.
#pragma once

#include "geometry/lane_walk.h"
#include "geometry/wide_node.h"

namespace tivel::wide_walk {

template <class Isa>
struct WideNodeWalk {
  using Node = WideNode;
  using Lanes = EightFloats;
  static constexpr int kLanes = 8;
  static constexpr int kOrderBits = 3;
  template <class Mask>
  static uint32_t Touched(const Mask& mask) noexcept {
    return Isa::SignBits(__builtin_bit_cast(EightFloats, mask));
  }
  // Item lanes hold ~box, which is negative.
  static uint32_t ItemLanes(const WideNode& node) noexcept {
    EightFloats children;
    std::memcpy(&children, node.child, sizeof children);
    return Isa::SignBits(children);
  }
};

template <class Isa>
bool Walk(const WideNode* nodes, int32_t root, const SegmentProbe& probe,
          const ItemVisitor& visitor) noexcept {
  return WalkNodes<WideNodeWalk<Isa>, kWideStackSize>(
      [nodes](int32_t index) noexcept -> const WideNode& { return nodes[index]; }, root, probe,
      [](int32_t item) noexcept { return item; },
      [&visitor](int32_t item) noexcept { return visitor.visit(visitor.context, item); });
}

}  // namespace tivel::wide_walk
