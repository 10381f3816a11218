#!/usr/bin/env bash
# Installs, from Debian's packages, what the 32-bit x86 build and its tests
# need beside the 64-bit ones: the i686 cross compiler (g++-multilib would
# exclude the other cross compilers, scripts/deps-cross.sh) and the i386
# multiarch libraries the tests link and run with. Octave and Google
# Benchmark are not needed there. Safe to run again: it installs nothing
# that is present.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/apt-packages.sh"

if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "Adding the i386 architecture"
    asRoot dpkg --add-architecture i386
fi

# An i386 library of Multi-Arch "same" must match its amd64 twin's version,
# so apt may upgrade the amd64 side (libc6, libtbb) with it.
installMissing \
    g++-i686-linux-gnu \
    libgtest-dev:i386 \
    libopencv-core-dev:i386
