// NameIndex: a fixed 1021-bucket hash from names (32 characters at most,
// letters a to z compared without case) to int32 indexes.
#pragma once

#include <tivelman/tivelman.h>

namespace tivel {

inline constexpr int kNameIndexBuckets = 1021;
inline constexpr int kNameLength = 32;

// The bucket step sequence of a name's key, for tests: h after the last step.
int32_t NameHash(const char* name) noexcept;
// Bucket of a name: NameHash mod 1021.
int32_t NameBucket(const char* name) noexcept;

class NameIndex {
 public:
  NameIndex() noexcept = default;
  // A new, empty index; null when out of memory.
  static NameIndex* Create() noexcept;
  // Frees every entry and the index itself. Accepts null.
  static void Destroy(NameIndex* index) noexcept;

  // Appends an entry at the end of its bucket's chain, duplicates included.
  // Reads at most 32 bytes of `name`, which need not be zero-terminated then.
  // S_OK, or E_OUTOFMEMORY (the name is then not stored).
  HRESULT InsertName(const char* name, int32_t value) noexcept;

  // The value of the first entry with the same key; S_OK, or MGR_E_NAME and -1.
  // An absent index (null) answers MGR_E_NAME too.
  static HRESULT FindName(const NameIndex* index, const char* name, int32_t* value) noexcept;

 private:
  struct Entry;
  Entry* heads_[kNameIndexBuckets] = {};
  // The last entry of each chain, so that appending costs the same however
  // long a chain grows (a scene may hold millions of names).
  Entry* tails_[kNameIndexBuckets] = {};
};

}  // namespace tivel
