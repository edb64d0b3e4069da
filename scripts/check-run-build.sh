#!/usr/bin/env bash
# Builds what `make run` builds into a build folder that must not exist yet, then reads the
# build's ninja log: any output under tests/ or bench/, or of a test target (test_*: a test
# program, or the batches its files compile in), fails the check.
set -euo pipefail
build=${1:?usage: check-run-build.sh BUILD_DIR [make arguments...]}
if [ -e "$build" ]; then
    echo "check-run-build: $build exists; the check needs a fresh build folder" >&2
    exit 2
fi
make program BUILD="$build" "${@:2}"
log="$build/.ninja_log"
[ -s "$log" ] || { echo "check-run-build: no ninja log in $build" >&2; exit 2; }
# Log lines: start, end, mtime, output path, command hash (tab separated).
extra=$(awk -F'\t' 'NR > 1 && ($4 ~ /(^|\/)(tests|bench)\// || $4 ~ /(^|\/)test_[^\/]*(\.dir\/|$)/) { print $4 }' "$log" | sort -u)
if [ -n "$extra" ]; then
    echo "check-run-build: make run built test or benchmark outputs:" >&2
    echo "$extra" | head -20 >&2
    exit 1
fi
echo "check-run-build: $(awk 'NR > 1' "$log" | wc -l) steps, none under tests/ or bench/ nor of a test target"
