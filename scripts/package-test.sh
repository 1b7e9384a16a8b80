#!/usr/bin/env bash
# Builds the Debian package from a finished build, unpacks it into a scratch
# root and checks it the way an administrator would use it: the contents, the
# dependencies, the installed server started from another directory (page and
# /api/health, the plug-in and libvxhost taken from the package, a clean stop
# on SIGTERM) and the systemd unit (systemd-analyze verify and security).
#   scripts/package-test.sh [BUILD_DIR]     (default build/release)
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$repo/build/release}" && pwd)"

fail() { echo "package-test: FAILED: $*" >&2; exit 1; }

work="$(mktemp -d)"
host_pid=""
cleanup() {
  if [[ -n "$host_pid" ]] && kill -0 "$host_pid" 2>/dev/null; then kill "$host_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "== cpack -G DEB =="
(cd "$build" && cpack -G DEB -B "$work/pkg" >/dev/null) || fail "cpack"
deb="$(ls "$work"/pkg/*.deb)"
[[ -f "$deb" ]] || fail "no package built"
echo "$(basename "$deb")"

echo "== dpkg -I =="
dpkg-deb -I "$deb"
field() { dpkg-deb -f "$deb" "$1"; }
version="$(sed -n 's/^project(customwebblocks VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")"
[[ "$(field Package)" == customwebblocks ]] || fail "package name: $(field Package)"
[[ "$(field Version)" == "$version" ]] || fail "version $(field Version), the project's is $version"
[[ "$(field Maintainer)" == "The customwebblocks project <"*"@"*">" ]] || fail "maintainer line: $(field Maintainer)"
for dep in libpoconet libpocojson libpocofoundation libstdc++6 libc6; do
  field Depends | grep -q "$dep" || fail "Depends lacks $dep: $(field Depends)"
done
[[ "$(field Description | wc -l)" -ge 3 ]] || fail "no long description"

echo "== dpkg -c =="
dpkg-deb -c "$deb" | tee "$work/contents"
for f in ./usr/bin/vx_hmi_server \
         ./usr/lib/customwebblocks/libcustomwebblocks.so ./usr/lib/customwebblocks/libvxhost.so \
         ./usr/share/customwebblocks/models/demo.json ./usr/share/doc/customwebblocks/README.md \
         ./usr/share/doc/customwebblocks/docs/deployment.md ./usr/share/doc/customwebblocks/copyright \
         ./usr/lib/systemd/system/customwebblocks.service ./etc/default/customwebblocks; do
  awk '{print $6}' "$work/contents" | grep -qxF "$f" || fail "the package lacks $f"
done
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles | grep -qxF /etc/default/customwebblocks \
  || fail "/etc/default/customwebblocks is no conffile"
# Not enabled by the package: no link into a .wants directory.
! grep -q '\.wants/' "$work/contents" || fail "the package enables the unit"

root="$work/root"
dpkg-deb -x "$deb" "$root"
grep -qx "License: Apache-2.0" "$root/usr/share/doc/customwebblocks/copyright" \
  || fail "the copyright file names no Apache-2.0 licence"
grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
  "$root/usr/share/doc/customwebblocks/copyright" || fail "the copyright file is not in the machine-readable format"
exe="$root/usr/bin/vx_hmi_server"
readelf -d "$exe" | grep -E 'R(UN)?PATH' | grep -q '\$ORIGIN/../lib/customwebblocks' || fail "no RPATH relative to the program"
if readelf -d "$exe" "$root"/usr/lib/customwebblocks/*.so | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
  fail "an RPATH points into the build tree"
fi

# Starts PREFIX/bin/vx_hmi_server from another directory, without --plugin
# and without LD_LIBRARY_PATH, and checks what it serves and how it stops.
try_installed_host() {
  local prefix="$1" url pid maps code health body status
  rm -rf "$work/elsewhere" "$work/state"
  mkdir -p "$work/elsewhere" "$work/state"
  cp "$prefix/share/customwebblocks/models/demo.json" "$work/state/model.json"
  (cd "$work/elsewhere" && env -u LD_LIBRARY_PATH "$prefix/bin/vx_hmi_server" --port 0 --model "$work/state/model.json" \
     --state-dir "$work/state" </dev/null >"$work/host.out" 2>"$work/host.err") &
  host_pid=$!
  url=""
  for _ in $(seq 1 300); do
    kill -0 "$host_pid" 2>/dev/null || { cat "$work/host.err" >&2; fail "the installed host stopped"; }
    url="$(grep -oE 'http://127\.0\.0\.1:[0-9]+/' "$work/host.out" | head -n1)" || true
    [[ -n "$url" ]] && break
    sleep 0.1
  done
  [[ -n "$url" ]] || { cat "$work/host.err" >&2; fail "the installed host did not say where it serves"; }
  echo "serving at $url"
  # The pid of the host itself (the subshell above runs it as its child).
  pid="$(pgrep -P "$host_pid" -x vx_hmi_server || echo "$host_pid")"
  maps="/proc/$pid/maps"
  grep -qF "$prefix/lib/customwebblocks/libcustomwebblocks.so" "$maps" || fail "the plug-in was not loaded from $prefix"
  grep -qF "$prefix/lib/customwebblocks/libvxhost.so" "$maps" || fail "libvxhost was not loaded from $prefix"

  echo "== GET / =="
  code="$(curl -sS -o "$work/page" -w '%{http_code} %{content_type}' "$url")"
  echo "$code"
  [[ "$code" == "200 text/html"* ]] || fail "GET / answered $code"
  grep -q '<html' "$work/page" || fail "GET / is no page"
  echo "== GET /api/health =="
  health="$(curl -sS -w '\n%{http_code}' "${url}api/health")"
  echo "$health"
  [[ "$(tail -n1 <<<"$health")" == 200 ]] || fail "health answered $(tail -n1 <<<"$health")"
  body="$(head -n1 <<<"$health")"
  for want in '"status":"ok"' '"model":"demo"' '"browsers":0' '"uptimeSeconds":[0-9]+'; do
    grep -qE "$want" <<<"$body" || fail "health lacks $want: $body"
  done
  for dev in dev/bench.html dev/fake-host.js; do
    [[ "$(curl -s -o /dev/null -w '%{http_code}' "$url$dev")" == 404 ]] || fail "the installed host serves $dev"
  done

  kill -TERM "$pid"
  status=0
  wait "$host_pid" || status=$?
  host_pid=""
  [[ $status -eq 0 ]] || { cat "$work/host.err" >&2; fail "the host did not stop cleanly on SIGTERM (status $status)"; }
}

echo "== the unpacked host, started from another directory =="
try_installed_host "$root/usr"

echo "== systemd-analyze verify =="
unit="$root/usr/lib/systemd/system/customwebblocks.service"
grep -qx 'ExecStart=/usr/bin/vx_hmi_server .*' "$unit" || fail "the unit does not start /usr/bin/vx_hmi_server"
if command -v systemd-analyze >/dev/null 2>&1; then
  # The unit as shipped, with its programs looked up in the scratch root.
  mkdir -p "$work/units"
  sed "s|/usr/|$root/usr/|g" "$unit" >"$work/units/customwebblocks.service"
  out="$(systemd-analyze verify "$work/units/customwebblocks.service" 2>&1)" || fail "systemd-analyze verify: $out"
  [[ -z "$out" ]] || fail "systemd-analyze verify: $out"
  echo "verify: no complaints"
  # The threshold is in tenths of the printed exposure level: at most 3.0 ("OK").
  systemd-analyze security --offline=yes --threshold=30 "$work/units/customwebblocks.service" | tail -n1 \
    || fail "the unit's exposure is above 3.0"
else
  fail "systemd-analyze is missing (scripts/setup.sh installs systemd)"
fi

echo "== cmake --install --prefix, the installed host and its unit =="
cmake --install "$build" --prefix "$work/prefix" >/dev/null || fail "cmake --install"
try_installed_host "$work/prefix"
grep -qx "ExecStart=$work/prefix/bin/vx_hmi_server .*" "$work/prefix/lib/systemd/system/customwebblocks.service" \
  || fail "the unit of a prefix install does not start its program"
grep -qx "EnvironmentFile=-$work/prefix/etc/default/customwebblocks" "$work/prefix/lib/systemd/system/customwebblocks.service" \
  || fail "the unit of a prefix install does not read its option file"
[[ -f "$work/prefix/etc/default/customwebblocks" ]] || fail "no option file under the prefix"
out="$(systemd-analyze verify "$work/prefix/lib/systemd/system/customwebblocks.service" 2>&1)" && [[ -z "$out" ]] \
  || fail "systemd-analyze verify (prefix install): $out"
echo "verify: no complaints"
echo "package-test: all checks passed"
