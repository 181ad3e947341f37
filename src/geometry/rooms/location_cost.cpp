// The cost model: every load whose address the previous step gives counts
// two, every level decided by a comparison one. Sample positions lie at
// random (from a fixed seed) in the box the grid covers.
#include "geometry/rooms/location_cost.h"

#include "geometry/rooms/geometry_set.h"

namespace tivel {
namespace {

constexpr int kSamples = 512;
constexpr int64_t kLoad = 2;
constexpr int64_t kLevel = 1;

// A fraction in [0, 1) from a 32-bit xorshift generator.
float NextFraction(uint32_t& state) noexcept {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return static_cast<float>(state >> 8) * (1.0f / (1 << 24));
}

}  // namespace

LocationWalk ChooseLocationWalk(const GeometrySet& set, const int32_t* blockStarts) noexcept {
  const BspNode* nodes = set.nodes.data();
  const double threshold = BackThreshold(set.planeTolerance);
  Vector3 low;
  Vector3 high;
  set.roomGrid.Bounds(low, high);
  int64_t plain = 0;
  int64_t grid = 0;
  int64_t cuts = 0;
  uint32_t random = 0x9E3779B9u;
  for (int s = 0; s < kSamples; ++s) {
    const Vector3 sample{low.x + (high.x - low.x) * NextFraction(random),
                         low.y + (high.y - low.y) * NextFraction(random),
                         low.z + (high.z - low.z) * NextFraction(random)};
    const auto goesBack = [&](int32_t index) noexcept {
      return PlaneDistance(nodes[index].planePoint, nodes[index].planeNormal, sample) < threshold;
    };
    // Levels from `node` down to its leaf.
    const auto levelsBelow = [&](int32_t node) noexcept {
      int64_t levels = 0;
      for (; node >= 0; ++levels) {
        node = goesBack(node) ? nodes[node].backChild : nodes[node].frontChild;
      }
      return levels;
    };
    const int64_t depth = levelsBelow(set.root);
    const int64_t plainCost = kLoad * (depth + 1) + kLevel * depth;  // the nodes, then the leaf
    plain += plainCost;
    bool inside;
    const int32_t start = set.roomGrid.Start(sample, set.root, inside);
    if (!inside) {
      grid += plainCost;
      cuts += plainCost;
      continue;
    }
    // The cell, the rest of the walk, the leaf.
    const int64_t rest = levelsBelow(start);
    grid += kLoad * (rest + 2) + kLevel * rest;
    if (blockStarts == nullptr) continue;
    if (start < 0) {
      cuts += 2 * kLoad;
      continue;
    }
    // The cell, then each block, and the node of each block that holds an
    // oblique plane; the last block's exit names the room.
    int64_t loads = 1;
    set.axisCuts.Walk(sample, blockStarts[start], goesBack,
                      [&](bool general) noexcept { loads += general ? 2 : 1; });
    cuts += kLoad * loads + kLevel * rest;
  }
  if (blockStarts != nullptr && cuts < grid && cuts < plain) return LocationWalk::kGridAndCuts;
  return grid < plain ? LocationWalk::kGrid : LocationWalk::kPlain;
}

}  // namespace tivel
