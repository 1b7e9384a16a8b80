#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the C++ suites
# twice (a normal build and a build with AddressSanitizer and
# UndefinedBehaviorSanitizer), clang's thread-safety analysis of the
# server, a ThreadSanitizer build of every server suite and the library's
# concurrency tests, bounded fuzz runs,
# then the front end's type check, lint, unit and browser tests; the Debian package is built
# from the normal build and tried out.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --with-web

jobs="${VX_JOBS:-$(nproc)}"
[ "$jobs" -gt 8 ] && jobs=8

echo "== normal build =="
bash scripts/build.sh build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir build/release --output-on-failure -j "$jobs"

echo "== Debian package: build, unpack into a scratch root, run, verify the unit =="
bash scripts/package-test.sh build/release

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build =="
bash scripts/build.sh build/asan -DCMAKE_BUILD_TYPE=Debug -DVX_SANITIZE=ON -DVX_BUILD_BENCH=OFF
ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=1" \
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"

echo "== clang thread-safety analysis of the server =="
bash scripts/thread-safety.sh

echo "== ThreadSanitizer: every server suite (hosts built with it too) and the library's concurrency tests =="
bash scripts/tsan.sh

echo "== fuzz targets: bounded runs (clang, libFuzzer, ASan + UBSan) =="
VX_FUZZ_BUILD_DIR=build/fuzz bash scripts/fuzz.sh

if [ -f web/package.json ]; then
  echo "== front end: type check, lint and unit tests =="
  (cd web && npm ci --no-audit --no-fund >/dev/null && npx tsc -p tsconfig.json && npx eslint . && node --test tests/unit/)
  if [ -x web/run-browser-tests.sh ]; then
    echo "== front end: browser tests against the server =="
    bash web/run-browser-tests.sh build/release/server/app/vx_hmi_server
  fi
fi

echo "All tests passed."
