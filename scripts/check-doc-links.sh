#!/usr/bin/env bash
# Every relative link of README.md and docs/*.md under a root (the repository's by default)
# names a file or folder that exists. Prints each one that does not and fails.
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"
broken=0
checked=0
for doc in README.md docs/*.md; do
    [ -f "$doc" ] || continue
    dir=$(dirname "$doc")
    # Inline links [text](target "title"): the target up to a blank, a '#' or the ')'.
    while IFS= read -r target; do
        case "$target" in
        '' | *://* | mailto:*) continue ;;
        esac
        checked=$((checked + 1))
        if [ ! -e "$dir/$target" ]; then
            echo "$doc: no such file: $target"
            broken=1
        fi
    done < <(grep -oE '\]\([^)#[:space:]]*' "$doc" | sed 's/^](//')
done
[ "$broken" = 0 ] || exit 1
echo "links: $checked relative links name files that exist"
