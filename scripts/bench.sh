#!/usr/bin/env bash
# Builds the release build (build/release) and runs the benchmarks: vx_bench,
# which ends with the summary table (operation, ns per call, floors, ratios,
# allocations, goals), with --demo also the server's load tool, and with
# --history the history store's benchmark (about 1 GB of memory), with
# --frontdoor the HTTP front door beside 1 000 slow clients (plain and TLS).
#   scripts/bench.sh [--demo] [--history] [--frontdoor] [vx_bench options, e.g. --benchmark_filter=Publish]
set -euo pipefail
cd "$(dirname "$0")/.."
demo=0
history=0
frontdoor=0
args=()
for a in "$@"; do
  case "$a" in
    --demo) demo=1 ;;
    --history) history=1 ;;
    --frontdoor) frontdoor=1 ;;
    *) args+=("$a") ;;
  esac
done
bash scripts/build.sh build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
# Medians of interleaved repetitions: a shared machine's noise moves single runs.
build/release/bench/vx_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_min_time=0.1 ${args[@]+"${args[@]}"}
if [ "$demo" = 1 ]; then
  if [ -x build/release/bench/vx_demo_load ]; then
    build/release/bench/vx_demo_load --host build/release/server/app/vx_hmi_server --blocks 500 --rate 100 --seconds 5 \
      --browsers 1,2,5,10,20
    for blocks in 50 5000; do
      build/release/bench/vx_demo_load --host build/release/server/app/vx_hmi_server --blocks "$blocks" --rate 100 --seconds 5
    done
  else
    echo "no server in this build: skipped the load tool"
  fi
fi
if [ "$history" = 1 ]; then
  if [ -x build/release/bench/vx_history_bench ]; then
    build/release/bench/vx_history_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
      --benchmark_min_time=0.2
  else
    echo "no history benchmark in this build: skipped"
  fi
fi
if [ "$frontdoor" = 1 ]; then
  if [ -x build/release/bench/vx_frontdoor_slowloris ]; then
    build/release/bench/vx_frontdoor_slowloris
    build/release/bench/vx_frontdoor_slowloris --tls
  else
    echo "no front door benchmark in this build: skipped"
  fi
fi
