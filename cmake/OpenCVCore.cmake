# OpenCV's core library as the imported target qel::opencv_core, for the
# build and for the installed package configuration alike. Debian's OpenCV
# ships neither a CMake package nor (always) a pkg-config file, so the C
# header and the core library are looked up directly.
find_path(QEL_OPENCV_INCLUDE_DIR opencv2/core/core_c.h PATH_SUFFIXES opencv4)
find_library(QEL_OPENCV_CORE_LIBRARY opencv_core)
if(QEL_OPENCV_INCLUDE_DIR AND QEL_OPENCV_CORE_LIBRARY AND NOT TARGET qel::opencv_core)
    add_library(qel::opencv_core UNKNOWN IMPORTED)
    # An imported target's include directories reach its users as system
    # directories, so OpenCV's headers raise no warnings of ours.
    set_target_properties(qel::opencv_core PROPERTIES
        IMPORTED_LOCATION ${QEL_OPENCV_CORE_LIBRARY}
        INTERFACE_INCLUDE_DIRECTORIES ${QEL_OPENCV_INCLUDE_DIR})
endif()
