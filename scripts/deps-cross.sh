#!/usr/bin/env bash
# Installs, from Debian's packages, the cross builds' toolchains: aarch64
# (its tests run under qemu-user, with GoogleTest compiled from the sources
# that libgtest-dev ships) and MinGW-w64 for the Windows MEX DLL (the POSIX
# thread model, for std::thread). Safe to run again: it installs nothing
# that is present.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/apt-packages.sh"

installMissing \
    g++-aarch64-linux-gnu qemu-user libgtest-dev \
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
