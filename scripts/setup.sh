#!/usr/bin/env bash
# Installs what the build and the tests need, with apt-get, when missing.
# Safe to run again: it installs only the packages that are not there yet.
set -euo pipefail

PACKAGES=(cmake g++ ninja-build pkg-config libboost-dev libpoco-dev libgtest-dev libgmock-dev libbenchmark-dev)
PACKAGES+=("$@")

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
