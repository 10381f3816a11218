# The registry of MEX functions. qel_add_mex registers a function once; from
# that registry every build and test list takes the functions: CMake's MEX
# file, Octave's (with QEL_MKOCTFILE into QEL_OCTAVE_DIR, when that is set),
# the C++ and Octave tests, the fuzzers, and the manifest ${QEL_MEX_MANIFEST},
# which the builds outside CMake read (the MATLAB recipe gateway/build_mex.m,
# scripts/make-package.sh, the package's Makefile and INDEX) as do the
# scripts. Every build thus compiles the same sources with the same flags:
#   QEL_MEX_CXXFLAGS             every source, with every compiler
#   QEL_MEX_CXXFLAGS_<compiler>  added for that compiler (GNU, Clang)
#   <name>_SOURCES               what every target compiles
#   <name>_X86_SOURCES           added for x86 targets only
#   <stem>_CXXFLAGS              one source's COMPILE_OPTIONS, added after those
# The caller sets QEL_MEX_CXXFLAGS, QEL_MEX_COMPILER_CXXFLAGS_<compiler>,
# QEL_MEX_SUFFIX, QEL_MEX_EXPORTS (the linker's version script),
# QEL_MEX_DEF_FILE (the export list of a Windows DLL) and QEL_MEX_MANIFEST.
# The manifest is make syntax (NAME = words), read as such by the package's
# Makefile and line by line by the rest; paths in it are relative to the
# source tree.

# The registered functions, in the order of registration.
function(qel_mex_functions outVar)
    get_property(functions GLOBAL PROPERTY QEL_MEX_FUNCTIONS)
    set(${outVar} ${functions} PARENT_SCOPE)
endfunction()

# One fact of the registry about function <name>:
#   ENTRY           its own first source (absolute), which holds mexFunction
#   OWN_SOURCES     its own sources (absolute), without the libraries'
#   OCTAVE_TESTS    the Octave scripts (absolute) that test it
#   MEMCHECK_TESTS  those of them that also run under valgrind
#   FUZZER          its fuzz target's source (absolute), or nothing
#   OCTAVE_MEX      the Octave MEX file, where Octave's build is made
function(qel_mex_function_property name key outVar)
    get_property(value GLOBAL PROPERTY QEL_MEX_${name}_${key})
    set(${outVar} ${value} PARENT_SCOPE)
endfunction()

# The libraries of this project that `target` links, directly or not, in
# link order. Interface and imported targets bring no sources (threads come
# with mkoctfile's and mex's own flags); a library that is not a target
# cannot be linked by mkoctfile or MATLAB's mex.
function(qel_mex_libraries target outVar)
    set(found)
    set(queue ${target})
    while(queue)
        list(POP_FRONT queue current)
        get_target_property(links ${current} LINK_LIBRARIES)
        if(NOT links)
            set(links)
        endif()
        foreach(link IN LISTS links)
            # Directory markers of cross-directory links, and imported
            # targets (by their "::", also where they are not visible from
            # here), bring no sources.
            if(link MATCHES "^::@" OR (link MATCHES "::" AND NOT TARGET ${link}))
                continue()
            endif()
            if(NOT TARGET ${link})
                message(FATAL_ERROR "MEX function ${target}: ${current} links ${link}, which the MEX builds outside CMake cannot link")
            endif()
            get_target_property(type ${link} TYPE)
            get_target_property(imported ${link} IMPORTED)
            if(imported OR type STREQUAL "INTERFACE_LIBRARY" OR ${link} IN_LIST found)
                continue()
            endif()
            list(APPEND found ${link})
            list(APPEND queue ${link})
        endforeach()
    endwhile()
    set(${outVar} ${found} PARENT_SCOPE)
endfunction()

# The compile options that the directory of `target` gives `source`
# (absolute) of its own, as one string, recorded for the manifest as
# "<stem>_CXXFLAGS = ...".
function(qel_mex_source_flags target source outVar)
    get_source_file_property(options ${source} TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
    set(words "")
    if(options)
        get_filename_component(stem ${source} NAME_WE)
        list(JOIN options " " words)
        set_property(GLOBAL APPEND PROPERTY QEL_MEX_SOURCE_FLAGS "${stem}_CXXFLAGS = ${words}")
    endif()
    set(${outVar} "${words}" PARENT_SCOPE)
endfunction()

# qel_add_mex(<name> HELP <file.m> SOURCES <file.cpp>... LIBRARIES <target>...
#             [OCTAVE_TESTS <script>...] [MEMCHECK_TESTS <script>...]
#             [FUZZER <file.cpp>])
# Sources and help are relative to the calling directory, the first source
# holding mexFunction. The libraries' sources (and those of the libraries
# they link) are compiled into every MEX build but CMake's, which links the
# libraries themselves. OCTAVE_TESTS name scripts tests/octave/test_<script>.m
# run through Octave's MEX file, MEMCHECK_TESTS those of them also run under
# valgrind; FUZZER is a libFuzzer target in fuzz/ that is linked with the
# function's own sources.
function(qel_add_mex name)
    cmake_parse_arguments(PARSE_ARGV 1 mex "" "HELP;FUZZER" "SOURCES;LIBRARIES;OCTAVE_TESTS;MEMCHECK_TESTS")
    set(exports ${QEL_MEX_EXPORTS})

    if(WIN32)
        # A DLL exports what its definition file lists.
        add_library(${name} MODULE ${mex_SOURCES} ${QEL_MEX_DEF_FILE})
        target_link_libraries(${name} PRIVATE qel_mex_imports)
        # Self-contained: no MinGW run-time DLL beside it.
        target_link_options(${name} PRIVATE -static)
    else()
        add_library(${name} MODULE ${mex_SOURCES})
        set_target_properties(${name} PROPERTIES LINK_DEPENDS ${exports})
        target_link_options(${name} PRIVATE -Wl,--version-script=${exports})
    endif()
    set_target_properties(${name} PROPERTIES
        PREFIX ""
        SUFFIX ${QEL_MEX_SUFFIX})
    target_link_libraries(${name} PRIVATE qel_mexapi ${mex_LIBRARIES})

    # Every source as an absolute path, the function's own first; the x86
    # kernels of the libraries apart.
    set(sources)
    foreach(source IN LISTS mex_SOURCES)
        get_filename_component(source ${source} ABSOLUTE)
        get_filename_component(stem ${source} NAME_WE)
        list(APPEND sources ${source})
        qel_mex_source_flags(${name} ${source} ownFlags_${stem})
    endforeach()
    set(ownSources ${sources})
    set(x86Sources)
    qel_mex_libraries(${name} libraries)
    set(includeDirs)
    foreach(library IN LISTS libraries)
        get_target_property(librarySources ${library} SOURCES)
        get_target_property(libraryX86 ${library} QEL_X86_SOURCES)
        if(NOT libraryX86)
            set(libraryX86)
        endif()
        get_target_property(libraryDir ${library} SOURCE_DIR)
        foreach(source IN LISTS librarySources libraryX86)
            if(NOT source MATCHES "\\.cpp$")
                continue()
            endif()
            get_filename_component(source ${source} ABSOLUTE BASE_DIR ${libraryDir})
            if(source IN_LIST sources OR source IN_LIST x86Sources)
                continue()
            endif()
            get_filename_component(stem ${source} NAME_WE)
            if(source IN_LIST libraryX86)
                list(APPEND x86Sources ${source})
            else()
                list(APPEND sources ${source})
            endif()
            qel_mex_source_flags(${library} ${source} ownFlags_${stem})
        endforeach()
        # Those of the build tree; the installed ones are no concern here.
        get_target_property(dirs ${library} INTERFACE_INCLUDE_DIRECTORIES)
        if(NOT dirs)
            set(dirs)
        endif()
        foreach(dir IN LISTS dirs)
            if(dir MATCHES "^\\$<BUILD_INTERFACE:(.+)>$")
                list(APPEND includeDirs ${CMAKE_MATCH_1})
            elseif(NOT dir MATCHES "^\\$<")
                list(APPEND includeDirs ${dir})
            endif()
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES includeDirs)

    # The package puts every source in one folder, so no two may share a name.
    set(stems)
    foreach(source IN LISTS sources x86Sources)
        get_filename_component(stem ${source} NAME_WE)
        if(stem IN_LIST stems)
            message(FATAL_ERROR "MEX function ${name}: two sources named ${stem}")
        endif()
        list(APPEND stems ${stem})
    endforeach()

    get_filename_component(help ${mex_HELP} ABSOLUTE)
    get_filename_component(helpName ${help} NAME)
    if(NOT helpName STREQUAL "${name}.m")
        message(FATAL_ERROR "MEX function ${name}: Octave reads its help only from ${name}.m, not ${helpName}")
    endif()
    foreach(list sources x86Sources)
        set(relative_${list})
        foreach(source IN LISTS ${list})
            file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
            list(APPEND relative_${list} ${relative})
        endforeach()
        list(JOIN relative_${list} " " words_${list})
    endforeach()
    file(RELATIVE_PATH relativeHelp ${PROJECT_SOURCE_DIR} ${help})

    # The registry.
    set_property(GLOBAL APPEND PROPERTY QEL_MEX_FUNCTIONS ${name})
    set_property(GLOBAL APPEND PROPERTY QEL_MEX_LINES
        "${name}_SOURCES = ${words_sources}"
        "${name}_X86_SOURCES = ${words_x86Sources}"
        "${name}_HELP = ${relativeHelp}")
    set_property(GLOBAL APPEND PROPERTY QEL_MEX_INCLUDE_DIRS ${includeDirs})
    list(GET ownSources 0 entry)
    set_property(GLOBAL PROPERTY QEL_MEX_${name}_ENTRY ${entry})
    set_property(GLOBAL PROPERTY QEL_MEX_${name}_OWN_SOURCES ${ownSources})
    foreach(kind OCTAVE_TESTS MEMCHECK_TESTS)
        set(scripts)
        foreach(script IN LISTS mex_${kind})
            set(script ${PROJECT_SOURCE_DIR}/tests/octave/test_${script}.m)
            if(NOT EXISTS ${script})
                message(FATAL_ERROR "MEX function ${name}: no test script ${script}")
            endif()
            list(APPEND scripts ${script})
        endforeach()
        set_property(GLOBAL PROPERTY QEL_MEX_${name}_${kind} ${scripts})
    endforeach()
    foreach(script IN LISTS mex_MEMCHECK_TESTS)
        if(NOT script IN_LIST mex_OCTAVE_TESTS)
            message(FATAL_ERROR "MEX function ${name}: memcheck test ${script} is not among its OCTAVE_TESTS")
        endif()
    endforeach()
    if(mex_FUZZER)
        if(NOT EXISTS ${PROJECT_SOURCE_DIR}/fuzz/${mex_FUZZER})
            message(FATAL_ERROR "MEX function ${name}: no fuzzer fuzz/${mex_FUZZER}")
        endif()
        set_property(GLOBAL PROPERTY QEL_MEX_${name}_FUZZER ${PROJECT_SOURCE_DIR}/fuzz/${mex_FUZZER})
    endif()

    if(NOT QEL_OCTAVE_DIR)
        return()
    endif()
    # Octave's build, one object per source as the package's Makefile
    # compiles them, in a folder of the function's own, by CMake's compiler
    # with that compiler's flags.
    set(octaveMex ${QEL_OCTAVE_DIR}/${name}.mex)
    set_property(GLOBAL PROPERTY QEL_MEX_${name}_OCTAVE_MEX ${octaveMex})
    set(objectDir ${QEL_OCTAVE_DIR}/${name}.objects)
    file(MAKE_DIRECTORY ${objectDir})
    set(includeFlags)
    set(headers)
    foreach(dir IN LISTS includeDirs)
        list(APPEND includeFlags -I${dir})
        file(GLOB dirHeaders ${dir}/*.h)
        list(APPEND headers ${dirHeaders})
    endforeach()
    string(JOIN " " commonFlags ${QEL_MEX_CXXFLAGS} ${QEL_MEX_COMPILER_CXXFLAGS_${CMAKE_CXX_COMPILER_ID}})
    set(compiled ${sources})
    if(QEL_X86_KERNELS)
        list(APPEND compiled ${x86Sources})
    endif()
    set(objects)
    foreach(source IN LISTS compiled)
        get_filename_component(stem ${source} NAME_WE)
        string(JOIN " " flags ${commonFlags} ${ownFlags_${stem}})
        set(object ${objectDir}/${stem}.o)
        add_custom_command(
            OUTPUT ${object}
            COMMAND ${CMAKE_COMMAND} -E env "CXX=${CMAKE_CXX_COMPILER}" "CXXFLAGS=${flags}"
                    ${QEL_MKOCTFILE} --mex -c -o ${object} ${includeFlags} ${source}
            DEPENDS ${source} ${headers}
            VERBATIM)
        list(APPEND objects ${object})
    endforeach()
    add_custom_command(
        OUTPUT ${octaveMex}
        COMMAND ${CMAKE_COMMAND} -E env "CXX=${CMAKE_CXX_COMPILER}" "CXXFLAGS=${commonFlags}"
                ${QEL_MKOCTFILE} --mex -o ${octaveMex} ${objects}
                -Wl,--version-script=${exports}
        DEPENDS ${objects} ${exports}
        COMMENT "Building ${name}.mex with mkoctfile"
        VERBATIM)
    # `help <name>` reads the comment-only .m of the same name only from the
    # MEX file's own directory, so it is copied beside it.
    set(octaveHelp ${QEL_OCTAVE_DIR}/${name}.m)
    add_custom_command(
        OUTPUT ${octaveHelp}
        COMMAND ${CMAKE_COMMAND} -E copy ${help} ${octaveHelp}
        DEPENDS ${help}
        VERBATIM)
    add_custom_target(${name}_octave ALL DEPENDS ${octaveMex} ${octaveHelp})
    set_property(GLOBAL APPEND PROPERTY QEL_OCTAVE_INSTALL_FILES ${octaveMex} ${help})
endfunction()

# Writes the manifest once every MEX function has been added.
function(qel_write_mex_manifest)
    get_property(functions GLOBAL PROPERTY QEL_MEX_FUNCTIONS)
    get_property(lines GLOBAL PROPERTY QEL_MEX_LINES)
    get_property(sourceFlags GLOBAL PROPERTY QEL_MEX_SOURCE_FLAGS)
    get_property(includeDirs GLOBAL PROPERTY QEL_MEX_INCLUDE_DIRS)
    list(REMOVE_DUPLICATES sourceFlags)
    list(REMOVE_DUPLICATES includeDirs)
    set(relativeDirs)
    foreach(dir IN LISTS includeDirs)
        file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${dir})
        list(APPEND relativeDirs ${relative})
    endforeach()
    file(RELATIVE_PATH exports ${PROJECT_SOURCE_DIR} ${QEL_MEX_EXPORTS})
    list(JOIN functions " " functionWords)
    list(JOIN relativeDirs " " dirWords)
    list(JOIN QEL_MEX_CXXFLAGS " " flagWords)
    set(compilerLines)
    foreach(compiler GNU Clang)
        list(JOIN QEL_MEX_COMPILER_CXXFLAGS_${compiler} " " words)
        list(APPEND compilerLines "QEL_MEX_CXXFLAGS_${compiler} = ${words}")
    endforeach()
    set(content
        "# The MEX builds, written by CMake (cmake/QelMex.cmake) for the builds"
        "# outside it. Paths are relative to the source tree. Do not edit."
        "QEL_VERSION = ${PROJECT_VERSION}"
        "QEL_MEX_CXXFLAGS = ${flagWords}"
        ${compilerLines}
        "QEL_MEX_INCLUDE_DIRS = ${dirWords}"
        "QEL_MEX_EXPORTS = ${exports}"
        "QEL_MEX_FUNCTIONS = ${functionWords}"
        ${lines}
        ${sourceFlags})
    list(JOIN content "\n" text)
    file(GENERATE OUTPUT ${QEL_MEX_MANIFEST} CONTENT "${text}\n")
endfunction()
