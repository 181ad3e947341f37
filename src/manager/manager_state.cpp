// Built-in default records and RestoreDefaults.
#include "manager/manager_state.h"

namespace tivel {

// Every field is a raw 32-bit word, so floats must be entered as their bit patterns (1.0 as
// 0x3F800000) and negative integers through a cast.
const EnvironmentPreset kBuiltInEnvironment = {{
    static_cast<uint32_t>(-1000),
    static_cast<uint32_t>(-100),
    0u,
    0x3FBEB852u,  // 1.49
    0x3F547AE1u,  // 0.83
    static_cast<uint32_t>(-2602),
    0x3BE56042u,  // 0.007
    200u,
    0x3C343958u,  // 0.011
    0u,
    0x40F00000u,  // 7.5
    0x3F800000u,  // 1.0
    0xC0A00000u,  // -5.0
    0x3Fu,
}};

const SourcePreset kBuiltInSource = {{
    0u,          0u,   0u,   0u, 0u, 0u, 0u, 0u,
    0x3E800000u,  // 0.25
    0x3F000000u,  // 0.5
    0u,
    0x3F800000u,  // 1.0
    7u,          360u, 360u, 0u, 0u, 0u,
    0xBF800000u,  // -1.0
    0x3F800000u,  // 1.0
    0x4E6E6B28u,  // 1.0e9
    1u,          0u,
}};

// The negative floor lets GatherObstruction go on past its first box; at 0 or above that box would
// end it.
const ObstructionModel kBuiltInObstructionModel = {-6000, 0.25f, 90};

// Its kind is not 1, so EvaluateSource takes it as occlusion.
const MaterialPreset kInitialMaterial = {0, 0.25f, 0.5f, 0};

void RestoreDefaults(ManagerState& state) noexcept {
  // MaterialEntry adds 1 to the room, so -1 reads row 0 of the matrix.
  state.listenerRoom = -1;
  state.listenerFactors = {1.0f, 1.0f, 1.0f};
  state.obstructionModel = kBuiltInObstructionModel;
  state.listenerPosition = {0.0f, 0.0f, 0.0f};
  state.defaultEnvironment = kBuiltInEnvironment;
  state.defaultSource = kBuiltInSource;
}

}  // namespace tivel
