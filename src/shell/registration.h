// Self-registration: the class and program identifier keys under
// HKEY_CLASSES_ROOT that let COM find the module.
#pragma once

#include <tivelman/tivelman.h>

#include "platform/module_path.h"
#include "platform/registry.h"

namespace tivel {

// Writes the nine keys of a class served in-process by `module`: the class
// key with its InprocServer32, ProgID and VersionIndependentProgID subkeys,
// and both program identifiers with their CLSID (and CurVer) subkeys. When
// the module path or the class identifier text cannot be had whole, nothing
// is written. A key that cannot be written does not stop the others. True
// when all nine keys and values were written.
bool RegisterComponent(platform::ModuleHandle module, const GUID& classId, const char* description,
                       const char* versionIndependentProgId, const char* progId) noexcept;

// Deletes the class key tree and both program identifier trees, whatever
// subkeys others added below them. True when none of the three is left.
bool UnregisterComponent(const GUID& classId, const char* versionIndependentProgId,
                         const char* progId) noexcept;

// Creates HKEY_CLASSES_ROOT\keyPath[\subkey] (subkey may be null) and, when
// `value` is not null, sets its default value. False when the path does not
// fit its buffer or the registry refuses the key or the value.
bool SetKeyAndValue(const char* keyPath, const char* subkey, const char* value) noexcept;

// Deletes `name` below `parent` and everything below it, depth first. The
// registry's result: kRegistryNotFound when there was no such key.
platform::RegistryResult DeleteKeyTree(platform::RegistryKey parent, const char* name) noexcept;

}  // namespace tivel
