#!/usr/bin/env bash
# Checks the documentation: every relative link in README.md and docs/*.md
# points at a file that exists, README.md's index lists every file in docs/,
# each docs file starts with its title and a one-line purpose, no paragraph
# of some length appears in two files, and README.md stays under 10 KB.
#   scripts/check-docs.sh [REPO_DIR]
set -uo pipefail
repo="$(cd "${1:-$(dirname "$0")/..}" && pwd)"
cd "$repo" || exit 1
errors=0
err() { echo "check-docs: $*" >&2; errors=$((errors + 1)); }

files=(README.md docs/*.md)

# Links: [text](target) outside code; external and in-page ones are skipped.
for f in "${files[@]}"; do
  dir="$(dirname "$f")"
  while IFS= read -r target; do
    target="${target%%#*}"
    target="${target%% *}"
    [[ -z "$target" ]] && continue
    case "$target" in
      *://*|mailto:*) continue ;;
    esac
    if [[ "$target" == /* ]]; then
      err "$f: absolute link $target"
    elif [[ ! -e "$dir/$target" ]]; then
      err "$f: broken link $target"
    fi
  done < <(awk '/^```/ { code = !code; next } !code' "$f" | sed 's/`[^`]*`//g' | grep -oE '\]\([^)]+\)' | sed -E 's/^\]\((.*)\)$/\1/')
done

# The index: README.md links every file in docs/.
for d in docs/*.md; do
  grep -qF "]($d)" README.md || err "README.md: the documentation index does not list $d"
done

# Title, blank line, one-line purpose (a sentence, not a heading, table or code).
for d in docs/*.md; do
  l1="$(sed -n 1p "$d")"; l2="$(sed -n 2p "$d")"; l3="$(sed -n 3p "$d")"; l4="$(sed -n 4p "$d")"
  [[ "$l1" == "# "* ]] || err "$d: does not start with a '# ' title"
  [[ -z "$l2" && -n "$l3" && -z "$l4" ]] || err "$d: the title is not followed by a one-line purpose"
  not_prose='^[#|`*>-]'
  [[ "$l3" =~ $not_prose ]] && err "$d: the purpose line is no sentence: $l3"
  [[ "$l3" == *. ]] || err "$d: the purpose line does not end with a full stop"
done

# Repeated passages: paragraphs of 160 characters or more, whitespace folded.
dups="$(for f in "${files[@]}"; do
  awk -v file="$f" 'BEGIN { RS = ""; code = 0 }
    { p = $0; gsub(/[ \t\n]+/, " ", p); if (length(p) >= 160 && p !~ /^```/) print p "\t" file }' "$f"
done | sort | awk -F'\t' '$1 == prev && $2 != pfile { print pfile " and " $2 ": " substr($1, 1, 80) "..." } { prev = $1; pfile = $2 }')"
[[ -z "$dups" ]] || err "repeated passage: $dups"

size="$(wc -c <README.md)"
[[ "$size" -lt 10240 ]] || err "README.md is $size bytes (at most 10 KB)"

if [[ $errors -gt 0 ]]; then
  echo "check-docs: $errors problem(s)" >&2
  exit 1
fi
echo "check-docs: ${#files[@]} files, links resolve, index complete, README.md $size bytes"
