# Results are defined to the bit, so no flag may change how the libraries
# round, or make the processor flush subnormal numbers to zero (what
# -Ofast and -ffast-math link in at start-up, crtfastmath). A flag a later
# one undoes is fine, as the compiler reads them: left to right.

# Sets <outVar> to the flags of <flags> (one string, as in CMAKE_CXX_FLAGS)
# that change rounding or flush subnormals and that no later flag undoes;
# empty when there are none.
function(qel_unsafe_float_flags flags outVar)
    separate_arguments(words UNIX_COMMAND "${flags}")
    set(standing)
    foreach(word IN LISTS words)
        set(undoes)
        if(word STREQUAL "-Ofast")
            list(APPEND standing -Ofast)
        elseif(word MATCHES "^-O([0-3sgz]?)$")
            set(undoes -Ofast) # the last -O wins, also over -Ofast's start-up code
        elseif(word MATCHES "^-f(fast-math|unsafe-math-optimizations|associative-math|reciprocal-math|finite-math-only)$"
               OR word MATCHES "^-fno-(signed-zeros|honor-nans|honor-infinities)$"
               OR word MATCHES "^-ffp-model=fast$" OR word MATCHES "^-mdaz-ftz$"
               OR word MATCHES "^-fdenormal-fp-math=(preserve-sign|positive-zero)")
            list(APPEND standing ${word})
        elseif(word MATCHES "^-ffp-contract=(fast|on)$")
            set(undoes -ffp-contract=fast -ffp-contract=on)
            list(APPEND standing ${word})
        elseif(word STREQUAL "-ffp-contract=off")
            set(undoes -ffp-contract=fast -ffp-contract=on)
        elseif(word MATCHES "^-mfpmath=.*387")
            # x87 arithmetic keeps extended precision: other last bits.
            list(APPEND standing ${word})
        elseif(word STREQUAL "-mfpmath=sse")
            set(undoes -mfpmath=387 -mfpmath=sse+387 -mfpmath=387+sse -mfpmath=both)
        elseif(word STREQUAL "-fno-fast-math")
            set(undoes -ffast-math -funsafe-math-optimizations -fassociative-math
                -freciprocal-math -ffinite-math-only -fno-signed-zeros -fno-honor-nans
                -fno-honor-infinities -ffp-model=fast)
        elseif(word STREQUAL "-fno-unsafe-math-optimizations")
            set(undoes -funsafe-math-optimizations -fassociative-math -freciprocal-math
                -fno-signed-zeros)
        elseif(word STREQUAL "-fno-associative-math")
            set(undoes -fassociative-math)
        elseif(word STREQUAL "-fno-reciprocal-math")
            set(undoes -freciprocal-math)
        elseif(word STREQUAL "-fsigned-zeros")
            set(undoes -fno-signed-zeros)
        elseif(word STREQUAL "-fno-finite-math-only")
            set(undoes -ffinite-math-only -fno-honor-nans -fno-honor-infinities)
        elseif(word STREQUAL "-fhonor-nans")
            set(undoes -fno-honor-nans)
        elseif(word STREQUAL "-fhonor-infinities")
            set(undoes -fno-honor-infinities)
        elseif(word STREQUAL "-ffp-model=strict")
            set(undoes -ffp-model=fast -ffp-contract=fast -ffp-contract=on)
        elseif(word STREQUAL "-ffp-model=precise")
            # clang's precise model contracts within an expression.
            set(undoes -ffp-model=fast)
            list(APPEND standing -ffp-contract=on)
        elseif(word STREQUAL "-mno-daz-ftz")
            set(undoes -mdaz-ftz)
        elseif(word STREQUAL "-fdenormal-fp-math=ieee")
            set(undoes -fdenormal-fp-math=preserve-sign -fdenormal-fp-math=positive-zero)
        endif()
        if(undoes)
            # The word itself may be standing again (-ffp-contract=on): keep it last.
            set(kept)
            foreach(flag IN LISTS standing)
                if(NOT flag IN_LIST undoes OR flag STREQUAL word)
                    list(APPEND kept ${flag})
                endif()
            endforeach()
            set(standing ${kept})
        endif()
    endforeach()
    list(REMOVE_DUPLICATES standing)
    set(${outVar} "${standing}" PARENT_SCOPE)
endfunction()

# Fails the configuration when the compile or link flags that the user gave
# change rounding or flush subnormals.
function(qel_refuse_unsafe_float_flags)
    set(refused)
    string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
    foreach(kind EXE SHARED MODULE)
        # What one link line sees: the compile flags, then the linker's.
        set(line "${CMAKE_CXX_FLAGS}")
        if(config)
            string(APPEND line " ${CMAKE_CXX_FLAGS_${config}}")
        endif()
        string(APPEND line " ${CMAKE_${kind}_LINKER_FLAGS}")
        if(config)
            string(APPEND line " ${CMAKE_${kind}_LINKER_FLAGS_${config}}")
        endif()
        qel_unsafe_float_flags("${line}" unsafe)
        list(APPEND refused ${unsafe})
    endforeach()
    list(REMOVE_DUPLICATES refused)
    if(refused)
        list(JOIN refused " " words)
        message(FATAL_ERROR "${words} change how results round or flush subnormal numbers "
                            "to zero, and every result is defined to the bit: remove them "
                            "from the compiler and linker flags")
    endif()
endfunction()
