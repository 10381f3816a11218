# The floating-point guard on a table of flag strings: what it refuses, and
# what a later flag lets through.
#   cmake -DROOT=<source tree> -P check_float_guard.cmake
cmake_minimum_required(VERSION 3.25)
include(${ROOT}/cmake/FloatingPointGuard.cmake)

# flags | what stays refused, comma-separated (nothing for none)
set(cases
    "-O2 -g|"
    "-O2 -ffp-contract=off -fno-fast-math|"
    "-fno-fast-math|"
    "-Ofast|-Ofast"
    "-Ofast -fno-fast-math|-Ofast"
    "-Ofast -O2|"
    "-ffast-math|-ffast-math"
    "-ffast-math -fno-fast-math|"
    "-fno-fast-math -ffast-math|-ffast-math"
    "-funsafe-math-optimizations|-funsafe-math-optimizations"
    "-funsafe-math-optimizations -fno-unsafe-math-optimizations|"
    "-ffinite-math-only|-ffinite-math-only"
    "-ffinite-math-only -fno-finite-math-only|"
    "-fassociative-math -freciprocal-math|-fassociative-math,-freciprocal-math"
    "-fno-signed-zeros -fsigned-zeros|"
    "-fno-honor-nans|-fno-honor-nans"
    "-ffp-contract=fast|-ffp-contract=fast"
    "-ffp-contract=on -ffp-contract=off|"
    "-ffp-contract=off -ffp-contract=on|-ffp-contract=on"
    "-ffp-model=fast|-ffp-model=fast"
    "-ffp-model=fast -ffp-model=strict|"
    "-ffp-model=precise|-ffp-contract=on"
    "-mdaz-ftz|-mdaz-ftz"
    "-mdaz-ftz -mno-daz-ftz|"
    "-m32 -mfpmath=387|-mfpmath=387"
    "-m32 -msse2 -mfpmath=sse|"
    "-fdenormal-fp-math=preserve-sign|-fdenormal-fp-math=preserve-sign"
    "-fsanitize=address,undefined -fno-sanitize-recover=all|")
set(failures 0)
foreach(case IN LISTS cases)
    string(FIND "${case}" "|" bar)
    string(SUBSTRING "${case}" 0 ${bar} flags)
    math(EXPR bar "${bar} + 1")
    string(SUBSTRING "${case}" ${bar} -1 expected)
    string(REPLACE "," ";" expected "${expected}")
    qel_unsafe_float_flags("${flags}" refused)
    if(NOT "${refused}" STREQUAL "${expected}")
        message(SEND_ERROR "'${flags}': refused [${refused}], expected [${expected}]")
        math(EXPR failures "${failures} + 1")
    endif()
endforeach()
list(LENGTH cases count)
if(failures EQUAL 0)
    message(STATUS "floating-point guard: ${count} flag strings as expected")
endif()
