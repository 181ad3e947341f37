// A manager owned by a unique_ptr, reached both through the interface and
// through its state; shared by the tests, the benchmarks and the fuzzers.
#pragma once

#include <tivelman/tivelman.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "shell/manager.h"

namespace tivel::testing {

struct ManagerDeleter {
  void operator()(TivelManager* manager) const { manager->Release(); }
};
using ManagerPtr = std::unique_ptr<TivelManager, ManagerDeleter>;

// A new manager; null only when out of memory.
ManagerPtr NewManager();

HRESULT LoadFromMemory(ITivelManager& manager, const std::vector<uint8_t>& image);

}  // namespace tivel::testing
