// A file's bytes mapped read-only into memory: pages are read from the file
// as they are touched and belong to the page cache, not to the process's
// own memory, so even a file of gigabytes costs the process almost nothing
// until it is read, and little after.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tivel::tool {

struct MappedFile {
  // Null for an empty file; the mapping ends with the last owner.
  std::shared_ptr<const uint8_t> bytes;
  uint64_t size = 0;
};

// Maps the regular file at `path`. Throws ToolError naming the path when it
// cannot be opened or mapped.
MappedFile MapFile(const std::string& path);

}  // namespace tivel::tool
