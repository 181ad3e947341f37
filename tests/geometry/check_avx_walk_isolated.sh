#!/bin/sh
# The AVX walk's object defines one global function, WalkWideAvx, and no
# inline function or template instance that the linker could merge with a
# copy from another object and so run on a processor without AVX. Arguments:
# the library's object files.
set -eu
object=""
for candidate in "$@"; do
  case "$candidate" in *wide_walk_avx.cpp.o*) object=$candidate ;; esac
done
if [ -z "$object" ]; then
  echo "no AVX walk object among the library's objects"
  exit 1
fi
# Local symbols are lower case, but for u (unique global). The personality
# routine's reference is data, shared by every object.
shared=$(nm --defined-only "$object" |
  awk '$2 !~ /^[a-tv-z]$/ && $3 != "DW.ref.__gxx_personality_v0" {print $3}')
expected="_ZN5tivel11WalkWideAvxEPKNS_8WideNodeEiRKNS_12SegmentProbeERKNS_11ItemVisitorE"
if [ "$shared" != "$expected" ]; then
  echo "the AVX walk's object shares more than WalkWideAvx:"
  echo "$shared" | c++filt
  exit 1
fi
echo "AVX walk isolated"
