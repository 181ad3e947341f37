// Placeholder until the occlusion subsystem builds its derived data.
#include "geometry/derived_data.h"

namespace tivel {

bool RebuildDerivedData(ManagerState&) noexcept { return true; }
void ReleaseDerivedData(ManagerState&) noexcept {}

}  // namespace tivel
