// The class factory and the two module queries built on it.
#include "shell/class_factory.h"

#include "platform/guid.h"
#include "platform/heap.h"
#include "shell/com_lifetime.h"
#include "shell/manager.h"
#include "shell/module_counts.h"

namespace tivel {

HRESULT TivelManagerFactory::QueryInterface(REFIID iid, void** out) noexcept {
  return AnswerInterface<IClassFactory>(this, iid, {&kIidClassFactory}, out);
}

TivelRefCount TivelManagerFactory::AddRef() noexcept { return AddReference(refCount_); }

TivelRefCount TivelManagerFactory::Release() noexcept { return ReleaseReference(refCount_, this); }

HRESULT TivelManagerFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out) noexcept {
  if (outer != nullptr) {
    *out = nullptr;
    return CLASS_E_NOAGGREGATION;
  }
  const HRESULT result = CreateManagerFor(iid, out);
  // The creation exports leave `out` alone when the heap refuses; COM
  // callers are promised null on every failure.
  if (result == E_OUTOFMEMORY) *out = nullptr;
  return result;
}

HRESULT TivelManagerFactory::LockServer(int32_t lock) noexcept {
  if (lock != 0) {
    InterlockedIncrementCount(lockCount);
  } else {
    InterlockedDecrementCount(lockCount);
  }
  return S_OK;
}

HRESULT GetClassObject(const GUID& classId, const GUID& iid, void** out) noexcept {
  if (!GuidEquals(classId, CLSID_TivelManager)) {
    *out = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  TivelManagerFactory* factory = HeapNew<TivelManagerFactory>();
  if (factory == nullptr) {
    *out = nullptr;
    return E_OUTOFMEMORY;
  }
  const HRESULT result = factory->QueryInterface(iid, out);
  factory->Release();  // the caller now holds the only reference, if any
  return result;
}

HRESULT CanUnloadNow() noexcept {
  // Read without a lock: the answer is a snapshot either way.
  return (objectCount.load() != 0 || lockCount.load() != 0) ? S_FALSE : S_OK;
}

}  // namespace tivel
