cmake_minimum_required(VERSION 3.25)
# Fails unless MEX_FILE defines exactly mexFunction@@MEX and mexVersion@@MEX
# in its dynamic symbol table, imports the MEX interface under the names of
# its build: IMPORTS=versioned, the versioned array calls of our mex.h
# (mxCreateDoubleMatrix_700 ...); IMPORTS=octave, Octave's plain names; and
# unless what some host lacks (the interrupt state, the creation of arrays
# whose elements are not set) is looked up rather than imported: an import
# that one host lacks keeps the file from loading in it.
find_program(READELF readelf REQUIRED)
execute_process(COMMAND ${READELF} --dyn-syms --wide ${MEX_FILE}
    OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "readelf failed on ${MEX_FILE}")
endif()

string(REPLACE "\n" ";" lines "${table}")
set(defined "")
set(imported "")
foreach(line IN LISTS lines)
    # Num: Value Size Type Bind Vis Ndx Name
    if(line MATCHES "^ *[0-9]+: +[0-9a-f]+ +[0-9]+ +([A-Z_]+) +([A-Z_]+) +([A-Z_]+) +([A-Z0-9_]+) +(.+)$")
        set(type ${CMAKE_MATCH_1})
        set(bind ${CMAKE_MATCH_2})
        set(section ${CMAKE_MATCH_4})
        set(name ${CMAKE_MATCH_5})
        string(STRIP "${name}" name)
        if(bind STREQUAL "LOCAL")
            continue()
        endif()
        if(section STREQUAL "UND")
            string(REGEX REPLACE "@.*" "" name "${name}")
            list(APPEND imported ${name})
        elseif(section STREQUAL "ABS" AND type STREQUAL "OBJECT" AND name STREQUAL "MEX")
            # The linker's record of the version node itself, not an export.
        else()
            list(APPEND defined ${name})
        endif()
    endif()
endforeach()

list(SORT defined)
if(NOT defined STREQUAL "mexFunction@@MEX;mexVersion@@MEX")
    message(FATAL_ERROR "${MEX_FILE} exports [${defined}], expected exactly mexFunction@@MEX and mexVersion@@MEX")
endif()
set(interface ${imported})
list(FILTER interface INCLUDE REGEX "^mexErr|^mx[A-Z]")
set(versioned ${interface})
list(FILTER versioned INCLUDE REGEX "_700$")
if(NOT interface)
    message(FATAL_ERROR "${MEX_FILE} imports nothing of the MEX interface; imports: [${imported}]")
endif()
if(IMPORTS STREQUAL "versioned" AND NOT versioned)
    message(FATAL_ERROR "${MEX_FILE} imports no versioned array call (_700): not built against our mex.h; imports: [${interface}]")
elseif(IMPORTS STREQUAL "octave" AND versioned)
    message(FATAL_ERROR "${MEX_FILE} imports [${versioned}], which Octave does not define")
endif()
foreach(lookedUp octave_interrupt_state utIsInterruptPending mxCreateUninitNumericArray mxCreateUninitNumericMatrix)
    if(lookedUp IN_LIST imported)
        message(FATAL_ERROR "${MEX_FILE} imports ${lookedUp}, which it must look up instead")
    endif()
endforeach()
message(STATUS "${MEX_FILE}: exports ${defined}; imports ${interface}")
