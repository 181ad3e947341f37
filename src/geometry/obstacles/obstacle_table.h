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
// valid as the table grows. Acquire, Find and Release take constant time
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

 private:
  struct Slot;
  static constexpr uint32_t kSlotsPerBlock = 256;

  Slot& SlotAt(uint32_t index) const noexcept;
  bool AddBlock() noexcept;
  void ReleaseSlot(uint32_t index) noexcept;

  HandleLayout layout_;
  uint32_t maxSlots_;        // slot indexes that fit in a handle
  uint32_t maxGeneration_;   // last generation a slot lives with
  Slot** blocks_ = nullptr;  // directory of blocks, kSlotsPerBlock slots each
  uint32_t blockCount_ = 0;
  uint32_t blockCapacity_ = 0;
  uint32_t slotCount_ = 0;  // slots handed out at least once
  uint32_t freeHead_;       // most recently freed slot, or maxSlots_ for none
};

}  // namespace tivel
