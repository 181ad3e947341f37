// A ByteSource opened over given bytes, from memory or from a temporary file.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "format/byte_source.h"
#include "support/scene_fixtures.h"

namespace tivel::testing {

enum class Mode { kMemory, kFile };

inline const char* ModeName(Mode mode) { return mode == Mode::kMemory ? "Memory" : "File"; }

// In memory mode the readable length is 8 plus the RIFF size in bytes 4 to
// 7, so `bytes` should carry the size that makes it a complete image.
class SourceOver {
 public:
  SourceOver(const std::vector<uint8_t>& bytes, Mode mode) : bytes_(bytes) {
    if (mode == Mode::kFile) file_ = std::make_unique<TempFile>(bytes_);
    source_.SelectSource(
        mode == Mode::kFile ? SCENE_SOURCE_FILE : SCENE_SOURCE_MEMORY,
        mode == Mode::kFile ? static_cast<const void*>(file_->path()) : bytes_.data());
    EXPECT_EQ(source_.OpenSource(), S_OK);
  }
  ByteSource& operator*() { return source_; }
  ByteSource* operator->() { return &source_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  std::unique_ptr<TempFile> file_;
  ByteSource source_;
};

}  // namespace tivel::testing
