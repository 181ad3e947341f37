// Slot storage and handle checks for client obstacles.
#include "geometry/obstacles/obstacle_table.h"

#include <cstring>

#include "platform/heap.h"

namespace tivel {

struct ObstacleTable::Slot {
  ObstacleNode node;
  uint32_t generation;  // of the live node, or of the next one to live here
  uint32_t nextFree;    // while free: the slot freed before this one
  bool live;
};

namespace {

uint32_t LowMask(uint32_t bits) noexcept {
  return static_cast<uint32_t>((uint64_t{1} << bits) - 1);
}

static_assert(kPlatformHandleLayout.indexBits + kPlatformHandleLayout.generationBits <=
              8 * sizeof(uintptr_t));

}  // namespace

ObstacleTable::ObstacleTable(HandleLayout layout) noexcept
    : layout_(layout),
      maxSlots_(LowMask(layout.indexBits)),
      maxGeneration_(LowMask(layout.generationBits)),
      freeHead_(maxSlots_) {}

ObstacleTable::~ObstacleTable() {
  for (uint32_t i = 0; i < blockCount_; ++i) HeapRelease(blocks_[i]);
  HeapRelease(blocks_);
}

ObstacleTable::Slot& ObstacleTable::SlotAt(uint32_t index) const noexcept {
  return blocks_[index / kSlotsPerBlock][index % kSlotsPerBlock];
}

bool ObstacleTable::AddBlock() noexcept {
  if (blockCount_ == blockCapacity_) {
    const uint32_t capacity = blockCapacity_ == 0 ? 8 : 2 * blockCapacity_;
    Slot** grown = HeapAllocateArray<Slot*>(capacity);
    if (grown == nullptr) return false;
    if (blockCount_ > 0) std::memcpy(grown, blocks_, sizeof(Slot*) * blockCount_);
    HeapRelease(blocks_);
    blocks_ = grown;
    blockCapacity_ = capacity;
  }
  Slot* block = HeapAllocateArray<Slot>(kSlotsPerBlock);
  if (block == nullptr) return false;
  blocks_[blockCount_++] = block;
  return true;
}

ObstacleNode* ObstacleTable::Acquire(ObstacleHandle* handle) noexcept {
  uint32_t index = freeHead_;
  if (index != maxSlots_) {
    freeHead_ = SlotAt(index).nextFree;
  } else {
    if (slotCount_ == maxSlots_) return nullptr;
    if (slotCount_ == blockCount_ * kSlotsPerBlock && !AddBlock()) return nullptr;
    index = slotCount_++;
    SlotAt(index).generation = 1;  // generation 0 is never issued: no handle is null
  }
  Slot& slot = SlotAt(index);
  slot.live = true;
  slot.node = ObstacleNode{};
  const uint64_t value = (uint64_t{slot.generation} << layout_.indexBits) | index;
  *handle = reinterpret_cast<ObstacleHandle>(static_cast<uintptr_t>(value));
  return &slot.node;
}

ObstacleNode* ObstacleTable::Find(ObstacleHandle handle) const noexcept {
  const uint64_t value = reinterpret_cast<uintptr_t>(handle);
  const uint64_t index = value & LowMask(layout_.indexBits);
  const uint64_t generation = value >> layout_.indexBits;
  if (index >= slotCount_) return nullptr;
  Slot& slot = SlotAt(static_cast<uint32_t>(index));
  return slot.live && slot.generation == generation ? &slot.node : nullptr;
}

void ObstacleTable::ReleaseSlot(uint32_t index) noexcept {
  Slot& slot = SlotAt(index);
  slot.live = false;
  if (slot.generation == maxGeneration_) return;  // retired: its handles stay dead
  ++slot.generation;
  slot.nextFree = freeHead_;
  freeHead_ = index;
}

void ObstacleTable::Release(ObstacleHandle handle) noexcept {
  ReleaseSlot(
      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle) & LowMask(layout_.indexBits)));
}

void ObstacleTable::ReleaseAll() noexcept {
  for (uint32_t i = 0; i < slotCount_; ++i) {
    if (SlotAt(i).live) ReleaseSlot(i);
  }
}

}  // namespace tivel
