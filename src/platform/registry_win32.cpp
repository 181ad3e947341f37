// The registry calls of registration, answered by the real Windows registry.
#include <windows.h>

#include "platform/registry.h"

namespace tivel::platform {
namespace {

// Each registry call casts the opaque key to HKEY, runs one ANSI registry function with fixed
// arguments and hands back its status. Nothing is cached here, so an opened key belongs to the
// caller until it goes to CloseKey. The casts work both ways because a RegistryKey is never
// dereferenced in this build.
HKEY Native(RegistryKey key) noexcept { return reinterpret_cast<HKEY>(key); }

// The kRegistry constants carry the Win32 values themselves, so a cast is enough and codes without
// a constant still reach the caller.
RegistryResult Result(LSTATUS status) noexcept { return static_cast<RegistryResult>(status); }

}  // namespace

RegistryKey ClassesRoot() noexcept { return reinterpret_cast<RegistryKey>(HKEY_CLASSES_ROOT); }

RegistryResult CreateKey(RegistryKey parent, const char* path, RegistryKey* out) noexcept {
  HKEY key = nullptr;
  const LSTATUS status = RegCreateKeyExA(Native(parent), path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                         KEY_ALL_ACCESS, nullptr, &key, nullptr);
  // Written only on success, so a failed call leaves the caller's variable as it was.
  if (status == ERROR_SUCCESS) *out = reinterpret_cast<RegistryKey>(key);
  return Result(status);
}

RegistryResult OpenKey(RegistryKey parent, const char* path, RegistryKey* out) noexcept {
  HKEY key = nullptr;
  const LSTATUS status = RegOpenKeyExA(Native(parent), path, 0, KEY_ALL_ACCESS, &key);
  if (status == ERROR_SUCCESS) *out = reinterpret_cast<RegistryKey>(key);
  return Result(status);
}

RegistryResult SetDefaultValue(RegistryKey key, const char* text) noexcept {
  // REG_SZ data is sized with its terminator: "abc" is stored as 4 bytes.
  const DWORD bytes = static_cast<DWORD>(lstrlenA(text) + 1);
  return Result(
      RegSetValueExA(Native(key), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes));
}

RegistryResult EnumerateSubkey(RegistryKey key, uint32_t index, char* name,
                               uint32_t capacity) noexcept {
  // RegEnumKeyExA reads the capacity from this variable and overwrites it with the name's length,
  // so it needs a local copy.
  DWORD length = capacity;
  return Result(
      RegEnumKeyExA(Native(key), index, name, &length, nullptr, nullptr, nullptr, nullptr));
}

RegistryResult DeleteKey(RegistryKey parent, const char* name) noexcept {
  return Result(RegDeleteKeyA(Native(parent), name));
}

RegistryResult CloseKey(RegistryKey key) noexcept { return Result(RegCloseKey(Native(key))); }

}  // namespace tivel::platform
