#!/usr/bin/env bash
# Runs the front-end benchmark page headless and prints its figures.
# Usage: web/run-bench.sh [--seconds N]   (default 60 seconds per scenario)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if [[ ! -d "$here/node_modules/playwright-core" ]]; then (cd "$here" && npm ci --no-audit --no-fund); fi
exec node "$here/tests/bench/run-bench.mjs" "$@"
