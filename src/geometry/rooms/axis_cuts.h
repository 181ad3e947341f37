// AxisCutTable: for every BSP node whose plane is perpendicular to an axis,
// the side test of room location turned into one comparison of a
// coordinate against a cut, laid out three levels of the tree to a cache
// line. The walk's own arithmetic (single-precision difference, double
// products and sum, compared against the negated band) is monotonic in the
// coordinate along the normal and blind to the other two while every
// coordinate is a number within kLargestCoordinate, so the positions it
// sends to the back child are exactly those on one side of a float; the
// build finds that float by evaluating the walk's own arithmetic, so no
// rounding argument is needed.
#pragma once

#include <tivelman/tivelman.h>

#include <cmath>
#include <cstdint>

#include "geometry/rooms/room_grid.h"
#include "platform/heap.h"

namespace tivel {

struct BspNode;
struct BspLeaf;

// Three levels of the walk in one cache line: the cuts of up to seven
// nodes, slot 0 the block's own node and slots 2s + 1 and 2s + 2 the child
// below and above the cut of slot s, then the eight places the third level
// leads to. A leaf, or a node that starts a block of its own, reached above
// the third level has an infinite cut in its slot and in every slot below
// it, which sends every position served to the leftmost exit beneath, and
// that exit names it. A walk down a large tree waits on one load for every
// three levels, and a full tree's blocks take about 9 bytes per node.
struct alignas(64) AxisCutBlock {
  static constexpr int kLevels = 3;
  static constexpr int kExits = 1 << kLevels;
  static constexpr int kSlots = kExits - 1;
  // A start is a block's byte offset plus the slot its walk begins at.
  static constexpr int32_t kStartSlotBits = 7;
  static_assert(kSlots - 1 <= kStartSlotBits);
  // In `axes`: two bits per slot, 0 to 2 for the x, y or z it cuts, and
  // kGeneral where the block's node has a plane that is not perpendicular
  // to an axis, decided by the plane itself.
  static constexpr uint32_t kGeneral = 1u << 31;
  // The exits of a kGeneral block: behind, in front, and the node's index.
  static constexpr int kBackExit = 0;
  static constexpr int kFrontExit = 1;
  static constexpr int kGeneralNode = 2;

  float cut[kSlots];  // slot s goes above when its coordinate is not below
  uint32_t axes;
  // A block's byte offset in the table (sparing the walk a multiply on its
  // chain of dependent loads), or -2 - room for a leaf of that room.
  int32_t exit[kExits];
};
static_assert(sizeof(AxisCutBlock) == 64 && sizeof(AxisCutBlock) > AxisCutBlock::kStartSlotBits);

namespace axis_cut_walk {

// Whether the cut of slot `slot` sends `coordinates` to the child above.
inline bool GoesAbove(const AxisCutBlock& block, const float* coordinates, uint32_t slot) noexcept {
  return !(coordinates[(block.axes >> (2 * slot)) & 3u] < block.cut[slot]);
}

// How a block's last level is decided. A branch, as on the levels above,
// lets the predictor run ahead to the next block's load while the
// comparison waits: a listener that moves a little between calls takes the
// same way again. In a table too large for the caches near the core, at
// positions the predictor cannot guess, a conditional move there spares the
// pipeline a restart on top of the wait for memory.
enum class LastLevel { kBranch, kConditionalMove };

// The exit from slot `slot` of the last level. The empty statement on one
// side of a branch keeps the compiler from turning it into a conditional
// move.
template <LastLevel kLast>
uint32_t LastLevelExit(const AxisCutBlock& block, const float* coordinates,
                       uint32_t slot) noexcept {
  if constexpr (kLast == LastLevel::kConditionalMove) {
    return 2 * slot + 1 + GoesAbove(block, coordinates, slot) - AxisCutBlock::kSlots;
  } else {
    if (!GoesAbove(block, coordinates, slot)) return 2 * slot + 1 - AxisCutBlock::kSlots;
    asm("");
    return 2 * slot + 2 - AxisCutBlock::kSlots;
  }
}

// The exit that the block's cuts lead `coordinates` to from slot kSlot: a
// branch per level above the last, laid out per slot.
template <LastLevel kLast, uint32_t kSlot>
uint32_t ExitBelow(const AxisCutBlock& block, const float* coordinates) noexcept {
  if constexpr (2 * kSlot + 1 >= AxisCutBlock::kSlots) {
    return LastLevelExit<kLast>(block, coordinates, kSlot);
  } else {
    if (!GoesAbove(block, coordinates, kSlot)) {
      return ExitBelow<kLast, 2 * kSlot + 1>(block, coordinates);
    }
    asm("");
    return ExitBelow<kLast, 2 * kSlot + 2>(block, coordinates);
  }
}

// The exit from a slot below the block's first, where the grid started the
// walk: the second level's two slots by their own descents, the third
// level's four by one comparison.
template <LastLevel kLast>
uint32_t ExitFromStart(const AxisCutBlock& block, const float* coordinates,
                       uint32_t slot) noexcept {
  static_assert(AxisCutBlock::kLevels == 3);
  if (slot == 1) return ExitBelow<kLast, 1>(block, coordinates);
  if (slot == 2) return ExitBelow<kLast, 2>(block, coordinates);
  return LastLevelExit<kLast>(block, coordinates, slot);
}

}  // namespace axis_cut_walk

class AxisCutTable {
 public:
  // Beyond this size the other coordinates' differences could become
  // infinite and their zero products not a number. The grid's own bound,
  // so that a position inside the grid is one the cuts serve.
  static constexpr float kLargestCoordinate = RoomGrid::kLargestCoordinate;
  // The tree's root starts the first block.
  static constexpr int32_t kRootStart = 0;

  // Builds the blocks from `root` down for a walk that sends a position to
  // the back child when its plane distance is below `backThreshold`, with
  // the rooms of `leaves` (a leaf reference beyond them names none), and
  // `starts` (one entry per node): where in the blocks a walk from the node
  // starts, -1 for a node the root does not reach. No table (and no starts)
  // when fewer than half the nodes are perpendicular to an axis, a child
  // lies beyond the nodes, the children do not all lead the same way
  // through the array, a leaf's room is below -1 or the largest int32, or
  // the nodes are too many for byte offsets (true), and false, with
  // neither, only when out of memory.
  bool Build(const BspNode* nodes, int32_t nodeCount, const BspLeaf* leaves, int32_t leafCount,
             int32_t root, double backThreshold, HeapArray<int32_t>& starts) noexcept;
  void Release() noexcept {
    blockStorage_.Reset();
    blocks_ = nullptr;
  }
  bool Built() const noexcept { return blocks_ != nullptr; }

  // The walk from a start that Build gives (a block's byte offset and the
  // slot in it of the node the walk starts at) down to the exit that names
  // the room of `position`, which Serves; `goesBack(node)` decides at a node
  // without a cut. The tree must be sound: no guards here. `onBlock(general)`
  // hears of every block the walk reads, whether it holds a plane of its own.
  struct IgnoreBlocks {
    void operator()(bool) const noexcept {}
  };
  template <class GoesBack, class OnBlock = IgnoreBlocks>
  int32_t Walk(const Vector3& position, int32_t start, const GoesBack& goesBack,
               const OnBlock& onBlock = {}) const noexcept {
    return lastLevel_ == axis_cut_walk::LastLevel::kBranch
               ? WalkBlocks<axis_cut_walk::LastLevel::kBranch>(position, start, goesBack, onBlock)
               : WalkBlocks<axis_cut_walk::LastLevel::kConditionalMove>(position, start, goesBack,
                                                                        onBlock);
  }

  // Build chooses how the walk decides a block's last level by the table's
  // size; tests choose each.
  void ChooseLastLevel(axis_cut_walk::LastLevel lastLevel) noexcept { lastLevel_ = lastLevel; }
  axis_cut_walk::LastLevel LastLevelChosen() const noexcept { return lastLevel_; }

  // The room that the exit a walk ends at names (-1 for none).
  static int32_t RoomOfExit(int32_t exit) noexcept { return -2 - exit; }

  // Whether the cuts decide for `position`: every coordinate a number no
  // larger than kLargestCoordinate.
  static bool Serves(const Vector3& position) noexcept {
    return std::fabs(position.x) <= kLargestCoordinate &&
           std::fabs(position.y) <= kLargestCoordinate &&
           std::fabs(position.z) <= kLargestCoordinate;
  }

 private:
  // Tables of this size and more decide the last level by a conditional
  // move: measured on one machine, trees of a quarter of a million nodes
  // (2.4 MB of blocks) still walk faster with branches everywhere, both at
  // random positions and for a moving listener, and trees of a million (9.6
  // MB) take about two thirds of the time at random positions with the move.
  static constexpr int64_t kConditionalMoveBytes = int64_t{4} << 20;

  template <axis_cut_walk::LastLevel kLast, class GoesBack, class OnBlock>
  int32_t WalkBlocks(const Vector3& position, int32_t start, const GoesBack& goesBack,
                     const OnBlock& onBlock) const noexcept {
    const float* coordinates = &position.x;
    int32_t at = start;
    if (at >= 0 && (at & AxisCutBlock::kStartSlotBits) != 0) {
      const AxisCutBlock& block = BlockAt(at & ~AxisCutBlock::kStartSlotBits);
      onBlock(false);
      at = block.exit[axis_cut_walk::ExitFromStart<kLast>(
          block, coordinates, static_cast<uint32_t>(at & AxisCutBlock::kStartSlotBits))];
    }
    while (at >= 0) {
      const AxisCutBlock& block = BlockAt(at);
      onBlock((block.axes & AxisCutBlock::kGeneral) != 0);
      if (block.axes & AxisCutBlock::kGeneral) [[unlikely]] {
        at =
            block.exit[goesBack(block.exit[AxisCutBlock::kGeneralNode]) ? AxisCutBlock::kBackExit
                                                                        : AxisCutBlock::kFrontExit];
        continue;
      }
      at = block.exit[axis_cut_walk::ExitBelow<kLast, 0>(block, coordinates)];
    }
    return at;
  }

  const AxisCutBlock& BlockAt(int32_t offset) const noexcept {
    return *reinterpret_cast<const AxisCutBlock*>(reinterpret_cast<const char*>(blocks_) + offset);
  }

  HeapArray<uint8_t> blockStorage_;       // blocks_ lies inside, aligned to a cache line
  const AxisCutBlock* blocks_ = nullptr;  // null without a table
  axis_cut_walk::LastLevel lastLevel_ = axis_cut_walk::LastLevel::kBranch;
};

}  // namespace tivel
