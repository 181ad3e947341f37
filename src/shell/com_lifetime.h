// The IUnknown methods that the server's objects share: a reference count
// that destroys its object at zero, and QueryInterface over the identifiers
// an object answers to.
#pragma once

#include <tivelman/tivelman.h>

#include <initializer_list>

#include "platform/guid.h"
#include "platform/heap.h"
#include "platform/interlocked.h"

namespace tivel {

inline TivelRefCount AddReference(InterlockedCount& count) noexcept {
  return static_cast<TivelRefCount>(InterlockedIncrementCount(count));
}

// Destroys `object`, which must come from HeapNew, when the last reference
// goes.
template <class Object>
TivelRefCount ReleaseReference(InterlockedCount& count, Object* object) noexcept {
  const int32_t remaining = InterlockedDecrementCount(count);
  if (remaining == 0) HeapDelete(object);
  return static_cast<TivelRefCount>(remaining);
}

// `object` as `Interface`, with a new reference, when `iid` is IUnknown's
// identifier or one of `accepted`; otherwise null and E_NOINTERFACE.
template <class Interface, class Object>
HRESULT AnswerInterface(Object* object, REFIID iid, std::initializer_list<const GUID*> accepted,
                        void** out) noexcept {
  bool known = GuidEquals(iid, kIidUnknown);
  for (const GUID* candidate : accepted) known = known || GuidEquals(iid, *candidate);
  if (!known) {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  Interface* answered = object;
  *out = answered;
  answered->AddRef();
  return S_OK;
}

}  // namespace tivel
