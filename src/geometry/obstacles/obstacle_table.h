// ObstacleTable: the storage of client obstacle nodes, and the checked
// handles that name them.
#pragma once

#include <tivelman/tivelman.h>

#include "geometry/obstacles/obstacle_list.h"

namespace tivel {

// How a handle splits into a slot index (low bits) and the slot's generation
// (high bits). A slot's generation grows each time its node is released, so
// a handle outlives its node only as a value that no longer matches; a slot
// whose generation is used up is retired instead of reused, so that no
// handle value is ever issued twice.
struct HandleLayout {
  uint32_t indexBits;
  uint32_t generationBits;
};

// With 32-bit pointers: about a million live obstacles and 4095 lives per
// slot; with 64-bit pointers: 2^32 of each.
inline constexpr HandleLayout kPlatformHandleLayout =
    sizeof(ObstacleHandle) >= 8 ? HandleLayout{32, 32} : HandleLayout{20, 12};

// Nodes sit in fixed blocks of slots that never move, so list links stay
// valid as the table grows. A block whose slots all fall free goes back to
// the heap (but for one kept for the next obstacles), and its directory
// entry keeps the generation its slots start from when it is used again:
// a large removal returns its memory, and a handle from before it still
// matches no later node. Acquire, Find and Release take constant time
// (amortised for the growth of the block directory).
class ObstacleTable {
 public:
  explicit ObstacleTable(HandleLayout layout = kPlatformHandleLayout) noexcept;
  ~ObstacleTable();
  ObstacleTable(const ObstacleTable&) = delete;
  ObstacleTable& operator=(const ObstacleTable&) = delete;

  // A zeroed node in a free slot and its handle (never null); null, with
  // nothing changed, when out of memory or out of handle values.
  ObstacleNode* Acquire(ObstacleHandle* handle) noexcept;

  // The node of a live handle; null for any other value.
  ObstacleNode* Find(ObstacleHandle handle) const noexcept;

  // Ends the life of a node that Find returned for `handle`.
  void Release(ObstacleHandle handle) noexcept;

  // Ends the life of every live node; generations are kept.
  void ReleaseAll() noexcept;

  uint32_t LiveCount() const noexcept { return liveCount_; }

  // Calls visit(node) for every live node.
  template <class Visit>
  void ForEachLive(Visit&& visit) noexcept;

 private:
  struct Slot {
    ObstacleNode node;
    uint32_t generation;  // of the live node, or of the next one to live here
    uint32_t nextFree;    // while free: the block's slot freed before this one
    bool live;
  };
  // One directory entry. While its storage is away, `floor` is where the
  // generations of its slots begin when it comes back.
  struct Block {
    Slot* slots;         // null while returned to the heap
    uint64_t floor;      // generation of a slot not yet used since the storage came
    uint64_t nextFloor;  // above every generation its slots have lived with
    uint32_t used;       // slots used at least once since the storage came
    uint32_t liveCount;
    uint32_t freeHead;  // a freed slot to live again, or kNone
    // Blocks with a slot to hand out, newest first; while returned to the
    // heap, `nextOpen` links the blocks waiting to be used again.
    uint32_t previousOpen;
    uint32_t nextOpen;
    bool open;
  };
  static constexpr uint32_t kSlotsPerBlock = 256;
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  uint32_t SlotsIn(uint32_t block) const noexcept;
  bool OpenBlock() noexcept;
  void LinkOpen(uint32_t block) noexcept;
  void UnlinkOpen(uint32_t block) noexcept;
  // Returns an emptied block's slots to the heap unless it is the only
  // block with a slot to hand out.
  void VacateIfUnneeded(uint32_t block) noexcept;
  void ReleaseSlot(uint32_t block, uint32_t slot) noexcept;

  HandleLayout layout_;
  uint32_t maxSlots_;        // slot indexes that fit in a handle
  uint32_t maxGeneration_;   // last generation a slot lives with
  Block* blocks_ = nullptr;  // directory, kSlotsPerBlock slots each
  uint32_t blockCount_ = 0;
  uint32_t blockCapacity_ = 0;
  uint32_t openHead_ = kNone;
  uint32_t vacantHead_ = kNone;  // returned blocks whose slots may live again
  uint32_t liveCount_ = 0;
};

template <class Visit>
void ObstacleTable::ForEachLive(Visit&& visit) noexcept {
  for (uint32_t b = 0; b < blockCount_; ++b) {
    const Block& block = blocks_[b];
    for (uint32_t k = 0; block.slots != nullptr && k < block.used; ++k) {
      if (block.slots[k].live) visit(block.slots[k].node);
    }
  }
}

}  // namespace tivel
