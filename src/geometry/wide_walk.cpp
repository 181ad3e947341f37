// The eight-wide walk for any processor (without AVX the compiler takes
// each row of eight lanes as two halves of four), and the choice between it
// and the AVX walk.
#include <atomic>

#include "geometry/wide_walk_body.h"

#if defined(TIVELMAN_AVX_WALK)
#include "geometry/wide_walk_avx.h"
#endif

namespace tivel {
namespace {

struct BaselineIsa {
  static uint32_t SignBits(const EightFloats& values) noexcept {
#if defined(__SSE__)
    struct Halves {
      FourFloats low;
      FourFloats high;
    };
    const Halves halves = __builtin_bit_cast(Halves, values);
    return static_cast<uint32_t>(__builtin_ia32_movmskps(halves.low)) |
           static_cast<uint32_t>(__builtin_ia32_movmskps(halves.high)) << 4;
#else
    uint32_t bits = 0;
    for (int lane = 0; lane < 8; ++lane) {
      bits |= (__builtin_bit_cast(uint32_t, values[lane]) >> 31) << lane;
    }
    return bits;
#endif
  }
};

bool WalkWideBaseline(const WideNode* nodes, int32_t root, const SegmentProbe& probe,
                      const ItemVisitor& visitor) noexcept {
  return wide_walk::Walk<BaselineIsa>(nodes, root, probe, visitor);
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
