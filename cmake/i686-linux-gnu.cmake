# 32-bit x86 Linux with Debian's i686 cross compiler (g++-i686-linux-gnu)
# and Debian's i386 multiarch libraries (CMakePresets.json: i386). The
# cross compiler lives beside the other cross compilers, which
# g++-multilib's -m32 would exclude. SSE2 arithmetic keeps every
# intermediate a double; the x87 unit's extended precision would change the
# last bits of the results.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)

set(QEL_I386_FLAGS "-msse2 -mfpmath=sse")
set(CMAKE_C_FLAGS_INIT "${QEL_I386_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${QEL_I386_FLAGS}")

# find_library, find_path and find_package look in the i386 multiarch
# directories (lib/i386-linux-gnu, include/i386-linux-gnu) ...
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
# ... and never take a 64-bit library that happens to lie on the way.
set(CMAKE_IGNORE_PATH
    /usr/lib/x86_64-linux-gnu
    /usr/lib/x86_64-linux-gnu/cmake
    /usr/lib/x86_64-linux-gnu/cmake/GTest
    /lib/x86_64-linux-gnu
    /usr/lib64
    /lib64)
