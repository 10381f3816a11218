#!/usr/bin/env bash
# Installs, from Debian's multiarch packages, what the 32-bit x86 build and
# its tests need beside the 64-bit ones. Octave and Google Benchmark are not
# needed there. Safe to run again: it installs nothing that is present.
set -euo pipefail

packages=(
    g++-multilib
    libgtest-dev:i386
    libopencv-core-dev:i386
)

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

added=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "Adding the i386 architecture"
    $sudo dpkg --add-architecture i386
    added=1
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ] && [ "$added" -eq 0 ]; then
    exit 0
fi

export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
    # An i386 library of Multi-Arch "same" must match its amd64 twin's
    # version, so apt may upgrade the amd64 side (libc6, libtbb) with it.
    echo "Installing: ${missing[*]}"
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
