// A test suite run twice: with the hierarchies' walk for any processor and
// with the one chosen for this processor. A hierarchy keeps the walk chosen
// when it is built, so the tests build theirs inside the test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "geometry/hierarchy/wide_node.h"

namespace tivel::testing {

// The parameter: true for the walk for any processor.
class EachWideWalk : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { ForceBaselineWideWalk(GetParam()); }
  void TearDown() override { ForceBaselineWideWalk(false); }
};

inline std::string WideWalkName(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "AnyProcessor" : "ThisProcessor";
}

}  // namespace tivel::testing
