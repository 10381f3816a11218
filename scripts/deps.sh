#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build and the tests need and
# the machine lacks. Safe to run again: it installs nothing that is present.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/apt-packages.sh"

installMissing \
    g++ cmake make binutils pkg-config \
    libgtest-dev libbenchmark-dev \
    octave liboctave-dev octave-parallel gnuplot-nox fonts-freefont-otf iproute2 \
    libopencv-core-dev \
    libeigen3-dev libopenblas-dev \
    valgrind \
    clang-14 libclang-rt-14-dev

# R with its survey, sampling and MatchIt packages: the references that the
# tests run (the survey functions' and calibrateWeights' against survey and
# sampling; the conflict test reads the Lalonde data from MatchIt).
installMissing r-base-core r-cran-survey r-cran-sampling r-cran-matchit
