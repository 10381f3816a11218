# QEL_X86_KERNELS: TRUE when the target is x86, so that the files of the
# x86 kernels (and their -mavx2) are built. It is read from
# base/Processor.h, the same macro that decides whether the code calls
# those kernels.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_INCLUDES ${PROJECT_SOURCE_DIR}/base)
set(CMAKE_REQUIRED_QUIET ON)
check_cxx_source_compiles([[
#include "Processor.h"
#if !defined(QEL_X86_KERNELS)
#error "no x86 kernels for this target"
#endif
int main() { return 0; }
]] QEL_TARGET_IS_X86) # a name of its own: the check defines it while compiling
set(QEL_X86_KERNELS ${QEL_TARGET_IS_X86})
unset(CMAKE_REQUIRED_INCLUDES)
unset(CMAKE_REQUIRED_QUIET)
if(QEL_X86_KERNELS)
    message(STATUS "x86 target: the AVX2 kernels are built, each chosen at run time")
else()
    message(STATUS "Not an x86 target: the portable kernels only")
endif()
