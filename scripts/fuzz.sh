#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehavior-
# Sanitizer) and runs each for a bounded number of runs, starting from its
# committed corpus. Fails on any crash, leak, timeout or sanitizer report.
#   scripts/fuzz.sh                 every target, the default bounded run
#   scripts/fuzz.sh TARGET...       only these (names as in fuzz/corpus/)
# Environment: VX_FUZZ_RUNS (runs per target, overrides the per-target
# default), VX_FUZZ_PARALLEL (targets run at once, default 2),
# VX_FUZZ_BUILD_DIR (default build-fuzz), VX_FUZZ_EXTRA (more libFuzzer flags).
set -euo pipefail
cd "$(dirname "$0")/.."

# clang and its compiler-rt (libFuzzer, sanitizer runtimes), when missing.
bash scripts/setup.sh
missing=()
command -v clang++ >/dev/null 2>&1 || missing+=(clang)
dpkg-query -W -f='${Status}' libclang-rt-dev 2>/dev/null | grep -q "install ok installed" || missing+=(libclang-rt-dev)
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

dir="${VX_FUZZ_BUILD_DIR:-build-fuzz}"
CC=clang CXX=clang++ bash scripts/build.sh "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVX_BUILD_FUZZ=ON -DVX_SANITIZE=ON -DVX_BUILD_TESTS=OFF -DVX_BUILD_SERVER=OFF -DVX_BUILD_BENCH=OFF

# Default runs per target: about 40 seconds each on one core of this
# machine (ASan + UBSan); with two targets at a time, under four minutes.
declare -A RUNS=(
  [param_updated]=16000 [tuning_update]=50000 [param_setters]=14000 [cached_values]=20000
  [engine_array_setters]=20000 [gauge_scale_colors]=200000 [zcos_methods]=12000 [wire_decode]=250000
  [history_query]=900000 [model_file]=450000 [http_request]=300000 [websocket_frames]=300000
)

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for exe in "$dir"/fuzz/fuzz_*; do targets+=("$(basename "$exe" | sed 's/^fuzz_//')"); done
fi

export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=1:allocator_may_return_null=1:malloc_context_size=10"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
logs="$dir/fuzz-logs"
work="$dir/fuzz-work"
mkdir -p "$logs" "$dir/artifacts"

run_one() {
  local t="$1" runs="$2" dir="$3" logs="$4" work="$5"
  # New inputs go to a scratch corpus; the committed one is only read.
  rm -rf "${work:?}/$t"
  mkdir -p "$work/$t"
  local log="$logs/$t.log"
  if "$dir/fuzz/fuzz_$t" -runs="$runs" -max_len=4096 -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$dir/artifacts/$t-" ${VX_FUZZ_EXTRA:-} "$work/$t" "fuzz/corpus/$t" >"$log" 2>&1 \
     && ! grep -qE "ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|robustness invariant violated" "$log"; then
    echo "fuzz_$t: $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') runs, no fault"
  else
    echo "fuzz_$t: FAULT (log: $log)"
    grep -E "ERROR:|runtime error:|robustness invariant violated|SUMMARY|Test unit written" "$log" | head -20
    return 1
  fi
}
export -f run_one

status=0
printf '%s\n' "${targets[@]}" | while read -r t; do
  echo "$t ${VX_FUZZ_RUNS:-${RUNS[$t]:-100000}}"
done | xargs -P "${VX_FUZZ_PARALLEL:-2}" -n 2 bash -c 'run_one "$1" "$2" "'"$dir"'" "'"$logs"'" "'"$work"'"' _ || status=1

if [ $status -ne 0 ]; then
  echo "Fuzzing found faults (artifacts in $dir/artifacts)."
  exit 1
fi
echo "Fuzzing: all targets ran clean."
