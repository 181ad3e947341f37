// TivelManagerFactory: the class factory that COM asks for managers.
#pragma once

#include <tivelman/tivelman.h>

#include "platform/interlocked.h"

namespace tivel {

// One factory object per DllGetClassObject call; factories are not shared
// and do not hold the module (only managers and server locks do).
class TivelManagerFactory final : public IClassFactory {
 public:
  TivelManagerFactory() noexcept = default;
  ~TivelManagerFactory() = default;
  TivelManagerFactory(const TivelManagerFactory&) = delete;
  TivelManagerFactory& operator=(const TivelManagerFactory&) = delete;

  HRESULT TIVEL_CALL QueryInterface(REFIID iid, void** out) noexcept override;
  TivelRefCount TIVEL_CALL AddRef() noexcept override;
  TivelRefCount TIVEL_CALL Release() noexcept override;
  // A new manager answered for `iid`; aggregation is not supported.
  HRESULT TIVEL_CALL CreateInstance(IUnknown* outer, REFIID iid, void** out) noexcept override;
  // Non-zero takes a server lock, zero gives one back. Always S_OK.
  HRESULT TIVEL_CALL LockServer(int32_t lock) noexcept override;

 private:
  InterlockedCount refCount_{1};
};

// DllGetClassObject: a new factory for CLSID_TivelManager answered for
// `iid`. CLASS_E_CLASSNOTAVAILABLE, E_OUTOFMEMORY or E_NOINTERFACE with
// *out = null and no factory left alive.
HRESULT GetClassObject(const GUID& classId, const GUID& iid, void** out) noexcept;

// DllCanUnloadNow: S_OK while no manager is alive and no lock is held.
HRESULT CanUnloadNow() noexcept;

}  // namespace tivel
