# Installs the build BUILD_DIR into a fresh prefix below WORK_DIR and uses the
# installed copy as its users do:
# - the installed headers are the public ones and exactly what they include;
# - the project in CONSUMER_DIR finds the package with find_package, builds
#   and runs (with the OpenCV bridge when WITH_CVBRIDGE);
# - its main program compiles and links once more with pkg-config's flags;
# - with OCTAVE_CLI, the installed MEX file runs and shows its help.
# The consumer is built with the build's compiler, flags and toolchain file,
# so a 32-bit or sanitized build is used by a program of its own kind.
cmake_minimum_required(VERSION 3.25)

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT status EQUAL 0)
        list(JOIN ARGN " " command)
        message(FATAL_ERROR "failed (${status}): ${command}\n${out}")
    endif()
    message(STATUS "${out}")
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# The headers reachable from those a user includes, by their quoted
# includes, looked up where the build finds them.
set(headerDirs ${SOURCE_ROOT}/base ${SOURCE_ROOT}/matrix ${SOURCE_ROOT}/solver/lambda ${SOURCE_ROOT}/solver/maxent
    ${SOURCE_ROOT}/solver/calibrate)
set(pending RealMatrix.h Matrix.h GetLambdaGamma.h BrentExp.h MaxentWeights.h CalibrateWeights.h)
set(reachable "")
while(pending)
    list(POP_FRONT pending header)
    if(header IN_LIST reachable)
        continue()
    endif()
    list(APPEND reachable ${header})
    unset(path)
    foreach(dir IN LISTS headerDirs)
        if(EXISTS ${dir}/${header})
            set(path ${dir}/${header})
            break()
        endif()
    endforeach()
    if(NOT path)
        message(FATAL_ERROR "${header} is included but found in none of ${headerDirs}")
    endif()
    file(STRINGS ${path} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*" "\\1" included "${line}")
        list(APPEND pending ${included})
    endforeach()
endwhile()
file(GLOB_RECURSE installed RELATIVE ${prefix}/include ${prefix}/include/*)
list(TRANSFORM reachable PREPEND qel/)
list(SORT reachable)
list(SORT installed)
if(NOT installed STREQUAL reachable)
    message(FATAL_ERROR "installed headers: ${installed}\nexpected the public ones and what they include: ${reachable}")
endif()

# find_package, as a CMake project does.
set(consumer ${WORK_DIR}/consumer)
set(configure ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${consumer} -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    -DCMAKE_CXX_FLAGS=${CXX_FLAGS}
    -DCMAKE_EXE_LINKER_FLAGS=${EXE_LINKER_FLAGS}
    -DQEL_VERSION=${VERSION}
    -DWITH_CVBRIDGE=${WITH_CVBRIDGE})
if(TOOLCHAIN_FILE)
    list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE})
endif()
run(${configure})
file(STRINGS ${consumer}/CMakeCache.txt packageDir REGEX "^qel_maxent_DIR:")
if(NOT packageDir MATCHES "=${prefix}/")
    message(FATAL_ERROR "the consumer found the package outside the prefix: ${packageDir}")
endif()
run(${CMAKE_COMMAND} --build ${consumer})
run(${consumer}/weights)
if(WITH_CVBRIDGE)
    run(${consumer}/cv_round_trip)
endif()

# pkg-config, as a Makefile does.
file(GLOB_RECURSE pcFile ${prefix}/*/qel_maxent.pc)
if(NOT pcFile)
    message(FATAL_ERROR "no qel_maxent.pc below ${prefix}")
endif()
get_filename_component(pcDir ${pcFile} DIRECTORY)
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pcDir} ${PKG_CONFIG} --cflags --libs qel_maxent
    OUTPUT_VARIABLE pcFlags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
separate_arguments(pcFlags UNIX_COMMAND "${pcFlags}")
separate_arguments(compileFlags UNIX_COMMAND "${CXX_FLAGS}")
separate_arguments(linkFlags UNIX_COMMAND "${EXE_LINKER_FLAGS}")
run(${CXX_COMPILER} ${compileFlags} -std=c++17 ${CONSUMER_DIR}/weights.cpp
    ${pcFlags} ${linkFlags} -o ${WORK_DIR}/weights-pkg-config)
# Shared libraries below a prefix the loader does not search are found as a
# Makefile's user finds them.
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pcDir} ${PKG_CONFIG} --variable=libdir qel_maxent
    OUTPUT_VARIABLE pcLibDir OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${pcLibDir} ${WORK_DIR}/weights-pkg-config)

# The MEX file where it was installed, with its help beside it.
if(OCTAVE_CLI)
    file(GLOB_RECURSE mexFile ${prefix}/*/getLambdaGamma.mex)
    if(NOT mexFile)
        message(FATAL_ERROR "no getLambdaGamma.mex below ${prefix}")
    endif()
    get_filename_component(mexDir ${mexFile} DIRECTORY)
    run(${OCTAVE_CLI} --no-gui --norc --no-history --quiet ${OCTAVE_SCRIPT} ${mexDir})
endif()
