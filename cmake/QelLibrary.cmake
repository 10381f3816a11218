# How the libraries are built: their x86 kernels, and their shared copies.

# qel_add_x86_kernels(<target> FLAGS <flag>... SOURCES <file>...)
# Sources compiled with an extension's flags (-mavx2 ...) that the code
# enters only where processorHas() says so (base/Processor.h). They are
# built for x86 targets alone; the MEX manifest lists them apart in any
# case, so that a MEX build on another machine chooses for its own target.
function(qel_add_x86_kernels target)
    cmake_parse_arguments(PARSE_ARGV 1 kernels "" "" "FLAGS;SOURCES")
    set(absolute)
    foreach(source IN LISTS kernels_SOURCES)
        get_filename_component(source ${source} ABSOLUTE)
        list(APPEND absolute ${source})
    endforeach()
    set_source_files_properties(${absolute} PROPERTIES COMPILE_OPTIONS "${kernels_FLAGS}")
    set_property(TARGET ${target} APPEND PROPERTY QEL_X86_SOURCES ${absolute})
    if(QEL_X86_KERNELS)
        target_sources(${target} PRIVATE ${absolute})
    endif()
endfunction()

# qel_add_installed_library(<target>)
# The copy of the static library <target> that is installed. By default
# that is <target> itself. With BUILD_SHARED_LIBS it is <target>_shared,
# a shared library of the same sources named like <target>, with a
# versioned soname, that exports only the public API: it is compiled with
# hidden visibility, and the public headers (QEL_PUBLIC_BEGIN in
# base/Api.h) give their declarations default visibility. In the build,
# the MEX files and the tests link the static <target>, which also holds
# what the public API does not show. Call it where <target> is defined,
# after its sources, so that their own flags apply.
function(qel_add_installed_library target)
    if(NOT BUILD_SHARED_LIBS)
        set_property(GLOBAL APPEND PROPERTY QEL_INSTALLED_LIBRARIES ${target})
        return()
    endif()
    set(shared ${target}_shared)
    get_target_property(sources ${target} SOURCES)
    add_library(${shared} SHARED ${sources})
    set_target_properties(${shared} PROPERTIES
        OUTPUT_NAME ${target}
        VERSION ${PROJECT_VERSION}
        SOVERSION ${PROJECT_VERSION_MAJOR}
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    foreach(property INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES
                     INTERFACE_COMPILE_FEATURES COMPILE_DEFINITIONS)
        get_target_property(value ${target} ${property})
        if(value)
            set_property(TARGET ${shared} PROPERTY ${property} "${value}")
        endif()
    endforeach()
    # Our own libraries by their shared copies, every other one as it is.
    get_target_property(links ${target} LINK_LIBRARIES)
    if(links)
        foreach(link IN LISTS links)
            if(TARGET ${link}_shared)
                set(link ${link}_shared)
            endif()
            target_link_libraries(${shared} PUBLIC ${link})
        endforeach()
    endif()
    set_property(GLOBAL APPEND PROPERTY QEL_INSTALLED_LIBRARIES ${shared})
endfunction()
