# A Windows MEX DLL imports the MEX interface from the host's DLLs: mx*
# from libmx.dll, mex* from libmex.dll, ut* from libut.dll. A DLL must
# name them at link time, so their import libraries are made here from the
# declarations of gateway/mexapi/mex.h: each DLL is built from stubs that
# only carry the names (under their versioned names where mex.h renames
# them). qel_mex_imports links the three. The stubs are never shipped: the
# host's own DLLs answer the calls.
set(header ${PROJECT_SOURCE_DIR}/gateway/mexapi/mex.h)
file(STRINGS ${header} lines)
set(renames)
set(names)
foreach(line IN LISTS lines)
    if(line MATCHES "^#define ((mx|mex|ut)[A-Za-z0-9_]*) ((mx|mex|ut)[A-Za-z0-9_]*)$")
        set(rename_${CMAKE_MATCH_1} ${CMAKE_MATCH_3})
    elseif(line MATCHES "^[A-Za-z_][A-Za-z0-9_ *]*[ *]((mx|mex|ut)[A-Za-z0-9_]*)\\(")
        list(APPEND names ${CMAKE_MATCH_1})
    endif()
endforeach()
list(REMOVE_ITEM names mexFunction) # the MEX file's own
set(QEL_MEX_IMPORTED_NAMES)
foreach(host mx mex ut)
    set(stubs "// Written by cmake/MexImports.cmake from mex.h: names only.\n")
    set(count 0)
    foreach(name IN LISTS names)
        if(NOT name MATCHES "^${host}[A-Z]")
            continue()
        endif()
        if(DEFINED rename_${name})
            set(name ${rename_${name}})
        endif()
        string(APPEND stubs "extern \"C\" __declspec(dllexport) void ${name}() {}\n")
        list(APPEND QEL_MEX_IMPORTED_NAMES ${name})
        math(EXPR count "${count} + 1")
    endforeach()
    if(count EQUAL 0)
        continue()
    endif()
    set(stubFile ${CMAKE_CURRENT_BINARY_DIR}/mexhost-stubs/lib${host}.cpp)
    file(CONFIGURE OUTPUT ${stubFile} CONTENT "${stubs}")
    add_library(qel_stub_${host} SHARED EXCLUDE_FROM_ALL ${stubFile})
    set_target_properties(qel_stub_${host} PROPERTIES
        OUTPUT_NAME lib${host} PREFIX "" ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/mexhost-stubs
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/mexhost-stubs)
    list(APPEND stubLibraries qel_stub_${host})
endforeach()
add_library(qel_mex_imports INTERFACE)
target_link_libraries(qel_mex_imports INTERFACE ${stubLibraries})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
