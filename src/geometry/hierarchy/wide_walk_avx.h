// The AVX walk over eight-wide nodes, compiled where the compiler can
// target AVX (TIVELMAN_AVX_WALK); to be called only where the processor and
// system run AVX, which ChosenWideWalk checks.
#pragma once

#include "geometry/hierarchy/wide_node.h"

namespace tivel {

bool WalkWideAvx(const WideNode* nodes, int32_t root, const SegmentProbe& probe,
                 const ItemVisitor& visitor) noexcept;

}  // namespace tivel
