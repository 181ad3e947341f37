#!/usr/bin/env bash
# The Windows DLL: cross-builds the mingw (64-bit) and mingw32 (32-bit)
# presets, runs the 64-bit suite under Wine in a fresh prefix (the unit
# tests, then regsvr32, reg and a COM client against TivelMan.dll), and
# checks the exports and imports of both DLLs. The 32-bit suite runs too
# where 32-bit Wine (wine32) is installed; this script does not install it,
# since that changes many system packages.
#
# Safe without a terminal or standard input (CI): every step is bounded in
# time, and the wineservers of both prefixes are ended on exit.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh core windows </dev/null

jobs=$(nproc)
wine32=/usr/lib/wine/wine
wineserver=/usr/lib/wine/wineserver

# The prefixes that tests/windows/wine_tests.cmake makes in each build tree.
stop_wine() {
  for build in build/mingw build/mingw32; do
    if [ -d "$build/wineprefix" ]; then
      WINEPREFIX="$PWD/$build/wineprefix" timeout 30 "$wineserver" -k </dev/null >/dev/null 2>&1 || true
    fi
  done
}
trap stop_wine EXIT

# step SECONDS COMMAND...: runs the command, killed if it overruns.
step() {
  local limit=$1
  shift
  echo "== $*"
  timeout --kill-after=15 "$limit" "$@" </dev/null
}

step 300 cmake --preset mingw
step 1500 cmake --build --preset mingw -j "$jobs"
step 900 ctest --preset mingw -j "$jobs"

step 300 cmake --preset mingw32
if [ -x "$wine32" ]; then
  step 1500 cmake --build --preset mingw32 -j "$jobs"
  step 900 ctest --preset mingw32 -j "$jobs"
else
  echo "32-bit Wine is not installed: the 32-bit DLL is built and its exports checked only"
  step 900 cmake --build --preset mingw32 -j "$jobs" --target tivelman
  step 120 ctest --preset mingw32 -R '^dll_exports$'
fi
