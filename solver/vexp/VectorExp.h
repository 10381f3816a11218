#pragma once

// exp over an array, with the bits of the C library's exp for every element.
//
// On x86-64 where the processor has AVX2 and FMA, four values at a time go
// through our own vector copy of the method the C library uses. At first use
// that copy is compared with the library's exp on a fixed set of arguments; on any
// difference (another C library, another variant of it) every element goes
// through the library's exp for the life of the process. Either way no bit
// of any answer depends on the path.

#include <cstddef>

namespace qel {

// out[i] = std::exp(in[i]) for i < n, bit for bit. in == out is allowed;
// otherwise the arrays must not overlap.
void expArray(double const* in, double* out, std::size_t n);

// out[i] = std::exp(a) for a = in[i] - shift, raised to floor where it is
// not above it (a NaN too), bit for bit; in == out allowed.
void expArrayShifted(double const* in, double shift, double floor, double* out, std::size_t n);

// True when expArray uses the vector kernel, false when it calls the C
// library's exp for each element.
bool vectorExpActive();

} // namespace qel
