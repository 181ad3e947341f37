// ByteSource: reads a scene from a file or from an image in memory with one
// set of operations, so that the loader and the chunk walker are written
// once for both. Each load owns its own source: nothing is shared between
// loads, managers or threads.
#pragma once

#include <tivelman/tivelman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace tivel {

enum class SeekOrigin { kStart, kCurrent, kEnd };

// Both modes give the same results for the same bytes, also when the bytes
// are cut short: a read yields whole items only and never copies part of
// one, and a read at or past the end yields nothing and changes nothing.
// File mode reads through a large internal buffer (or straight into the
// destination for big blocks), so small reads and seeks inside the buffer
// cost no system call.
class ByteSource {
 public:
  ByteSource() noexcept = default;
  ~ByteSource() { CloseSource(); }
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  // SCENE_SOURCE_MEMORY selects memory mode: `source` is a complete image
  // whose readable length is 8 plus its RIFF size (bytes 4 to 7); the image
  // must hold that many bytes. Every other kind selects file mode: `source`
  // is a zero-terminated path.
  void SelectSource(int32_t kind, const void* source) noexcept;

  // Memory mode over exactly `length` bytes at `bytes`, whatever their RIFF
  // size says: for callers that know how many bytes they hold and must not
  // trust the size a file gives itself.
  void SelectImage(const void* bytes, int64_t length) noexcept;

  // Opens the selected source for reading as bytes and stands at offset 0.
  // S_OK; MGR_E_OPEN for a null image, a file that cannot be opened or
  // whose size cannot be told, or a path that names no regular file (a
  // FIFO, a socket, a device, a folder: refused at once, unread);
  // E_OUTOFMEMORY when the read buffer cannot be had.
  HRESULT OpenSource() noexcept;

  // Reads up to `count` items of `itemSize` bytes: as many whole items as
  // remain before the end, none when only part of one remains. Advances by
  // the bytes copied and returns the number of items.
  int64_t ReadItems(void* destination, int64_t itemSize, int64_t count) noexcept;

  // Reads up to `count` records of kRecordSize bytes and keeps the first
  // kKeptSize bytes of each, packed. The result is that of reading each
  // record's kept bytes as one item and then seeking over the rest: a record
  // counts once its kept bytes are there, and the source advances by
  // kRecordSize per record read. The sizes are constants so that the copy of
  // each record compiles to a few moves.
  template <int64_t kKeptSize, int64_t kRecordSize>
  int64_t ReadRecords(void* destination, int64_t count) noexcept;

  // 0, or -1 with the position unchanged when the new position would lie
  // before the start or the origin is kEnd in memory mode. A position past
  // the end is accepted; reads there yield nothing.
  int32_t SeekSource(int64_t offset, SeekOrigin origin) noexcept;

  // Closes the file or forgets the image; the image stays the caller's.
  void CloseSource() noexcept;

  // Bytes the whole source holds: the file's size, or the image's readable
  // length. Only meaningful while open.
  int64_t Length() const noexcept { return length_; }
  int64_t Position() const noexcept { return position_; }

 private:
  bool InFileMode() const noexcept { return !memoryMode_; }
  // Copies `bytes` bytes from `offset`; the bytes copied (fewer only when
  // the file turns out shorter than its size said).
  int64_t CopyOut(int64_t offset, uint8_t* destination, int64_t bytes) noexcept;
  // At least `needed` contiguous bytes at `offset`, or null; `available`
  // receives how many follow contiguously.
  const uint8_t* View(int64_t offset, int64_t needed, int64_t* available) noexcept;
  bool FillBuffer(int64_t offset) noexcept;
  int64_t ReadStream(int64_t offset, uint8_t* destination, int64_t bytes) noexcept;

  bool memoryMode_ = false;
  const void* selected_ = nullptr;
  int64_t length_ = 0;
  int64_t position_ = 0;

  // Memory mode.
  const uint8_t* image_ = nullptr;

  // File mode: the stream, unbuffered, and our own buffer holding the file
  // bytes from bufferStart_ on.
  std::FILE* file_ = nullptr;
  void* bufferBlock_ = nullptr;
  uint8_t* buffer_ = nullptr;  // page-aligned inside bufferBlock_
  int64_t bufferStart_ = 0;
  int64_t bufferFill_ = 0;
  int64_t streamPosition_ = 0;  // where the stream stands, to seek only when needed
};

template <int64_t kKeptSize, int64_t kRecordSize>
int64_t ByteSource::ReadRecords(void* destination, int64_t count) noexcept {
  static_assert(0 < kKeptSize && kKeptSize <= kRecordSize);
  const int64_t remaining = length_ - position_;
  if (count <= 0 || remaining < kKeptSize) return 0;
  // Record k counts when its kept bytes end at or before the end.
  const int64_t records = std::min(count, (remaining - kKeptSize) / kRecordSize + 1);
  auto* out = static_cast<uint8_t*>(destination);
  int64_t done = 0;
  while (done < records) {
    int64_t available = 0;
    const uint8_t* bytes = View(position_ + done * kRecordSize, kKeptSize, &available);
    if (bytes == nullptr) break;
    const int64_t inView = std::min(records - done, (available - kKeptSize) / kRecordSize + 1);
    for (int64_t k = 0; k < inView; ++k) {
      std::memcpy(out + (done + k) * kKeptSize, bytes + k * kRecordSize, kKeptSize);
    }
    done += inView;
  }
  position_ += done * kRecordSize;
  return done;
}

}  // namespace tivel
