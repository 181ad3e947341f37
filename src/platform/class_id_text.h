// The class identifier as text, as COM's StringFromCLSID gives it.
#pragma once

#include <tivelman/tivelman.h>

namespace tivel::platform {

// COM's wide character (OLECHAR): UTF-16 on every build.
#if defined(_WIN32)
using WideChar = wchar_t;
#else
using WideChar = char16_t;
#endif

// StringFromCLSID: the braced 38-character form, zero-terminated, in task
// memory that the caller frees with FreeTaskMemory. S_OK or E_OUTOFMEMORY
// (*text not written).
HRESULT StringFromClassId(const GUID& id, WideChar** text) noexcept;

// CoTaskMemFree; null is allowed.
void FreeTaskMemory(void* block) noexcept;

}  // namespace tivel::platform
