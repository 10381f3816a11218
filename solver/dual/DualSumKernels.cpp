/*
 * Computes, in plain C++, the weights of one chunk of rows and the sums built from them, and hands
 * the functions out as a table of pointers. In the stepwise path, arguments prepares the
 * exponents, the caller takes their exp, and weigh, weighTotal, smallSums or normalise turns the
 * result into weights; the one-feature loops do all of this per row instead. Sums are added to the
 * caller's running totals, which must therefore start at zero, while extremes are overwritten. The
 * functions keep no state between calls; only the chosen table lasts.
 */
#include "DualSumKernels.h"

#include "Lanes.h"

#include <cmath>
#include <limits>

namespace qel::detail {

namespace {

using lanes::combined;
using lanes::forEachInLanes;
using lanes::laneSum;

// The flag settles at compile time whether q is read, so the loop without a prior never touches
// the null pointer.
template <bool withPrior>
void extremesLoop(double const* exponent, double const* q, std::size_t m, double* top, double* lowest)
{
    double const infinity = std::numeric_limits<double>::infinity();
    double high[4] = {-infinity, -infinity, -infinity, -infinity};
    double low[4] = {infinity, infinity, infinity, infinity};
    auto const row = [&](std::size_t i, std::size_t j) {
        bool const carries = !withPrior || q[i] > 0.0;
        double const e = exponent[i];
        // Both comparisons are false for a NaN, so the lane keeps its earlier value; a row without
        // weight is held out by the same expression.
        high[j] = carries && e > high[j] ? e : high[j];
        low[j] = carries && e < low[j] ? e : low[j];
    };
    forEachInLanes(m, row);
    // The lanes are folded in pairs. The + 0.0 on each result turns -0.0 into +0.0 and leaves
    // other values, infinities included, as they are.
    double const a = high[0] > high[1] ? high[0] : high[1];
    double const b = high[2] > high[3] ? high[2] : high[3];
    double const c = low[0] < low[1] ? low[0] : low[1];
    double const d = low[2] < low[3] ? low[2] : low[3];
    *top = (a > b ? a : b) + 0.0;
    *lowest = (c < d ? c : d) + 0.0;
}

void extremes(double const* exponent, double const* q, std::size_t m, double* top, double* lowest)
{
    if (q != nullptr)
        extremesLoop<true>(exponent, q, m, top, lowest);
    else
        extremesLoop<false>(exponent, nullptr, m, top, lowest);
}

void arguments(double const* exponent, double shift, double floor, std::size_t m, double* argument)
{
    for (std::size_t i = 0; i < m; ++i) {
        // With shift 10 and floor -700, an exponent of -800 gives -810 and is stored as -700. A
        // NaN difference also becomes the floor, because the comparison is false.
        double const a = exponent[i] - shift;
        argument[i] = a > floor ? a : floor;
    }
}

// The floor test is repeated on the exponent because argument no longer tells: a raised row holds
// exp(floor), which need not be zero. The test is strict, so a row exactly at the floor weighs 0.
// Each element is read before it is written, which is what lets weight and argument be the same
// array.
void weigh(double const* exponent, double const* q, double shift, double floor, std::size_t m,
           double const* argument, double* weight)
{
    if (q != nullptr)
        for (std::size_t i = 0; i < m; ++i)
            weight[i] = exponent[i] - shift > floor && q[i] > 0.0 ? q[i] * argument[i] : 0.0;
    else
        for (std::size_t i = 0; i < m; ++i)
            weight[i] = exponent[i] - shift > floor ? argument[i] : 0.0;
}

void weightSumLoop(double const* w, std::size_t m, double* total)
{
    *total += laneSum(m, [w](std::size_t i) { return w[i]; });
}

// With apart, the moments' weighted values from other weights s: sd[i] =
// s[i] * d[i], while pull and push take w[i] * d[i]; else sd[i] is that
// same product (s is w).
template <bool withSquares, bool apart>
void featureSumsLoop(double const* w, double const* s, double const* d, std::size_t m, double* sd, double* pull,
                     double* push, double* squares)
{
    double pulled[4] = {0.0, 0.0, 0.0, 0.0};
    double pushed[4] = {0.0, 0.0, 0.0, 0.0};
    double squared[4] = {0.0, 0.0, 0.0, 0.0};
    auto const row = [&](std::size_t i, std::size_t j) {
        double const v = w[i] * d[i];
        sd[i] = apart ? s[i] * d[i] : v;
        // A row with d = 0 enters neither pull nor push. The minus sign makes push a sum of
        // magnitudes: w = 2, d = -0.5 adds 1 to it.
        pulled[j] += d[i] > 0.0 ? v : 0.0;
        pushed[j] += d[i] < 0.0 ? -v : 0.0;
        if (withSquares)
            squared[j] += d[i] > 0.0 ? v * d[i] : 0.0;
    };
    forEachInLanes(m, row);
    *pull += combined(pulled);
    *push += combined(pushed);
    if (withSquares)
        *squares += combined(squared);
}

// A null squares selects the loop that neither computes nor writes that sum. The products left in
// wd are the input momentSums and momentTriangle expect.
void featureSums(double const* w, double const* d, std::size_t m, double* wd, double* pull, double* push,
                 double* squares)
{
    if (squares != nullptr)
        featureSumsLoop<true, false>(w, w, d, m, wd, pull, push, squares);
    else
        featureSumsLoop<false, false>(w, w, d, m, wd, pull, push, nullptr);
}

void slopedFeatureSums(double const* w, double const* s, double const* d, std::size_t m, double* sd, double* pull,
                       double* push)
{
    featureSumsLoop<false, true>(w, s, d, m, sd, pull, push, nullptr);
}

void momentSums(double const* wd, double const* d, std::size_t stride, std::size_t count, std::size_t m,
                double* moments)
{
    for (std::size_t g = 0; g < count; ++g) {
        double const* const dg = d + g * stride;
        moments[g] += laneSum(m, [wd, dg](std::size_t i) { return wd[i] * dg[i]; });
    }
}

void momentTriangle(double const* wd, double const* d, std::size_t stride, std::size_t count, std::size_t m,
                    double* moments)
{
    // Row f of the packed triangle starts at its diagonal pair (f, f), so momentSums gets d from
    // column f on and count - f columns. For count = 3 the offsets are 0, then 3 - 1 + 1 = 3, then
    // 6 - 3 + 2 = 5: rows of three, two and one entries without gaps.
    for (std::size_t f = 0; f < count; ++f)
        momentSums(wd + f * stride, d + f * stride, stride, count - f, m, moments + f * count - f * (f + 1) / 2 + f);
}

void weighTotal(double const* exponent, double const* q, double shift, double floor, std::size_t m,
                double const* argument, double* weight, double* total)
{
    weigh(exponent, q, shift, floor, m, argument, weight);
    weightSumLoop(weight, m, total);
}

// Having k as a template argument fixes the array sizes and the inner loops' lengths at compile
// time. The weight is formed once per row and serves every sum, so no weight array is written.
template <std::size_t k, bool withPrior>
void smallSumsLoop(double const* exponent, double const* q, double shift, double floor, std::size_t m,
                   double const* argument, double const* d, std::size_t stride, double* total, double* pull,
                   double* push, double* squares, double* moments)
{
    constexpr std::size_t pairs = k * (k + 1) / 2;
    double weights[4] = {0.0, 0.0, 0.0, 0.0};
    double pulled[k][4] = {};
    double pushed[k][4] = {};
    double squared[4] = {0.0, 0.0, 0.0, 0.0};
    double moment[pairs][4] = {};
    auto const row = [&](std::size_t i, std::size_t j) {
        bool const counts = exponent[i] - shift > floor && (!withPrior || q[i] > 0.0);
        double const w = counts ? (withPrior ? q[i] * argument[i] : argument[i]) : 0.0;
        weights[j] += w;
        double v[k];
        for (std::size_t f = 0; f < k; ++f) {
            double const df = d[f * stride + i];
            v[f] = w * df;
            pulled[f][j] += df > 0.0 ? v[f] : 0.0;
            pushed[f][j] += df < 0.0 ? -v[f] : 0.0;
        }
        // Squares are kept for a single feature only, so d[i] here is feature 0's value.
        if (k == 1)
            squared[j] += d[i] > 0.0 ? v[0] * d[i] : 0.0;
        // The pairs run in momentTriangle's order; for k = 2 they are (0,0), (0,1), (1,1).
        std::size_t pair = 0;
        for (std::size_t f = 0; f < k; ++f)
            for (std::size_t g = f; g < k; ++g)
                moment[pair++][j] += v[f] * d[g * stride + i];
    };
    forEachInLanes(m, row);
    *total += combined(weights);
    for (std::size_t f = 0; f < k; ++f) {
        pull[f] += combined(pulled[f]);
        push[f] += combined(pushed[f]);
    }
    if (k == 1)
        *squares += combined(squared);
    for (std::size_t pair = 0; pair < pairs; ++pair)
        moments[pair] += combined(moment[pair]);
}

// Any k other than 1 runs the two-feature loop, which reads d at stride + i and writes pull[1],
// push[1] and moments[2]. The caller must pass 1 or 2.
void smallSums(double const* exponent, double const* q, double shift, double floor, std::size_t m,
               double const* argument, double const* d, std::size_t stride, std::size_t k, double* total,
               double* pull, double* push, double* squares, double* moments)
{
    auto const run = [&](auto loop) { loop(exponent, q, shift, floor, m, argument, d, stride, total, pull, push, squares, moments); };
    if (k == 1)
        q != nullptr ? run(smallSumsLoop<1, true>) : run(smallSumsLoop<1, false>);
    else
        q != nullptr ? run(smallSumsLoop<2, true>) : run(smallSumsLoop<2, false>);
}

// On entry p holds the exps, and each is replaced by its weight, so a second call on the same
// array would give wrong results. total must already be final. Without a prior, exps 1, 0.5 and
// 0.5 with total 2 become 0.5, 0.25 and 0.25 and add 0.375 to squares.
void normalise(double const* exponent, double const* q, double shift, double floor, double total, std::size_t m,
               double* p, double* squares)
{
    if (q != nullptr)
        for (std::size_t i = 0; i < m; ++i)
            p[i] = exponent[i] - shift > floor && q[i] > 0.0 ? q[i] * p[i] / total : 0.0;
    else
        for (std::size_t i = 0; i < m; ++i)
            p[i] = exponent[i] - shift > floor ? p[i] / total : 0.0;
    *squares += laneSum(m, [p](std::size_t i) { return p[i] * p[i]; });
}

void lastTerms(double const* x, CentredColumn const& c, double mu, bool first, std::size_t m, double* d,
               double* exponent, double const* q, double* top, double* lowest)
{
    double const halfTarget = c.target * 0.5;
    for (std::size_t i = 0; i < m; ++i) {
        // Halving before subtracting keeps the difference finite: x = 1.5e308 and target =
        // -1.5e308 differ by 3e308, which overflows, while their halves differ by 1.5e308.
        // Multiplying by a and then b, rather than by a * b, fixes the rounding that other kernels
        // must repeat.
        d[i] = (c.halved ? x[i] * 0.5 - halfTarget : x[i] - c.target) * c.a * c.b;
        // With first set the old exponent is not read, so the array may be uninitialised;
        // otherwise it must hold the sum of the earlier features' terms.
        exponent[i] = first ? mu * d[i] : exponent[i] + mu * d[i];
    }
    extremes(exponent, q, m, top, lowest);
}

// Row i's centred value, rounded as lastTerms rounds it, and its weight as
// weigh gives it, with the exp of the argument that arguments forms.
template <bool halved, bool withPrior>
struct OneFeatureRow {
    double const* x;
    double const* q;
    CentredColumn c;
    // Used only where halved; computed once per chunk.
    double halfTarget;
    double mu;
    double shift;
    double floor;

    double d(std::size_t i) const { return (halved ? x[i] * 0.5 - halfTarget : x[i] - c.target) * c.a * c.b; }
    // Whether row i counts, with its argument mu d - shift in a.
    bool counts(double d, std::size_t i, double& a) const
    {
        // Written even when the row does not count, so callers use it only after a true result.
        a = mu * d - shift;
        return a > floor && (!withPrior || q[i] > 0.0);
    }
    // Called only for rows that count. Their argument lies above the floor, so raising it to the
    // floor first, as arguments does, would change nothing.
    double weight(double a, std::size_t i) const { return withPrior ? q[i] * std::exp(a) : std::exp(a); }
};

template <bool halved, bool withPrior>
void oneFeatureSumsLoop(double const* x, double const* q, CentredColumn const& c, double mu, double shift,
                        double floor, std::size_t m, double* total, double* pull, double* push, double* squares,
                        double* moment)
{
    OneFeatureRow<halved, withPrior> const at{x, q, c, c.target * 0.5, mu, shift, floor};
    double weights[4] = {0.0, 0.0, 0.0, 0.0};
    double pulled[4] = {0.0, 0.0, 0.0, 0.0};
    double pushed[4] = {0.0, 0.0, 0.0, 0.0};
    double squared[4] = {0.0, 0.0, 0.0, 0.0};
    double moments[4] = {0.0, 0.0, 0.0, 0.0};
    forEachInLanes(m, [&](std::size_t i, std::size_t j) {
        double const d = at.d(i);
        double a = 0.0;
        double const w = at.counts(d, i, a) ? at.weight(a, i) : 0.0;
        double const v = w * d;
        weights[j] += w;
        pulled[j] += d > 0.0 ? v : 0.0;
        pushed[j] += d < 0.0 ? -v : 0.0;
        squared[j] += d > 0.0 ? v * d : 0.0;
        // Unlike squared, this takes both signs of d: w = 2, d = -0.5 gives v = -1, which adds 1
        // to push, nothing to squares and 0.5 to the moment.
        moments[j] += v * d;
    });
    *total += combined(weights);
    *pull += combined(pulled);
    *push += combined(pushed);
    *squares += combined(squared);
    *moment += combined(moments);
}

// Recomputes each weight from x rather than reading stored ones, so mu, shift and floor must be
// those of the oneFeatureSums pass that produced total; otherwise the p[i] are not normalised.
template <bool halved, bool withPrior>
void oneFeatureWeightsLoop(double const* x, double const* q, CentredColumn const& c, double mu, double shift,
                           double floor, double total, std::size_t m, double* p, double* squares)
{
    OneFeatureRow<halved, withPrior> const at{x, q, c, c.target * 0.5, mu, shift, floor};
    for (std::size_t i = 0; i < m; ++i) {
        double a = 0.0;
        p[i] = at.counts(at.d(i), i, a) ? at.weight(a, i) / total : 0.0;
    }
    *squares += laneSum(m, [p](std::size_t i) { return p[i] * p[i]; });
}

void oneFeatureSums(double const* x, double const* q, CentredColumn const& c, double mu, double shift, double floor,
                    std::size_t m, double* total, double* pull, double* push, double* squares, double* moment)
{
    // Passes one argument list to whichever instance is picked, so halved and the prior are
    // decided once per chunk, not per row.
    auto const run = [&](auto loop) { loop(x, q, c, mu, shift, floor, m, total, pull, push, squares, moment); };
    if (c.halved)
        q != nullptr ? run(oneFeatureSumsLoop<true, true>) : run(oneFeatureSumsLoop<true, false>);
    else
        q != nullptr ? run(oneFeatureSumsLoop<false, true>) : run(oneFeatureSumsLoop<false, false>);
}

void oneFeatureWeights(double const* x, double const* q, CentredColumn const& c, double mu, double shift,
                       double floor, double total, std::size_t m, double* p, double* squares)
{
    auto const run = [&](auto loop) { loop(x, q, c, mu, shift, floor, total, m, p, squares); };
    if (c.halved)
        q != nullptr ? run(oneFeatureWeightsLoop<true, true>) : run(oneFeatureWeightsLoop<true, false>);
    else
        q != nullptr ? run(oneFeatureWeightsLoop<false, true>) : run(oneFeatureWeightsLoop<false, false>);
}

} // namespace

DualSumKernels portableDualSums()
{
    // The initialisers are matched by position and must follow the member order of DualSumKernels.
    // momentSums and momentTriangle have the same signature, so swapping them would still compile.
    return {extremes,  arguments,   weigh,     weightSumLoop, featureSums,    momentSums,
            momentTriangle, weighTotal, normalise, smallSums,     lastTerms,      oneFeatureSums,
            oneFeatureWeights, slopedFeatureSums};
}

bool avx2DualSumsUsable()
{
#if defined(QEL_DUAL_SUM_KERNELS)
    return processorHas(avx2 | fma);
#else
    return false;
#endif
}

DualSumKernels const& activeDualSums()
{
    // A local static is initialised on the first call, and the language makes that safe when
    // several threads arrive together. Without the macro the conditional's first half drops out
    // and portableDualSums() alone remains.
    static DualSumKernels const chosen =
#if defined(QEL_DUAL_SUM_KERNELS)
        avx2DualSumsUsable() ? avx2DualSums() :
#endif
                             portableDualSums();
    return chosen;
}

} // namespace qel::detail
