// The dual's chunk sums (DualSumKernels.h) four lanes to a 256-bit
// register. This file alone is compiled with -mavx2 -mfma, only for x86, and
// is entered only where processorHas(avx2 | fma), so the library runs on
// processors without them; its only fused multiply-adds are the vector
// exp's own (VectorExpAvx2.h), in the one-feature sweeps, which are entered
// only where that exp is the process's choice. It must define no inline or
// template function that another file could also instantiate (the linker
// might keep this file's AVX copy for everyone): it includes only the
// intrinsics and the kernels' declarations, and its templates live in an
// unnamed namespace.
//
// Lane j of a register is lane j of the portable loops; every product is
// rounded and then added, as there.

#include "DualSumKernels.h"

#if defined(QEL_DUAL_SUM_KERNELS)
#if !defined(__AVX2__) || !defined(__FMA__)
#error "DualSumsAvx2.cpp is compiled with -mavx2 -mfma or not at all"
#endif
#include "VectorExpAvx2.h"
#include "VectorExpKernels.h"
#include <immintrin.h>
#endif

namespace qel::detail {

#if defined(QEL_DUAL_SUM_KERNELS)

namespace {

// The lanes that hold rows of a last group of count < 4.
inline __m256i presentLanes(std::size_t count)
{
    return _mm256_cmpgt_epi64(_mm256_set1_epi64x(static_cast<long long>(count)), _mm256_set_epi64x(3, 2, 1, 0));
}

// The chunk's sum from its lanes, with the rows left over (from whole to m)
// in lanes 0, 1, 2.
template <class Term>
double finished(__m256d lanes, std::size_t whole, std::size_t m, Term const& term)
{
    double lane[4]; // unaligned: MinGW's GCC does not align the stack for AVX
    _mm256_storeu_pd(lane, lanes);
    for (std::size_t i = whole, j = 0; i < m; ++i, ++j)
        lane[j] += term(i);
    return (lane[0] + lane[1]) + (lane[2] + lane[3]);
}

// The running extremes of extremesAvx2, four lanes at a time.
struct Extremes {
    __m256d high = _mm256_set1_pd(-__builtin_inf());
    __m256d low = _mm256_set1_pd(__builtin_inf());

    template <bool withPrior>
    void take(__m256d e, double const* q, std::size_t i)
    {
        __m256d f = e;
        if (withPrior) {
            __m256d const carries = _mm256_cmp_pd(_mm256_loadu_pd(q + i), _mm256_setzero_pd(), _CMP_GT_OQ);
            e = _mm256_blendv_pd(_mm256_set1_pd(-__builtin_inf()), e, carries);
            f = _mm256_blendv_pd(_mm256_set1_pd(__builtin_inf()), f, carries);
        }
        high = _mm256_max_pd(e, high); // e > high ? e : high, a NaN e passed over
        low = _mm256_min_pd(f, low);
    }

    // With the rows left over, from whole to m, in lanes 0, 1, 2.
    template <bool withPrior>
    void finish(double const* exponent, double const* q, std::size_t whole, std::size_t m, double* top,
                double* lowest) const
    {
        double h[4], l[4];
        _mm256_storeu_pd(h, high);
        _mm256_storeu_pd(l, low);
        for (std::size_t i = whole, j = 0; i < m; ++i, ++j) {
            bool const carries = !withPrior || q[i] > 0.0;
            double const e = exponent[i];
            h[j] = carries && e > h[j] ? e : h[j];
            l[j] = carries && e < l[j] ? e : l[j];
        }
        double const a = h[0] > h[1] ? h[0] : h[1];
        double const b = h[2] > h[3] ? h[2] : h[3];
        double const c = l[0] < l[1] ? l[0] : l[1];
        double const d = l[2] < l[3] ? l[2] : l[3];
        *top = (a > b ? a : b) + 0.0;
        *lowest = (c < d ? c : d) + 0.0;
    }
};

template <bool withPrior>
void extremesAvx2(double const* exponent, double const* q, std::size_t m, double* top, double* lowest)
{
    std::size_t const whole = m & ~std::size_t{3};
    Extremes extremes;
    for (std::size_t i = 0; i < whole; i += 4)
        extremes.take<withPrior>(_mm256_loadu_pd(exponent + i), q, i);
    extremes.finish<withPrior>(exponent, q, whole, m, top, lowest);
}

void extremesAvx2(double const* exponent, double const* q, std::size_t m, double* top, double* lowest)
{
    if (q != nullptr)
        extremesAvx2<true>(exponent, q, m, top, lowest);
    else
        extremesAvx2<false>(exponent, nullptr, m, top, lowest);
}

void argumentsAvx2(double const* exponent, double shift, double floor, std::size_t m, double* argument)
{
    std::size_t const whole = m & ~std::size_t{3};
    __m256d const s = _mm256_set1_pd(shift);
    __m256d const f = _mm256_set1_pd(floor);
    for (std::size_t i = 0; i < whole; i += 4) {
        __m256d const a = _mm256_sub_pd(_mm256_loadu_pd(exponent + i), s);
        _mm256_storeu_pd(argument + i, _mm256_max_pd(a, f)); // a > floor ? a : floor
    }
    for (std::size_t i = whole; i < m; ++i) {
        double const a = exponent[i] - shift;
        argument[i] = a > floor ? a : floor;
    }
}

void weighAvx2(double const* exponent, double const* q, double shift, double floor, std::size_t m,
               double const* argument, double* weight)
{
    std::size_t const whole = m & ~std::size_t{3};
    __m256d const s = _mm256_set1_pd(shift);
    __m256d const f = _mm256_set1_pd(floor);
    __m256d const zero = _mm256_setzero_pd();
    for (std::size_t i = 0; i < whole; i += 4) {
        __m256d const a = _mm256_sub_pd(_mm256_loadu_pd(exponent + i), s);
        __m256d counts = _mm256_cmp_pd(a, f, _CMP_GT_OQ);
        __m256d w = _mm256_loadu_pd(argument + i);
        if (q != nullptr) {
            __m256d const qi = _mm256_loadu_pd(q + i);
            counts = _mm256_and_pd(counts, _mm256_cmp_pd(qi, zero, _CMP_GT_OQ));
            w = _mm256_mul_pd(qi, w);
        }
        _mm256_storeu_pd(weight + i, _mm256_and_pd(counts, w));
    }
    for (std::size_t i = whole; i < m; ++i) {
        bool const counts = exponent[i] - shift > floor && (q == nullptr || q[i] > 0.0);
        weight[i] = counts ? (q != nullptr ? q[i] * argument[i] : argument[i]) : 0.0;
    }
}

void weightSumAvx2(double const* w, std::size_t m, double* total)
{
    std::size_t const whole = m & ~std::size_t{3};
    __m256d lanes = _mm256_setzero_pd();
    for (std::size_t i = 0; i < whole; i += 4)
        lanes = _mm256_add_pd(lanes, _mm256_loadu_pd(w + i));
    *total += finished(lanes, whole, m, [w](std::size_t i) { return w[i]; });
}

// As the portable loop: with apart, sd from the other weights s.
template <bool withSquares, bool apart>
void featureSumsAvx2(double const* w, double const* s, double const* d, std::size_t m, double* sd, double* pull,
                     double* push, double* squares)
{
    std::size_t const whole = m & ~std::size_t{3};
    __m256d const zero = _mm256_setzero_pd();
    __m256d const sign = _mm256_set1_pd(-0.0);
    __m256d pulled = zero, pushed = zero, squared = zero;
    for (std::size_t i = 0; i < whole; i += 4) {
        __m256d const di = _mm256_loadu_pd(d + i);
        __m256d const v = _mm256_mul_pd(_mm256_loadu_pd(w + i), di);
        _mm256_storeu_pd(sd + i, apart ? _mm256_mul_pd(_mm256_loadu_pd(s + i), di) : v);
        __m256d const above = _mm256_cmp_pd(di, zero, _CMP_GT_OQ);
        __m256d const below = _mm256_cmp_pd(di, zero, _CMP_LT_OQ);
        pulled = _mm256_add_pd(pulled, _mm256_and_pd(above, v));
        pushed = _mm256_add_pd(pushed, _mm256_and_pd(below, _mm256_xor_pd(v, sign)));
        if (withSquares)
            squared = _mm256_add_pd(squared, _mm256_and_pd(above, _mm256_mul_pd(v, di)));
    }
    for (std::size_t i = whole; i < m; ++i)
        sd[i] = (apart ? s[i] : w[i]) * d[i];
    auto const product = [w, d](std::size_t i) { return w[i] * d[i]; };
    *pull += finished(pulled, whole, m, [&](std::size_t i) { return d[i] > 0.0 ? product(i) : 0.0; });
    *push += finished(pushed, whole, m, [&](std::size_t i) { return d[i] < 0.0 ? -product(i) : 0.0; });
    if (withSquares)
        *squares += finished(squared, whole, m, [&](std::size_t i) { return d[i] > 0.0 ? product(i) * d[i] : 0.0; });
}

void featureSumsAvx2(double const* w, double const* d, std::size_t m, double* wd, double* pull, double* push,
                     double* squares)
{
    if (squares != nullptr)
        featureSumsAvx2<true, false>(w, w, d, m, wd, pull, push, squares);
    else
        featureSumsAvx2<false, false>(w, w, d, m, wd, pull, push, nullptr);
}

void slopedFeatureSumsAvx2(double const* w, double const* s, double const* d, std::size_t m, double* sd,
                           double* pull, double* push)
{
    featureSumsAvx2<false, true>(w, s, d, m, sd, pull, push, nullptr);
}

// G columns at once: each load of wd serves G products.
template <std::size_t G>
void momentTile(double const* wd, double const* d, std::size_t stride, std::size_t m, double* moments)
{
    std::size_t const whole = m & ~std::size_t{3};
    __m256d lanes[G];
    for (std::size_t g = 0; g < G; ++g)
        lanes[g] = _mm256_setzero_pd();
    for (std::size_t i = 0; i < whole; i += 4) {
        __m256d const v = _mm256_loadu_pd(wd + i);
        for (std::size_t g = 0; g < G; ++g)
            lanes[g] = _mm256_add_pd(lanes[g], _mm256_mul_pd(v, _mm256_loadu_pd(d + g * stride + i)));
    }
    for (std::size_t g = 0; g < G; ++g) {
        double const* const dg = d + g * stride;
        moments[g] += finished(lanes[g], whole, m, [wd, dg](std::size_t i) { return wd[i] * dg[i]; });
    }
}

void momentSumsAvx2(double const* wd, double const* d, std::size_t stride, std::size_t count, std::size_t m,
                    double* moments)
{
    std::size_t g = 0;
    for (; g + 8 <= count; g += 8)
        momentTile<8>(wd, d + g * stride, stride, m, moments + g);
    for (; g + 4 <= count; g += 4)
        momentTile<4>(wd, d + g * stride, stride, m, moments + g);
    for (; g + 2 <= count; g += 2)
        momentTile<2>(wd, d + g * stride, stride, m, moments + g);
    for (; g < count; ++g)
        momentTile<1>(wd, d + g * stride, stride, m, moments + g);
}

// Four chunk sums in one register, (l0 + l1) + (l2 + l3) of each of a, b,
// c, e in lanes 0 to 3, as finished combines one.
inline __m256d combinedFour(__m256d a, __m256d b, __m256d c, __m256d e)
{
    __m256d const ab = _mm256_hadd_pd(a, b);                   // a0+a1, b0+b1, a2+a3, b2+b3
    __m256d const ce = _mm256_hadd_pd(c, e);                   // c0+c1, e0+e1, c2+c3, e2+e3
    __m256d const low = _mm256_permute2f128_pd(ab, ce, 0x20);  // a0+a1, b0+b1, c0+c1, e0+e1
    __m256d const high = _mm256_permute2f128_pd(ab, ce, 0x31); // a2+a3, b2+b3, c2+c3, e2+e3
    return _mm256_add_pd(low, high);
}

// A <= 2 features' weighted values (wd, rows of stride) against B <= 4
// columns of d over the chunk's m rows: sums[a] holds feature a's B sums in
// lanes 0 to B - 1. Each group of four rows loads each column once for A
// products and each feature once for B; the sums are written out one
// register each (the compilers keep an array of them in memory). The rows
// left over come as one group loaded under a mask, +0.0 in the lanes past
// m: a lane is never -0.0, so adding +0.0 to it changes nothing, and lane j
// gains exactly the j-th row left over.
template <std::size_t A, std::size_t B>
void triangleTile(double const* wd, double const* d, std::size_t stride, std::size_t m, __m256d (&sums)[A])
{
    static_assert(A >= 1 && A <= 2 && B >= 1 && B <= 4, "a tile of up to two features by four columns");
    std::size_t const whole = m & ~std::size_t{3};
    double const* const w0 = wd;
    double const* const w1 = wd + (A > 1 ? stride : 0);
    double const* const d0 = d;
    double const* const d1 = d + (B > 1 ? stride : 0);
    double const* const d2 = d + (B > 2 ? 2 * stride : 0);
    double const* const d3 = d + (B > 3 ? 3 * stride : 0);
    __m256d s00 = _mm256_setzero_pd(), s01 = s00, s02 = s00, s03 = s00;
    __m256d s10 = s00, s11 = s00, s12 = s00, s13 = s00;
    auto const group = [&](auto const& load) {
        __m256d const v0 = load(w0);
        __m256d const v1 = A > 1 ? load(w1) : _mm256_setzero_pd();
        __m256d const c0 = load(d0);
        s00 = _mm256_add_pd(s00, _mm256_mul_pd(v0, c0));
        if (A > 1)
            s10 = _mm256_add_pd(s10, _mm256_mul_pd(v1, c0));
        if (B > 1) {
            __m256d const c1 = load(d1);
            s01 = _mm256_add_pd(s01, _mm256_mul_pd(v0, c1));
            if (A > 1)
                s11 = _mm256_add_pd(s11, _mm256_mul_pd(v1, c1));
        }
        if (B > 2) {
            __m256d const c2 = load(d2);
            s02 = _mm256_add_pd(s02, _mm256_mul_pd(v0, c2));
            if (A > 1)
                s12 = _mm256_add_pd(s12, _mm256_mul_pd(v1, c2));
        }
        if (B > 3) {
            __m256d const c3 = load(d3);
            s03 = _mm256_add_pd(s03, _mm256_mul_pd(v0, c3));
            if (A > 1)
                s13 = _mm256_add_pd(s13, _mm256_mul_pd(v1, c3));
        }
    };
    for (std::size_t i = 0; i < whole; i += 4)
        group([i](double const* column) { return _mm256_loadu_pd(column + i); });
    if (whole < m) {
        __m256i const present = presentLanes(m - whole);
        group([whole, present](double const* column) { return _mm256_maskload_pd(column + whole, present); });
    }
    sums[0] = combinedFour(s00, s01, s02, s03);
    if (A > 1)
        sums[A - 1] = combinedFour(s10, s11, s12, s13);
}

// Rows f .. f + A of the triangle (A = 1 or 2), against every column from f
// on, four at a time: the panel's weighted values stay in the L1 cache
// while the chunk's columns pass by.
template <std::size_t A>
void trianglePanel(double const* wd, double const* d, std::size_t stride, std::size_t count, std::size_t m,
                   std::size_t f, double* moments)
{
    double* row[A];
    for (std::size_t a = 0; a < A; ++a)
        row[a] = moments + (f + a) * count - (f + a) * (f + a + 1) / 2; // + g: the pair (f + a, g)
    // Adds the tile's sums at columns g .. g + columns, those of the upper
    // triangle only.
    auto const add = [&](__m256d const (&sums)[A], std::size_t g, std::size_t columns) {
        if (columns == 4 && g >= f + A - 1) {
            for (std::size_t a = 0; a < A; ++a)
                _mm256_storeu_pd(row[a] + g, _mm256_add_pd(_mm256_loadu_pd(row[a] + g), sums[a]));
            return;
        }
        for (std::size_t a = 0; a < A; ++a) {
            double lane[4];
            _mm256_storeu_pd(lane, sums[a]);
            for (std::size_t b = 0; b < columns; ++b)
                if (g + b >= f + a)
                    row[a][g + b] += lane[b];
        }
    };
    double const* const wf = wd + f * stride;
    __m256d sums[A];
    std::size_t g = f;
    for (; g + 4 <= count; g += 4) {
        triangleTile<A, 4>(wf, d + g * stride, stride, m, sums);
        add(sums, g, 4);
    }
    switch (count - g) {
    case 3:
        triangleTile<A, 3>(wf, d + g * stride, stride, m, sums);
        break;
    case 2:
        triangleTile<A, 2>(wf, d + g * stride, stride, m, sums);
        break;
    case 1:
        triangleTile<A, 1>(wf, d + g * stride, stride, m, sums);
        break;
    default:
        return;
    }
    add(sums, g, count - g);
}

// Two features by four columns a tile: eight sums in registers, each group
// of four rows reading two features' values and four columns for eight
// products. (Three features by four spill their twelve sums; two by six
// ran no faster.)
void momentTriangleAvx2(double const* wd, double const* d, std::size_t stride, std::size_t count, std::size_t m,
                        double* moments)
{
    std::size_t f = 0;
    for (; f + 2 <= count; f += 2)
        trianglePanel<2>(wd, d, stride, count, m, f, moments);
    if (f < count)
        trianglePanel<1>(wd, d, stride, count, m, f, moments);
}

template <bool halved, bool first, bool withPrior>
void lastTermsAvx2(double const* x, CentredColumn const& c, double mu, std::size_t m, double* d, double* exponent,
                   double const* q, double* top, double* lowest)
{
    std::size_t const whole = m & ~std::size_t{3};
    __m256d const target = _mm256_set1_pd(c.target);
    __m256d const halfTarget = _mm256_set1_pd(c.target * 0.5);
    __m256d const half = _mm256_set1_pd(0.5);
    __m256d const a = _mm256_set1_pd(c.a);
    __m256d const b = _mm256_set1_pd(c.b);
    __m256d const factor = _mm256_set1_pd(mu);
    Extremes extremes;
    for (std::size_t i = 0; i < whole; i += 4) {
        __m256d const xi = _mm256_loadu_pd(x + i);
        __m256d const fromTarget =
            halved ? _mm256_sub_pd(_mm256_mul_pd(xi, half), halfTarget) : _mm256_sub_pd(xi, target);
        __m256d const di = _mm256_mul_pd(_mm256_mul_pd(fromTarget, a), b);
        _mm256_storeu_pd(d + i, di);
        __m256d const term = _mm256_mul_pd(factor, di);
        __m256d const e = first ? term : _mm256_add_pd(_mm256_loadu_pd(exponent + i), term);
        _mm256_storeu_pd(exponent + i, e);
        extremes.take<withPrior>(e, q, i);
    }
    double const halfT = c.target * 0.5;
    for (std::size_t i = whole; i < m; ++i) {
        d[i] = (halved ? x[i] * 0.5 - halfT : x[i] - c.target) * c.a * c.b;
        exponent[i] = first ? mu * d[i] : exponent[i] + mu * d[i];
    }
    extremes.finish<withPrior>(exponent, q, whole, m, top, lowest);
}

void lastTermsAvx2(double const* x, CentredColumn const& c, double mu, bool first, std::size_t m, double* d,
                   double* exponent, double const* q, double* top, double* lowest)
{
    // The eight kinds, each a loop without branches.
    using Kernel = void (*)(double const*, CentredColumn const&, double, std::size_t, double*, double*,
                            double const*, double*, double*);
    static Kernel const kernels[8] = {
        lastTermsAvx2<false, false, false>, lastTermsAvx2<false, false, true>, lastTermsAvx2<false, true, false>,
        lastTermsAvx2<false, true, true>,   lastTermsAvx2<true, false, false>, lastTermsAvx2<true, false, true>,
        lastTermsAvx2<true, true, false>,   lastTermsAvx2<true, true, true>};
    kernels[(c.halved ? 4 : 0) + (first ? 2 : 0) + (q != nullptr ? 1 : 0)](x, c, mu, m, d, exponent, q, top, lowest);
}

// weighAvx2's weights of rows i to i + 3.
template <bool withPrior>
__m256d weightsOf(double const* exponent, double const* q, __m256d shift, __m256d floor, double const* argument,
                  std::size_t i)
{
    __m256d const a = _mm256_sub_pd(_mm256_loadu_pd(exponent + i), shift);
    __m256d counts = _mm256_cmp_pd(a, floor, _CMP_GT_OQ);
    __m256d w = _mm256_loadu_pd(argument + i);
    if (withPrior) {
        __m256d const qi = _mm256_loadu_pd(q + i);
        counts = _mm256_and_pd(counts, _mm256_cmp_pd(qi, _mm256_setzero_pd(), _CMP_GT_OQ));
        w = _mm256_mul_pd(qi, w);
    }
    return _mm256_and_pd(counts, w);
}

// weighAvx2's weight of row i alone.
inline double weightOf(double const* exponent, double const* q, double shift, double floor, double const* argument,
                       std::size_t i)
{
    bool const counts = exponent[i] - shift > floor && (q == nullptr || q[i] > 0.0);
    return counts ? (q != nullptr ? q[i] * argument[i] : argument[i]) : 0.0;
}

template <bool withPrior>
void weighTotalAvx2(double const* exponent, double const* q, double shift, double floor, std::size_t m,
                    double const* argument, double* weight, double* total)
{
    std::size_t const whole = m & ~std::size_t{3};
    __m256d const s = _mm256_set1_pd(shift);
    __m256d const f = _mm256_set1_pd(floor);
    __m256d lanes = _mm256_setzero_pd();
    for (std::size_t i = 0; i < whole; i += 4) {
        __m256d const w = weightsOf<withPrior>(exponent, q, s, f, argument, i);
        _mm256_storeu_pd(weight + i, w);
        lanes = _mm256_add_pd(lanes, w);
    }
    for (std::size_t i = whole; i < m; ++i)
        weight[i] = weightOf(exponent, q, shift, floor, argument, i);
    *total += finished(lanes, whole, m, [weight](std::size_t i) { return weight[i]; });
}

void weighTotalAvx2(double const* exponent, double const* q, double shift, double floor, std::size_t m,
                    double const* argument, double* weight, double* total)
{
    if (q != nullptr)
        weighTotalAvx2<true>(exponent, q, shift, floor, m, argument, weight, total);
    else
        weighTotalAvx2<false>(exponent, nullptr, shift, floor, m, argument, weight, total);
}

template <bool withPrior>
void normaliseAvx2(double const* exponent, double const* q, double shift, double floor, double total, std::size_t m,
                   double* p, double* squares)
{
    std::size_t const whole = m & ~std::size_t{3};
    __m256d const s = _mm256_set1_pd(shift);
    __m256d const f = _mm256_set1_pd(floor);
    __m256d const t = _mm256_set1_pd(total);
    __m256d lanes = _mm256_setzero_pd();
    __m256d const zero = _mm256_setzero_pd();
    for (std::size_t i = 0; i < whole; i += 4) {
        __m256d counts = _mm256_cmp_pd(_mm256_sub_pd(_mm256_loadu_pd(exponent + i), s), f, _CMP_GT_OQ);
        __m256d w = _mm256_loadu_pd(p + i);
        if (withPrior) {
            __m256d const qi = _mm256_loadu_pd(q + i);
            counts = _mm256_and_pd(counts, _mm256_cmp_pd(qi, zero, _CMP_GT_OQ));
            w = _mm256_mul_pd(qi, w);
        }
        __m256d const v = _mm256_and_pd(counts, _mm256_div_pd(w, t));
        _mm256_storeu_pd(p + i, v);
        lanes = _mm256_add_pd(lanes, _mm256_mul_pd(v, v));
    }
    for (std::size_t i = whole; i < m; ++i) {
        bool const counts = exponent[i] - shift > floor && (!withPrior || q[i] > 0.0);
        p[i] = counts ? (withPrior ? q[i] * p[i] : p[i]) / total : 0.0;
    }
    *squares += finished(lanes, whole, m, [p](std::size_t i) { return p[i] * p[i]; });
}

void normaliseAvx2(double const* exponent, double const* q, double shift, double floor, double total, std::size_t m,
                   double* p, double* squares)
{
    if (q != nullptr)
        normaliseAvx2<true>(exponent, q, shift, floor, total, m, p, squares);
    else
        normaliseAvx2<false>(exponent, nullptr, shift, floor, total, m, p, squares);
}

template <std::size_t k, bool withPrior>
void smallSumsAvx2(double const* exponent, double const* q, double shift, double floor, std::size_t m,
                   double const* argument, double const* d, std::size_t stride, double* total, double* pull,
                   double* push, double* squares, double* moments)
{
    constexpr std::size_t pairs = k * (k + 1) / 2;
    std::size_t const whole = m & ~std::size_t{3};
    __m256d const s = _mm256_set1_pd(shift);
    __m256d const f = _mm256_set1_pd(floor);
    __m256d const zero = _mm256_setzero_pd();
    __m256d const sign = _mm256_set1_pd(-0.0);
    __m256d weights = zero, squared = zero;
    __m256d pulled[k], pushed[k], moment[pairs];
    for (std::size_t g = 0; g < k; ++g)
        pulled[g] = pushed[g] = zero;
    for (std::size_t pair = 0; pair < pairs; ++pair)
        moment[pair] = zero;
    for (std::size_t i = 0; i < whole; i += 4) {
        __m256d const w = weightsOf<withPrior>(exponent, q, s, f, argument, i);
        weights = _mm256_add_pd(weights, w);
        __m256d di[k], v[k];
        for (std::size_t g = 0; g < k; ++g) {
            di[g] = _mm256_loadu_pd(d + g * stride + i);
            v[g] = _mm256_mul_pd(w, di[g]);
            __m256d const above = _mm256_cmp_pd(di[g], zero, _CMP_GT_OQ);
            __m256d const below = _mm256_cmp_pd(di[g], zero, _CMP_LT_OQ);
            pulled[g] = _mm256_add_pd(pulled[g], _mm256_and_pd(above, v[g]));
            pushed[g] = _mm256_add_pd(pushed[g], _mm256_and_pd(below, _mm256_xor_pd(v[g], sign)));
        }
        __m256d const square = _mm256_mul_pd(v[0], di[0]);
        if (k == 1)
            squared = _mm256_add_pd(squared, _mm256_and_pd(_mm256_cmp_pd(di[0], zero, _CMP_GT_OQ), square));
        std::size_t pair = 0;
        for (std::size_t g = 0; g < k; ++g)
            for (std::size_t h = g; h < k; ++h, ++pair)
                moment[pair] = _mm256_add_pd(moment[pair], g == 0 && h == 0 ? square : _mm256_mul_pd(v[g], di[h]));
    }
    // The rows left over, one to each of lanes 0, 1, 2, as finished adds them.
    double const* const qOrNull = withPrior ? q : nullptr;
    double w[3] = {0.0, 0.0, 0.0};
    for (std::size_t i = whole; i < m; ++i)
        w[i - whole] = weightOf(exponent, qOrNull, shift, floor, argument, i);
    auto const wd = [&](std::size_t g, std::size_t i) { return w[i - whole] * d[g * stride + i]; };
    *total += finished(weights, whole, m, [&](std::size_t i) { return w[i - whole]; });
    for (std::size_t g = 0; g < k; ++g) {
        double const* const dg = d + g * stride;
        pull[g] += finished(pulled[g], whole, m, [&](std::size_t i) { return dg[i] > 0.0 ? wd(g, i) : 0.0; });
        push[g] += finished(pushed[g], whole, m, [&](std::size_t i) { return dg[i] < 0.0 ? -wd(g, i) : 0.0; });
    }
    if (k == 1)
        *squares += finished(squared, whole, m, [&](std::size_t i) { return d[i] > 0.0 ? wd(0, i) * d[i] : 0.0; });
    std::size_t pair = 0;
    for (std::size_t g = 0; g < k; ++g)
        for (std::size_t h = g; h < k; ++h, ++pair)
            moments[pair] += finished(moment[pair], whole, m, [&](std::size_t i) { return wd(g, i) * d[h * stride + i]; });
}

void smallSumsAvx2(double const* exponent, double const* q, double shift, double floor, std::size_t m,
                   double const* argument, double const* d, std::size_t stride, std::size_t k, double* total,
                   double* pull, double* push, double* squares, double* moments)
{
    if (k == 1 && q != nullptr)
        smallSumsAvx2<1, true>(exponent, q, shift, floor, m, argument, d, stride, total, pull, push, squares, moments);
    else if (k == 1)
        smallSumsAvx2<1, false>(exponent, q, shift, floor, m, argument, d, stride, total, pull, push, squares, moments);
    else if (q != nullptr)
        smallSumsAvx2<2, true>(exponent, q, shift, floor, m, argument, d, stride, total, pull, push, squares, moments);
    else
        smallSumsAvx2<2, false>(exponent, q, shift, floor, m, argument, d, stride, total, pull, push, squares, moments);
}

// The one-feature sweeps' rows, four at a time: their centred values as
// lastTermsAvx2 forms them, and their exps and weights as the vector exp
// and weighAvx2 give them. The lanes of a group that are not present (past
// the chunk's end) do not count, and take the floor's exp, a cheap one.
template <bool fusedExp, bool halved, bool prior>
struct OneFeatureLanes {
    static constexpr bool withPrior = prior;
    __m256d target, halfTarget, a, b, mu, shift, floor;

    struct Group {
        __m256d d;        // the centred values
        __m256d argument; // mu d - shift, raised to the floor
        // Where the row counts, its prior weight (all bits set without a
        // prior); else +0.0.
        __m256d factor;
    };

    OneFeatureLanes(CentredColumn const& c, double factor, double s, double f)
        : target(_mm256_set1_pd(c.target)), halfTarget(_mm256_set1_pd(c.target * 0.5)), a(_mm256_set1_pd(c.a)),
          b(_mm256_set1_pd(c.b)), mu(_mm256_set1_pd(factor)), shift(_mm256_set1_pd(s)), floor(_mm256_set1_pd(f))
    {
    }

    [[gnu::always_inline]] Group group(__m256d x, __m256d q) const
    {
        __m256d const fromTarget =
            halved ? _mm256_sub_pd(_mm256_mul_pd(x, _mm256_set1_pd(0.5)), halfTarget) : _mm256_sub_pd(x, target);
        Group g;
        g.d = _mm256_mul_pd(_mm256_mul_pd(fromTarget, a), b);
        __m256d const argument = _mm256_sub_pd(_mm256_mul_pd(mu, g.d), shift);
        __m256d counts = _mm256_cmp_pd(argument, floor, _CMP_GT_OQ);
        if (withPrior)
            counts = _mm256_and_pd(counts, _mm256_cmp_pd(q, _mm256_setzero_pd(), _CMP_GT_OQ));
        g.factor = withPrior ? _mm256_and_pd(counts, q) : counts;
        g.argument = _mm256_max_pd(argument, floor); // argument > floor ? argument : floor
        return g;
    }

    // The last group's, of count < 4 rows.
    [[gnu::always_inline]] Group partialGroup(double const* x, double const* q, std::size_t count) const
    {
        __m256i const lanes = presentLanes(count);
        __m256d const present = _mm256_castsi256_pd(lanes);
        Group g = group(_mm256_maskload_pd(x, lanes), withPrior ? _mm256_maskload_pd(q, lanes) : _mm256_setzero_pd());
        g.factor = _mm256_and_pd(g.factor, present);
        g.argument = _mm256_blendv_pd(floor, g.argument, present);
        return g;
    }

    // All bits set in the lanes of the rows that count.
    [[gnu::always_inline]] __m256d counts(Group const& g) const
    {
        return withPrior ? _mm256_cmp_pd(g.factor, _mm256_setzero_pd(), _CMP_GT_OQ) : g.factor;
    }

    // The weights from the exps e of the group's arguments, any values:
    // q e where the row counts, else +0.0.
    [[gnu::always_inline]] __m256d weights(Group const& g, __m256d e) const
    {
        return _mm256_and_pd(counts(g), withPrior ? _mm256_mul_pd(g.factor, e) : e);
    }

    // The same for exps e from expCommon, finite and positive: there the
    // product with a factor of +0.0 is +0.0 already.
    [[gnu::always_inline]] __m256d commonWeights(Group const& g, __m256d e) const
    {
        return withPrior ? _mm256_mul_pd(g.factor, e) : _mm256_and_pd(g.factor, e);
    }
};

inline double combinedLanes(__m256d lanes)
{
    double lane[4];
    _mm256_storeu_pd(lane, lanes);
    return (lane[0] + lane[1]) + (lane[2] + lane[3]);
}

// The lanes of oneFeatureSumsAvx2's sums. A weight w is at least +0.0, so
// v = w d is at least +0.0 where d > 0 and at most -0.0 where d < 0 (+0.0
// or -0.0 where d is a zero): max(v, +0.0) is the portable loop's pull
// term and min(v, +0.0) minus its push term, each +0.0 where that adds 0.0,
// and max(v, +0.0) d its squares' term, or a zero where that adds 0.0. No
// lane is ever -0.0, so adding a zero of either sign changes none; rows not
// present and rows that do not count add zeros.
struct OneFeatureTotals {
    __m256d weights = _mm256_setzero_pd();
    __m256d pulled = _mm256_setzero_pd();
    __m256d pushed = _mm256_setzero_pd();
    __m256d squared = _mm256_setzero_pd();
    __m256d moments = _mm256_setzero_pd();

    [[gnu::always_inline]] void add(__m256d d, __m256d w)
    {
        __m256d const zero = _mm256_setzero_pd();
        weights = _mm256_add_pd(weights, w);
        __m256d const v = _mm256_mul_pd(w, d);
        __m256d const pullTerm = _mm256_max_pd(v, zero); // v > 0 ? v : +0.0
        pulled = _mm256_add_pd(pulled, pullTerm);
        pushed = _mm256_sub_pd(pushed, _mm256_min_pd(v, zero)); // + -v, or + 0.0
        squared = _mm256_add_pd(squared, _mm256_mul_pd(pullTerm, d));
        moments = _mm256_add_pd(moments, _mm256_mul_pd(v, d));
    }
};

// finish(state, i, g, w) for the whole groups of rows from i on, g a
// group's values and w its weights, up to the first group with a lane beyond
// expCommon's reach (or whole): returns where it stopped. The steps of three
// groups overlap: while one group's exps are taken, the next one's
// arguments are formed and the one before is finished, so that the
// processor finds the work around the exp's long chain ready. Kept out of
// line and free of calls, so that the state (the sums) stays in registers:
// a call, such as expLanes may make, would leave it in memory.
template <bool fusedExp, class Lanes, class State, class Finish>
[[gnu::noinline]] std::size_t commonGroups(Lanes const& at, double const* x, double const* q, std::size_t i,
                                           std::size_t whole, State& state, Finish const& finish)
{
    auto const front = [&](std::size_t row) {
        return at.group(_mm256_loadu_pd(x + row), Lanes::withPrior ? _mm256_loadu_pd(q + row) : _mm256_setzero_pd());
    };
    typename Lanes::Group g = front(i);
    if (!expCommonBelowZero(g.argument))
        return i;
    State sums = state;
    __m256d w = at.commonWeights(g, expCommon<fusedExp>(g.argument));
    std::size_t done = i; // the group whose weights w are
    typename Lanes::Group next = front(i + 4 < whole ? i + 4 : i);
    for (i += 4; i < whole && expCommonBelowZero(next.argument); i += 4) {
        typename Lanes::Group const current = next;
        next = front(i + 4 < whole ? i + 4 : i); // the last group again at the end
        __m256d const weights = at.commonWeights(current, expCommon<fusedExp>(current.argument));
        finish(sums, done, g, w);
        g = current;
        w = weights;
        done = i;
    }
    finish(sums, done, g, w);
    state = sums;
    return i;
}

// finish(state, i, g, w) for every whole group of rows, in order; a group
// beyond commonGroups' reach takes expLanes.
template <bool fusedExp, class Lanes, class State, class Finish>
[[gnu::always_inline]] inline void forEachGroup(Lanes const& at, double const* x, double const* q, std::size_t whole,
                                                State& state, Finish const& finish)
{
    for (std::size_t i = 0; i < whole;) {
        i = commonGroups<fusedExp>(at, x, q, i, whole, state, finish);
        if (i < whole) {
            typename Lanes::Group const g =
                at.group(_mm256_loadu_pd(x + i), Lanes::withPrior ? _mm256_loadu_pd(q + i) : _mm256_setzero_pd());
            finish(state, i, g, at.weights(g, expLanes<fusedExp>(g.argument)));
            i += 4;
        }
    }
}

template <bool fusedExp, bool halved, bool withPrior>
void oneFeatureSumsAvx2(double const* x, double const* q, CentredColumn const& c, double mu, double shift,
                        double floor, std::size_t m, double* total, double* pull, double* push, double* squares,
                        double* moment)
{
    using Lanes = OneFeatureLanes<fusedExp, halved, withPrior>;
    Lanes const at(c, mu, shift, floor);
    OneFeatureTotals sums;
    std::size_t const whole = m & ~std::size_t{3};
    forEachGroup<fusedExp>(at, x, q, whole, sums,
                           [](OneFeatureTotals& into, std::size_t, typename Lanes::Group const& g, __m256d w) {
                               into.add(g.d, w);
                           });
    if (whole < m) {
        typename Lanes::Group const g = at.partialGroup(x + whole, q + (withPrior ? whole : 0), m - whole);
        sums.add(g.d, at.weights(g, expLanes<fusedExp>(g.argument)));
    }
    *total += combinedLanes(sums.weights);
    *pull += combinedLanes(sums.pulled);
    *push += combinedLanes(sums.pushed);
    *squares += combinedLanes(sums.squared);
    *moment += combinedLanes(sums.moments);
}

template <bool fusedExp, bool halved, bool withPrior>
void oneFeatureWeightsAvx2(double const* x, double const* q, CentredColumn const& c, double mu, double shift,
                           double floor, double total, std::size_t m, double* p, double* squares)
{
    using Lanes = OneFeatureLanes<fusedExp, halved, withPrior>;
    Lanes const at(c, mu, shift, floor);
    __m256d const t = _mm256_set1_pd(total);
    __m256d lanes = _mm256_setzero_pd();
    // p = w / total, exactly 0 where the row does not count.
    auto const weight = [&at, t](__m256d& squares, typename Lanes::Group const& g, __m256d w) {
        __m256d const v = _mm256_and_pd(at.counts(g), _mm256_div_pd(w, t));
        squares = _mm256_add_pd(squares, _mm256_mul_pd(v, v));
        return v;
    };
    std::size_t const whole = m & ~std::size_t{3};
    forEachGroup<fusedExp>(at, x, q, whole, lanes,
                           [&weight, p](__m256d& squares, std::size_t i, typename Lanes::Group const& g, __m256d w) {
                               _mm256_storeu_pd(p + i, weight(squares, g, w));
                           });
    if (whole < m) {
        typename Lanes::Group const g = at.partialGroup(x + whole, q + (withPrior ? whole : 0), m - whole);
        _mm256_maskstore_pd(p + whole, presentLanes(m - whole),
                            weight(lanes, g, at.weights(g, expLanes<fusedExp>(g.argument))));
    }
    *squares += combinedLanes(lanes);
}

template <bool fusedExp>
void oneFeatureSumsAvx2(double const* x, double const* q, CentredColumn const& c, double mu, double shift,
                        double floor, std::size_t m, double* total, double* pull, double* push, double* squares,
                        double* moment)
{
    auto const run = [&](auto kernel) { kernel(x, q, c, mu, shift, floor, m, total, pull, push, squares, moment); };
    if (!(floor > -largestCommon)) // the loops take every argument to lie above -512
        run(portableDualSums().oneFeatureSums);
    else if (c.halved)
        q != nullptr ? run(oneFeatureSumsAvx2<fusedExp, true, true>) : run(oneFeatureSumsAvx2<fusedExp, true, false>);
    else
        q != nullptr ? run(oneFeatureSumsAvx2<fusedExp, false, true>) : run(oneFeatureSumsAvx2<fusedExp, false, false>);
}

template <bool fusedExp>
void oneFeatureWeightsAvx2(double const* x, double const* q, CentredColumn const& c, double mu, double shift,
                           double floor, double total, std::size_t m, double* p, double* squares)
{
    auto const run = [&](auto kernel) { kernel(x, q, c, mu, shift, floor, total, m, p, squares); };
    if (!(floor > -largestCommon))
        run(portableDualSums().oneFeatureWeights);
    else if (c.halved)
        q != nullptr ? run(oneFeatureWeightsAvx2<fusedExp, true, true>)
                     : run(oneFeatureWeightsAvx2<fusedExp, true, false>);
    else
        q != nullptr ? run(oneFeatureWeightsAvx2<fusedExp, false, true>)
                     : run(oneFeatureWeightsAvx2<fusedExp, false, false>);
}

} // namespace

DualSumKernels avx2DualSums()
{
    DualSumKernels kernels = {extremesAvx2,    argumentsAvx2,  weighAvx2,     weightSumAvx2,
                              featureSumsAvx2, momentSumsAvx2, momentTriangleAvx2, weighTotalAvx2,
                              normaliseAvx2,   smallSumsAvx2,  lastTermsAvx2,   nullptr,
                              nullptr,         slopedFeatureSumsAvx2};
    // The one-feature sweeps repeat the exp that the process chose, so
    // that their weights have the C library's bits.
    ExpKernel const exp = activeExpKernel();
    if (exp == expArrayFused) {
        kernels.oneFeatureSums = oneFeatureSumsAvx2<true>;
        kernels.oneFeatureWeights = oneFeatureWeightsAvx2<true>;
    } else if (exp == expArrayPlain) {
        kernels.oneFeatureSums = oneFeatureSumsAvx2<false>;
        kernels.oneFeatureWeights = oneFeatureWeightsAvx2<false>;
    } else {
        DualSumKernels const portable = portableDualSums();
        kernels.oneFeatureSums = portable.oneFeatureSums;
        kernels.oneFeatureWeights = portable.oneFeatureWeights;
    }
    return kernels;
}

#endif

} // namespace qel::detail
