// The check of the fuzz targets: a broken expectation aborts, so that
// libFuzzer (or the plain replay driver under ctest) reports the input.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace tivel::fuzz {

[[noreturn]] inline void Fail(const char* expectation, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: expected %s\n", file, line, expectation);
  std::abort();
}

}  // namespace tivel::fuzz

#define TIVEL_FUZZ_REQUIRE(condition) \
  ((condition) ? static_cast<void>(0) : ::tivel::fuzz::Fail(#condition, __FILE__, __LINE__))
