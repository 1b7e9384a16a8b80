#!/usr/bin/env bash
# Runs the page tests in headless Chromium against a server started on a
# free port. Usage: web/run-browser-tests.sh [SERVER_BINARY] [extra server options...]
# Screenshots go to artifacts/screenshots/ (VX_SCREENSHOTS overrides).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(dirname "$here")"
host_bin="${1:-$repo/build/release/server/app/vx_hmi_server}"
shift || true

if [[ ! -x "$host_bin" ]]; then
  echo "run-browser-tests: server not found at $host_bin (build it first, or pass its path)" >&2
  exit 1
fi
if [[ -z "${CHROMIUM_PATH:-}" ]] && ! command -v chromium >/dev/null 2>&1; then
  echo "run-browser-tests: chromium is missing (apt-get install -y chromium, or set CHROMIUM_PATH)" >&2
  exit 1
fi
if [[ ! -d "$here/node_modules/playwright-core" || ! -d "$here/node_modules/axe-core" ]]; then
  (cd "$here" && npm ci --no-audit --no-fund)
fi

work="$(mktemp -d)"
host_pid=""
cleanup() {
  if [[ -n "$host_pid" ]] && kill -0 "$host_pid" 2>/dev/null; then
    kill "$host_pid" 2>/dev/null || true
    wait "$host_pid" 2>/dev/null || true
  fi
  exec 3>&- 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The tests save and reload the model: give the host a model file of its own.
cp "$repo/server/models/demo.json" "$work/model.json"
model_args=(--model "$work/model.json")

# Keep the host's standard input open (and silent) for the whole run.
mkfifo "$work/stdin"
exec 3<>"$work/stdin"
"$host_bin" --port 0 "${model_args[@]}" "$@" <&3 >"$work/host.log" 2>&1 &
host_pid=$!

url=""
for _ in $(seq 1 300); do
  if ! kill -0 "$host_pid" 2>/dev/null; then
    echo "run-browser-tests: the server stopped:" >&2
    cat "$work/host.log" >&2
    exit 1
  fi
  url="$(grep -oE 'Serving http://127\.0\.0\.1:[0-9]+/' "$work/host.log" | head -n1 | sed 's/^Serving //')" || true
  [[ -n "$url" ]] && break
  sleep 0.1
done
if [[ -z "$url" ]]; then
  echo "run-browser-tests: the server did not say where it serves:" >&2
  cat "$work/host.log" >&2
  exit 1
fi
echo "run-browser-tests: server at $url"

export VX_HOST_URL="$url"
# Tests that need a host of their own (with a broker, or to stop and restart
# it) start this binary.
export VX_HOST_BIN="$(cd "$(dirname "$host_bin")" && pwd)/$(basename "$host_bin")"
export VX_SCREENSHOTS="${VX_SCREENSHOTS:-$repo/artifacts/screenshots}"
mkdir -p "$VX_SCREENSHOTS"
status=0
# Screenshots first, while the demo model is as shipped (the other tests edit and save it).
rest=()
for f in "$here"/tests/browser/*.test.mjs; do
  [[ "$(basename "$f")" == screenshots.test.mjs ]] || rest+=("tests/browser/$(basename "$f")")
done
if [[ -n "${VX_BROWSER_TESTS:-}" ]]; then
  # Only the named files (e.g. VX_BROWSER_TESTS="quality mqtt-status"), while working on them.
  only=()
  for name in $VX_BROWSER_TESTS; do only+=("tests/browser/${name%.test.mjs}.test.mjs"); done
  (cd "$here" && node --test --test-concurrency=1 "${only[@]}") || status=$?
else
  (cd "$here" && node --test tests/browser/screenshots.test.mjs) || status=$?
  (cd "$here" && node --test --test-concurrency=1 "${rest[@]}") || status=$?
fi
if [[ $status -ne 0 ]]; then
  echo "run-browser-tests: server log:" >&2
  tail -n 40 "$work/host.log" >&2
fi
exit $status
