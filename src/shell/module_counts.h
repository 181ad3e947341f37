// Module-wide counters: live managers and server locks.
#pragma once

#include "platform/interlocked.h"

namespace tivel {

// Live managers, however they were created.
extern InterlockedCount objectCount;
// Locks taken through the class factory's LockServer.
extern InterlockedCount lockCount;

}  // namespace tivel
