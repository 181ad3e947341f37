#include "support/temp_file.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace tivel::testing {
namespace {

// Unique across the processes that ctest runs side by side and across the
// threads of one test.
std::string UniqueTempPath() {
  static const unsigned run = std::random_device{}();
  static std::atomic<int> serial{0};
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  return (dir / ("tivel_" + std::to_string(run) + "_" + std::to_string(serial++) + ".tvl"))
      .string();
}

}  // namespace

TempFile::TempFile(const std::vector<uint8_t>& bytes) : path_(UniqueTempPath()) {
  Rewrite(bytes.data(), bytes.size());
}

TempFile::~TempFile() { std::remove(path_.c_str()); }

void TempFile::Rewrite(const uint8_t* bytes, std::size_t size) const {
  std::ofstream out(path_, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  if (!out.good()) throw std::runtime_error("cannot write " + path_);
}

}  // namespace tivel::testing
