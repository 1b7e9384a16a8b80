#!/usr/bin/env bash
# Builds each seam probe (tests/seams/CMakeLists.txt) and checks its outcome:
# "fails" probes must fail to compile with an error naming their header,
# "builds" probes must build.
#   check_seams.sh BUILD_DIR TARGET|HEADER|builds|fails...
set -uo pipefail
build="$1"; shift
problems=0
for probe in "$@"; do
  IFS='|' read -r target header expect <<<"$probe"
  out="$(cmake --build "$build" --target "$target" 2>&1)"
  status=$?
  # GCC: "fatal error: Model.hpp: No such file or directory";
  # Clang: "fatal error: 'Model.hpp' file not found".
  missing="fatal error: '?${header//./\\.}'?:? (No such file or directory|file not found)"
  if [[ "$expect" == builds ]]; then
    if [[ $status -eq 0 ]]; then
      echo "ok    $target: $header is reachable"
    else
      echo "FAIL  $target: $header should be reachable, the build failed:"; echo "$out" | tail -20
      problems=$((problems + 1))
    fi
  elif [[ $status -eq 0 ]]; then
    echo "FAIL  $target: $header should be out of reach, the probe built"
    problems=$((problems + 1))
  elif grep -qE "$missing" <<<"$out"; then
    echo "ok    $target: $header is out of reach"
  else
    echo "FAIL  $target: the build failed, but not for want of $header:"; echo "$out" | tail -20
    problems=$((problems + 1))
  fi
done
if [[ $problems -gt 0 ]]; then
  echo "server_seams: $problems problem(s)"
  exit 1
fi
echo "server_seams: $# probes as expected"
