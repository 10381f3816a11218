#!/usr/bin/env bash
# Cross-builds each MEX function as a Windows MEX DLL with MinGW-w64
# (CMakePresets.json: mingw) in build-mingw/ (or $QEL_MINGW_BUILD_DIR),
# against our MEX header, and checks each DLL with objdump: PE32+ for
# x86-64, exporting exactly mexFunction and mexVersion, importing the MEX
# interface from MATLAB's libmx.dll, libmex.dll (and libut.dll) and nothing
# but Windows' own DLLs besides (no MinGW run-time DLL to ship). Needs
# scripts/deps-cross.sh to have run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QEL_MINGW_BUILD_DIR:-$root/build-mingw}
jobs=$(nproc 2>/dev/null || echo 2)
objdump=x86_64-w64-mingw32-objdump

(cd "$root" && cmake --preset mingw -B "$build" >/dev/null)
cmake --build "$build" -j "$jobs"

read -ra functions <<<"$(sed -n 's/^QEL_MEX_FUNCTIONS = //p' "$build/mexbuild.mk")"
failures=0
for function in "${functions[@]}"; do
    dll="$build/gateway/$function.mexw64"
    if ! "$objdump" -f "$dll" | grep -q 'file format pei-x86-64'; then
        echo "FAIL: $dll is not a PE32+ x86-64 file" >&2
        failures=$((failures + 1))
        continue
    fi
    header=$("$objdump" -p "$dll")
    exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$header" \
        | sed -n 's/^\t\[ *[0-9]*\] //p' | sort | tr '\n' ' ')
    if [ "$exports" != "mexFunction mexVersion " ]; then
        echo "FAIL: $dll exports [$exports], expected exactly mexFunction and mexVersion" >&2
        failures=$((failures + 1))
    fi
    imports=$(sed -n 's/^\tDLL Name: //p' <<<"$header" | sort | tr '\n' ' ')
    for dllName in $imports; do
        case "$dllName" in
        libmx.dll | libmex.dll | libut.dll | KERNEL32.dll | msvcrt.dll) ;;
        *)
            echo "FAIL: $dll imports from $dllName, which a MATLAB installation does not have" >&2
            failures=$((failures + 1))
            ;;
        esac
    done
    if ! grep -qw libmx.dll <<<"$imports"; then
        echo "FAIL: $dll does not import the MEX interface from libmx.dll: [$imports]" >&2
        failures=$((failures + 1))
    fi
    echo "$function.mexw64: exports $exports; imports from $imports"
done
if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "mingw: ${#functions[@]} passed, 0 failed"
