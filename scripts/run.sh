#!/usr/bin/env bash
# Installs what is missing, builds the library and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ -x build/release/demo/vx_demo_host ]; then
  exec build/release/demo/vx_demo_host "$@"
fi
exec build/release/vx_print_registration
