// StringFromCLSID and CoTaskMemFree over the library's heap.
#include "platform/class_id_text.h"

#include "platform/guid.h"
#include "platform/heap.h"

namespace tivel::platform {

HRESULT StringFromClassId(const GUID& id, WideChar** text) noexcept {
  char narrow[kGuidTextLength + 1];
  GuidToText(id, narrow);
  // The size of narrow includes the terminator: 39 characters, 78 bytes.
  auto* wide = static_cast<WideChar*>(HeapAllocate(sizeof narrow * sizeof(WideChar)));
  if (wide == nullptr) return E_OUTOFMEMORY;
  // The inclusive bound copies the terminating zero as well.
  for (int i = 0; i <= kGuidTextLength; ++i) wide[i] = static_cast<WideChar>(narrow[i]);
  *text = wide;
  return S_OK;
}

// Must stay paired with HeapAllocate, whose blocks carry a header in front.
void FreeTaskMemory(void* block) noexcept { HeapRelease(block); }

}  // namespace tivel::platform
