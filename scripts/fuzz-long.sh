#!/usr/bin/env bash
# The long fuzz run: each target for 10 million runs (VX_FUZZ_LONG_RUNS) in
# libFuzzer's fork mode, going on after a fault so that one run reports them
# all. New corpus inputs stay in the build directory (build-fuzz/fuzz-long/
# <target>); faulty inputs go to build-fuzz/artifacts/.
#   scripts/fuzz-long.sh [TARGET...]
# Environment: VX_FUZZ_LONG_RUNS (default 10000000), VX_FUZZ_WORKERS (fork
# workers per target, default 1), VX_FUZZ_PARALLEL (targets at once, default
# 2), VX_FUZZ_LONG_SECONDS (optional time cap per target), VX_FUZZ_BUILD_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${VX_FUZZ_BUILD_DIR:-build-fuzz}"
# Build (installing clang when missing) through the bounded script, one run each.
VX_FUZZ_RUNS=1 bash scripts/fuzz.sh >/dev/null || true
[ -x "$dir/fuzz/fuzz_param_updated" ] || { echo "fuzz targets did not build"; exit 1; }

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for exe in "$dir"/fuzz/fuzz_*; do targets+=("$(basename "$exe" | sed 's/^fuzz_//')"); done
fi

export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=1:allocator_may_return_null=1:malloc_context_size=10"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export VX_FUZZ_DIR="$dir" VX_FUZZ_LONG_RUNS="${VX_FUZZ_LONG_RUNS:-10000000}" VX_FUZZ_WORKERS="${VX_FUZZ_WORKERS:-1}"
export VX_FUZZ_LONG_SECONDS="${VX_FUZZ_LONG_SECONDS:-}"
mkdir -p "$dir/fuzz-long" "$dir/artifacts"
summary="$dir/fuzz-long/summary.txt"
: >"$summary"

long_one() {
  local t="$1" dir="$VX_FUZZ_DIR"
  local log="$dir/fuzz-long/$t.log" cap=() start
  [ -n "$VX_FUZZ_LONG_SECONDS" ] && cap=(-max_total_time="$VX_FUZZ_LONG_SECONDS")
  mkdir -p "$dir/fuzz-long/$t"
  start=$(date +%s)
  "$dir/fuzz/fuzz_$t" -fork="$VX_FUZZ_WORKERS" -ignore_crashes=1 -runs="$VX_FUZZ_LONG_RUNS" "${cap[@]}" \
    -max_len=4096 -timeout=20 -rss_limit_mb=2048 -artifact_prefix="$dir/artifacts/$t-" \
    "$dir/fuzz-long/$t" "fuzz/corpus/$t" >"$log" 2>&1 || true
  local made crashes
  made=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#')
  crashes=$(grep -oE 'oom/timeout/crash: [0-9]+/[0-9]+/[0-9]+' "$log" | tail -1 | awk '{print $2}')
  echo "fuzz_$t: ${made:-0} runs in $(( $(date +%s) - start )) s, oom/timeout/crash ${crashes:-0/0/0}" \
    | tee -a "$dir/fuzz-long/summary.txt"
}
export -f long_one
printf '%s\n' "${targets[@]}" | xargs -P "${VX_FUZZ_PARALLEL:-2}" -n 1 bash -c 'long_one "$1"' _

if grep -qvE 'oom/timeout/crash 0/0/0$' "$summary"; then
  echo "Faults found: replay an input with $dir/fuzz/fuzz_<target> <file> (VX_FUZZ_TRACE=1 shows each call)."
  exit 1
fi
echo "Long fuzz run: no fault."
