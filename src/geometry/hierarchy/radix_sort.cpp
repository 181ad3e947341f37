// The radix sort's passes, each split into counting digits and moving keys.
#include "geometry/hierarchy/radix_sort.h"

#include <bit>
#include <utility>

namespace tivel {

void RadixSort::Begin(uint64_t* keys, int32_t* values, uint64_t* scratchKeys,
                      int32_t* scratchValues, int32_t count, uint64_t usedBits) noexcept {
  keys_ = keys;
  values_ = values;
  otherKeys_ = scratchKeys;
  otherValues_ = scratchValues;
  count_ = count;
  // Narrow digits keep clearing and summing the histogram cheap for few keys; wide ones save
  // passes for many. With 30 used bits, that is four passes of 8 bits or three of 11.
  digitBits_ = count < 4096 ? 8 : kLargestDigitBits;
  // Fewer than two keys leave bits_ at 0, so Done() holds at once and the input arrays are the
  // result.
  bits_ = count >= 2 ? std::bit_width(usedBits) : 0;
  shift_ = 0;
  counting_ = true;
  next_ = 0;
}

int64_t RadixSort::Step(int64_t budget) noexcept {
  if (Done()) return 0;
  const uint64_t mask = (uint64_t{1} << digitBits_) - 1;
  const int32_t buckets = 1 << digitBits_;
  if (next_ == 0 && counting_) {
    for (int32_t b = 0; b < buckets; ++b) histogram_[b] = 0;
  }
  const int64_t room = budget > 1 ? budget : 1;
  const int32_t end = count_ - next_ > room ? next_ + static_cast<int32_t>(room) : count_;
  const int32_t done = end - next_;
  if (counting_) {
    for (int32_t i = next_; i < end; ++i) ++histogram_[(keys_[i] >> shift_) & mask];
    next_ = end;
    if (next_ < count_) return done;
    next_ = 0;
    // If one bucket holds all keys, it is the first key's, so a single look-up decides.
    if (histogram_[(keys_[0] >> shift_) & mask] == count_) {
      shift_ += digitBits_;  // every key has this digit: nothing moves
      return done;
    }
    // Turns sizes into each bucket's first slot: sizes 3, 0, 2 become 0, 3, 3.
    int32_t offset = 0;
    for (int32_t b = 0; b < buckets; ++b) {
      const int32_t size = histogram_[b];
      histogram_[b] = offset;
      offset += size;
    }
    counting_ = false;
    return done;
  }
  for (int32_t i = next_; i < end; ++i) {
    // Keys are taken in order and each gets its bucket's next slot, so keys with equal digits keep
    // the order of the earlier passes; the sort depends on that.
    const int32_t slot = histogram_[(keys_[i] >> shift_) & mask]++;
    otherKeys_[slot] = keys_[i];
    otherValues_[slot] = values_[i];
  }
  next_ = end;
  if (next_ < count_) return done;
  next_ = 0;
  std::swap(keys_, otherKeys_);
  std::swap(values_, otherValues_);
  shift_ += digitBits_;
  counting_ = true;
  return done;
}

}  // namespace tivel
