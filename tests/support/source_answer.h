// The five outputs of EvaluateSource as one value, for comparing answers.
#pragma once

#include <tivelman/tivelman.h>

#include <ostream>

namespace tivel::testing {

struct SourceAnswer {
  int32_t obstructionLevel;
  float obstructionRatio;
  int32_t occlusionLevel;
  float occlusionRatio;
  float occlusionSecondRatio;
  bool operator==(const SourceAnswer&) const = default;
};

// The answer EvaluateSource writes before any material or box counts.
inline constexpr SourceAnswer kUnobstructed = {0, 0.0f, 0, 0.25f, 0.5f};

std::ostream& operator<<(std::ostream& out, const SourceAnswer& answer);

// EvaluateSource through the interface, with a copy of the position asked
// for; fails the current test unless it answers S_OK and copies the position.
SourceAnswer Evaluate(ITivelManager& manager, int32_t set, Vector3 source, uint32_t flags = 0);

// LocateListener with the commit flag; the environment it answers.
int32_t CommitListener(ITivelManager& manager, int32_t set, Vector3 listener);

}  // namespace tivel::testing
