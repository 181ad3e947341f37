// Self-registration over the registry layer.
//
// Every text is built in a fixed buffer of the size the registry format
// allows for it. Nothing is ever cut to fit: a text that does not fit makes
// its step fail, so that no key is written with a wrong path or name.
#include "shell/registration.h"

#include <cstring>

#include "platform/class_id_text.h"
#include "platform/guid.h"

namespace tivel {
namespace {

using platform::RegistryResult;

constexpr uint32_t kModulePathCapacity = 512;
constexpr uint32_t kClassIdTextCapacity = kGuidTextLength + 1;
constexpr uint32_t kClassKeyCapacity = 64;
constexpr uint32_t kKeyPathCapacity = 1024;
constexpr uint32_t kKeyNameCapacity = platform::kMaxKeyNameLength + 1;

// key, or key\subkey when subkey is not null, into `path` (`capacity`
// bytes). False, with `path` empty, when the whole text does not fit.
bool JoinKeyPath(char* path, uint32_t capacity, const char* key, const char* subkey) noexcept {
  path[0] = '\0';
  const std::size_t keyLength = std::strlen(key);
  const std::size_t subkeyLength = subkey == nullptr ? 0 : std::strlen(subkey);
  const std::size_t length = keyLength + (subkey == nullptr ? 0 : 1 + subkeyLength);
  if (length >= capacity) return false;
  std::memcpy(path, key, keyLength);
  if (subkey != nullptr) {
    path[keyLength] = '\\';
    std::memcpy(path + keyLength + 1, subkey, subkeyLength);
  }
  path[length] = '\0';
  return true;
}

// The class identifier's 38 characters and a terminator from
// StringFromCLSID. False when COM gives no text, or one that is not plain
// text of exactly that length.
bool ClassIdText(const GUID& classId, char (&text)[kClassIdTextCapacity]) noexcept {
  text[0] = '\0';
  platform::WideChar* wide = nullptr;
  if (platform::StringFromClassId(classId, &wide) != S_OK) return false;
  int length = 0;
  bool plain = true;
  while (plain && wide[length] != 0) {
    if (length == kGuidTextLength || wide[length] >= 0x80) {
      plain = false;
    } else {
      text[length] = static_cast<char>(wide[length]);
      ++length;
    }
  }
  platform::FreeTaskMemory(wide);
  if (!plain || length != kGuidTextLength) {
    text[0] = '\0';
    return false;
  }
  text[length] = '\0';
  return true;
}

// The class identifier's text and the class key path "CLSID\{...}".
struct ClassKey {
  char idText[kClassIdTextCapacity];
  char path[kClassKeyCapacity];

  bool Build(const GUID& classId) noexcept {
    return ClassIdText(classId, idText) && JoinKeyPath(path, kClassKeyCapacity, "CLSID", idText);
  }
};

// Whether a tree's deletion leaves nothing of it behind.
bool TreeGone(RegistryResult result) noexcept {
  return result == platform::kRegistryOk || result == platform::kRegistryNotFound;
}

}  // namespace

bool RegisterComponent(platform::ModuleHandle module, const GUID& classId, const char* description,
                       const char* versionIndependentProgId, const char* progId) noexcept {
  char modulePath[kModulePathCapacity];
  if (!platform::GetModulePath(module, modulePath, kModulePathCapacity)) return false;
  ClassKey classKey;
  if (!classKey.Build(classId)) return false;

  struct KeyAndValue {
    const char* key;
    const char* subkey;
    const char* value;
  };
  const KeyAndValue entries[] = {
      {classKey.path, nullptr, description},
      {classKey.path, "InprocServer32", modulePath},
      {classKey.path, "ProgID", progId},
      {classKey.path, "VersionIndependentProgID", versionIndependentProgId},
      {versionIndependentProgId, nullptr, description},
      {versionIndependentProgId, "CLSID", classKey.idText},
      {versionIndependentProgId, "CurVer", progId},
      {progId, nullptr, description},
      {progId, "CLSID", classKey.idText},
  };
  bool allWritten = true;
  for (const KeyAndValue& entry : entries) {
    if (!SetKeyAndValue(entry.key, entry.subkey, entry.value)) allWritten = false;
  }
  return allWritten;
}

bool UnregisterComponent(const GUID& classId, const char* versionIndependentProgId,
                         const char* progId) noexcept {
  const platform::RegistryKey root = platform::ClassesRoot();
  ClassKey classKey;
  bool allGone = classKey.Build(classId) && TreeGone(DeleteKeyTree(root, classKey.path));
  if (!TreeGone(DeleteKeyTree(root, versionIndependentProgId))) allGone = false;
  if (!TreeGone(DeleteKeyTree(root, progId))) allGone = false;
  return allGone;
}

bool SetKeyAndValue(const char* keyPath, const char* subkey, const char* value) noexcept {
  char path[kKeyPathCapacity];
  if (!JoinKeyPath(path, kKeyPathCapacity, keyPath, subkey)) return false;
  platform::RegistryKey key = nullptr;
  if (platform::CreateKey(platform::ClassesRoot(), path, &key) != platform::kRegistryOk)
    return false;
  const bool valueWritten =
      value == nullptr || platform::SetDefaultValue(key, value) == platform::kRegistryOk;
  platform::CloseKey(key);
  return valueWritten;
}

RegistryResult DeleteKeyTree(platform::RegistryKey parent, const char* name) noexcept {
  platform::RegistryKey opened = nullptr;
  if (const RegistryResult result = platform::OpenKey(parent, name, &opened);
      result != platform::kRegistryOk)
    return result;
  char subkey[kKeyNameCapacity];
  // Always index 0: each child is gone once its own tree is deleted.
  while (platform::EnumerateSubkey(opened, 0, subkey, kKeyNameCapacity) == platform::kRegistryOk) {
    if (const RegistryResult result = DeleteKeyTree(opened, subkey);
        result != platform::kRegistryOk) {
      platform::CloseKey(opened);
      return result;
    }
  }
  platform::CloseKey(opened);
  return platform::DeleteKey(parent, name);
}

}  // namespace tivel
