#!/usr/bin/env bash
# Starts the program from the build folder (the default is build/), passing on any further arguments.
set -euo pipefail
build=${1:-build}
exec "$build/host/quilvane" "${@:2}"
