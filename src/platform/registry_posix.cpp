// An in-process key tree that answers the registry calls of registration
// with the results Windows gives: keys are created along a path, names
// compare without case, subkeys enumerate in name order, and only a key
// without subkeys can be deleted. A deleted key that is still open stays a
// valid handle until closed; every call on it answers kRegistryKeyDeleted.
#include <cstring>
#include <mutex>

#include "platform/heap.h"
#include "platform/registry.h"

namespace tivel::platform {
namespace {

struct KeyNode {
  char name[kMaxKeyNameLength + 1] = {};
  char* value = nullptr;  // default value with its terminator; null when unset
  KeyNode* parent = nullptr;
  KeyNode* firstChild = nullptr;  // in name order
  KeyNode* nextSibling = nullptr;
  int32_t openHandles = 0;
  bool deleted = false;
};

}  // namespace

struct RegistryKeyHandle {
  KeyNode* node;
};

namespace {

// One lock for the whole tree: each call is atomic, as the registry's are.
std::mutex g_mutex;
KeyNode g_root;
RegistryKeyHandle g_rootHandle{&g_root};

char LowerAscii(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Orders a zero-terminated name against a path component of `length` bytes.
int CompareNames(const char* name, const char* component, std::size_t length) noexcept {
  for (std::size_t i = 0; i < length; ++i) {
    const char a = LowerAscii(name[i]);
    const char b = LowerAscii(component[i]);
    if (a != b) return a < b ? -1 : 1;  // also ends a shorter name (its zero sorts first)
  }
  return name[length] == '\0' ? 0 : 1;
}

// A path's components, separated by backslashes. An empty path names the
// key itself; an empty or over-long component makes the path invalid.
class PathWalker {
 public:
  explicit PathWalker(const char* path) noexcept : rest_(path) {}

  // Advances to the next component; false at the end of the path.
  bool Next() noexcept {
    if (*rest_ == '\0') return false;
    if (started_) ++rest_;  // the separator
    started_ = true;
    component_ = rest_;
    while (*rest_ != '\0' && *rest_ != '\\') ++rest_;
    length_ = static_cast<std::size_t>(rest_ - component_);
    if (length_ == 0 || length_ > kMaxKeyNameLength) valid_ = false;
    return true;
  }
  const char* Component() const noexcept { return component_; }
  std::size_t Length() const noexcept { return length_; }

  static bool IsValid(const char* path) noexcept {
    PathWalker walker(path);
    while (walker.Next()) {
      if (!walker.valid_) return false;
    }
    return true;
  }

 private:
  const char* rest_;
  const char* component_ = nullptr;
  std::size_t length_ = 0;
  bool started_ = false;
  bool valid_ = true;
};

KeyNode* FindChild(const KeyNode* parent, const char* component, std::size_t length) noexcept {
  for (KeyNode* child = parent->firstChild; child != nullptr; child = child->nextSibling) {
    if (CompareNames(child->name, component, length) == 0) return child;
  }
  return nullptr;
}

// Null when the heap refuses.
KeyNode* AddChild(KeyNode* parent, const char* component, std::size_t length) noexcept {
  KeyNode* child = HeapNew<KeyNode>();
  if (child == nullptr) return nullptr;
  std::memcpy(child->name, component, length);
  child->parent = parent;
  KeyNode** link = &parent->firstChild;
  while (*link != nullptr && CompareNames((*link)->name, component, length) < 0)
    link = &(*link)->nextSibling;
  child->nextSibling = *link;
  *link = child;
  return child;
}

void FreeNode(KeyNode* node) noexcept {
  HeapRelease(node->value);
  HeapDelete(node);
}

void Unlink(KeyNode* node) noexcept {
  KeyNode** link = &node->parent->firstChild;
  while (*link != node) link = &(*link)->nextSibling;
  *link = node->nextSibling;
  node->parent = nullptr;
  node->nextSibling = nullptr;
}

// Marks a detached node deleted and frees it unless a handle still holds it.
void Retire(KeyNode* node) noexcept {
  node->deleted = true;
  if (node->openHandles == 0) FreeNode(node);
}

void RetireTree(KeyNode* node) noexcept {
  while (KeyNode* child = node->firstChild) {
    Unlink(child);
    RetireTree(child);
  }
  Retire(node);
}

// The node a valid handle refers to, or a result code for the caller.
RegistryResult NodeOf(RegistryKey key, KeyNode** node) noexcept {
  if (key == nullptr) return kRegistryInvalidHandle;
  if (key->node->deleted) return kRegistryKeyDeleted;
  *node = key->node;
  return kRegistryOk;
}

RegistryResult OpenHandle(KeyNode* node, RegistryKey* out) noexcept {
  RegistryKeyHandle* handle = HeapNew<RegistryKeyHandle>(RegistryKeyHandle{node});
  if (handle == nullptr) return kRegistryOutOfMemory;
  ++node->openHandles;
  *out = handle;
  return kRegistryOk;
}

// The existing key at `path` below `from`, or null.
KeyNode* FindPath(KeyNode* from, const char* path) noexcept {
  PathWalker walker(path);
  KeyNode* node = from;
  while (node != nullptr && walker.Next())
    node = FindChild(node, walker.Component(), walker.Length());
  return node;
}

}  // namespace

RegistryKey ClassesRoot() noexcept { return &g_rootHandle; }

RegistryResult CreateKey(RegistryKey parent, const char* path, RegistryKey* out) noexcept {
  std::lock_guard lock(g_mutex);
  KeyNode* node = nullptr;
  if (const RegistryResult result = NodeOf(parent, &node); result != kRegistryOk) return result;
  if (!PathWalker::IsValid(path)) return kRegistryInvalidParameter;
  PathWalker walker(path);
  while (walker.Next()) {
    KeyNode* child = FindChild(node, walker.Component(), walker.Length());
    if (child == nullptr) child = AddChild(node, walker.Component(), walker.Length());
    if (child == nullptr) return kRegistryOutOfMemory;
    node = child;
  }
  return OpenHandle(node, out);
}

RegistryResult OpenKey(RegistryKey parent, const char* path, RegistryKey* out) noexcept {
  std::lock_guard lock(g_mutex);
  KeyNode* node = nullptr;
  if (const RegistryResult result = NodeOf(parent, &node); result != kRegistryOk) return result;
  if (!PathWalker::IsValid(path)) return kRegistryInvalidParameter;
  node = FindPath(node, path);
  if (node == nullptr) return kRegistryNotFound;
  return OpenHandle(node, out);
}

RegistryResult SetDefaultValue(RegistryKey key, const char* text) noexcept {
  std::lock_guard lock(g_mutex);
  KeyNode* node = nullptr;
  if (const RegistryResult result = NodeOf(key, &node); result != kRegistryOk) return result;
  const std::size_t bytes = std::strlen(text) + 1;
  char* copy = static_cast<char*>(HeapAllocate(bytes));
  if (copy == nullptr) return kRegistryOutOfMemory;
  std::memcpy(copy, text, bytes);
  HeapRelease(node->value);
  node->value = copy;
  return kRegistryOk;
}

RegistryResult EnumerateSubkey(RegistryKey key, uint32_t index, char* name,
                               uint32_t capacity) noexcept {
  std::lock_guard lock(g_mutex);
  KeyNode* node = nullptr;
  if (const RegistryResult result = NodeOf(key, &node); result != kRegistryOk) return result;
  KeyNode* child = node->firstChild;
  for (uint32_t i = 0; child != nullptr && i < index; ++i) child = child->nextSibling;
  if (child == nullptr) return kRegistryNoMoreItems;
  const std::size_t length = std::strlen(child->name);
  if (length >= capacity) return kRegistryMoreData;
  std::memcpy(name, child->name, length + 1);
  return kRegistryOk;
}

RegistryResult DeleteKey(RegistryKey parent, const char* name) noexcept {
  std::lock_guard lock(g_mutex);
  KeyNode* node = nullptr;
  if (const RegistryResult result = NodeOf(parent, &node); result != kRegistryOk) return result;
  if (*name == '\0' || !PathWalker::IsValid(name)) return kRegistryInvalidParameter;
  node = FindPath(node, name);
  if (node == nullptr) return kRegistryNotFound;
  if (node->firstChild != nullptr) return kRegistryAccessDenied;
  Unlink(node);
  Retire(node);
  return kRegistryOk;
}

RegistryResult CloseKey(RegistryKey key) noexcept {
  std::lock_guard lock(g_mutex);
  if (key == nullptr) return kRegistryInvalidHandle;
  if (key == &g_rootHandle) return kRegistryOk;
  KeyNode* node = key->node;
  HeapDelete(key);
  if (--node->openHandles == 0 && node->deleted) FreeNode(node);
  return kRegistryOk;
}

namespace testing {

RegistryResult ReadDefaultValue(RegistryKey key, char* text, uint32_t capacity) noexcept {
  std::lock_guard lock(g_mutex);
  KeyNode* node = nullptr;
  if (const RegistryResult result = NodeOf(key, &node); result != kRegistryOk) return result;
  if (node->value == nullptr) return kRegistryNotFound;
  const std::size_t bytes = std::strlen(node->value) + 1;
  if (bytes > capacity) return kRegistryMoreData;
  std::memcpy(text, node->value, bytes);
  return kRegistryOk;
}

void ClearRegistry() noexcept {
  std::lock_guard lock(g_mutex);
  while (KeyNode* child = g_root.firstChild) {
    Unlink(child);
    RetireTree(child);
  }
}

}  // namespace testing

}  // namespace tivel::platform
