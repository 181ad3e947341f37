// Module paths from the dynamic loader: dladdr names the file that holds an
// address, resolved to a full path.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <atomic>
#include <cstring>

#include "platform/module_path.h"

namespace tivel::platform {
namespace {
std::atomic<const char*> g_overridePath{nullptr};

bool CopyWhole(const char* text, char* path, uint32_t capacity) noexcept {
  const std::size_t length = std::strlen(text);
  if (length >= capacity) return false;
  std::memcpy(path, text, length + 1);
  return true;
}
}  // namespace

bool GetModulePath(ModuleHandle module, char* path, uint32_t capacity) noexcept {
  if (capacity == 0) return false;
  path[0] = '\0';
  if (const char* faked = g_overridePath.load()) return CopyWhole(faked, path, capacity);
  Dl_info info{};
  if (module == nullptr || dladdr(module, &info) == 0 || info.dli_fname == nullptr) return false;
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved) == nullptr) return false;
  return CopyWhole(resolved, path, capacity);
}

namespace testing {
void OverrideModulePath(const char* path) noexcept { g_overridePath.store(path); }
}  // namespace testing

}  // namespace tivel::platform
