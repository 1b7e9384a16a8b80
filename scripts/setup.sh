#!/usr/bin/env bash
# Installs what the build and the tests need, with apt-get, when missing.
# Safe to run again: it installs only the packages that are not there yet.
#   scripts/setup.sh              build and C++ test dependencies
#   scripts/setup.sh --with-web   also Chromium for the front end's tests
set -euo pipefail

PACKAGES=(cmake g++ ninja-build pkg-config libboost-dev libpoco-dev libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev)
# The package test: dpkg-shlibdeps (dpkg-dev), curl, pgrep (procps), systemd-analyze (systemd).
PACKAGES+=(dpkg-dev curl procps systemd)
# The MQTT client library, and the broker and its clients for the tests.
PACKAGES+=(libmosquitto-dev mosquitto mosquitto-clients openssl)
# The Modbus TCP client library, and a Modbus server for the tests (its server
# module needs the serial-asyncio module, which is only recommended).
PACKAGES+=(libmodbus-dev python3-pymodbus python3-serial-asyncio)
# Access control: Argon2id and random ids (libsodium), TLS, the audit journal.
PACKAGES+=(libsodium-dev libssl-dev libsqlite3-dev)
# The history in PostgreSQL (libpq), and a server for its tests.
PACKAGES+=(libpq-dev postgresql)
# The SQLite shell: the page tests write a week of history into a database file before the host starts.
PACKAGES+=(sqlite3)
# zlib: permessage-deflate on the browsers' WebSockets.
PACKAGES+=(zlib1g-dev)
# clang: the thread-safety analysis (scripts/thread-safety.sh).
PACKAGES+=(clang)
# Node.js and npm: the build bundles the page with esbuild and embeds its libraries, from web/node_modules.
command -v node >/dev/null 2>&1 || PACKAGES+=(nodejs)
command -v npm >/dev/null 2>&1 || PACKAGES+=(npm)
if [ "${1:-}" = "--with-web" ]; then
  command -v chromium >/dev/null 2>&1 || PACKAGES+=(chromium)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page's packages, from web/package-lock.json: the grid layout and chart
# libraries the server embeds, the bundler the build runs (esbuild), and the
# tests' and checks' own.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
for f in gridstack/dist/gridstack-all.js uplot/dist/uPlot.esm.js esbuild/package.json typescript/package.json eslint/package.json; do
  if [ ! -f "$here/web/node_modules/$f" ]; then
    (cd "$here/web" && npm ci --no-audit --no-fund)
    break
  fi
done
