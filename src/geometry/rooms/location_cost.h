// Whether room location's aids pay for a tree: the walks are played over
// sample positions and their dependent loads and levels counted, which is
// what a walk waits on. A grid over a tree whose planes tilt off the axes
// decides little of the walk, and blocks of cuts broken up by oblique
// planes load more than the nodes they stand for; there the plain walk is
// faster.
#pragma once

#include <cstdint>

namespace tivel {

class GeometrySet;

enum class LocationWalk { kPlain, kGrid, kGridAndCuts };

// The cheapest walk for `set`, whose grid is built and records nodes; with
// `blockStarts` (where in the axis cuts a walk from each node starts) the
// cuts are built too and count as a candidate. The plain walk wins ties.
LocationWalk ChooseLocationWalk(const GeometrySet& set, const int32_t* blockStarts) noexcept;

}  // namespace tivel
