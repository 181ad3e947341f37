/*
 * Opens a regular file, maps it whole and read-only, and hands the bytes out under shared
 * ownership. The descriptor is closed on every path once opened; the mapping lasts until its last
 * owner lets go.
 */
#include "tivel/common/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tivel/common/tool_error.h"

namespace tivel::tool {

MappedFile MapFile(const std::string& path) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) throw ToolError(path + ": cannot open the file");
  struct stat status {};
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(descriptor);
    throw ToolError(path + ": cannot open the file");
  }
  MappedFile file;
  file.size = static_cast<uint64_t>(status.st_size);
  // mmap refuses a length of zero, so an empty file keeps null bytes.
  if (file.size == 0) {
    close(descriptor);
    return file;
  }
  void* mapping = mmap(nullptr, file.size, PROT_READ, MAP_PRIVATE, descriptor, 0);
  // Saved first, as close may overwrite errno.
  const int mapError = errno;
  close(descriptor);  // the mapping keeps the file
  if (mapping == MAP_FAILED) {
    throw ToolError(path + ": cannot map the file into memory: " + std::strerror(mapError));
  }
  const uint64_t size = file.size;
  // munmap needs the length, so the deleter carries it.
  file.bytes = std::shared_ptr<const uint8_t>(
      static_cast<const uint8_t*>(mapping),
      [size](const uint8_t* start) { munmap(const_cast<uint8_t*>(start), size); });
  return file;
}

}  // namespace tivel::tool
