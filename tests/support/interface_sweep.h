// A sweep over the whole interface of a manager, for hostile input: every
// query at indexes in and around the valid range, obstacles added, moved,
// removed and used stale, obstruction models at the edges of their values,
// and an unload at the end. Each answer is checked against the results the
// interface allows, and failed calls must leave their out-parameters alone.
// Needs no test framework, so that the fuzz targets run it as well.
#pragma once

#include <tivelman/tivelman.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tivel::testing {

struct SweepInputs {
  std::vector<std::string> names;  // looked up in all four name indexes
  std::vector<Vector3> positions;  // located, committed and evaluated
};

// The results LoadScene may give for a source that exists: success, not a
// scene file, an unsupported version, or an allocation that failed.
bool IsLoadResult(HRESULT result);

// A few names (empty, short, longer than a name field) and positions
// (inside and far outside the usual scenes, NaN and infinities).
SweepInputs DefaultSweepInputs();

struct SweepResult {
  // Every answer in call order, as raw bytes: two managers holding the same
  // scene give the same answers, NaN included. Handles are left out.
  std::vector<uint8_t> answers;
  // The first answer outside the allowed results, as "line: expectation";
  // empty when every answer was allowed.
  std::string violation;
};

// Runs the sweep; the manager holds no scene afterwards. Placement
// positions found on the way join the positions.
SweepResult SweepInterface(ITivelManager& manager, SweepInputs inputs);

}  // namespace tivel::testing
