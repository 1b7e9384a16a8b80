#!/usr/bin/env bash
# ThreadSanitizer build of the tests that exercise the state shared between
# threads: the latest value text, the command distributor and the message
# service. Fails on any data race or other TSan report.
#   scripts/tsan.sh [extra ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

dir=build/tsan
jobs="${VX_JOBS:-$(nproc)}"
[ "$jobs" -gt 8 ] && jobs=8
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_TSAN=ON \
  -DVX_BUILD_BENCH=OFF -DVX_BUILD_SERVER=OFF >/dev/null
targets=(host_tests robustness_tests)
[ -n "$(ls tests/main/*.cpp 2>/dev/null)" ] && targets+=(main_tests)
[ -n "$(ls tests/gauge/*.cpp 2>/dev/null)" ] && targets+=(gauge_tests)
cmake --build "$dir" -j "$jobs" --target "${targets[@]}"

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:history_size=4"
filter='CommandDistributor|MessageService|LatestValue|Torn|EnumDefinitionsAreRight|SubscribersComeAndGo|EnumEngine|Concurrent|Publish'
ctest --test-dir "$dir" --output-on-failure -j "$jobs" -R "$filter" -E 'DeathTest' "$@"
echo "ThreadSanitizer: no report."
