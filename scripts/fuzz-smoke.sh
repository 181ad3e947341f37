#!/usr/bin/env bash
# A short, bounded fuzz run: builds the fuzz preset (clang, libFuzzer,
# AddressSanitizer with leak detection, UndefinedBehaviorSanitizer), replays
# the seed corpus and the saved findings through the plain drivers, then
# runs each target for TIVEL_FUZZ_SECONDS (60 by default) on the seed
# corpus. Any finding (crash, leak, failed check, an input slower than one
# second) fails the run; its input is kept under build/fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh core fuzz

seconds=${TIVEL_FUZZ_SECONDS:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
ctest --test-dir build/fuzz/fuzz --output-on-failure

fuzz_dir=build/fuzz/fuzz
findings=build/fuzz/findings
mkdir -p "$findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in scene_image operation_sequence; do
  echo "== fuzzing $target for ${seconds}s =="
  options=(-max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$findings/$target-")
  [ -f "fuzz/${target}_fuzzer.dict" ] && options+=(-dict="fuzz/${target}_fuzzer.dict")
  # About 25 calls after the first load: loads dominate the cost of a stream.
  [ "$target" = operation_sequence ] && options+=(-max_len=256)
  # New inputs go to the scratch directory, so the seed corpus stays as built.
  mkdir -p "$work/$target"
  "$fuzz_dir/${target}_fuzzer" "${options[@]}" "$work/$target" "$fuzz_dir/corpus/$target"
done
