#!/usr/bin/env bash
# Installs what is missing, builds the plug-in and the server, and starts
# the server with its embedded demo model (arguments go to the server, for
# example --port 0). Open the address it prints.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs="${VX_JOBS:-$(nproc)}"
[ "$jobs" -gt 8 ] && jobs=8
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$jobs" --target customwebblocks vx_hmi_server
exec build/release/server/app/vx_hmi_server "$@"
