/*
 * Wraps two manager queries for tests, returning their out-parameters as values and checking
 * result codes with non-fatal expectations, so the caller still gets an answer after a failure.
 */
#include "support/source_answer.h"

#include <gtest/gtest.h>

namespace tivel::testing {

std::ostream& operator<<(std::ostream& out, const SourceAnswer& a) {
  return out << "{obstruction " << a.obstructionLevel << " ratio " << a.obstructionRatio
             << ", occlusion " << a.occlusionLevel << " ratios " << a.occlusionRatio << " "
             << a.occlusionSecondRatio << "}";
}

SourceAnswer Evaluate(ITivelManager& manager, int32_t set, Vector3 source, uint32_t flags) {
  // Each start value differs from the same field of kUnobstructed (1 against 0, 1.0 against 0.25),
  // so an output left unwritten cannot pass for that answer.
  SourceAnswer answer = {1, 1.0f, 1, 1.0f, 1.0f};
  Vector3 copy = {-1, -1, -1};
  EXPECT_EQ(manager.EvaluateSource(set, &source, &answer.obstructionLevel, &answer.obstructionRatio,
                                   &answer.occlusionLevel, &answer.occlusionRatio,
                                   &answer.occlusionSecondRatio, &copy, flags),
            S_OK);
  EXPECT_TRUE(copy.x == source.x && copy.y == source.y && copy.z == source.z);
  return answer;
}

int32_t CommitListener(ITivelManager& manager, int32_t set, Vector3 listener) {
  // Returned as it stands if the call writes no environment.
  int32_t environment = -99;
  EXPECT_EQ(manager.LocateListener(set, &listener, &environment, TIVEL_LOCATE_COMMIT), S_OK);
  return environment;
}

}  // namespace tivel::testing
