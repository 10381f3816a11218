#pragma once

// The one way every kernel family chooses its kernel at run time, under
// every compiler: a family compiled for an instruction-set extension lives
// in a file of its own, built with that extension's flags only for the
// processors that have it (x86 here; elsewhere the file is left out and the
// portable code runs), and is entered only where processorHas() says so.
// Each family picks its kernel once and keeps it in a function pointer;
// every kernel gives the same bits as the portable one.

// Where the x86 kernels are compiled in. The build reads this same macro
// (CMake and the package's Makefile preprocess this header), so the files
// it builds and the code that calls them cannot disagree.
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#define QEL_X86_KERNELS 1
#endif

#if defined(QEL_X86_KERNELS)
#if defined(_MSC_VER)
#include <immintrin.h>
#include <intrin.h>
#else
#include <cpuid.h>
#endif
#endif

namespace qel::detail {

// The extensions a kernel may need beyond the target's baseline, as bits.
enum Extension : unsigned {
    avx2 = 1u << 0,
    fma = 1u << 1,
};

// The processor's extensions, read with CPUID and XGETBV directly: the same
// answer under GCC, clang and MSVC, with no ifunc or compiler run time.
// In an unnamed namespace, so that each file that asks keeps a copy of its
// own, compiled with its own flags: a file built with -mavx2 cannot lend
// its copy to the others (as a shared inline function's could), and no
// library exports it.
namespace {

#if defined(QEL_X86_KERNELS)

struct CpuidWords {
    unsigned a = 0;
    unsigned b = 0;
    unsigned c = 0;
    unsigned d = 0;
};

// False where the processor does not know the leaf.
inline bool cpuid(unsigned leaf, CpuidWords& words)
{
#if defined(_MSC_VER)
    int registers[4];
    __cpuid(registers, static_cast<int>(leaf & 0x80000000u));
    if (static_cast<unsigned>(registers[0]) < leaf)
        return false;
    __cpuidex(registers, static_cast<int>(leaf), 0);
    words = {static_cast<unsigned>(registers[0]), static_cast<unsigned>(registers[1]),
             static_cast<unsigned>(registers[2]), static_cast<unsigned>(registers[3])};
    return true;
#else
    return __get_cpuid_count(leaf, 0, &words.a, &words.b, &words.c, &words.d) != 0;
#endif
}

// The register states the operating system saves on a context switch (XCR0).
inline unsigned long long savedStates()
{
#if defined(_MSC_VER)
    return _xgetbv(0);
#else
    unsigned low = 0;
    unsigned high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<unsigned long long>(high) << 32) | low;
#endif
}

inline unsigned readExtensions()
{
    CpuidWords one;
    if (!cpuid(1, one))
        return 0;
    bool const osSavesState = (one.c & (1u << 27)) != 0; // OSXSAVE: XGETBV may be used
    bool const avx = (one.c & (1u << 28)) != 0;
    // Both the SSE and the 256-bit AVX halves of the registers (XCR0 bits 1, 2).
    if (!osSavesState || !avx || (savedStates() & 0x6) != 0x6)
        return 0;
    unsigned found = 0;
    if ((one.c & (1u << 12)) != 0)
        found |= fma;
    CpuidWords seven;
    if (cpuid(7, seven) && (seven.b & (1u << 5)) != 0)
        found |= avx2;
    return found;
}

#else

inline unsigned readExtensions()
{
    return 0;
}

#endif

// True when the processor has every extension in `needed` and the operating
// system saves the registers they use; false on every other processor.
// Read from the processor once for each file that asks.
inline bool processorHas(unsigned needed)
{
    static unsigned const present = readExtensions(); // thread-safe, once
    return (present & needed) == needed;
}

} // namespace

} // namespace qel::detail
