// Finding the example scene from the tool's own place.
#include "tivel/commands/example_scene.h"

#include <filesystem>
#include <system_error>

namespace tivel::tool {

// Follows Linux's /proc/self/exe link to the running program and looks for the example relative to
// it, falling back to the compiled-in source path when either step fails.
std::string ExampleScenePath() {
  namespace fs = std::filesystem;
  std::error_code failed;
  const fs::path tool = fs::read_symlink("/proc/self/exe", failed);
  if (!failed) {
    const fs::path installed =
        fs::weakly_canonical(tool.parent_path() / TIVEL_INSTALLED_EXAMPLE_SCENE, failed);
    if (!failed && fs::is_regular_file(installed, failed)) return installed.string();
  }
  return TIVEL_SOURCE_EXAMPLE_SCENE;
}

}  // namespace tivel::tool
