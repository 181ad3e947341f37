#!/usr/bin/env bash
# The whole test suite: a release build with warnings as errors, the
# AddressSanitizer/UndefinedBehaviorSanitizer build, the concurrency tests
# under ThreadSanitizer, a short fuzz run, and the Windows DLL under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh core tools schema audio windows docs python import

jobs=$(nproc)
run_preset() {
  echo "== $1 =="
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
  ctest --preset "$1" -j "$jobs"
}

run_preset release
run_preset asan
run_preset tsan
scripts/fuzz-smoke.sh
scripts/test-windows.sh
