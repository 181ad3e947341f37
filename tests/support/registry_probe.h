// Reads and edits keys under HKEY_CLASSES_ROOT as another program would:
// the registry layer's tree on Linux, the real registry on Windows.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tivel::testing {

struct RegistryEntry {
  std::string path;                  // below HKEY_CLASSES_ROOT
  std::optional<std::string> value;  // the default value, when set
  int namedValues = 0;               // values other than the default

  bool operator==(const RegistryEntry&) const = default;
};

// The key at `path` and every key below it, depth first in enumeration
// order; empty when the key does not exist. An empty path reads the whole
// tree below HKEY_CLASSES_ROOT (sensible only on Linux).
std::vector<RegistryEntry> ReadTree(const std::string& path);

bool KeyExists(const std::string& path);

// Creates a key and the keys on its way, with a default value.
void AddKey(const std::string& path, const std::string& value);

}  // namespace tivel::testing
