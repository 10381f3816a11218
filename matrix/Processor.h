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

namespace qel::detail {

// The extensions a kernel may need beyond the target's baseline, as bits.
enum Extension : unsigned {
    avx2 = 1u << 0,
    fma = 1u << 1,
};

// True when the processor has every extension in `needed` and the operating
// system saves the registers they use; false on every other processor.
// Read from the processor once per process.
bool processorHas(unsigned needed);

} // namespace qel::detail
