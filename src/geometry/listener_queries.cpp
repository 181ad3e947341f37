// Placeholder until the listener and source queries land.
#include "geometry/listener_queries.h"

namespace tivel {

HRESULT LocateListener(ManagerState&, int32_t, const Vector3*, int32_t*, uint32_t) noexcept {
  return E_NOTIMPL;
}

HRESULT EvaluateSource(const ManagerState&, int32_t, const Vector3*, int32_t*, float*, int32_t*,
                       float*, float*, Vector3*, uint32_t) noexcept {
  return E_NOTIMPL;
}

}  // namespace tivel
