// Slot storage and handle checks for client obstacles.
#include "geometry/obstacles/obstacle_table.h"

#include <algorithm>
#include <cstring>

#include "platform/heap.h"

namespace tivel {
namespace {

// The shift is done in 64 bits so that a width of 32 is defined and gives 0xFFFFFFFF; 20 gives
// 0xFFFFF.
uint32_t LowMask(uint32_t bits) noexcept {
  return static_cast<uint32_t>((uint64_t{1} << bits) - 1);
}

static_assert(kPlatformHandleLayout.indexBits + kPlatformHandleLayout.generationBits <=
              8 * sizeof(uintptr_t));

}  // namespace

ObstacleTable::ObstacleTable(HandleLayout layout) noexcept
    : layout_(layout),
      maxSlots_(LowMask(layout.indexBits)),
      maxGeneration_(LowMask(layout.generationBits)) {}

ObstacleTable::~ObstacleTable() {
  for (uint32_t b = 0; b < blockCount_; ++b) HeapRelease(blocks_[b].slots);
  HeapRelease(blocks_);
}

// The last block may be short: with 20 index bits there are 1048575 slots, so block 4095 starts at
// 1048320 and holds 255. OpenBlock adds no block starting at or past maxSlots_, so the subtraction
// cannot wrap.
uint32_t ObstacleTable::SlotsIn(uint32_t block) const noexcept {
  return std::min(kSlotsPerBlock, maxSlots_ - block * kSlotsPerBlock);
}

void ObstacleTable::LinkOpen(uint32_t index) noexcept {
  Block& block = blocks_[index];
  block.open = true;
  block.previousOpen = kNone;
  block.nextOpen = openHead_;
  if (openHead_ != kNone) blocks_[openHead_].previousOpen = index;
  openHead_ = index;
}

// The block's own links keep their old values; LinkOpen or the vacant list overwrites them before
// they are followed again.
void ObstacleTable::UnlinkOpen(uint32_t index) noexcept {
  Block& block = blocks_[index];
  block.open = false;
  if (block.previousOpen != kNone) blocks_[block.previousOpen].nextOpen = block.nextOpen;
  if (block.nextOpen != kNone) blocks_[block.nextOpen].previousOpen = block.previousOpen;
  if (openHead_ == index) openHead_ = block.nextOpen;
}

// Storage for a block waiting to be used again, or for a new one.
bool ObstacleTable::OpenBlock() noexcept {
  uint32_t index = vacantHead_;
  if (index == kNone) {
    // The product is taken in 64 bits because 2^24 blocks of 256 slots would wrap to 0 in 32.
    if (uint64_t{blockCount_} * kSlotsPerBlock >= maxSlots_) return false;
    if (blockCount_ == blockCapacity_) {
      const uint32_t capacity = blockCapacity_ == 0 ? 8 : 2 * blockCapacity_;
      Block* grown = HeapAllocateArray<Block>(capacity);
      if (grown == nullptr) return false;
      if (blockCount_ > 0) std::memcpy(grown, blocks_, sizeof(Block) * blockCount_);
      HeapRelease(blocks_);
      blocks_ = grown;
      blockCapacity_ = capacity;
    }
    index = blockCount_;
    // Generation 0 is never issued: no handle is null.
    blocks_[index] = Block{nullptr, 1, 1, 0, 0, kNone, kNone, kNone, false};
  }
  Block& block = blocks_[index];
  block.slots = HeapAllocateArray<Slot>(kSlotsPerBlock, false);
  // Neither list nor blockCount_ has changed yet, so a failure here leaves the block vacant, or
  // its new entry to be written afresh next time.
  if (block.slots == nullptr) return false;
  if (index == vacantHead_) {
    vacantHead_ = block.nextOpen;
  } else {
    ++blockCount_;
  }
  block.used = 0;
  block.liveCount = 0;
  block.freeHead = kNone;
  LinkOpen(index);
  return true;
}

ObstacleNode* ObstacleTable::Acquire(ObstacleHandle* handle) noexcept {
  if (openHead_ == kNone && !OpenBlock()) return nullptr;
  const uint32_t index = openHead_;
  Block& block = blocks_[index];
  uint32_t k = block.freeHead;
  if (k != kNone) {
    block.freeHead = block.slots[k].nextFree;
  } else {
    k = block.used++;
    // A slot's first use since the storage came starts at the floor, above every generation its
    // index had in earlier storage.
    block.slots[k].generation = static_cast<uint32_t>(block.floor);
  }
  // A block leaves the open list with its last free slot, so openHead_ always names a block that
  // can serve the next call.
  if (block.freeHead == kNone && block.used == SlotsIn(index)) UnlinkOpen(index);
  ++block.liveCount;
  ++liveCount_;
  Slot& slot = block.slots[k];
  slot.live = true;
  slot.node = ObstacleNode{};
  // With 20 index bits, slot 5 of block 2 at generation 3 has index 517 and gives 0x300205.
  const uint64_t value =
      (uint64_t{slot.generation} << layout_.indexBits) | (index * kSlotsPerBlock + k);
  *handle = reinterpret_cast<ObstacleHandle>(static_cast<uintptr_t>(value));
  return &slot.node;
}

ObstacleNode* ObstacleTable::Find(ObstacleHandle handle) const noexcept {
  const uint64_t value = reinterpret_cast<uintptr_t>(handle);
  const uint64_t index = value & LowMask(layout_.indexBits);
  const uint64_t generation = value >> layout_.indexBits;
  const uint64_t b = index / kSlotsPerBlock;
  if (b >= blockCount_) return nullptr;
  const Block& block = blocks_[b];
  const uint64_t k = index % kSlotsPerBlock;
  // Slots from `used` on have had no generation or live flag set, so they must not be read.
  if (block.slots == nullptr || k >= block.used) return nullptr;
  Slot& slot = block.slots[k];
  return slot.live && slot.generation == generation ? &slot.node : nullptr;
}

// Expects a block with no live nodes. Keeping the sole open block stops an add and remove in turn
// from allocating each time.
void ObstacleTable::VacateIfUnneeded(uint32_t index) noexcept {
  Block& block = blocks_[index];
  if (block.open && openHead_ == index && block.nextOpen == kNone) return;
  if (block.open) UnlinkOpen(index);
  HeapRelease(block.slots);
  block.slots = nullptr;
  block.floor = block.nextFloor;
  // A block one of whose slots used up its generations is retired whole:
  // its slots could start from no generation that was never issued.
  if (block.floor > maxGeneration_) return;
  block.nextOpen = vacantHead_;
  vacantHead_ = index;
}

void ObstacleTable::ReleaseSlot(uint32_t index, uint32_t k) noexcept {
  Block& block = blocks_[index];
  Slot& slot = block.slots[k];
  slot.live = false;
  --block.liveCount;
  --liveCount_;
  // Raised even for a slot about to be retired: with 12 generation bits, 4095 makes it 4096, which
  // later retires the whole block. The sum is 64-bit so that the last 32-bit generation does not
  // wrap to 0.
  block.nextFloor = std::max(block.nextFloor, uint64_t{slot.generation} + 1);
  // A slot whose generation is used up is retired: its handles stay dead.
  if (slot.generation != maxGeneration_) {
    ++slot.generation;
    slot.nextFree = block.freeHead;
    block.freeHead = k;
    // A block that was full has a slot to hand out again.
    if (!block.open) LinkOpen(index);
  }
  // This comes last because it may free the storage that `slot` points into.
  if (block.liveCount == 0) VacateIfUnneeded(index);
}

// The handle is not checked here: it must be one that Find still accepts, since a stale one would
// end the life of the slot's present node.
void ObstacleTable::Release(ObstacleHandle handle) noexcept {
  const auto index =
      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle) & LowMask(layout_.indexBits));
  ReleaseSlot(index / kSlotsPerBlock, index % kSlotsPerBlock);
}

void ObstacleTable::ReleaseAll() noexcept {
  for (uint32_t b = 0; b < blockCount_; ++b) {
    // The block may go back to the heap as its last node is released.
    for (uint32_t k = 0; blocks_[b].slots != nullptr && k < blocks_[b].used; ++k) {
      if (blocks_[b].slots[k].live) ReleaseSlot(b, k);
    }
  }
}

}  // namespace tivel
