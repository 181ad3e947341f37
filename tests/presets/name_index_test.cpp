// NameIndex: hashing, case folding of a to z only, the 32-character cut and
// insertion order within a chain.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/heap.h"
#include "presets/name_index.h"

namespace {

using tivel::NameBucket;
using tivel::NameHash;
using tivel::NameIndex;

// Checks the hash against sums worked by hand, then the index by inserting names and looking them
// up again. NewIndex returns an index whose owning pointer gives it back through
// NameIndex::Destroy, and Lookup turns a search into one number, -1 for an absent name. The values
// inserted differ within a test, so a result also tells which of several entries was found. Order
// of insertion matters throughout, since the earlier of two equal names hides the later.
struct IndexDeleter {
  void operator()(NameIndex* index) const { NameIndex::Destroy(index); }
};
using IndexPtr = std::unique_ptr<NameIndex, IndexDeleter>;

IndexPtr NewIndex() {
  IndexPtr index(NameIndex::Create());
  EXPECT_NE(index, nullptr);
  return index;
}

// The odd start value exposes a search that fails without writing: the value would stay 12345, and
// the check that success and a value other than -1 go together would fail. The index may be null.
int32_t Lookup(const NameIndex* index, const char* name) {
  int32_t value = 12345;
  const HRESULT result = NameIndex::FindName(index, name, &value);
  EXPECT_EQ(result == S_OK, value != -1) << name;
  return value;
}

TEST(NameHash, WorkedExamples) {
  // Steps for the key "ABC": 65 + 128 * 66 = 8513, + 66 + 128 * 67 = 17155,
  // + 67 + 128 * 0 = 17222.
  for (const char* name : {"abc", "ABC", "aBc"}) {
    EXPECT_EQ(NameHash(name), 17222) << name;
    // The bucket is the hash modulo 1021: 17222 - 16 * 1021 = 886.
    EXPECT_EQ(NameBucket(name), 886) << name;
  }
  EXPECT_EQ(NameHash("A"), 65);
  // The last character is followed by the terminator, so its step adds 66 + 128 * 0.
  EXPECT_EQ(NameHash("AB"), 8513 + 66);
  EXPECT_EQ(NameHash(""), 0);
  EXPECT_EQ(NameBucket(""), 0);
  // Bytes of 128 and above count as negative, and the sum keeps 22 bits:
  // 31 steps of -1 + 128 * -1, then -1 + 0, is -4000 = 4190304 mod 2^22.
  const std::string high(32, '\xFF');
  EXPECT_EQ(NameHash(high.c_str()), 4190304);
  // The mask to 22 bits makes the sum non-negative before the division; the remainder here is 120.
  EXPECT_EQ(NameBucket(high.c_str()), 4190304 % 1021);
  // Only the first 32 characters are hashed.
  EXPECT_EQ(NameHash((high + "tail").c_str()), 4190304);
}

TEST(NameIndex, FindsAnyCaseOfTheLettersAToZ) {
  IndexPtr index = NewIndex();
  ASSERT_EQ(index->InsertName("aBc", 4), S_OK);
  for (const char* name : {"abc", "ABC", "aBc", "AbC"}) EXPECT_EQ(Lookup(index.get(), name), 4);
  // Near misses: another last letter, a prefix of the name and the name with a letter more.
  EXPECT_EQ(Lookup(index.get(), "abd"), -1);
  EXPECT_EQ(Lookup(index.get(), "ab"), -1);
  EXPECT_EQ(Lookup(index.get(), "abcd"), -1);
  // Characters beside the letters are not folded: '@' and '`' sit just
  // before 'A' and 'a', '[' and '{' just after 'Z' and 'z'.
  ASSERT_EQ(index->InsertName("x@[", 5), S_OK);
  EXPECT_EQ(Lookup(index.get(), "X@["), 5);
  // '`' and '{' lie 32 above '@' and '[', the same distance as between small and capital letters,
  // so folding by that bit alone would wrongly match here.
  EXPECT_EQ(Lookup(index.get(), "x`{"), -1);
}

TEST(NameIndex, BytesOf128AndAboveAreNotFolded) {
  IndexPtr index = NewIndex();
  ASSERT_EQ(index->InsertName("caf\xE9", 1), S_OK);  // e acute, Latin-1
  ASSERT_EQ(index->InsertName("CAF\xC9", 2), S_OK);  // E acute
  // The two accented bytes also differ by 32. If they were folded, both names would be equal and
  // each lookup would give 1.
  EXPECT_EQ(Lookup(index.get(), "CAF\xE9"), 1);
  EXPECT_EQ(Lookup(index.get(), "caf\xC9"), 2);
  EXPECT_EQ(Lookup(index.get(), "cafe"), -1);
}

TEST(NameIndex, FirstOfEqualNamesWins) {
  IndexPtr index = NewIndex();
  ASSERT_EQ(index->InsertName("Twice", 3), S_OK);
  // A repeated name is accepted without an error, but a lookup never reaches it.
  ASSERT_EQ(index->InsertName("TWICE", 7), S_OK);
  EXPECT_EQ(Lookup(index.get(), "twice"), 3);
}

TEST(NameIndex, ChainsKeepInsertionOrder) {
  // Names that share bucket 886 with "ABC" but differ from it.
  IndexPtr index = NewIndex();
  std::vector<std::string> sameBucket;
  // For three characters the hash is first + 129 * (second + third), so names with the same first
  // letter and the same sum collide: "ACB" gives 65 + 129 * (67 + 66) = 17222, just like "ABC".
  for (int32_t first = 'A'; sameBucket.size() < 4 && first <= 'Z'; ++first) {
    for (int32_t second = 'A'; second <= 'Z'; ++second) {
      for (int32_t third = '0'; third <= 'Z'; ++third) {
        const std::string name{char(first), char(second), char(third)};
        if (name != "ABC" && NameBucket(name.c_str()) == 886 && sameBucket.size() < 4) {
          sameBucket.push_back(name);
        }
      }
    }
  }
  ASSERT_EQ(sameBucket.size(), 4u);
  ASSERT_EQ(index->InsertName("abc", 0), S_OK);
  for (std::size_t i = 0; i < sameBucket.size(); ++i) {
    ASSERT_EQ(index->InsertName(sameBucket[i].c_str(), static_cast<int32_t>(i + 1)), S_OK);
  }
  // The repeated name joins the same chain behind its first entry, so the lookup below must still
  // give 2 and not 99.
  ASSERT_EQ(index->InsertName(sameBucket[1].c_str(), 99), S_OK);
  EXPECT_EQ(Lookup(index.get(), "ABC"), 0);
  for (std::size_t i = 0; i < sameBucket.size(); ++i) {
    EXPECT_EQ(Lookup(index.get(), sameBucket[i].c_str()), static_cast<int32_t>(i + 1));
  }
}

TEST(NameIndex, OnlyTheFirst32CharactersCount) {
  IndexPtr index = NewIndex();
  const std::string name32 = "abcdefghijklmnopqrstuvwxyz012345";
  ASSERT_EQ(name32.size(), 32u);
  ASSERT_EQ(index->InsertName((name32 + "-inserted-long").c_str(), 8), S_OK);
  EXPECT_EQ(Lookup(index.get(), name32.c_str()), 8);
  EXPECT_EQ(Lookup(index.get(), (name32 + "-queried-longer-still").c_str()), 8);
  // The cut applies to names longer than 32 characters; a shorter name must match in full, so 31
  // of the 32 are not enough.
  EXPECT_EQ(Lookup(index.get(), name32.substr(0, 31).c_str()), -1);

  // A 32-byte field without a terminator: InsertName reads exactly 32 bytes.
  char field[33];
  std::memcpy(field, "ABCDEFGHIJKLMNOPQRSTUVWXYZ678901", 32);
  field[32] = 'Q';  // must not be read
  ASSERT_EQ(index->InsertName(field, 9), S_OK);
  EXPECT_EQ(Lookup(index.get(), "abcdefghijklmnopqrstuvwxyz678901"), 9);
}

TEST(NameIndex, EmptyNameLivesInBucketZero) {
  IndexPtr index = NewIndex();
  // Before the insertion the empty name is simply absent; an empty bucket must not pass for a
  // match.
  EXPECT_EQ(Lookup(index.get(), ""), -1);
  ASSERT_EQ(index->InsertName("", 6), S_OK);
  EXPECT_EQ(Lookup(index.get(), ""), 6);
}

TEST(NameIndex, AbsentIndexAndUnknownNamesGiveMinusOne) {
  EXPECT_EQ(Lookup(nullptr, "anything"), -1);
  int32_t value = 0;
  // FindName is static so that it can take an absent index, which it answers like an unknown name.
  EXPECT_EQ(NameIndex::FindName(nullptr, "anything", &value), MGR_E_NAME);
  IndexPtr index = NewIndex();
  ASSERT_EQ(index->InsertName("known", 1), S_OK);
  EXPECT_EQ(NameIndex::FindName(index.get(), "unknown", &value), MGR_E_NAME);
  EXPECT_EQ(value, -1);
}

TEST(NameIndex, NameWithoutStorageOnlyFailsItsOwnLookup) {
  IndexPtr index = NewIndex();
  ASSERT_EQ(index->InsertName("kept", 1), S_OK);
  // Armed after "kept" is stored, so the failure hits the entry for "lost". The index stays
  // usable, and the lost name later looks like one never inserted.
  tivel::testing::FailAllocationAt(1);
  EXPECT_EQ(index->InsertName("lost", 2), E_OUTOFMEMORY);
  tivel::testing::FailAllocationAt(0);
  ASSERT_EQ(index->InsertName("later", 3), S_OK);
  EXPECT_EQ(Lookup(index.get(), "kept"), 1);
  EXPECT_EQ(Lookup(index.get(), "lost"), -1);
  EXPECT_EQ(Lookup(index.get(), "later"), 3);
}

}  // namespace
