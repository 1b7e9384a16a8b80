#!/usr/bin/env bash
# Installs what is missing, builds the plug-in and the demo host, and starts
# the demo host with its embedded demo model (arguments go to the host, for
# example --port 0). Open the address it prints.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs="${VX_JOBS:-$(nproc)}"
[ "$jobs" -gt 8 ] && jobs=8
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$jobs" --target customwebblocks vx_demo_host
exec build/release/demo/vx_demo_host "$@"
