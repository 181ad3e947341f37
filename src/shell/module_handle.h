// The module's own handle, kept by the module entry point when the module
// is attached to a process; registration finds the module's path from it.
#pragma once

#include "platform/module_path.h"

namespace tivel {

extern platform::ModuleHandle moduleHandle;

}  // namespace tivel
