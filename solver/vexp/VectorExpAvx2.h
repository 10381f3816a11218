#pragma once

// The vector exp's code, inline, for the files compiled with -mavx2 -mfma
// (VectorExpAvx2.cpp, and the dual's sums that take exps in the same sweep
// as their other work). A file built with those flags must define no inline
// or template function that another file could also instantiate (the linker
// might keep its AVX copy for everyone), so everything here lives in an
// unnamed namespace: each including file keeps copies of its own. Include it
// from such files only, and enter what it gives only where vectorExpUsable().
//
// Each kernel repeats the C library's operations in the library's order,
// with the same constants and table, so each lane rounds where the library
// rounds: the fused variant fuses exactly the multiply-adds that the
// library's FMA build fuses, the plain variant none (the build never lets
// the compiler contract a product into a sum).

#include "VectorExpKernels.h"

#if !defined(QEL_VECTOR_EXP_KERNELS) || !defined(__AVX2__) || !defined(__FMA__)
#error "VectorExpAvx2.h is for the x86-64 files compiled with -mavx2 -mfma"
#endif
#include <immintrin.h>

namespace qel::detail {

namespace {

// Every constant is the one the C library documents for this method, since
// any other value would round elsewhere: 128/ln2 and the low part of ln2/128
// are rounded to nearest from their exact values, the high part is ln2/128
// cut to 36 bits, and the polynomial's coefficients are the library's own
// minimax fit, taken as published (the table is computed here, by
// scripts/exp-table.py).
//
// x = k ln2/128 + r: k is x 128/ln2 rounded to an integer, which adding
// 1.5 * 2^52 leaves in the low bits of the sum; ln2/128 is split so that
// k times its high part is exact.
constexpr double invLn2N = 0x1.71547652b82fep7;       // 128 / ln 2
constexpr double roundingShift = 0x1.8p52;
constexpr double negLn2HiN = -0x1.62e42fefa0000p-8;   // -ln2/128 to 36 bits
constexpr double negLn2LoN = -0x1.cf79abc9e3b3ap-47;  // the rest of it
// exp(r) - 1 = r + c2 r^2 + c3 r^3 + c4 r^4 + c5 r^5 on |r| <= ln2/256.
constexpr double c2 = 0x1.ffffffffffdbdp-2;
constexpr double c3 = 0x1.555555555543cp-3;
constexpr double c4 = 0x1.55555cf172b91p-5;
constexpr double c5 = 0x1.1111167a4d017p-7;
// The kernels' own range: below it exp(x) is 1 + x; from its top on the
// result may overflow or be subnormal, and the library's exp answers.
constexpr double smallestCommon = 0x1p-54;
constexpr double largestCommon = 512.0;   // excluded

template <bool fused>
__m256d mulAdd(__m256d a, __m256d b, __m256d c)
{
    if constexpr (fused)
        return _mm256_fmadd_pd(a, b, c);
    else
        return _mm256_add_pd(_mm256_mul_pd(a, b), c);
}

// exp of each lane with 2^-54 <= |x| < 512; other lanes get some value
// (every operation is defined on any input, and the table index is masked).
template <bool fused>
[[gnu::always_inline]] inline __m256d expCommon(__m256d x)
{
    __m256d const shifter = _mm256_set1_pd(roundingShift);
    __m256d const kShifted = mulAdd<fused>(x, _mm256_set1_pd(invLn2N), shifter);
    __m256i const k = _mm256_castpd_si256(kShifted);   // k in the low bits
    __m256d const kd = _mm256_sub_pd(kShifted, shifter);
    __m256d const r = mulAdd<fused>(kd, _mm256_set1_pd(negLn2LoN),
                                    mulAdd<fused>(kd, _mm256_set1_pd(negLn2HiN), x));

    // 2^(k/128) = scale (1 + tail); the table's scale bits take k's
    // quotient by 128 into the exponent field.
    // Each lane's two words are adjacent: four 128-bit loads and a
    // transpose cost less than two gathers.
    __m256i const masked = _mm256_and_si256(k, _mm256_set1_epi64x(127));
    __m128i const low = _mm256_castsi256_si128(masked);
    __m128i const high = _mm256_extracti128_si256(masked, 1);
    std::uint64_t const index[4] = {
        static_cast<std::uint64_t>(_mm_cvtsi128_si64(low)), static_cast<std::uint64_t>(_mm_extract_epi64(low, 1)),
        static_cast<std::uint64_t>(_mm_cvtsi128_si64(high)), static_cast<std::uint64_t>(_mm_extract_epi64(high, 1))};
    auto const entry = [](std::uint64_t i) {
        return _mm_loadu_si128(reinterpret_cast<__m128i const*>(expTable + 2 * i));
    };
    __m256i const even = _mm256_inserti128_si256(_mm256_castsi128_si256(entry(index[0])), entry(index[2]), 1);
    __m256i const odd = _mm256_inserti128_si256(_mm256_castsi128_si256(entry(index[1])), entry(index[3]), 1);
    __m256d const tail = _mm256_castsi256_pd(_mm256_unpacklo_epi64(even, odd));
    __m256i const scaleBits = _mm256_add_epi64(_mm256_unpackhi_epi64(even, odd), _mm256_slli_epi64(k, 45));
    __m256d const scale = _mm256_castsi256_pd(scaleBits);

    // exp(x) = scale + scale (tail + exp(r) - 1), the polynomial in two
    // halves as the library splits it: (tail + r + r^2 (c2 + r c3)) + r^4 (c4 + r c5).
    __m256d const r2 = _mm256_mul_pd(r, r);
    __m256d const lowTerms = mulAdd<fused>(mulAdd<fused>(r, _mm256_set1_pd(c3), _mm256_set1_pd(c2)),
                                           r2, _mm256_add_pd(tail, r));
    __m256d const highTerms = mulAdd<fused>(r, _mm256_set1_pd(c5), _mm256_set1_pd(c4));
    __m256d const sum = mulAdd<fused>(_mm256_mul_pd(r2, r2), highTerms, lowTerms);
    return mulAdd<fused>(scale, sum, scale);
}

// The lanes outside the kernels' range, which are rare: 1 + x below it, as
// the library computes it there, and the library's exp above it and for NaN
// (which compares false both ways). Kept out of line so that the loop over
// common values stays free of calls.
[[gnu::noinline]] void expOtherLanes(double const* in, double* out, int commonLanes)
{
    for (int lane = 0; lane < 4; ++lane) {
        if ((commonLanes >> lane) & 1)
            continue;
        double const x = in[lane];
        out[lane] = x > -smallestCommon && x < smallestCommon ? 1.0 + x : libraryExp(x);
    }
}

// A mask of the lanes with 2^-54 <= |x| < 512.
int commonLanesOf(__m256d x)
{
    __m256d const magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
    return _mm256_movemask_pd(
        _mm256_and_pd(_mm256_cmp_pd(magnitude, _mm256_set1_pd(smallestCommon), _CMP_GE_OQ),
                      _mm256_cmp_pd(magnitude, _mm256_set1_pd(largestCommon), _CMP_LT_OQ)));
}

// For lanes known to lie above -512 (arguments raised to a floor above it):
// whether every one is at most -2^-54, where expCommon alone gives exp. A
// loop that keeps sums in registers takes those lanes without a call, and
// leaves for expLanes on the others (those at or near the shift's own row).
inline bool expCommonBelowZero(__m256d x)
{
    return _mm256_movemask_pd(_mm256_cmp_pd(x, _mm256_set1_pd(-smallestCommon), _CMP_LE_OQ)) == 0xf;
}

// exp of x's lanes.
template <bool fused>
[[gnu::always_inline]] inline __m256d expLanes(__m256d x)
{
    __m256d const result = expCommon<fused>(x);
    int const commonLanes = commonLanesOf(x);
    if (commonLanes == 0xf)
        return result;
    // Arguments below the range, as many at once as a weighting at mu = 0
    // has: 1 + x, as the library computes it, without leaving the vector.
    __m256d const tiny =
        _mm256_cmp_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), x), _mm256_set1_pd(smallestCommon), _CMP_LT_OQ);
    if ((commonLanes | _mm256_movemask_pd(tiny)) == 0xf)
        return _mm256_blendv_pd(result, _mm256_add_pd(_mm256_set1_pd(1.0), x), tiny);
    double arguments[4], out[4];
    _mm256_storeu_pd(arguments, x);
    _mm256_storeu_pd(out, result);
    expOtherLanes(arguments, out, commonLanes);
    return _mm256_loadu_pd(out);
}

// out[0 ... 3] = exp of x's lanes.
template <bool fused>
[[gnu::always_inline]] inline void expFour(__m256d x, double* out)
{
    _mm256_storeu_pd(out, expLanes<fused>(x));
}

} // namespace

} // namespace qel::detail
