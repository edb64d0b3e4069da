#!/usr/bin/env bash
# Starts the program; until the host program exists, says what was built.
set -euo pipefail
build=${1:-build}
if [ -x "$build/host/quilvane" ]; then
    exec "$build/host/quilvane" "${@:2}"
fi
echo "The host program is not built yet. Built so far:"
echo "  libraries:"
find "$build" -maxdepth 3 -type f \( -name '*.so' -o -name '*.a' \) -printf '    %P\n' | sort
echo "  test programs (make test runs them):"
find "$build" -maxdepth 4 -type f -executable -name 'test_*' -printf '    %P\n' | sort
echo "  benchmark programs (make bench runs them):"
find "$build" -maxdepth 3 -type f -executable -name 'bench_*' -printf '    %P\n' | sort
