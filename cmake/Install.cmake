# What `cmake --install` puts under the prefix: the libraries with their
# public headers, a CMake package (find_package(qel_maxent) gives qel::matrix,
# qel::solver and, when built, qel::cvbridge), a pkg-config file, and the
# Octave MEX file beside its help file.
include(CMakePackageConfigHelpers)

set(QEL_PACKAGE_NAME qel_maxent)
set(QEL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/${QEL_PACKAGE_NAME}
    CACHE STRING "Where the CMake package configuration is installed, below the prefix")

# The headers a user includes, and every header they include in turn.
set(QEL_PUBLIC_HEADERS
    ${PROJECT_SOURCE_DIR}/matrix/RealMatrix.h
    ${PROJECT_SOURCE_DIR}/matrix/Matrix.h
    ${PROJECT_SOURCE_DIR}/matrix/Storage.h
    ${PROJECT_SOURCE_DIR}/base/Api.h
    ${PROJECT_SOURCE_DIR}/base/Interrupt.h
    ${PROJECT_SOURCE_DIR}/solver/lambda/GetLambdaGamma.h
    ${PROJECT_SOURCE_DIR}/solver/lambda/BrentExp.h
    ${PROJECT_SOURCE_DIR}/solver/maxent/MaxentWeights.h
    ${PROJECT_SOURCE_DIR}/solver/calibrate/CalibrateWeights.h)

# The libraries as BUILD_SHARED_LIBS asks (cmake/QelLibrary.cmake), each
# under the name of its kind: qel::matrix, qel::solver, qel::cvbridge.
get_property(QEL_INSTALLED_LIBRARIES GLOBAL PROPERTY QEL_INSTALLED_LIBRARIES)
set(QEL_PACKAGE_HAS_CVBRIDGE FALSE)
foreach(library IN LISTS QEL_INSTALLED_LIBRARIES)
    string(REGEX REPLACE "^qel_(.*)$" "\\1" exportName ${library})
    string(REGEX REPLACE "_shared$" "" exportName ${exportName})
    set_target_properties(${library} PROPERTIES EXPORT_NAME ${exportName})
    if(exportName STREQUAL "cvbridge")
        set(QEL_PACKAGE_HAS_CVBRIDGE TRUE)
    endif()
endforeach()

install(TARGETS ${QEL_INSTALLED_LIBRARIES} EXPORT qelTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        NAMELINK_COMPONENT development
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT development)
install(FILES ${QEL_PUBLIC_HEADERS}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qel COMPONENT development)

install(EXPORT qelTargets
    NAMESPACE qel::
    FILE ${QEL_PACKAGE_NAME}Targets.cmake
    DESTINATION ${QEL_INSTALL_CMAKEDIR}
    COMPONENT development)
configure_package_config_file(
    ${CMAKE_CURRENT_LIST_DIR}/PackageConfig.cmake.in
    ${PROJECT_BINARY_DIR}/${QEL_PACKAGE_NAME}Config.cmake
    INSTALL_DESTINATION ${QEL_INSTALL_CMAKEDIR})
# Libraries of one word size: a consumer of the other is refused.
write_basic_package_version_file(
    ${PROJECT_BINARY_DIR}/${QEL_PACKAGE_NAME}ConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
set(packageFiles
    ${PROJECT_BINARY_DIR}/${QEL_PACKAGE_NAME}Config.cmake
    ${PROJECT_BINARY_DIR}/${QEL_PACKAGE_NAME}ConfigVersion.cmake)
if(QEL_PACKAGE_HAS_CVBRIDGE)
    list(APPEND packageFiles ${CMAKE_CURRENT_LIST_DIR}/OpenCVCore.cmake)
endif()
install(FILES ${packageFiles} DESTINATION ${QEL_INSTALL_CMAKEDIR} COMPONENT development)

# The pkg-config file finds the prefix from its own place, so it stays right
# under `cmake --install --prefix` and when the tree is moved.
set(pkgconfigDir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR} OR IS_ABSOLUTE ${CMAKE_INSTALL_INCLUDEDIR})
    set(QEL_PC_LIBDIR ${CMAKE_INSTALL_FULL_LIBDIR})
    set(QEL_PC_INCLUDEDIR ${CMAKE_INSTALL_FULL_INCLUDEDIR})
else()
    file(RELATIVE_PATH toPrefix /prefix/${pkgconfigDir} /prefix)
    string(REGEX REPLACE "/$" "" toPrefix ${toPrefix})
    set(QEL_PC_LIBDIR "\${pcfiledir}/${toPrefix}/${CMAKE_INSTALL_LIBDIR}")
    set(QEL_PC_INCLUDEDIR "\${pcfiledir}/${toPrefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/qel_maxent.pc.in
    ${PROJECT_BINARY_DIR}/${QEL_PACKAGE_NAME}.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/${QEL_PACKAGE_NAME}.pc
    DESTINATION ${pkgconfigDir} COMPONENT development)

# The MEX file and its help file share one directory: Octave reads a MEX
# file's help only from the .m file beside it. By default that directory is
# where Octave looks for site files below its own prefix, so installing with
# that prefix puts getLambdaGamma on Octave's path.
if(QEL_HAVE_OCTAVE_MEX)
    qel_mkoctfile_value(${QEL_MKOCTFILE} OCTAVE_HOME octaveHome)
    qel_mkoctfile_value(${QEL_MKOCTFILE} LOCALAPIOCTFILEDIR octaveSiteDir)
    set(defaultOctaveDir ${CMAKE_INSTALL_LIBDIR}/octave/site/oct)
    if(octaveHome AND octaveSiteDir)
        file(RELATIVE_PATH siteBelowHome ${octaveHome} ${octaveSiteDir})
        if(NOT siteBelowHome MATCHES "^\\.\\./")
            set(defaultOctaveDir ${siteBelowHome})
        endif()
    endif()
    set(QEL_INSTALL_OCTAVEDIR ${defaultOctaveDir}
        CACHE STRING "Where the Octave MEX file and its help file are installed, below the prefix")
    get_property(octaveFiles GLOBAL PROPERTY QEL_OCTAVE_INSTALL_FILES) # each MEX file and its help
    install(FILES ${octaveFiles} DESTINATION ${QEL_INSTALL_OCTAVEDIR} COMPONENT octave)
endif()
