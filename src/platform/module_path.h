// The file path of a loaded module, as registration records it.
#pragma once

#include <cstdint>

namespace tivel::platform {

// A loaded module: its instance handle (the base address of its image) on
// Windows, the base address that dladdr reports elsewhere. Null names the
// program itself on Windows.
using ModuleHandle = void*;

// GetModuleFileNameA: the module's full file path and a terminator into
// `path`, which holds `capacity` bytes. False, with `path` empty, when the
// path cannot be found or does not fit whole: a cut path is never answered.
bool GetModulePath(ModuleHandle module, char* path, uint32_t capacity) noexcept;

#if !defined(_WIN32)
namespace testing {
// Makes GetModulePath answer `path` for every module (null: the real path
// again). The text must stay alive while it is in force.
void OverrideModulePath(const char* path) noexcept;
}  // namespace testing
#endif

}  // namespace tivel::platform
