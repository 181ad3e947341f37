// A file in the temporary directory, removed with the object; shared by the
// tests, the benchmarks and the fuzzers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tivel::testing {

class TempFile {
 public:
  // Throws std::runtime_error when the file cannot be written.
  explicit TempFile(const std::vector<uint8_t>& bytes);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  void Rewrite(const uint8_t* bytes, std::size_t size) const;
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

}  // namespace tivel::testing
