# What a found mkoctfile builds for. Its MEX files link against the Octave it
# belongs to, so they load only into a program of that Octave's word size: the
# host's x86-64 mkoctfile has no place in the 32-bit x86 build.

# Sets <result> to one of mkoctfile's configuration values (mkoctfile -p
# <name>), or to "" where mkoctfile does not answer.
function(qel_mkoctfile_value mkoctfile name result)
    execute_process(COMMAND ${mkoctfile} -p ${name}
        OUTPUT_VARIABLE value RESULT_VARIABLE status
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT status EQUAL 0)
        set(value "")
    endif()
    set(${result} "${value}" PARENT_SCOPE)
endfunction()

# Sets <result> to TRUE when mkoctfile (a path, or empty when none was found)
# builds for the target's pointer size, which it reads from the ELF class of
# the liboctinterp that mkoctfile links against; otherwise to FALSE, and
# says why.
function(qel_mkoctfile_fits_target mkoctfile result)
    set(${result} FALSE PARENT_SCOPE)
    if(NOT mkoctfile)
        message(STATUS "mkoctfile not found: the Octave MEX file is not built")
        return()
    endif()
    qel_mkoctfile_value(${mkoctfile} OCTLIBDIR libraryDir)
    file(GLOB interpreter "${libraryDir}/liboctinterp.so*")
    list(SORT interpreter)
    if(NOT interpreter)
        message(STATUS "${mkoctfile} names no liboctinterp (OCTLIBDIR '${libraryDir}'): "
                       "the Octave MEX file is not built")
        return()
    endif()
    list(GET interpreter 0 interpreter)
    # e_ident[EI_CLASS], the fifth byte of every ELF file: 1 for 32 bits, 2 for 64.
    file(READ ${interpreter} elfClass OFFSET 4 LIMIT 1 HEX)
    if(elfClass STREQUAL "01")
        set(octaveBits 32)
    elseif(elfClass STREQUAL "02")
        set(octaveBits 64)
    else()
        message(STATUS "${interpreter} is not an ELF library: the Octave MEX file is not built")
        return()
    endif()
    math(EXPR targetBits "${CMAKE_SIZEOF_VOID_P} * 8")
    if(NOT octaveBits EQUAL targetBits)
        message(STATUS "${mkoctfile} builds for a ${octaveBits}-bit Octave, the target is "
                       "${targetBits}-bit: the Octave MEX file is not built")
        return()
    endif()
    # Of the same word size, the host's Octave still runs another processor's
    # code than a cross build's (aarch64 on an x86-64 host).
    if(CMAKE_CROSSCOMPILING)
        message(STATUS "${mkoctfile} builds for the host, and this is a cross build: "
                       "the Octave MEX file is not built")
        return()
    endif()
    set(${result} TRUE PARENT_SCOPE)
endfunction()
