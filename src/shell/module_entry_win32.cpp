// The DLL entry point: keeps the instance handle and does nothing else.
#include <windows.h>

#include "shell/module_handle.h"

namespace tivel {
platform::ModuleHandle moduleHandle = nullptr;
}  // namespace tivel

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) noexcept {
  if (reason == DLL_PROCESS_ATTACH) tivel::moduleHandle = instance;
  return TRUE;
}
