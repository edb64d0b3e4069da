#!/usr/bin/env bash
# Starts the program; until the host program exists, says what was built.
set -euo pipefail
build=${1:-build}
if [ -x "$build/host/quilvane" ]; then
    exec "$build/host/quilvane" "${@:2}"
fi
echo "The host program is not built yet. Built so far:"
find "$build" -maxdepth 3 \( -name '*.so' -o -name '*.a' -o -name 'test_*' -o -name 'bench_*' \) -type f \
    -printf '  %P\n' | sort
