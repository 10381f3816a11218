# The MEX builds outside CMake keep no source list or flag of their own:
# each reads the manifest mexbuild.mk that CMake writes. This changes a copy
# of the manifest (a flag for every source, one for a single source, a
# source fewer) and checks that the package (scripts/make-package.sh, then a
# dry run of its Makefile) and, given OCTAVE, the MATLAB recipe
# gateway/build_mex.m (run with a mex that records its calls) compile
# exactly what the changed copy says. The floating-point flags themselves
# are written once, in the top-level CMakeLists.txt.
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
    elseif(line MATCHES "^[A-Za-z0-9]+_SOURCES = ") # every MEX function's
        string(REPLACE " matrix/Unique.cpp" "" line "${line}")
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
        set(value_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
        if(CMAKE_MATCH_1 MATCHES "^(.+)_CXXFLAGS$" AND NOT CMAKE_MATCH_1 STREQUAL "QEL_MEX_CXXFLAGS")
            list(APPEND ownStems ${CMAKE_MATCH_1})
        endif()
    endif()
endforeach()
foreach(required QEL_MEX_CXXFLAGS QEL_MEX_INCLUDE_DIRS QEL_MEX_FUNCTIONS getLambdaGamma_SOURCES)
    if(NOT DEFINED value_${required})
        message(FATAL_ERROR "${MANIFEST} has no ${required}")
    endif()
endforeach()
string(REPLACE " " ";" functions "${value_QEL_MEX_FUNCTIONS}")
set(allSources)
foreach(function IN LISTS functions)
    string(REPLACE " " ";" sources_${function} "${value_${function}_SOURCES}")
    list(APPEND allSources ${sources_${function}})
endforeach()
list(REMOVE_DUPLICATES allSources)
if("matrix/Unique.cpp" IN_LIST allSources)
    message(FATAL_ERROR "the changed manifest still compiles matrix/Unique.cpp")
endif()

# "<common> <own>" for one source, as every recipe passes them.
function(flagsOf stem outVar)
    set(flags "${value_QEL_MEX_CXXFLAGS}")
    if(stem IN_LIST ownStems)
        string(APPEND flags " ${value_${stem}_CXXFLAGS}")
    endif()
    set(${outVar} "${flags}" PARENT_SCOPE)
endfunction()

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

execute_process(
    COMMAND make -n MKOCTFILE=mkoctfile OCTAVE_CONFIG=true
    WORKING_DIRECTORY ${src}
    OUTPUT_VARIABLE dryRun ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the package's Makefile fails a dry run: ${errors}")
endif()
string(REPLACE "\n" ";" commands "${dryRun}")
foreach(function IN LISTS functions)
    set(objects)
    foreach(source IN LISTS sources_${function})
        get_filename_component(stem ${source} NAME_WE)
        flagsOf(${stem} flags)
        set(compile "CXXFLAGS=\"${flags}\" mkoctfile --mex -c -o ${stem}.o ${stem}.cpp")
        if(NOT compile IN_LIST commands)
            fail("the package's Makefile does not run\n  ${compile}\nbut\n${dryRun}")
        endif()
        list(APPEND objects ${stem}.o)
    endforeach()
    list(JOIN objects " " objects)
    set(link "CXXFLAGS=\"${value_QEL_MEX_CXXFLAGS}\" mkoctfile --mex -o ${function}.mex ${objects} -Wl,--version-script=exports.map")
    if(NOT link IN_LIST commands)
        fail("the package's Makefile does not run\n  ${link}\nbut\n${dryRun}")
    endif()
endforeach()

# --- the MATLAB recipe ------------------------------------------------------------
if(OCTAVE)
    set(log ${WORK}/mex.log)
    file(MAKE_DIRECTORY ${WORK}/tmp)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env QEL_MEX_LOG=${log} TMPDIR=${WORK}/tmp
                ${OCTAVE} --no-gui --norc --no-history --quiet
                --path ${CMAKE_CURRENT_LIST_DIR}/recorder --path ${ROOT}/gateway
                --eval "confirm_recursive_rmdir (false); build_mex ('${WORK}/build')"
        OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "build_mex failed: ${output}${errors}")
    endif()
    file(STRINGS ${log} calls)

    set(includes)
    string(REPLACE " " ";" dirs "${value_QEL_MEX_INCLUDE_DIRS}")
    foreach(dir IN LISTS dirs)
        list(APPEND includes "-I${ROOT}/${dir}")
    endforeach()
    foreach(function IN LISTS functions)
        set(inputs)
        foreach(source IN LISTS sources_${function})
            get_filename_component(stem ${source} NAME_WE)
            if(NOT stem IN_LIST ownStems)
                list(APPEND inputs ${ROOT}/${source})
                continue()
            endif()
            # Compiled alone: -c ... -outdir <objects> <source>, the object
            # then linked in the source's place.
            flagsOf(${stem} flags)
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
                fail("build_mex does not compile ${source} alone with ${flags}:\n${calls}")
            endif()
            list(APPEND inputs ${objectDir}/${stem}.o)
        endforeach()
        set(link -R2017b ${includes} "CXXFLAGS=$CXXFLAGS ${value_QEL_MEX_CXXFLAGS}"
            -outdir ${ROOT}/gateway -output ${function} ${inputs})
        string(REPLACE ";" "\t" link "${link}")
        if(NOT link IN_LIST calls)
            fail("build_mex does not run\n  ${link}\nbut\n${calls}")
        endif()
    endforeach()
    list(LENGTH calls count)
    message(STATUS "build_mex: ${count} calls of mex as the manifest says")
endif()

# --- written once -------------------------------------------------------------------
file(GLOB_RECURSE buildFiles
    ${ROOT}/cmake/* ${ROOT}/gateway/* ${ROOT}/matrix/* ${ROOT}/solver/*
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
if(NOT holders STREQUAL "${ROOT}/CMakeLists.txt")
    fail("the floating-point flags are written in [${holders}], not only in ${ROOT}/CMakeLists.txt")
endif()

file(READ ${ROOT}/README.md readme)
string(FIND "${readme}" "## Building it with MATLAB's `mex`" start)
if(start EQUAL -1)
    message(FATAL_ERROR "README.md has no section on MATLAB's mex")
endif()
string(SUBSTRING "${readme}" ${start} -1 mexSection)
string(FIND "${mexSection}" "\n## " end)
string(SUBSTRING "${mexSection}" 0 ${end} mexSection)
if(mexSection MATCHES "[A-Za-z0-9_]+\\.cpp|-ffp-contract")
    fail("README.md's section on MATLAB's mex keeps a source list or flags of its own")
endif()
