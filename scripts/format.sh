#!/usr/bin/env bash
# Formats every C and C++ file of the tree with the root's .clang-format.
#   scripts/format.sh           rewrites the files in place
#   scripts/format.sh --check   changes nothing; lists each file that drifts and fails when any does
# The string tables (resources/strings/*.inc) are one entry a line by design and are left alone.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
clang_format=${CLANG_FORMAT:-clang-format}
if ! command -v "$clang_format" >/dev/null; then
  echo "format.sh: $clang_format not found (scripts/deps.sh installs it)" >&2
  exit 2
fi

# Tracked and new files alike, never the build trees.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- \
    '*.h' '*.hpp' '*.c' '*.cc' '*.cpp' | sort -u)
else
  mapfile -t files < <(find . -path './build*' -prune -o -path './.git' -prune -o -type f \
    \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cc' -o -name '*.cpp' \) -print |
    sed 's#^\./##' | sort)
fi
existing=()
for f in "${files[@]}"; do [ -f "$f" ] && existing+=("$f"); done

case "${1:-}" in
  "")
    printf '%s\0' "${existing[@]}" | xargs -0 -n 50 "$clang_format" -i --style=file
    ;;
  --check)
    # clang-format names each drifting file in a "code should be clang-formatted" warning.
    mapfile -t drift < <(printf '%s\0' "${existing[@]}" |
      xargs -0 -n 40 -P 4 "$clang_format" --style=file --dry-run 2>&1 |
      sed -n 's#^\(.*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*#\1#p' | sort -u)
    if [ ${#drift[@]} -ne 0 ]; then
      echo "Not formatted (run scripts/format.sh):" >&2
      printf '  %s\n' "${drift[@]}" >&2
      exit 1
    fi
    ;;
  *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac
