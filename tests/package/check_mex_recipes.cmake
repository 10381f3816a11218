# The MEX builds outside CMake keep no source list or flag of their own:
# each reads the manifest mexbuild.mk that CMake writes. This changes a copy
# of the manifest (a flag for every source, one for each compiler, one for
# a single source, a source fewer, an x86 kernel fewer) and checks that the
# package (scripts/make-package.sh, then dry runs of its Makefile with GCC,
# with clang, and for a target that is not x86, also with the aarch64 cross
# compiler where it is installed) and, given OCTAVE, the
# MATLAB recipe gateway/build_mex.m (run with a mex that records its calls,
# with GCC and with clang) compile exactly what the changed copy says for
# that compiler and target. The floating-point flags themselves are written
# once, in the top-level CMakeLists.txt.
#   cmake -DROOT=<source tree> -DMANIFEST=<build>/mexbuild.mk -DWORK=<empty dir>
#         [-DOCTAVE=<octave-cli>] -P check_mex_recipes.cmake

cmake_minimum_required(VERSION 3.25)

function(fail)
    string(JOIN "" text ${ARGN})
    message(SEND_ERROR "${text}")
endfunction()

# --- the changed manifest -----------------------------------------------------
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/build)
file(STRINGS ${MANIFEST} original)
set(changed)
foreach(line IN LISTS original)
    if(line MATCHES "^QEL_MEX_CXXFLAGS = ")
        string(APPEND line " -DQEL_PROBE_EVERY_SOURCE")
    elseif(line MATCHES "^QEL_MEX_CXXFLAGS_(GNU|Clang) = ")
        string(APPEND line " -DQEL_PROBE_${CMAKE_MATCH_1}")
    elseif(line MATCHES "^[A-Za-z0-9]+_SOURCES = ") # every MEX function's
        string(REPLACE " matrix/Unique.cpp" "" line "${line}")
    elseif(line MATCHES "^[A-Za-z0-9]+_X86_SOURCES = ")
        string(REPLACE " matrix/ElementwiseAvx2.cpp" "" line "${line}")
    endif()
    list(APPEND changed "${line}")
endforeach()
list(APPEND changed "Fills_CXXFLAGS = -DQEL_PROBE_ONE_SOURCE")
list(JOIN changed "\n" text)
file(WRITE ${WORK}/build/mexbuild.mk "${text}\n")

# The expectations, read from the changed copy.
set(ownStems)
foreach(line IN LISTS changed)
    if(line MATCHES "^([A-Za-z0-9_]+) = (.*)$")
        string(STRIP "${CMAKE_MATCH_2}" value)
        set(value_${CMAKE_MATCH_1} "${value}")
        if(CMAKE_MATCH_1 MATCHES "^(.+)_CXXFLAGS$" AND NOT CMAKE_MATCH_1 STREQUAL "QEL_MEX_CXXFLAGS")
            list(APPEND ownStems ${CMAKE_MATCH_1})
        endif()
    endif()
endforeach()
foreach(required QEL_MEX_CXXFLAGS QEL_MEX_CXXFLAGS_GNU QEL_MEX_CXXFLAGS_Clang QEL_MEX_INCLUDE_DIRS
                 QEL_MEX_FUNCTIONS getLambdaGamma_SOURCES getLambdaGamma_X86_SOURCES)
    if(NOT DEFINED value_${required})
        message(FATAL_ERROR "${MANIFEST} has no ${required}")
    endif()
endforeach()
string(REPLACE " " ";" functions "${value_QEL_MEX_FUNCTIONS}")
set(allSources)
foreach(function IN LISTS functions)
    string(REPLACE " " ";" portable_${function} "${value_${function}_SOURCES}")
    string(REPLACE " " ";" x86_${function} "${value_${function}_X86_SOURCES}")
    list(APPEND allSources ${portable_${function}} ${x86_${function}})
endforeach()
list(REMOVE_DUPLICATES allSources)
foreach(dropped matrix/Unique.cpp matrix/ElementwiseAvx2.cpp)
    if(dropped IN_LIST allSources)
        message(FATAL_ERROR "the changed manifest still compiles ${dropped}")
    endif()
endforeach()

# What one function compiles for a target: the x86 kernels only on x86.
function(sourcesOf function x86 outVar)
    set(sources ${portable_${function}})
    if(x86)
        list(APPEND sources ${x86_${function}})
    endif()
    set(${outVar} ${sources} PARENT_SCOPE)
endfunction()

# "<common> <compiler's>" for every source, as every recipe passes them.
function(commonFlagsOf compiler outVar)
    set(flags "${value_QEL_MEX_CXXFLAGS}")
    if(NOT "${value_QEL_MEX_CXXFLAGS_${compiler}}" STREQUAL "")
        string(APPEND flags " ${value_QEL_MEX_CXXFLAGS_${compiler}}")
    endif()
    set(${outVar} "${flags}" PARENT_SCOPE)
endfunction()

# "<common> <compiler's> <own>" for one source.
function(flagsOf compiler stem outVar)
    commonFlagsOf(${compiler} flags)
    if(stem IN_LIST ownStems)
        string(APPEND flags " ${value_${stem}_CXXFLAGS}")
    endif()
    set(${outVar} "${flags}" PARENT_SCOPE)
endfunction()

# The compilers the recipes are run with: GCC (the host's mkoctfile), and
# clang where it is installed.
set(compilers "GNU|")
find_program(CLANGXX NAMES clang++ clang++-14)
if(CLANGXX)
    list(APPEND compilers "Clang|${CLANGXX}")
endif()

# --- the package ----------------------------------------------------------------
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env QEL_BUILD_DIR=${WORK}/build
            bash ${ROOT}/scripts/make-package.sh ${WORK}/out
    OUTPUT_VARIABLE tarball ERROR_VARIABLE errors RESULT_VARIABLE status
    OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "make-package.sh failed: ${errors}")
endif()
file(MAKE_DIRECTORY ${WORK}/unpacked)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xzf ${tarball} WORKING_DIRECTORY ${WORK}/unpacked)
file(GLOB src LIST_DIRECTORIES true ${WORK}/unpacked/*/src)

file(GLOB packaged RELATIVE ${src} ${src}/*.cpp)
set(expected)
foreach(source IN LISTS allSources)
    get_filename_component(name ${source} NAME)
    list(APPEND expected ${name})
endforeach()
list(SORT packaged)
list(SORT expected)
if(NOT packaged STREQUAL expected)
    fail("the package holds [${packaged}], the manifest names [${expected}]")
endif()

# A dry run of the package's Makefile with the compiler CXX (or the
# mkoctfile's own) for an x86 target or not, against what the changed
# manifest says for that compiler and target.
function(checkMakefile compiler cxx x86)
    set(environment)
    if(cxx)
        set(environment CXX=${cxx})
    endif()
    # Without a compiler of that target, the Makefile is told the target.
    set(target)
    if(NOT x86 AND NOT cxx)
        set(target QEL_X86=0)
    endif()
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env ${environment}
                make -n MKOCTFILE=mkoctfile OCTAVE_CONFIG=true ${target}
        WORKING_DIRECTORY ${src}
        OUTPUT_VARIABLE dryRun ERROR_VARIABLE errors RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "the package's Makefile fails a dry run (${compiler}): ${errors}")
    endif()
    string(REPLACE "\n" ";" commands "${dryRun}")
    commonFlagsOf(${compiler} common)
    foreach(function IN LISTS functions)
        sourcesOf(${function} "${x86}" sources)
        set(objects)
        foreach(source IN LISTS sources)
            get_filename_component(stem ${source} NAME_WE)
            flagsOf(${compiler} ${stem} flags)
            set(compile "CXXFLAGS=\"${flags}\" mkoctfile --mex -c -o ${stem}.o ${stem}.cpp")
            if(NOT compile IN_LIST commands)
                fail("the package's Makefile (${compiler}, x86 ${x86}) does not run\n  ${compile}\nbut\n${dryRun}")
            endif()
            list(APPEND objects ${stem}.o)
        endforeach()
        list(JOIN objects " " objects)
        set(link "CXXFLAGS=\"${common}\" mkoctfile --mex -o ${function}.mex ${objects} -Wl,--version-script=exports.map")
        if(NOT link IN_LIST commands)
            fail("the package's Makefile (${compiler}, x86 ${x86}) does not run\n  ${link}\nbut\n${dryRun}")
        endif()
    endforeach()
endfunction()

foreach(entry IN LISTS compilers)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 compiler)
    list(LENGTH entry length)
    set(cxx)
    if(length GREATER 1)
        list(GET entry 1 cxx)
    endif()
    checkMakefile(${compiler} "${cxx}" TRUE)
endforeach()
checkMakefile(GNU "" FALSE)
# With a cross compiler for ARM, the Makefile finds by itself that the target
# is not x86.
find_program(AARCH64_CXX aarch64-linux-gnu-g++)
if(AARCH64_CXX)
    checkMakefile(GNU ${AARCH64_CXX} FALSE)
endif()

# --- the MATLAB recipe ------------------------------------------------------------
# build_mex under Octave, where mex is mkoctfile and CXX chooses its compiler.
function(checkBuildMex compiler cxx)
    set(log ${WORK}/mex-${compiler}.log)
    file(REMOVE ${log})
    file(MAKE_DIRECTORY ${WORK}/tmp)
    set(environment)
    if(cxx)
        set(environment CXX=${cxx})
    endif()
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env QEL_MEX_LOG=${log} TMPDIR=${WORK}/tmp ${environment}
                ${OCTAVE} --no-gui --norc --no-history --quiet
                --path ${CMAKE_CURRENT_LIST_DIR}/recorder --path ${ROOT}/gateway
                --eval "confirm_recursive_rmdir (false); build_mex ('${WORK}/build')"
        OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "build_mex (${compiler}) failed: ${output}${errors}")
    endif()
    file(STRINGS ${log} calls)

    set(includes)
    string(REPLACE " " ";" dirs "${value_QEL_MEX_INCLUDE_DIRS}")
    foreach(dir IN LISTS dirs)
        list(APPEND includes "-I${ROOT}/${dir}")
    endforeach()
    commonFlagsOf(${compiler} common)
    foreach(function IN LISTS functions)
        sourcesOf(${function} TRUE sources)
        set(inputs)
        foreach(source IN LISTS sources)
            get_filename_component(stem ${source} NAME_WE)
            if(NOT stem IN_LIST ownStems)
                list(APPEND inputs ${ROOT}/${source})
                continue()
            endif()
            # Compiled alone: -c ... -outdir <objects> <source>, the object
            # then linked in the source's place.
            flagsOf(${compiler} ${stem} flags)
            set(objectDir)
            foreach(line IN LISTS calls)
                string(REPLACE "\t" ";" args "${line}")
                list(FIND args -outdir at)
                math(EXPR at "${at} + 1")
                list(GET args ${at} dir)
                if(args STREQUAL "-c;-R2017b;${includes};CXXFLAGS=$CXXFLAGS ${flags};-outdir;${dir};${ROOT}/${source}")
                    set(objectDir ${dir})
                endif()
            endforeach()
            if(NOT objectDir)
                fail("build_mex (${compiler}) does not compile ${source} alone with ${flags}:\n${calls}")
            endif()
            list(APPEND inputs ${objectDir}/${stem}.o)
        endforeach()
        set(link -R2017b ${includes} "CXXFLAGS=$CXXFLAGS ${common}"
            -outdir ${ROOT}/gateway -output ${function} ${inputs})
        string(REPLACE ";" "\t" link "${link}")
        if(NOT link IN_LIST calls)
            fail("build_mex (${compiler}) does not run\n  ${link}\nbut\n${calls}")
        endif()
    endforeach()
    list(LENGTH calls count)
    message(STATUS "build_mex (${compiler}): ${count} calls of mex as the manifest says")
endfunction()

if(OCTAVE)
    foreach(entry IN LISTS compilers)
        string(REPLACE "|" ";" entry "${entry}")
        list(GET entry 0 compiler)
        list(LENGTH entry length)
        set(cxx)
        if(length GREATER 1)
            list(GET entry 1 cxx)
        endif()
        checkBuildMex(${compiler} "${cxx}")
    endforeach()
endif()

# --- written once -------------------------------------------------------------------
file(GLOB_RECURSE buildFiles
    ${ROOT}/cmake/* ${ROOT}/gateway/* ${ROOT}/base/* ${ROOT}/matrix/* ${ROOT}/bridge/* ${ROOT}/solver/*
    ${ROOT}/package/* ${ROOT}/scripts/* ${ROOT}/bench/*)
list(APPEND buildFiles ${ROOT}/CMakeLists.txt)
set(holders)
foreach(file IN LISTS buildFiles)
    file(READ ${file} text)
    string(FIND "${text}" "-ffp-contract" at)
    if(NOT at EQUAL -1)
        list(APPEND holders ${file})
    endif()
endforeach()
# The guard that refuses flags changing the rounding reads them by name.
list(REMOVE_ITEM holders ${ROOT}/cmake/FloatingPointGuard.cmake)
if(NOT holders STREQUAL "${ROOT}/CMakeLists.txt")
    fail("the floating-point flags are written in [${holders}], not only in ${ROOT}/CMakeLists.txt")
endif()

file(READ ${ROOT}/docs/building.md building)
string(FIND "${building}" "\n## MATLAB's `mex`\n" start)
if(start EQUAL -1)
    message(FATAL_ERROR "docs/building.md has no section on MATLAB's mex")
endif()
math(EXPR start "${start} + 1")
string(SUBSTRING "${building}" ${start} -1 mexSection)
string(FIND "${mexSection}" "\n## " end)
string(SUBSTRING "${mexSection}" 0 ${end} mexSection)
if(mexSection MATCHES "[A-Za-z0-9_]+\\.cpp|-ffp-contract")
    fail("docs/building.md's section on MATLAB's mex keeps a source list or flags of its own")
endif()
