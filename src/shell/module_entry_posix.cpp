// The shared library's counterpart of a DLL entry point: when the library
// is loaded, the dynamic loader's answer for one of its own symbols gives
// the module's base address, kept as its handle.
#include <dlfcn.h>

#include "shell/module_handle.h"

namespace tivel {

platform::ModuleHandle moduleHandle = nullptr;

namespace {
[[gnu::constructor]] void AttachModule() noexcept {
  Dl_info info{};
  if (dladdr(&moduleHandle, &info) != 0) moduleHandle = info.dli_fbase;
}
}  // namespace

}  // namespace tivel
