#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when missing.
# Usage: scripts/install-deps.sh [core|tools|import|audio|schema|windows|fuzz|bench|docs|python]...
# As root it runs apt-get itself; otherwise it prints the line to run.
set -euo pipefail

packages_for() {
  case "$1" in
    core) echo cmake ninja-build g++ pkg-config python3 googletest libgtest-dev libgmock-dev ;;
    tools) echo libcli11-dev nlohmann-json3-dev libcairo2-dev ;;
    windows) echo g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64 ;;
    fuzz) echo clang libclang-rt-14-dev ;;
    bench) echo libbenchmark-dev libembree-dev ;;
    python) echo pybind11-dev python3-dev python3-numpy python3-pytest ;;
    import) echo libtinygltf-dev libtinyobjloader-dev assimp-testmodels ;;
    docs) echo doxygen ;;
    schema) echo python3-jsonschema ;;
    audio) echo libopenal-dev espeak-ng ;;
    *) echo "unknown package group: $1" >&2; exit 2 ;;
  esac
}

wanted=()
for group in "${@:-core}"; do
  for package in $(packages_for "$group"); do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      wanted+=("$package")
    fi
  done
done

[ ${#wanted[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages; run: sudo apt-get install -y --no-install-recommends ${wanted[*]}" >&2
  exit 1
fi
echo "installing: ${wanted[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${wanted[@]}" </dev/null
