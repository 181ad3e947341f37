#!/usr/bin/env bash
# The main job: build the library and run the example client.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh core tools
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
build/release/examples/defaults_client
