// Helpers shared by the tool's tests: running the tool in-process and a
// scratch directory per test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tivel/commands/commands.h"

namespace tivel::tool::testing {

struct ToolRun {
  int exitCode = 0;
  std::string out, err;
};

// Takes the arguments without the program name, which is put in front here as argv[0].
inline ToolRun RunTool(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "tivel");
  // Points into the strings of arguments, so that vector must not change from here until RunTivel
  // returns.
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  std::ostringstream out, err;
  const int code = RunTivel(static_cast<int>(argv.size()), argv.data(), out, err);
  return {code, out.str(), err.str()};
}

// A fresh directory under the system's temporary directory, removed with
// everything in it when the test ends.
class ScratchDirectory {
 public:
  // Two random numbers in the name keep tests that run at the same time out of each other's
  // directories.
  ScratchDirectory() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("tivel-test-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  // The error_code overload reports failure without throwing, which a destructor must not do; a
  // failed removal leaves the test's result alone.
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  // Lists the top level alone, in no particular order.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

 private:
  std::filesystem::path path_;
};

inline void WriteText(const std::string& path, const std::string& text) {
  // Binary mode writes the bytes unchanged, so images pass through as well. The temporary stream
  // closes at the end of the statement, and the file is complete for the next reader.
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened gives an empty vector, not an error.
inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

inline std::string ExampleScene() { return std::string(TIVEL_EXAMPLES_DIR) + "/house.json"; }

}  // namespace tivel::tool::testing
