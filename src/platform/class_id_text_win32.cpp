// StringFromCLSID and CoTaskMemFree from COM itself.
#include "platform/class_id_text.h"

#include <objbase.h>

namespace tivel::platform {

HRESULT StringFromClassId(const GUID& id, WideChar** text) noexcept {
  LPOLESTR wide = nullptr;
  const HRESULT result = StringFromCLSID(id, &wide);
  if (SUCCEEDED(result)) *text = wide;
  return result;
}

void FreeTaskMemory(void* block) noexcept { CoTaskMemFree(block); }

}  // namespace tivel::platform
