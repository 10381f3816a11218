#!/usr/bin/env bash
# The main job: installs what is missing, builds the MEX file for Octave and
# computes lambda, gamma and the weights inside Octave.
#   scripts/run.sh [TARGET [VALUE ...]]     default: 0.3  0.1 0.5 0.9
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QEL_BUILD_DIR:-$root/build}
"$root/scripts/deps.sh"
QEL_BUILD_DIR=$build "$root/scripts/build.sh" --target getLambdaGamma_octave >/dev/null
if [ $# -eq 0 ]; then
    set -- 0.3 0.1 0.5 0.9
fi
# The numbers travel as arguments, never as code.
exec octave-cli --no-gui --norc --no-history --quiet --path "$build/octave" "$root/scripts/maxent.m" "$@"
