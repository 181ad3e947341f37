// The eight-wide walk with AVX: one 256-bit operation per row of lane
// bounds. Only this file is compiled for AVX, and it defines nothing but
// local functions and WalkWideAvx, which runs only where ChosenWideWalk
// found AVX.
#if defined(__AVX__)

#include "geometry/hierarchy/wide_walk_avx.h"

#include "geometry/hierarchy/wide_walk_body.h"

namespace tivel {
namespace {

// One 256-bit operation per row of eight lanes.
struct AvxWideWalk : wide_walk::WideNodeShape {
  using Lanes = EightFloats;
  static uint32_t SignBits(const EightFloats& values) noexcept {
    return static_cast<uint32_t>(__builtin_ia32_movmskps256(values));
  }
  template <uint32_t kOctant>
  static uint32_t Hits(const ProbeTerms<EightFloats>& probe, const WideNode& node) noexcept {
    return SignBits(
        __builtin_bit_cast(EightFloats, ProbeLaneGroup<kOctant, AvxWideWalk>(probe, node, 0)));
  }
  // Item lanes hold ~item, which is negative.
  static uint32_t ItemLanes(const WideNode& node) noexcept {
    EightFloats children;
    std::memcpy(&children, node.child, sizeof children);
    return SignBits(children);
  }
};

}  // namespace

bool WalkWideAvx(const WideNode* nodes, int32_t root, const SegmentProbe& probe,
                 const ItemVisitor& visitor) noexcept {
  return wide_walk::WalkWide<AvxWideWalk>(nodes, root, probe, visitor);
}

}  // namespace tivel

#endif
