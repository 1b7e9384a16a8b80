#!/usr/bin/env bash
# ThreadSanitizer build of the library, the plug-in, the server and their
# tests, then the tests of the state shared between threads: every suite of
# the server (ctest label "server": server_tests and demo_load_test, whose
# integration tests start the real host, built with ThreadSanitizer too) and
# the library's concurrency tests (the latest value text, the command
# distributor, the message service, the enumerated-type engine). Fails on
# any data race or other TSan report, in a test or in a host it started.
#   scripts/tsan.sh [extra ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

dir=build/tsan
jobs="${VX_JOBS:-$(nproc)}"
[ "$jobs" -gt 8 ] && jobs=8
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_TSAN=ON -DVX_BUILD_BENCH=OFF >/dev/null
targets=(host_tests robustness_tests server_tests demo_load_test frontdoor_tests)
[ -n "$(ls tests/main/*.cpp 2>/dev/null)" ] && targets+=(main_tests)
[ -n "$(ls tests/gauge/*.cpp 2>/dev/null)" ] && targets+=(gauge_tests)
cmake --build "$dir" -j "$jobs" --target "${targets[@]}"

# The hosts the tests start inherit these options.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:history_size=4:suppressions=$PWD/scripts/tsan.supp"
ctest --test-dir "$dir" --output-on-failure -j "$jobs" -L server "$@"
filter='CommandDistributor|MessageService|LatestValue|Torn|EnumDefinitionsAreRight|SubscribersComeAndGo|EnumEngine|Concurrent|Publish'
ctest --test-dir "$dir" --output-on-failure -j "$jobs" -LE server -R "$filter" -E 'DeathTest' "$@"
echo "ThreadSanitizer: no report."
