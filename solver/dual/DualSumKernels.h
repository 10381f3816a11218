#pragma once

// Internals of DualEvaluator: the sums of one chunk of rows, shared by
// DualEvaluator.cpp, the separately compiled AVX2 kernels and the tests that
// compare the two (and the extremes by the features' ranges in
// MaxentWeights.cpp).
//
// Every sum of a chunk's m terms is taken in four lanes: lane j adds the
// terms of the rows i = j (mod 4) below m rounded down to a multiple of 4,
// in increasing i, then lane j takes the j-th row left over; the chunk's sum
// is (lane 0 + lane 1) + (lane 2 + lane 3), added to the running sum. Each
// term is one rounded product (no fused multiply-add) and each lane starts
// at +0.0, so every kernel that keeps this order gives the same bits.

#include "Processor.h"

#include <cstddef>

namespace qel::detail {

// A Centring's numbers, as the kernels take them: d(x) = ((x - target) * a)
// * b, or ((x * 0.5 - target * 0.5) * a) * b where halved.
struct CentredColumn {
    double target;
    double a;
    double b;
    bool halved;
};

struct DualSumKernels {
    // The largest and least of exponent[i], i < m, over the rows whose
    // prior weight q[i] is positive (all rows when q is null), as fmax and
    // fmin take them (a NaN is passed over) and with a zero taken as +0.0
    // (the sign of a zero maximum depends on the order): *top stays -inf,
    // *lowest +inf, where no row counts.
    void (*extremes)(double const* exponent, double const* q, std::size_t m, double* top, double* lowest);
    // The exponents' weights in two steps around the vector exp: first
    // argument[i] = exponent[i] - shift, raised to floor where below it;
    // then, with argument holding its exp, weight[i] = q[i] * argument[i]
    // (argument[i] where q is null), or 0 where exponent[i] - shift is not
    // above floor or q[i] is not positive. weight may be argument.
    void (*arguments)(double const* exponent, double shift, double floor, std::size_t m, double* argument);
    void (*weigh)(double const* exponent, double const* q, double shift, double floor, std::size_t m,
                  double const* argument, double* weight);
    // total += the sum of w[i], i < m.
    void (*weightSum)(double const* w, std::size_t m, double* total);
    // wd[i] = w[i] * d[i]; pull += the sum of wd[i] over d[i] > 0, push of
    // -wd[i] over d[i] < 0, and, unless squares is null, squares of
    // wd[i] * d[i] over d[i] > 0.
    void (*featureSums)(double const* w, double const* d, std::size_t m, double* wd, double* pull,
                        double* push, double* squares);
    // moments[j] += the sum of wd[i] * d[j * stride + i], for j < count.
    void (*momentSums)(double const* wd, double const* d, std::size_t stride, std::size_t count,
                       std::size_t m, double* moments);
    // Every moment of the upper triangle: moments[f * count - f * (f + 1)
    // / 2 + g] += the sum of wd[f * stride + i] * d[g * stride + i], for f
    // <= g < count, the pairs by rows, feature f's weighted values at wd + f
    // * stride. Each sum has momentSums' bits; the AVX2 kernel takes them in
    // tiles of two features by four columns, each column's rows loaded once
    // per tile and each tile's eight sums in registers.
    void (*momentTriangle)(double const* wd, double const* d, std::size_t stride, std::size_t count,
                           std::size_t m, double* moments);

    // weigh, then weightSum of its weights: one sweep.
    void (*weighTotal)(double const* exponent, double const* q, double shift, double floor, std::size_t m,
                       double const* argument, double* weight, double* total);
    // For k = 1 or 2 features (feature f at d + f * stride), every sum of
    // the chunk in one sweep, with the weights and their products kept in
    // registers: weigh, weightSum into *total, featureSums of each feature
    // into pull[f] and push[f] (and *squares where k = 1), and momentSums
    // into moments[0 .. k(k+1)/2), the upper triangle by rows, each with
    // the bits of the kernels above.
    // The caller's weights from the exps in argument, in place: p[i] =
    // q[i] * argument[i] / total (argument[i] / total where q is null), 0
    // where weigh gives 0; *squares += the sum of p[i]^2.
    void (*normalise)(double const* exponent, double const* q, double shift, double floor, double total,
                      std::size_t m, double* p, double* squares);
    void (*smallSums)(double const* exponent, double const* q, double shift, double floor, std::size_t m,
                      double const* argument, double const* d, std::size_t stride, std::size_t k, double* total,
                      double* pull, double* push, double* squares, double* moments);
    // The last feature's share of the exponents and then their extremes in
    // one sweep: d[i] = c's d(x[i]), exponent[i] = mu * d[i] where first,
    // else exponent[i] + mu * d[i]; then extremes of exponent into *top and
    // *lowest.
    void (*lastTerms)(double const* x, CentredColumn const& c, double mu, bool first, std::size_t m, double* d,
                      double* exponent, double const* q, double* top, double* lowest);

    // One feature's chunk in one sweep, from its values, with a shift known
    // beforehand: d[i] = c's d(x[i]), exponent mu * d[i], its weight as
    // weigh gives it from exp(max(exponent - shift, floor)) (the C library's
    // exp, bit for bit), and of those, as smallSums adds them for k = 1,
    // *total, *pull, *push, *squares and *moment. No scratch arrays.
    void (*oneFeatureSums)(double const* x, double const* q, CentredColumn const& c, double mu, double shift,
                           double floor, std::size_t m, double* total, double* pull, double* push, double* squares,
                           double* moment);
    // The same weights divided by total into p[0 .. m), as normalise gives
    // them, and *squares += the sum of p[i]^2.
    void (*oneFeatureWeights)(double const* x, double const* q, CentredColumn const& c, double mu, double shift,
                              double floor, double total, std::size_t m, double* p, double* squares);

    // featureSums where the moments take other weights than the first
    // sums, as a distance's Hessian takes its slopes (d q F') and its
    // gradient its weights (d F): pull and push of w[i] * d[i] as
    // featureSums adds them, and sd[i] = s[i] * d[i] for momentTriangle.
    void (*slopedFeatureSums)(double const* w, double const* s, double const* d, std::size_t m, double* sd,
                              double* pull, double* push);
};

// The kernels in plain C++, for every target.
DualSumKernels portableDualSums();

// The AVX2 kernels (DualSumsAvx2.cpp, with -mavx2 -mfma), compiled for
// x86-64 only. Their one-feature sweeps take the vector exp inline, in the
// variant that the process chose (activeExpKernel()), or are the portable
// loops where it chose the C library's exp. Call only where
// processorHas(avx2 | fma).
#if defined(QEL_X86_KERNELS) && (defined(__x86_64__) || defined(_M_X64))
#define QEL_DUAL_SUM_KERNELS 1
DualSumKernels avx2DualSums();
#endif

// Whether the AVX2 kernels are compiled in and the processor runs them
// (AVX2 and FMA).
bool avx2DualSumsUsable();

// The AVX2 kernels where they are usable, else the portable ones: chosen
// once.
DualSumKernels const& activeDualSums();

} // namespace qel::detail
