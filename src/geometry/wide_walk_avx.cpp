// The eight-wide walk with AVX: one 256-bit operation per row of lane
// bounds. Only this file is compiled for AVX, and it defines nothing but
// local functions and WalkWideAvx, which runs only where ChosenWideWalk
// found AVX.
#if defined(__AVX__)

#include "geometry/wide_walk_avx.h"

#include "geometry/wide_walk_body.h"

namespace tivel {
namespace {

struct AvxIsa {
  static uint32_t SignBits(const EightFloats& values) noexcept {
    return static_cast<uint32_t>(__builtin_ia32_movmskps256(values));
  }
};

}  // namespace

bool WalkWideAvx(const WideNode* nodes, int32_t root, const SegmentProbe& probe,
                 const ItemVisitor& visitor) noexcept {
  return wide_walk::Walk<AvxIsa>(nodes, root, probe, visitor);
}

}  // namespace tivel

#endif
