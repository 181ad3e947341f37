// Module-wide counters, zero when the module is loaded.
#include "shell/module_counts.h"

namespace tivel {

InterlockedCount objectCount{0};
InterlockedCount lockCount{0};

}  // namespace tivel
