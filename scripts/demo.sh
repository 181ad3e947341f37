#!/usr/bin/env bash
# The main job: build the library and the tools, then run the demo: the
# example house is built, a listener walks through it, and the map is drawn.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh core tools audio
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target tivel
build/release/tools/tivel demo
