// The two creation exports.
#include "shell/manager.h"

// Both exports hand over to CreateManagerFor, one with a fixed interface id, the other with the
// caller's, which must not be null.
extern "C" TIVEL_API HRESULT TIVEL_CALL TivelManagerCreate(void** out) noexcept {
  return tivel::CreateManagerFor(IID_ITivelManager, out);
}

extern "C" TIVEL_API HRESULT TIVEL_CALL TivelManagerCreate2(const GUID* iid, void** out) noexcept {
  return tivel::CreateManagerFor(*iid, out);
}
