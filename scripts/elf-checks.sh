# Sourced by the cross builds' test scripts: what a built file is for.
#   elfKind FILE                readelf's "class machine", e.g. "ELF32 Intel 80386"
#   checkElfKind FILE EXPECTED  counts a file of another kind in $failures
#   testPrograms BUILD          the unit test programs of the build, one a line;
#                               fails when there are none

elfKind() {
    readelf --file-header "$1" | awk -F': *' '
        /^ *Class:/   { class = $2 }
        /^ *Machine:/ { machine = $2 }
        END { print class " " machine }'
}

checkElfKind() {
    local kind
    kind=$(elfKind "$1")
    if [ "$kind" != "$2" ]; then
        echo "FAIL: $1 is $kind, expected $2" >&2
        failures=$((failures + 1))
    fi
}

testPrograms() {
    local found
    found=$(find "$1/tests" -type f -name '*_tests' -perm -u+x | sort)
    if [ -z "$found" ]; then
        echo "FAIL: no test programs under $1/tests" >&2
        return 1
    fi
    printf '%s\n' "$found"
}
