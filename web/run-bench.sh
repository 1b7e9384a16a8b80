#!/usr/bin/env bash
# Runs the front-end benchmark page headless and prints its figures.
# Usage: web/run-bench.sh [--seconds N] [--only blocks|libs|gauges|trend]   (default 60 seconds per scenario)
#        web/run-bench.sh --host build/release/server/app/vx_hmi_server [--seconds N] [--all-visible]
#          (the page fed by the real server over its WebSocket)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if [[ ! -d "$here/node_modules/playwright-core" ]]; then (cd "$here" && npm ci --no-audit --no-fund); fi
if [[ "${1:-}" == "--host" ]]; then
  host="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
  shift 2
  exec node "$here/tests/bench/run-host-bench.mjs" --host "$host" "$@"
fi
exec node "$here/tests/bench/run-bench.mjs" "$@"
