#!/usr/bin/env bash
# Every C++ file of the repository as .clang-format lays it out (clang-format 14, Debian 12).
# Prints the files that differ and fails; `scripts/check-format.sh --fix` rewrites them.
set -euo pipefail
cd "$(dirname "$0")/.."
cf=$(command -v clang-format-14 || command -v clang-format)
list() { git ls-files -z -- '*.cpp' '*.h' '*.hpp' '*.cc' '*.c'; }
if [ "${1:-}" = --fix ]; then
    list | xargs -0 -r -n 32 -P "$(scripts/jobs.sh)" "$cf" -i
    exit 0
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! list | xargs -0 -r -n 32 -P "$(scripts/jobs.sh)" "$cf" --dry-run --Werror 2> "$log"; then
    echo "not formatted (run scripts/check-format.sh --fix):"
    grep -oE '^[^:]+:[0-9]+:[0-9]+: error' "$log" | cut -d: -f1 | sort -u | sed 's/^/  /'
    exit 1
fi
echo "format: $(list | tr -cd '\0' | wc -c) files as .clang-format lays them out"
