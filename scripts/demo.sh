#!/usr/bin/env bash
# The main job: build the library and the tools, then run the demo: the
# example house is built, a listener walks through it, and the map is drawn.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh core tools audio import
# The Python module is not part of the demo: its build needs more packages.
cmake --preset release -DTIVELMAN_PYTHON=OFF >/dev/null
cmake --build --preset release -j "$(nproc)" --target tivel
build/release/tools/tivel demo
# The flat made in Blender (examples/level): imported straight to a scene
# file, then asked what a radio in the living room sounds like from the hall.
build/release/tools/tivel import examples/level/level.gltf --map examples/level/level-map.json -o level.tvl
build/release/tools/tivel query level.tvl --listener 1.5,3,1.5 --source 10,7,1
