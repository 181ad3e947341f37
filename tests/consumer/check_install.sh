#!/usr/bin/env bash
# Installs the package from a build folder into a temporary prefix, moves
# the prefix elsewhere (an installed tree must not depend on where it was
# put), then builds and runs the consumer programs against it twice: with
# CMake's find_package and with pkg-config.
# Usage: check_install.sh BUILD_DIR CONSUMER_SOURCE_DIR WORK_DIR
# Compilers and flags come from CC, CXX, CFLAGS, CXXFLAGS, LDFLAGS.
set -euo pipefail
build=$1 consumer=$2 work=$3
: "${CC:=cc}" "${CXX:=c++}" "${CFLAGS:=}" "${CXXFLAGS:=}" "${LDFLAGS:=}"

rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$work/installed" >"$work/install.log"
mv "$work/installed" "$work/moved"
prefix=$work/moved

fail() { echo "check_install: $*" >&2; exit 1; }

echo "-- find_package"
cmake -S "$consumer/project" -B "$work/cmake" ${CMAKE_GENERATOR:+-G "$CMAKE_GENERATOR"} \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" \
  -DCMAKE_C_FLAGS="$CFLAGS" -DCMAKE_CXX_FLAGS="$CXXFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" \
  >"$work/cmake.log" || { cat "$work/cmake.log"; fail "the consumer project does not configure"; }
cmake --build "$work/cmake" || fail "the consumer project does not build"
"$work/cmake/consumer_c" || fail "consumer_c (find_package) failed"
"$work/cmake/consumer_cxx" || fail "consumer_cxx (find_package) failed"

echo "-- pkg-config"
pc_file=$(find "$prefix" -name tivelman.pc -print -quit)
[ -n "$pc_file" ] || fail "no tivelman.pc under $prefix"
export PKG_CONFIG_PATH=$(dirname "$pc_file")
for variable in includedir libdir; do
  place=$(pkg-config --variable="$variable" tivelman)
  [ -d "$place" ] && case $(realpath "$place") in "$(realpath "$prefix")"/*) true ;; *) false ;; esac ||
    fail "pkg-config's $variable is $place, not inside the installed prefix $prefix"
done
read -r -a cflags <<<"$(pkg-config --cflags tivelman)"
read -r -a libs <<<"$(pkg-config --libs tivelman)"
read -r -a extra_c <<<"$CFLAGS"
read -r -a extra_cxx <<<"$CXXFLAGS"
read -r -a extra_ld <<<"$LDFLAGS"
"$CC" "${extra_c[@]}" "${cflags[@]}" "$consumer/consumer.c" -o "$work/pc_consumer_c" \
  "${libs[@]}" "${extra_ld[@]}" || fail "consumer.c does not build with pkg-config"
"$CXX" -std=c++17 "${extra_cxx[@]}" "${cflags[@]}" "$consumer/consumer.cpp" \
  -o "$work/pc_consumer_cxx" "${libs[@]}" "${extra_ld[@]}" ||
  fail "consumer.cpp does not build as C++17 with pkg-config"
libdir=$(pkg-config --variable=libdir tivelman)
LD_LIBRARY_PATH=$libdir "$work/pc_consumer_c" || fail "consumer_c (pkg-config) failed"
LD_LIBRARY_PATH=$libdir "$work/pc_consumer_cxx" || fail "consumer_cxx (pkg-config) failed"

rm -rf "$work"
echo "the installed package builds and runs its consumers"
