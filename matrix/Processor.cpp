// The processor's extensions, read with CPUID and XGETBV directly: the same
// answer under GCC, clang and MSVC, with no ifunc or compiler run time.

#include "Processor.h"

#if defined(QEL_X86_KERNELS)
#if defined(_MSC_VER)
#include <immintrin.h>
#include <intrin.h>
#else
#include <cpuid.h>
#endif
#endif

namespace qel::detail {

namespace {

#if defined(QEL_X86_KERNELS)

struct CpuidWords {
    unsigned a = 0;
    unsigned b = 0;
    unsigned c = 0;
    unsigned d = 0;
};

// False where the processor does not know the leaf.
bool cpuid(unsigned leaf, CpuidWords& words)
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
unsigned long long savedStates()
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

unsigned readExtensions()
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

unsigned readExtensions()
{
    return 0;
}

#endif

} // namespace

bool processorHas(unsigned needed)
{
    static unsigned const present = readExtensions(); // thread-safe, once
    return (present & needed) == needed;
}

} // namespace qel::detail
