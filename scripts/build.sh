#!/usr/bin/env bash
# Configures (CMakePresets.json: default) and builds the project in build/
# (or $QEL_BUILD_DIR); extra arguments are passed to the build, e.g.
# --target getLambdaGamma_octave. QEL_BUILD_JOBS caps the parallel jobs
# (default: one per core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QEL_BUILD_DIR:-$root/build}
jobs=${QEL_BUILD_JOBS:-$(nproc 2>/dev/null || echo 2)}
(cd "$root" && cmake --preset default -B "$build" >/dev/null)
cmake --build "$build" -j "$jobs" "$@"
