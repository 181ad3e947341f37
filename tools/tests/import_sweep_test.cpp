// Every glTF file of Debian's assimp test models (made by other projects,
// many of them broken on purpose) through the importer, unmarked meshes
// taken as obstacles: each must import or be refused with one message,
// never crash, hang or leak. Run under the sanitizers too.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tivel/common/tool_error.h"
#include "tivel/import/level_description.h"
#include "tivel/import/level_readers.h"

namespace tivel::tool {
namespace {

constexpr const char* kModels = "/usr/share/assimp/models";

std::vector<std::filesystem::path> GltfFiles() {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(kModels, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    const std::string extension = it->path().extension().string();
    if (extension == ".gltf" || extension == ".glb") files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(ImportSweep, EveryFileImportsOrIsRefusedWithOneMessage) {
  const std::vector<std::filesystem::path> files = GltfFiles();
  if (files.empty()) GTEST_SKIP() << "no glTF files under " << kModels << " (assimp-testmodels)";
  int imported = 0, refused = 0;
  for (const std::filesystem::path& file : files) {
    SCOPED_TRACE(file.string());
    try {
      const ImportedLevel level = ReadLevel(file.string(), {1.0, true});
      const LevelDescription result = DescribeLevel(level, LevelMap{}, {});
      EXPECT_FALSE(result.image.empty());
      ++imported;
      std::cout << "imported " << file.string() << ": " << level.meshes.size() << " meshes\n";
    } catch (const ToolError& error) {
      const std::string message = error.what();
      EXPECT_EQ(message.rfind(file.string() + ": ", 0), 0u) << "names the file: " << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << "one line: " << message;
      ++refused;
      std::cout << "refused " << message << "\n";
    }
  }
  std::cout << files.size() << " files: " << imported << " imported, " << refused << " refused\n";
  // The box models among them are valid and closed.
  EXPECT_GE(imported, 10);
  EXPECT_GE(refused, 10);
}

}  // namespace
}  // namespace tivel::tool
