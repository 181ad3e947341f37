// The eight-wide walk for any processor, and the choice between it and the
// AVX walk.
#include <atomic>

#include "geometry/hierarchy/wide_node.h"
#include "geometry/hierarchy/wide_walk_body.h"

#if defined(TIVELMAN_AVX_WALK)
#include "geometry/hierarchy/wide_walk_avx.h"
#endif

namespace tivel {
namespace {

// Each row of eight lanes as two groups of four.
struct BaselineWideWalk : wide_walk::WideNodeShape {
  using Lanes = FourFloats;
  template <uint32_t kOctant>
  static uint32_t Hits(const ProbeTerms<FourFloats>& probe, const WideNode& node) noexcept {
    return LaneBits(ProbeLaneGroup<kOctant, BaselineWideWalk>(probe, node, 0)) |
           LaneBits(ProbeLaneGroup<kOctant, BaselineWideWalk>(probe, node, 4)) << 4;
  }
  // Item lanes hold ~item, which is negative.
  static uint32_t ItemLanes(const WideNode& node) noexcept {
    FourInts low;
    FourInts high;
    std::memcpy(&low, node.child, sizeof low);
    std::memcpy(&high, node.child + 4, sizeof high);
    return LaneBits(low < FourInts{}) | LaneBits(high < FourInts{}) << 4;
  }
};

bool WalkWideBaseline(const WideNode* nodes, int32_t root, const SegmentProbe& probe,
                      const ItemVisitor& visitor) noexcept {
  return wide_walk::WalkWide<BaselineWideWalk>(nodes, root, probe, visitor);
}

std::atomic<bool> forceBaseline{false};

}  // namespace

WideWalk ChosenWideWalk() noexcept {
#if defined(TIVELMAN_AVX_WALK)
  // The check covers the system too: AVX counts only where it saves the
  // 256-bit registers on a switch.
  __builtin_cpu_init();
  if (!forceBaseline.load(std::memory_order_relaxed) && __builtin_cpu_supports("avx")) {
    return WalkWideAvx;
  }
#endif
  return WalkWideBaseline;
}

void ForceBaselineWideWalk(bool force) noexcept {
  forceBaseline.store(force, std::memory_order_relaxed);
}

}  // namespace tivel
