#pragma once

// Internal to the matrix library: the solver's element loops, one pass each
// over contiguous storage. They are written once, here, and compiled twice:
// by Elementwise.cpp for the target's baseline and, for x86, by
// ElementwiseAvx2.cpp with -mavx2. The unnamed namespace gives each file a
// copy of its own, so the linker cannot take the AVX2 copy for everyone.
// Each element is one IEEE operation, so no bit depends on the copy.

#include "Processor.h"

#include <cstddef>

namespace qel::detail {

struct ElementLoops {
    void (*multiplyBy)(double* e, double x, std::size_t n);
    void (*divideBy)(double* e, double x, std::size_t n);
    void (*scaleInto)(double* r, double x, double const* e, std::size_t n);
    void (*multiplyElements)(double* r, double const* a, double const* b, std::size_t n);
};

#if defined(QEL_X86_KERNELS)
// The copy in ElementwiseAvx2.cpp; use it only where processorHas(avx2).
ElementLoops avx2ElementLoops();
#endif

namespace {

void multiplyByLoop(double* e, double x, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        e[i] = e[i] * x;
}

void divideByLoop(double* e, double x, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        e[i] = e[i] / x;
}

void scaleIntoLoop(double* r, double x, double const* e, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        r[i] = x * e[i];
}

// r may be a: each element is read before it is written. Each product is
// added to the +0.0 that a fresh element holds, which turns -0.0 into +0.0.
void multiplyElementsLoop(double* r, double const* a, double const* b, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        r[i] = a[i] * b[i] + 0.0;
}

// This file's copy of the loops.
ElementLoops elementLoopsHere()
{
    return {multiplyByLoop, divideByLoop, scaleIntoLoop, multiplyElementsLoop};
}

} // namespace

} // namespace qel::detail
