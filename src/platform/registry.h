// The registry operations that self-registration needs, under HKEY_CLASSES_ROOT.
//
// On Windows each function is the real registry call with the arguments
// registration always passes. Elsewhere an in-process key tree answers with
// the same results and error codes, so registration is written once.
#pragma once

#include <cstdint>

namespace tivel::platform {

// An open key: HKEY on Windows, a handle into the in-process tree elsewhere.
using RegistryKey = struct RegistryKeyHandle*;

// The registry's own error codes (Win32 error values).
using RegistryResult = int32_t;
inline constexpr RegistryResult kRegistryOk = 0;
inline constexpr RegistryResult kRegistryNotFound = 2;
inline constexpr RegistryResult kRegistryAccessDenied = 5;
inline constexpr RegistryResult kRegistryInvalidHandle = 6;
inline constexpr RegistryResult kRegistryOutOfMemory = 8;
inline constexpr RegistryResult kRegistryInvalidParameter = 87;
inline constexpr RegistryResult kRegistryMoreData = 234;
inline constexpr RegistryResult kRegistryNoMoreItems = 259;
inline constexpr RegistryResult kRegistryKeyDeleted = 1018;

// Longest key name (one path component) the registry accepts.
inline constexpr uint32_t kMaxKeyNameLength = 255;

// The predefined HKEY_CLASSES_ROOT; closing it does nothing.
RegistryKey ClassesRoot() noexcept;

// RegCreateKeyExA: opens `path` below `parent`, creating every missing key
// on the way (no class, non-volatile, KEY_ALL_ACCESS, no security
// attributes). Components are separated by backslashes.
RegistryResult CreateKey(RegistryKey parent, const char* path, RegistryKey* out) noexcept;

// RegOpenKeyExA with KEY_ALL_ACCESS: kRegistryNotFound when a key on the
// path does not exist.
RegistryResult OpenKey(RegistryKey parent, const char* path, RegistryKey* out) noexcept;

// RegSetValueExA on the default (unnamed) value: type REG_SZ, the text and
// its terminating zero byte.
RegistryResult SetDefaultValue(RegistryKey key, const char* text) noexcept;

// RegEnumKeyExA: the name of subkey number `index` into `name`, which holds
// `capacity` bytes (terminator included). kRegistryNoMoreItems past the last
// subkey, kRegistryMoreData when the name does not fit.
RegistryResult EnumerateSubkey(RegistryKey key, uint32_t index, char* name,
                               uint32_t capacity) noexcept;

// RegDeleteKeyA: deletes the key `name` below `parent` only when it has no
// subkeys (kRegistryAccessDenied otherwise).
RegistryResult DeleteKey(RegistryKey parent, const char* name) noexcept;

// RegCloseKey.
RegistryResult CloseKey(RegistryKey key) noexcept;

#if !defined(_WIN32)
namespace testing {
// The default value of an open key into `text` (`capacity` bytes):
// kRegistryNotFound when the key has none, kRegistryMoreData when it does
// not fit.
RegistryResult ReadDefaultValue(RegistryKey key, char* text, uint32_t capacity) noexcept;
// Deletes every key, as on a machine where nothing was ever registered.
// Keys still open stay valid handles of deleted keys.
void ClearRegistry() noexcept;
}  // namespace testing
#endif

}  // namespace tivel::platform
