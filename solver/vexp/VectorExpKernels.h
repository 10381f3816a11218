#pragma once

// Internals of expArray, shared by VectorExp.cpp, the separately compiled
// AVX2 kernels and the tests that compare the paths with each other.
//
// The method: x = k ln2/128 + r with |r| <= ln2/256, exp(x) = 2^(k/128)
// exp(r), 2^(k/128) from a table of 128 entries and exp(r) - 1 from a
// polynomial of degree 5. The C library's x86-64 build ships it twice: one
// compiled with FMA, where all eight of its multiply-adds are fused, and one
// where every product is rounded. The AVX2 file has a kernel for each.
// Both compute only 2^-54 <= |x| < 512 (no overflow, no underflow) and
// 1 + x below that; every other element comes from the library's exp.

#include "Processor.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qel::detail {

// Writes exp(in[i]) to out[i] for i < n; in == out allowed.
using ExpKernel = void (*)(double const* in, double* out, std::size_t n);

// The C library's exp, one element at a time: the reference and the fallback.
double libraryExp(double x);
void expArrayScalar(double const* in, double* out, std::size_t n);

// The vector kernels are compiled (VectorExpAvx2.cpp, with -mavx2 -mfma)
// for x86-64 only: 32-bit x86's C library computes exp another way, which
// they do not repeat.
#if defined(QEL_X86_KERNELS) && (defined(__x86_64__) || defined(_M_X64))
#define QEL_VECTOR_EXP_KERNELS 1
#endif

// The vector kernels: the library's method with its FMA build's fused
// multiply-adds, and with every product rounded as in its SSE2 build. Call
// them only where vectorExpUsable(). Where they are not compiled in, these
// names are the library's exp one element at a time.
void expArrayFused(double const* in, double* out, std::size_t n);
void expArrayPlain(double const* in, double* out, std::size_t n);

// The same for the arguments max(in[i] - shift, floor) (floor where
// in[i] - shift is not above it), formed in the kernel.
using ExpShiftedKernel = void (*)(double const* in, double shift, double floor, double* out, std::size_t n);
void expShiftedScalar(double const* in, double shift, double floor, double* out, std::size_t n);
void expShiftedFused(double const* in, double shift, double floor, double* out, std::size_t n);
void expShiftedPlain(double const* in, double shift, double floor, double* out, std::size_t n);

// True where the vector kernels are compiled in and processorHas(avx2 | fma).
bool vectorExpUsable();

// 2^(i/128) for i < 128 as two words each: the bits of (2^(i/128) - h) / h,
// with h the double nearest to 2^(i/128), and the bits of h minus i << 45,
// to which the kernel adds k << 45 to scale by 2^(k div 128).
extern std::uint64_t const expTable[256];

// The arguments of the self-check: signed zeros, the boundaries of the
// kernels' range, overflow and underflow, subnormal results, infinities,
// NaNs with payloads, and a fixed pseudo-random spread.
std::vector<double> expCheckArguments();

// True when kernel gives reference's bits on every check argument.
bool expKernelAgrees(ExpKernel kernel, double (*reference)(double));

// The first vector kernel (fused, then plain) that agrees with reference,
// or expArrayScalar when none is available or none agrees.
ExpKernel chooseExpKernel(double (*reference)(double));

// What expArray runs: chooseExpKernel(libraryExp), decided once per process.
ExpKernel activeExpKernel();
// What expArrayShifted runs: the shifted form of activeExpKernel().
ExpShiftedKernel activeExpShiftedKernel();

} // namespace qel::detail
