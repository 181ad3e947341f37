// Module paths from the Windows loader.
#include <windows.h>

#include "platform/module_path.h"

namespace tivel::platform {

bool GetModulePath(ModuleHandle module, char* path, uint32_t capacity) noexcept {
  if (capacity == 0) return false;
  const DWORD length = GetModuleFileNameA(static_cast<HMODULE>(module), path, capacity);
  // A path that fills the whole buffer was cut (and, on older systems, left
  // without its terminator).
  if (length == 0 || length >= capacity) {
    path[0] = '\0';
    return false;
  }
  return true;
}

}  // namespace tivel::platform
