// The registry probe over the registry layer, with the real registry's own
// value queries on Windows.
#include "support/registry_probe.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include "platform/registry.h"

namespace tivel::testing {
namespace {

using platform::RegistryKey;

#if defined(_WIN32)
// Walks a registry subtree depth first and turns each key into its path, default value and number
// of named values. Opening, enumerating and closing go through the registry layer on both
// platforms, while on Windows the values are read with the system API by casting the layer's
// handle to HKEY. A key that does not open reads as absent, whereas a failure further down or
// while adding a key is reported as a test failure.
HKEY Native(RegistryKey key) { return reinterpret_cast<HKEY>(key); }

std::optional<std::string> DefaultValue(RegistryKey key) {
  char text[2048];
  DWORD bytes = sizeof text;
  DWORD type = 0;
  // The null name selects the default value. Text beyond 2048 bytes makes the query fail and is
  // then reported as not set.
  if (RegQueryValueExA(Native(key), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text),
                       &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_TRUE(bytes > 0 && text[bytes - 1] == '\0') << "value stored without its terminator";
  return std::string(text);
}

int NamedValues(RegistryKey key) {
  int named = 0;
  char name[512];
  for (DWORD index = 0;; ++index) {
    // Has to be reset on each turn: the call takes the buffer size in it and returns the name's
    // length. The default value has an empty name, so length 0 is not counted.
    DWORD length = sizeof name;
    if (RegEnumValueA(Native(key), index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      return named;
    if (length != 0) ++named;
  }
}
#else
std::optional<std::string> DefaultValue(RegistryKey key) {
  char text[2048];
  if (platform::testing::ReadDefaultValue(key, text, sizeof text) != platform::kRegistryOk)
    return std::nullopt;
  return std::string(text);
}

// The layer stores default values only.
int NamedValues(RegistryKey) { return 0; }
#endif

void ReadBelow(RegistryKey key, const std::string& path, std::vector<RegistryEntry>& entries) {
  // The root of a whole-tree read has no path and gets no entry of its own.
  if (!path.empty()) entries.push_back({path, DefaultValue(key), NamedValues(key)});
  char name[platform::kMaxKeyNameLength + 1];
  for (uint32_t index = 0;
       platform::EnumerateSubkey(key, index, name, sizeof name) == platform::kRegistryOk; ++index) {
    RegistryKey child = nullptr;
    // ASSERT_EQ returns from this call only, so the levels above carry on with their next subkey.
    ASSERT_EQ(platform::OpenKey(key, name, &child), platform::kRegistryOk) << name;
    ReadBelow(child, path.empty() ? name : path + "\\" + name, entries);
    platform::CloseKey(child);
  }
}

}  // namespace

std::vector<RegistryEntry> ReadTree(const std::string& path) {
  std::vector<RegistryEntry> entries;
  RegistryKey key = nullptr;
  if (platform::OpenKey(platform::ClassesRoot(), path.c_str(), &key) != platform::kRegistryOk)
    return entries;
  ReadBelow(key, path, entries);
  platform::CloseKey(key);
  return entries;
}

bool KeyExists(const std::string& path) {
  RegistryKey key = nullptr;
  if (platform::OpenKey(platform::ClassesRoot(), path.c_str(), &key) != platform::kRegistryOk)
    return false;
  platform::CloseKey(key);
  return true;
}

void AddKey(const std::string& path, const std::string& value) {
  RegistryKey key = nullptr;
  ASSERT_EQ(platform::CreateKey(platform::ClassesRoot(), path.c_str(), &key),
            platform::kRegistryOk);
  EXPECT_EQ(platform::SetDefaultValue(key, value.c_str()), platform::kRegistryOk);
  platform::CloseKey(key);
}

}  // namespace tivel::testing
