// NameIndex: chains keep insertion order, so the first of equal names wins.
#include "presets/name_index.h"

#include <cstring>

#include "platform/heap.h"

namespace tivel {

// Names map to values through one linked chain per bucket. MakeKey folds a name into a padded key
// and HashKey turns that key into a bucket; InsertName and FindName both rely on this pair, so a
// change to either must serve both. Entries are raw heap blocks that the index owns until Destroy
// releases them.
struct NameIndex::Entry {
  char key[kNameLength];  // upper-cased, zero-padded; 32 characters have no terminator
  int32_t value;
  Entry* next;
};

namespace {

struct Key {
  char bytes[kNameLength + 1] = {};  // always zero-terminated
  int length = 0;
};

// Upper-cases a to z only; every other byte, 128 and above included, stays.
Key MakeKey(const char* name) noexcept {
  Key key;
  // The length test comes first, so a name that fills all 32 bytes is not read past its end.
  // Longer names are cut, and two that differ only after character 32 share a key.
  while (key.length < kNameLength && name[key.length] != '\0') {
    char c = name[key.length];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    key.bytes[key.length++] = c;
  }
  return key;
}

int32_t HashKey(const Key& key) noexcept {
  uint32_t h = 0;
  for (int i = 0; i < key.length; ++i) {
    const int32_t current = static_cast<signed char>(key.bytes[i]);
    // For the last character this reads the terminator, which is why the key has one byte more
    // than kNameLength.
    const int32_t following = static_cast<signed char>(key.bytes[i + 1]);
    // "ab" becomes "AB": 128 * 66 + 65 = 8513, then 8513 + 66 = 8579, which is bucket 411. The
    // mask also keeps the sum non-negative when bytes above 127 count as negative, so the bucket
    // is a valid array index.
    h = (h + static_cast<uint32_t>(128 * following) + static_cast<uint32_t>(current)) & 0x3FFFFFu;
  }
  return static_cast<int32_t>(h);
}

}  // namespace

int32_t NameHash(const char* name) noexcept { return HashKey(MakeKey(name)); }

int32_t NameBucket(const char* name) noexcept { return NameHash(name) % kNameIndexBuckets; }

NameIndex* NameIndex::Create() noexcept { return HeapNew<NameIndex>(); }

void NameIndex::Destroy(NameIndex* index) noexcept {
  if (index == nullptr) return;
  for (Entry* head : index->heads_) {
    while (head != nullptr) {
      // Read before the release, since the link lives inside the block being freed.
      Entry* next = head->next;
      HeapRelease(head);
      head = next;
    }
  }
  HeapDelete(index);
}

HRESULT NameIndex::InsertName(const char* name, int32_t value) noexcept {
  const Key key = MakeKey(name);
  auto* entry = static_cast<Entry*>(HeapAllocate(sizeof(Entry)));
  if (entry == nullptr) return E_OUTOFMEMORY;
  std::memcpy(entry->key, key.bytes, kNameLength);
  entry->value = value;
  entry->next = nullptr;
  const int32_t bucket = HashKey(key) % kNameIndexBuckets;
  (heads_[bucket] == nullptr ? heads_[bucket] : tails_[bucket]->next) = entry;
  // The tail is meaningful only while the bucket has a head, so an empty bucket is recognised by
  // its head alone.
  tails_[bucket] = entry;
  return S_OK;
}

HRESULT NameIndex::FindName(const NameIndex* index, const char* name, int32_t* value) noexcept {
  *value = -1;
  if (index == nullptr) return MGR_E_NAME;
  const Key key = MakeKey(name);
  for (const Entry* entry = index->heads_[HashKey(key) % kNameIndexBuckets]; entry != nullptr;
       entry = entry->next) {
    // The compare is bounded because a 32-character key is stored without a terminator.
    if (std::strncmp(entry->key, key.bytes, kNameLength) == 0) {
      *value = entry->value;
      return S_OK;
    }
  }
  return MGR_E_NAME;
}

}  // namespace tivel
