// ListenerRegion: a box round the place where the listener was last
// located, inside which every plane on the path to its leaf gives the side
// it gave there, so that a listener who stays inside is answered without a
// walk. Each plane is held against the box by SideOfBox, which allows for
// the walk's own rounding and band: the answer is exactly the walk's.
#pragma once

#include <tivelman/tivelman.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "geometry/obstruction/obstruction_bounds.h"

namespace tivel {

struct BspNode;

// One node of a walk and the side it took.
struct PathStep {
  int32_t node;
  bool back;
};

class ListenerRegion {
 public:
  // The longest path a region is learned for.
  static constexpr int kMaxPath = 64;

  // Forgets the region. A listener counts as moving in small steps while
  // each position lies within `reach` on every axis of the one before; no
  // reach (not a positive number) means never.
  void Reset(float reach) noexcept;

  // Both checks compare all three axes at once, without a branch on any:
  // one comparison alone is often a coin toss that a branch would
  // mispredict, while all of them together are as predictable as the
  // listener's motion.
  bool Holds(const Vector3& position) const noexcept {
    const FourFloats at = Lanes(position);
    return LaneBits((at >= Load(low_)) & (at <= Load(high_))) == kAllAxes;
  }
  // The room of a position the region holds.
  int32_t Answer() noexcept {
    ++answers_;
    return room_;
  }

  // Whether `position` follows `previous` (where the listener was before) by
  // a small step.
  bool Follows(const Vector3& position, const Vector3& previous) const noexcept {
    const FourFloats distance = Magnitude(Lanes(position) - Lanes(previous));
    return LaneBits(distance <= Load(reachLanes_)) == kAllAxes;
  }

  // Whether a region should be learned now. Learning costs several walks,
  // so where regions answer few calls (small leaves, or a listener that
  // crosses them quickly) it is tried ever more rarely, and more often again
  // while the regions pay.
  bool Due() noexcept {
    if (wait_ == 0) return true;
    --wait_;
    return false;
  }

  // Learns the region round `position` that the walk `path` (`count` steps
  // over `nodes`, at most kMaxPath) to a leaf of `room` proves, where a
  // position goes to the back child when its plane distance is below -band.
  // Keeps no region when the planes do not leave a box round the position.
  void Learn(const BspNode* nodes, const PathStep* path, int count, const Vector3& position,
             int32_t room, double band) noexcept;

 private:
  void Forget() noexcept;

  static FourFloats Lanes(const Vector3& v) noexcept { return FourFloats{v.x, v.y, v.z, 0.0f}; }
  // Plain arrays, loaded without alignment: the region lives in heap
  // storage that is not aligned for vectors on every system.
  static FourFloats Load(const float (&values)[4]) noexcept {
    FourFloats lanes;
    std::memcpy(&lanes, values, sizeof lanes);
    return lanes;
  }
  // The checks' lane bits: the fourth lane, 0 in every vector of a
  // position, always passes.
  static constexpr uint32_t kAllAxes = 0xF;

  float low_[4] = {INFINITY, INFINITY, INFINITY, -INFINITY};
  float high_[4] = {-INFINITY, -INFINITY, -INFINITY, INFINITY};
  // How far a small step goes on each axis; -infinity for never.
  float reachLanes_[4] = {-INFINITY, -INFINITY, -INFINITY, INFINITY};
  // A region that answers this many calls repays its learning.
  static constexpr int32_t kPayingAnswers = 8;
  static constexpr int32_t kLongestWait = 1024;

  int32_t room_ = -1;
  bool learned_ = false;  // a region was learned since Reset
  int32_t answers_ = 0;   // calls the region last learned answered
  int32_t wait_ = 0;      // learning opportunities to let pass
  int32_t backOff_ = 0;   // the wait after the next region that does not pay
};

}  // namespace tivel
