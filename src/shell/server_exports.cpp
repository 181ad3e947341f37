// The in-process server exports. Windows' SDK declares them itself, with
// references to identifiers where the portable header passes pointers; the
// binary form is the same, so only the parameter type differs.
#include <tivelman/tivelman.h>

#include "shell/class_factory.h"
#include "shell/module_handle.h"
#include "shell/registration.h"

namespace {

#if defined(_WIN32)
using IdentifierArgument = REFIID;
const GUID& Identifier(const GUID& id) noexcept { return id; }
#else
using IdentifierArgument = const GUID*;
const GUID& Identifier(const GUID* id) noexcept { return *id; }
#endif

constexpr char kDescription[] = "Tivel Manager Component";
constexpr char kVersionIndependentProgId[] = "TivelManagerComponent.Module";
constexpr char kProgId[] = "TivelManagerComponent.Module.1";

}  // namespace

extern "C" TIVEL_API HRESULT TIVEL_CALL DllGetClassObject(IdentifierArgument classId,
                                                          IdentifierArgument iid,
                                                          void** out) noexcept {
  return tivel::GetClassObject(Identifier(classId), Identifier(iid), out);
}

extern "C" TIVEL_API HRESULT TIVEL_CALL DllCanUnloadNow() noexcept { return tivel::CanUnloadNow(); }

// Registration reports what it did: a module that could not record its own
// path, or a key that the registry refused, is not registered.
extern "C" TIVEL_API HRESULT TIVEL_CALL DllRegisterServer() noexcept {
  return tivel::RegisterComponent(tivel::moduleHandle, CLSID_TivelManager, kDescription,
                                  kVersionIndependentProgId, kProgId)
             ? S_OK
             : SELFREG_E_CLASS;
}

// Keys that were never there count as removed, so unregistering twice
// succeeds; a tree that could not be deleted does not.
extern "C" TIVEL_API HRESULT TIVEL_CALL DllUnregisterServer() noexcept {
  return tivel::UnregisterComponent(CLSID_TivelManager, kVersionIndependentProgId, kProgId)
             ? S_OK
             : SELFREG_E_CLASS;
}
