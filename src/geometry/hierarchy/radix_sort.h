// RadixSort: a least significant digit radix sort of 64-bit keys carrying
// 32-bit values, done in bounded steps, so that a sort can run whole at
// load time or be spread over many calls that each may spend a little.
#pragma once

#include <cstdint>

namespace tivel {

class RadixSort {
 public:
  // Prepares to sort `count` keys and their values; the scratch arrays hold
  // as many. `usedBits` has every bit that any key has; digits cover them,
  // and their width suits the count.
  void Begin(uint64_t* keys, int32_t* values, uint64_t* scratchKeys, int32_t* scratchValues,
             int32_t count, uint64_t usedBits) noexcept;
  // Does at most about `budget` keys' worth of work and returns what it
  // spent (at least 1 unless done); a pass in which every key has the same
  // digit moves nothing.
  int64_t Step(int64_t budget) noexcept;
  bool Done() const noexcept { return shift_ >= bits_; }
  // Where the sorted keys and values lie once done: the arrays given as
  // keys or as scratch.
  const uint64_t* keys() const noexcept { return keys_; }
  const int32_t* values() const noexcept { return values_; }

 private:
  static constexpr int kLargestDigitBits = 11;

  uint64_t* keys_ = nullptr;
  int32_t* values_ = nullptr;
  uint64_t* otherKeys_ = nullptr;
  int32_t* otherValues_ = nullptr;
  int32_t count_ = 0;
  int digitBits_ = 0;
  int bits_ = 0;
  int shift_ = 0;
  bool counting_ = true;  // within a pass: counting digits, else moving keys
  int32_t next_ = 0;      // the next key of the current half pass
  int32_t histogram_[1 << kLargestDigitBits];
};

}  // namespace tivel
