#!/usr/bin/env bash
# Configures and builds one variant into its own directory.
#   scripts/build.sh <build-dir> [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir="$1"; shift
jobs="${VX_JOBS:-$(nproc)}"
[ "$jobs" -gt 8 ] && jobs=8
cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
cmake --build "$dir" -j "$jobs"
