#!/usr/bin/env bash
# The documentation check against small fixtures: a sound tree passes, and
# each kind of fault alone makes it fail with its own message.
set -uo pipefail
check="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-docs.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

para="This paragraph is long enough to count as a passage of its own for the check, so copying it into a second file of the documentation must be reported as a repeat."

make_tree() {  # a sound tree in $work/t
  rm -rf "$work/t"; mkdir -p "$work/t/docs"
  printf '# P\n\nIntro.\n\n| file | what |\n|---|---|\n| [docs/a.md](docs/a.md) | a |\n| [docs/b.md](docs/b.md) | b |\n' >"$work/t/README.md"
  printf '# A\n\nWhat a covers.\n\nSee [b](b.md#part) and [the site](https://example.org/x).\n\n%s\n' "$para" >"$work/t/docs/a.md"
  printf '# B\n\nWhat b covers.\n\nBack to [the README](../README.md). `[not](a-link.md)`\n\n```\n[code](nowhere.md)\n```\n' >"$work/t/docs/b.md"
}

expect() {  # expect pass|fail label [message]
  local want="$1" label="$2" message="${3:-}" out status
  out="$(bash "$check" "$work/t" 2>&1)"; status=$?
  if [[ "$want" == pass && $status -ne 0 ]]; then echo "FAIL $label: rejected: $out"; failures=$((failures + 1)); return; fi
  if [[ "$want" == fail && $status -eq 0 ]]; then echo "FAIL $label: accepted"; failures=$((failures + 1)); return; fi
  if [[ -n "$message" && "$out" != *"$message"* ]]; then echo "FAIL $label: no '$message' in: $out"; failures=$((failures + 1)); return; fi
  echo "ok   $label"
}

make_tree; expect pass "a sound tree"
make_tree; echo 'And [gone](gone.md).' >>"$work/t/docs/a.md"; expect fail "broken link" "docs/a.md: broken link gone.md"
make_tree; echo 'And [abs](/etc/passwd).' >>"$work/t/docs/b.md"; expect fail "absolute link" "absolute link /etc/passwd"
make_tree; printf '# C\n\nWhat c covers.\n' >"$work/t/docs/c.md"; expect fail "file not in the index" "does not list docs/c.md"
make_tree; printf '# A\nNo blank line.\n' >"$work/t/docs/a.md"; expect fail "no purpose line" "one-line purpose"
make_tree; printf '# A\n\n| a | table |\n' >"$work/t/docs/a.md"; expect fail "purpose is a table" "no sentence"
make_tree; printf '\n%s\n' "$para" >>"$work/t/docs/b.md"; expect fail "repeated passage" "repeated passage"
make_tree; head -c 10240 /dev/zero | tr '\0' 'x' >>"$work/t/README.md"; expect fail "README too big" "at most 10 KB"

[[ $failures -eq 0 ]] || { echo "$failures case(s) failed"; exit 1; }
