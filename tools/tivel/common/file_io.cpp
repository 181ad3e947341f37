// Whole-file input and all-or-nothing output.
#include "tivel/common/file_io.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <system_error>

#include "tivel/common/tool_error.h"

namespace tivel::tool {

namespace {

// Reads a file or standard input whole, and writes through a temporary file that takes the
// target's name only once its bytes are written and closed. WriteOutput sends "-" to the stream it
// is given and other paths to WriteFileAtomically. While that runs, a PendingOutput keeps the
// temporary name in a static buffer, where RemovePendingOutput finds it if the process must end
// without unwinding. There is one buffer for the process, so the scheme counts on one write at a
// time.
std::vector<uint8_t> ReadAll(std::istream& in, const std::string& path) {
  // The extra parentheses keep this from being read as the declaration of a function.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  if (in.bad()) throw ToolError(DisplayName(path) + ": cannot read the file");
  return bytes;
}

// The temporary file of the write under way, kept as plain characters so
// that RemovePendingOutput needs no allocation; empty between writes.
char pendingOutput[4096] = "";

// Holds the name for the length of one write. The destructor only forgets the name; removing the
// file is left to the code that fails.
class PendingOutput {
 public:
  explicit PendingOutput(const std::string& path) {
    if (path.size() < sizeof pendingOutput)
      std::memcpy(pendingOutput, path.c_str(), path.size() + 1);
  }
  ~PendingOutput() { pendingOutput[0] = '\0'; }
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;
};

}  // namespace

void RemovePendingOutput() noexcept {
  if (pendingOutput[0] != '\0') std::remove(pendingOutput);
  pendingOutput[0] = '\0';
}

bool IsStandardStream(const std::string& path) { return path == "-"; }

std::string DisplayName(const std::string& path) {
  return IsStandardStream(path) ? "standard input" : path;
}

std::vector<uint8_t> ReadBinaryFile(const std::string& path) {
  if (IsStandardStream(path)) return ReadAll(std::cin, path);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError(path + ": cannot open the file");
  return ReadAll(in, path);
}

std::string ReadTextFile(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadBinaryFile(path);
  return std::string(bytes.begin(), bytes.end());
}

void WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  // A name of our own beside the target, so that the rename stays on one
  // file system and cannot meet another writer's temporary file.
  std::random_device random;
  // For out/map.png this gives a name like out/.map.png.tmp123456789.
  std::string name = ".";
  name += target.filename().string();
  name += ".tmp" + std::to_string(random() % 1000000000u);
  const fs::path temporary = target.parent_path() / name;
  // Noted before the file is created, so that there is no moment when it exists unrecorded.
  const PendingOutput pending(temporary.string());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) throw ToolError(path + ": cannot create the file");
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Buffered bytes may reach the disk only on closing, so a full disk can show up here; the
    // check has to come after it.
    out.close();
    if (!out) {
      // A failed removal is ignored so that the error reported is the one about writing.
      std::error_code ignored;
      fs::remove(temporary, ignored);
      throw ToolError(path + ": cannot write the file");
    }
  }
  std::error_code renamed;
  fs::rename(temporary, target, renamed);
  if (renamed) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw ToolError(path + ": cannot write the file (" + renamed.message() + ")");
  }
}

void WriteFileAtomically(const std::string& path, const std::string& text) {
  WriteFileAtomically(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void WriteOutput(const std::string& path, std::span<const uint8_t> bytes,
                 std::ostream& standardOutput) {
  if (!IsStandardStream(path)) return WriteFileAtomically(path, bytes);
  standardOutput.write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
  // Flushed before the check, or a failure on bytes still in the buffer would go unnoticed.
  standardOutput.flush();
  if (!standardOutput) throw ToolError("cannot write to standard output");
}

}  // namespace tivel::tool
