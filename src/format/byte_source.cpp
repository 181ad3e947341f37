// ByteSource: whole-item reads over a file or a memory image.
#include "format/byte_source.h"

#include <algorithm>
#include <cstring>

#include "platform/heap.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tivel {
namespace {

// Big enough that scanning chunk headers and reading ordinary blocks costs
// few system calls; reads of a block at least this large bypass it.
constexpr int64_t kFileBufferSize = 256 * 1024;
// Reads into a page-aligned buffer run markedly faster than into one just
// past a page boundary.
constexpr uintptr_t kPageSize = 4096;

// 64-bit offsets on every platform (long is 32 bits on Windows).
int SeekStream(std::FILE* file, int64_t offset, int origin) noexcept {
#if defined(_WIN32)
  return _fseeki64(file, offset, origin);
#else
  return std::fseek(file, static_cast<long>(offset), origin);
#endif
}

int64_t TellStream(std::FILE* file) noexcept {
#if defined(_WIN32)
  return _ftelli64(file);
#else
  return std::ftell(file);
#endif
}

// The file at `path` opened for reading as bytes, or null when it cannot
// be opened or is not a regular file. A FIFO, a socket, a device or a folder
// is refused without being read; the open itself must not wait either, as
// opening a FIFO that no process writes to would.
std::FILE* OpenRegularFile(const char* path) noexcept {
#if defined(_WIN32)
  // Opening does not wait here: a pipe without a server fails at once.
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return nullptr;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    std::fclose(file);
    return nullptr;
  }
  return file;
#else
  const int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  struct stat status {};
  const int flags = fcntl(descriptor, F_GETFL);
  // Reads of a regular file block as usual once the flag is cleared.
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || flags < 0 ||
      fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(descriptor);
    return nullptr;
  }
  std::FILE* file = fdopen(descriptor, "rb");
  if (file == nullptr) close(descriptor);
  return file;
#endif
}

}  // namespace

void ByteSource::SelectSource(int32_t kind, const void* source) noexcept {
  memoryMode_ = kind == SCENE_SOURCE_MEMORY;
  selected_ = source;
  length_ = 0;
  if (memoryMode_ && source != nullptr) {
    uint32_t riffSize = 0;
    std::memcpy(&riffSize, static_cast<const uint8_t*>(source) + 4, sizeof riffSize);
    length_ = 8 + static_cast<int64_t>(riffSize);
  }
}

void ByteSource::SelectImage(const void* bytes, int64_t length) noexcept {
  memoryMode_ = true;
  selected_ = bytes;
  length_ = bytes != nullptr ? std::max<int64_t>(length, 0) : 0;
}

HRESULT ByteSource::OpenSource() noexcept {
  CloseSource();
  position_ = 0;
  if (selected_ == nullptr) return MGR_E_OPEN;
  if (memoryMode_) {
    image_ = static_cast<const uint8_t*>(selected_);
    return S_OK;
  }
  file_ = OpenRegularFile(static_cast<const char*>(selected_));
  if (file_ == nullptr) return MGR_E_OPEN;
  // Our buffer does the buffering; the stream's own would only add a copy.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  if (SeekStream(file_, 0, SEEK_END) != 0 || (length_ = TellStream(file_)) < 0) {
    CloseSource();
    return MGR_E_OPEN;
  }
  streamPosition_ = length_;
  bufferBlock_ = HeapAllocate(static_cast<std::size_t>(kFileBufferSize) + kPageSize);
  if (bufferBlock_ == nullptr) {
    CloseSource();
    return E_OUTOFMEMORY;
  }
  const uintptr_t address = reinterpret_cast<uintptr_t>(bufferBlock_);
  buffer_ = static_cast<uint8_t*>(bufferBlock_) + ((kPageSize - address % kPageSize) % kPageSize);
  bufferStart_ = 0;
  bufferFill_ = 0;
  return S_OK;
}

void ByteSource::CloseSource() noexcept {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  HeapRelease(bufferBlock_);
  bufferBlock_ = nullptr;
  buffer_ = nullptr;
  bufferFill_ = 0;
  image_ = nullptr;
  position_ = 0;
}

int64_t ByteSource::ReadItems(void* destination, int64_t itemSize, int64_t count) noexcept {
  const int64_t remaining = length_ - position_;
  if (itemSize <= 0 || count <= 0 || remaining <= 0) return 0;
  int64_t items = std::min(count, remaining / itemSize);
  if (items == 0) return 0;
  const int64_t copied = CopyOut(position_, static_cast<uint8_t*>(destination), items * itemSize);
  items = copied / itemSize;
  position_ += items * itemSize;
  return items;
}

int32_t ByteSource::SeekSource(int64_t offset, SeekOrigin origin) noexcept {
  int64_t base = 0;
  switch (origin) {
    case SeekOrigin::kStart:
      break;
    case SeekOrigin::kCurrent:
      base = position_;
      break;
    case SeekOrigin::kEnd:
      if (!InFileMode()) return -1;
      base = length_;
      break;
  }
  // A position before the start is refused, as the C library refuses it for
  // files; memory mode must never read before the image.
  if (offset < -base || (offset > 0 && base > INT64_MAX - offset)) return -1;
  position_ = base + offset;
  return 0;
}

int64_t ByteSource::CopyOut(int64_t offset, uint8_t* destination, int64_t bytes) noexcept {
  if (!InFileMode()) {
    std::memcpy(destination, image_ + offset, static_cast<std::size_t>(bytes));
    return bytes;
  }
  int64_t copied = 0;
  while (copied < bytes) {
    const int64_t at = offset + copied;
    const int64_t wanted = bytes - copied;
    if (at >= bufferStart_ && at < bufferStart_ + bufferFill_) {
      const int64_t part = std::min(wanted, bufferStart_ + bufferFill_ - at);
      std::memcpy(destination + copied, buffer_ + (at - bufferStart_),
                  static_cast<std::size_t>(part));
      copied += part;
    } else if (wanted >= kFileBufferSize) {
      copied += ReadStream(at, destination + copied, wanted);
      break;
    } else if (!FillBuffer(at)) {
      break;
    }
  }
  return copied;
}

const uint8_t* ByteSource::View(int64_t offset, int64_t needed, int64_t* available) noexcept {
  if (!InFileMode()) {
    *available = length_ - offset;
    return *available >= needed ? image_ + offset : nullptr;
  }
  const bool buffered = offset >= bufferStart_ && offset - bufferStart_ + needed <= bufferFill_;
  if (!buffered && (!FillBuffer(offset) || bufferFill_ < needed)) return nullptr;
  *available = bufferStart_ + bufferFill_ - offset;
  return buffer_ + (offset - bufferStart_);
}

bool ByteSource::FillBuffer(int64_t offset) noexcept {
  bufferStart_ = offset;
  bufferFill_ = ReadStream(offset, buffer_, kFileBufferSize);
  return bufferFill_ > 0;
}

int64_t ByteSource::ReadStream(int64_t offset, uint8_t* destination, int64_t bytes) noexcept {
  if (streamPosition_ != offset) {
    if (SeekStream(file_, offset, SEEK_SET) != 0) return 0;
    streamPosition_ = offset;
  }
  const int64_t got =
      static_cast<int64_t>(std::fread(destination, 1, static_cast<std::size_t>(bytes), file_));
  streamPosition_ += got;
  // A file that shrank since it was opened ends where the data ends, so
  // that later reads agree with this one.
  if (got < bytes) {
    length_ = std::min(length_, offset + got);
    std::clearerr(file_);
  }
  return got;
}

}  // namespace tivel
