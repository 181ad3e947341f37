// A table of records read in place from the bytes of a scene file: nothing
// is decoded ahead, each record is copied out when asked for. The file
// aligns nothing, so a record is copied byte by byte, never read through a
// cast pointer. A table shares ownership of the bytes it views, so it stays
// valid however long it is kept.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <type_traits>
#include <vector>

namespace tivel::tool {

template <class T>
class FileTable {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using reference = T;

    Iterator() = default;
    Iterator(const FileTable* table, std::size_t index) : table_(table), index_(index) {}
    T operator*() const { return (*table_)[index_]; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++index_;
      return before;
    }
    bool operator==(const Iterator& other) const { return index_ == other.index_; }

   private:
    const FileTable* table_ = nullptr;
    std::size_t index_ = 0;
  };

  FileTable() = default;
  // `count` records of `stride` bytes from `first`, keeping the first
  // sizeof(T) bytes of each. The caller has made sure the bytes hold them.
  FileTable(std::shared_ptr<const uint8_t> first, std::size_t count, std::size_t stride = sizeof(T))
      : first_(std::move(first)), count_(count), stride_(stride) {}
  // A table of its own, for scenes put together in memory.
  FileTable(std::initializer_list<T> records)
      : FileTable(OwnBytes(records.begin(), records.size()), records.size()) {}

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  T operator[](std::size_t index) const {
    T record;
    std::memcpy(&record, first_.get() + index * stride_, sizeof(T));
    return record;
  }
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, count_}; }

  // A decoded copy, for the few users that need the records together.
  operator std::vector<T>() const {
    std::vector<T> records(count_);
    for (std::size_t i = 0; i < count_; ++i) records[i] = (*this)[i];
    return records;
  }

  friend bool operator==(const FileTable& a,
                         const FileTable& b) requires std::equality_comparable<T> {
    if (a.count_ != b.count_) return false;
    for (std::size_t i = 0; i < a.count_; ++i) {
      if (!(a[i] == b[i])) return false;
    }
    return true;
  }

 private:
  static std::shared_ptr<const uint8_t> OwnBytes(const T* records, std::size_t count) {
    auto bytes = std::make_shared<std::vector<uint8_t>>(count * sizeof(T));
    if (count > 0) std::memcpy(bytes->data(), records, count * sizeof(T));
    return {bytes, bytes->data()};
  }

  std::shared_ptr<const uint8_t> first_;
  std::size_t count_ = 0;
  std::size_t stride_ = sizeof(T);
};

}  // namespace tivel::tool
