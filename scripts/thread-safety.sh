#!/usr/bin/env bash
# Clang's thread-safety analysis over the server and its tests: builds
# them with clang++ -Wthread-safety, its findings as errors. A member read or
# written without the mutex its GUARDED_BY names, or a function called without
# the lock its REQUIRES names, fails the build (server/base/ThreadAnnotations.hpp).
#   scripts/thread-safety.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

dir="${1:-build/thread-safety}"
jobs="${VX_JOBS:-$(nproc)}"
[ "$jobs" -gt 8 ] && jobs=8
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVX_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-Wthread-safety -Werror=thread-safety" >/dev/null
cmake --build "$dir" -j "$jobs" --target vx_hmi_server server_tests demo_load_test frontdoor_tests
echo "Thread-safety analysis: no finding."
