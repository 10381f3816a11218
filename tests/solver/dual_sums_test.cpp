// The dual's chunk sums: the AVX2 kernels give the portable loops' bits, for
// every length's leftover rows, with and without a prior, over weights that
// vanish, exponents that are NaN, infinite or zeros of either sign; the
// one-feature sweeps give the bits of the parts they fuse.

#include "DualSumKernels.h"

#include "Centring.h"
#include "VectorExpKernels.h"

#include "Bits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace {

using qel::detail::DualSumKernels;

// The kernels to hold to the same bits: the portable ones, and the AVX2
// ones where the library would run them.
std::vector<std::pair<char const*, DualSumKernels>> kernelSets()
{
    // The portable kernels stand first, so a test that loops over these sets still checks
    // something on a machine without AVX2.
    std::vector<std::pair<char const*, DualSumKernels>> sets = {{"portable", qel::detail::portableDualSums()}};
#if defined(QEL_DUAL_SUM_KERNELS)
    // The macro says only that the AVX2 kernels were compiled in; whether this processor can run
    // them is known only at run time, so both conditions must hold before they are handed out.
    if (qel::detail::avx2DualSumsUsable())
        sets.push_back({"avx2", qel::detail::avx2DualSums()});
#endif
    // One entry or two, each with a name that goes into the trace of a failing check.
    return sets;
}

constexpr double inf = std::numeric_limits<double>::infinity();

// The random input of one chunk. The exponents and prior weights have one entry per row, while
// rows is the stride between columns of d and not the row count, so m travels beside the chunk in
// each call.
struct Chunk {
    std::vector<double> exponent, q, d; // d: columns of stride rows
    std::size_t rows = 0;
};

// Builds the same chunk for the same arguments, since the generator is seeded by the caller. For m
// = 13 and k = 2 the stride is 16: d holds 32 values, column 1 starts at index 16, and indices 13
// to 15 stay 0 as padding.
Chunk chunkOf(std::size_t m, std::size_t k, unsigned seed)
{
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Chunk c;
    c.rows = m + 3; // a stride beyond the rows, as the evaluator's
    c.exponent.resize(m);
    c.q.resize(m);
    c.d.assign(c.rows * k, 0.0);
    // Values at the edges of the kernels' cases. With a shift of 0, -600 lies below the floor of
    // -500 that the tests pass and -499.9 just above it; with a shift of 1.5 the latter becomes
    // -501.4 and falls below too.
    double const specials[] = {0.0, -0.0, -inf, inf, std::nan(""), -600.0, -499.9};
    for (std::size_t i = 0; i < m; ++i) {
        // About one row in ten takes a special value; the others run from -32 to just under 8, far
        // above the floor for the shifts used with them.
        c.exponent[i] = unit(random) < 0.1 ? specials[random() % 7] : 40.0 * (unit(random) - 0.8);
        // The weights that are not 0 lie between 1 and e, so a row counts for nothing through its
        // prior only when that is exactly 0.
        c.q[i] = unit(random) < 0.1 ? 0.0 : std::exp(unit(random));
        // Values lie in [-1, 1), with about a tenth of them zeros of either sign. As the results
        // are compared bit by bit, a kernel that treats -0.0 unlike +0.0 can show up here.
        for (std::size_t f = 0; f < k; ++f)
            c.d[f * c.rows + i] = unit(random) < 0.1 ? (unit(random) < 0.5 ? 0.0 : -0.0) : 2.0 * unit(random) - 1.0;
    }
    return c;
}

#if defined(QEL_DUAL_SUM_KERNELS)
// Every sum of one chunk, as the evaluator forms them, through kernels.
std::vector<double> sumsOf(DualSumKernels const& kernels, Chunk const& c, std::size_t m, std::size_t k,
                           bool withPrior)
{
    // A null prior stands for a weight of 1 on every row, so both ways through the kernels are
    // reached from the same chunk.
    double const* const q = withPrior ? c.q.data() : nullptr;
    // Every result goes into one flat list in a fixed order, which lets the caller compare two
    // kernel sets entry by entry. A new result must be appended for all sets alike.
    std::vector<double> out;
    double top = 0.0, lowest = 0.0;
    kernels.extremes(c.exponent.data(), q, m, &top, &lowest);
    out.push_back(top);
    out.push_back(lowest);
    // The largest exponent is -inf when no row carries weight, as for m = 0, and inf when a
    // weighted row has an infinite exponent. Subtracting either from itself would give NaN, so the
    // shift falls back to 0.
    double const shift = std::isfinite(top) ? top : 0.0;
    std::vector<double> argument(m), weight(m), wd(m);
    // The steps must run in this order: arguments prepares what exp is to be taken of, the loop
    // replaces it by the exps, and weigh and normalise then read those exps with the same shift
    // and floor.
    kernels.arguments(c.exponent.data(), shift, -500.0, m, argument.data());
    out.insert(out.end(), argument.begin(), argument.end());
    // From here on the vector holds exps, despite its name. Both kernel sets get them from
    // std::exp, so a differing bit further down comes from the kernels and not from the
    // exponential.
    for (double& a : argument)
        a = std::exp(a);
    kernels.weigh(c.exponent.data(), q, shift, -500.0, m, argument.data(), weight.data());
    out.insert(out.end(), weight.begin(), weight.end());
    // normalise works in place, turning exps into weights, so it gets a copy.
    std::vector<double> p = argument;
    // A start other than 0 shows whether a kernel adds to the running sum or overwrites it. The
    // divisor 3.0 below is likewise a fixed number and not this chunk's total, so the weights need
    // not sum to 1.
    double squares = 0.375;
    kernels.normalise(c.exponent.data(), q, shift, -500.0, 3.0, m, p.data(), &squares);
    out.insert(out.end(), p.begin(), p.end());
    out.push_back(squares);
    double total = 0.5;
    kernels.weightSum(weight.data(), m, &total);
    out.push_back(total);
    // For each feature, featureSums must come first: it fills wd, the weighted values that
    // momentSums then multiplies with the columns.
    for (std::size_t f = 0; f < k; ++f) {
        double pull = 0.25, push = 0.0, squares = 0.0;
        double const* const df = c.d.data() + f * c.rows;
        // The sum of squares is asked for with the first feature only, so both the null and the
        // non-null pointer are exercised. For later features the local value stays 0 and is still
        // listed, which keeps the layout the same.
        kernels.featureSums(weight.data(), df, m, wd.data(), &pull, &push, f == 0 ? &squares : nullptr);
        out.insert(out.end(), {pull, push, squares});
        out.insert(out.end(), wd.begin(), wd.end());
        // Feature f is paired only with itself and the columns after it, as the products are
        // symmetric. Three features give 3 + 2 + 1 = 6 moments, and the column pointer handed over
        // starts at feature f.
        std::vector<double> moments(k - f, 1.0);
        kernels.momentSums(wd.data(), df, c.rows, k - f, m, moments.data());
        out.insert(out.end(), moments.begin(), moments.end());
    }
    return out;
}
#endif

// Runs the whole chain of sumsOf once per kernel set on the same chunk and compares every entry.
// The AVX2 registers hold four doubles, so the lengths leave 0 to 3 rows over: 13 = 3 * 4 + 1 and
// 1021 = 255 * 4 + 1.
TEST(DualSums, EveryKernelHasThePortableBits)
{
#if defined(QEL_DUAL_SUM_KERNELS)
    // Without the instructions the test is reported as skipped, not as passed, and the AVX2
    // kernels are not called.
    if (!qel::detail::avx2DualSumsUsable())
        GTEST_SKIP() << "no AVX2 and FMA here";
    DualSumKernels const portable = qel::detail::portableDualSums();
    DualSumKernels const avx2 = qel::detail::avx2DualSums();
    for (std::size_t m : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 13u, 64u, 1021u}) {
        for (std::size_t k : {1u, 2u, 3u, 7u, 8u, 15u, 20u}) {
            // The seed depends on both sizes, so each pair gets data of its own and a failure can
            // be repeated.
            Chunk const c = chunkOf(m, k, static_cast<unsigned>(m * 31 + k));
            for (bool withPrior : {false, true}) {
                SCOPED_TRACE(testing::Message() << m << " rows, " << k << " features, prior " << withPrior);
                std::vector<double> const expected = sumsOf(portable, c, m, k, withPrior);
                std::vector<double> const actual = sumsOf(avx2, c, m, k, withPrior);
                // The loop below indexes both lists by the length of the first, so unequal lengths
                // must end the test here.
                ASSERT_EQ(expected.size(), actual.size());
                for (std::size_t j = 0; j < expected.size(); ++j)
                    ASSERT_PRED_FORMAT2(testing_bits::sameBitsFormat, expected[j], actual[j]) << "sum " << j;
            }
        }
    }
#else
    GTEST_SKIP() << "no AVX2 kernels on this target";
#endif
}

// Values whose sums' bits show their order: signs mixed, magnitudes over
// sixty binades, some zeros of either sign.
Chunk mixedMagnitudes(std::size_t m, std::size_t k, unsigned seed)
{
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> binade(-30, 30);
    Chunk c;
    c.rows = m + 3;
    c.d.assign(c.rows * k, std::nan("")); // the rows past m are never read
    for (std::size_t f = 0; f < k; ++f)
        for (std::size_t i = 0; i < m; ++i) {
            double const u = unit(random);
            c.d[f * c.rows + i] = u < 0.05 ? (u < 0.025 ? 0.0 : -0.0)
                                           : std::ldexp(unit(random) + 0.5, binade(random)) * (u < 0.5 ? -1.0 : 1.0);
        }
    return c;
}

// The triangle of moments in tiles has, sum for sum, the bits of each
// feature's row of momentSums, added to running sums away from 0: about the
// tiles' edges (counts not a multiple of a tile, up to 40 and 200) and the
// rows left over (m below 4, odd, not a multiple of 4).
TEST(DualSums, TriangleOfMomentsHasTheBitsOfOneFeatureAtATime)
{
    DualSumKernels const portable = qel::detail::portableDualSums();
    std::vector<std::size_t> counts;
    for (std::size_t count = 1; count <= 40; ++count)
        counts.push_back(count);
    counts.push_back(200);
    for (auto const& [name, kernels] : kernelSets()) {
        for (std::size_t count : counts) {
            for (std::size_t m : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 9u, 16u, 80u, 131u, 333u}) {
                if (count == 200 && m > 131)
                    continue;
                SCOPED_TRACE(testing::Message() << name << ", " << count << " columns, " << m << " rows");
                Chunk const c = mixedMagnitudes(m, count, static_cast<unsigned>(m * 41 + count));
                Chunk const w = mixedMagnitudes(m, count, static_cast<unsigned>(m * 43 + count + 1));
                std::vector<double> start(count * (count + 1) / 2);
                std::mt19937_64 random(count);
                for (double& s : start)
                    s = std::ldexp(std::uniform_real_distribution<double>(-1.0, 1.0)(random), -20);
                std::vector<double> expected = start;
                for (std::size_t f = 0, pair = 0; f < count; pair += count - f, ++f)
                    portable.momentSums(w.d.data() + f * w.rows, c.d.data() + f * c.rows, c.rows, count - f, m,
                                        expected.data() + pair);
                std::vector<double> actual = start;
                kernels.momentTriangle(w.d.data(), c.d.data(), c.rows, count, m, actual.data());
                for (std::size_t j = 0; j < expected.size(); ++j)
                    ASSERT_PRED_FORMAT2(testing_bits::sameBitsFormat, expected[j], actual[j]) << "pair " << j;
            }
        }
    }
}

// The sums of a distance's chunk, whose moments take slope weights apart
// from the weights: every kernel set gives featureSums' bits for the pull
// and push of the weights, and exactly s * d for the moments' values; with s
// the weights themselves, featureSums' own values.
TEST(DualSums, SlopedFeatureSumsHaveTheBitsOfFeatureSums)
{
    DualSumKernels const portable = qel::detail::portableDualSums();
    for (auto const& [name, kernels] : kernelSets()) {
        for (std::size_t m : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 13u, 64u, 1021u}) {
            SCOPED_TRACE(testing::Message() << name << ", " << m << " rows");
            Chunk const w = mixedMagnitudes(m, 1, static_cast<unsigned>(m * 7 + 1));
            Chunk const s = mixedMagnitudes(m, 1, static_cast<unsigned>(m * 7 + 2));
            Chunk const d = mixedMagnitudes(m, 1, static_cast<unsigned>(m * 7 + 3));
            double pull = 0.25, push = -0.125, sloped[2] = {0.25, -0.125};
            std::vector<double> wd(m), sd(m);
            portable.featureSums(w.d.data(), d.d.data(), m, wd.data(), &pull, &push, nullptr);
            kernels.slopedFeatureSums(w.d.data(), s.d.data(), d.d.data(), m, sd.data(), &sloped[0], &sloped[1]);
            EXPECT_BITS_EQ(pull, sloped[0]);
            EXPECT_BITS_EQ(push, sloped[1]);
            for (std::size_t i = 0; i < m; ++i)
                ASSERT_PRED_FORMAT2(testing_bits::sameBitsFormat, s.d[i] * d.d[i], sd[i]) << "row " << i;
            double same[2] = {0.25, -0.125};
            kernels.slopedFeatureSums(w.d.data(), w.d.data(), d.d.data(), m, sd.data(), &same[0], &same[1]);
            EXPECT_BITS_EQ(pull, same[0]);
            EXPECT_BITS_EQ(push, same[1]);
            for (std::size_t i = 0; i < m; ++i)
                ASSERT_PRED_FORMAT2(testing_bits::sameBitsFormat, wd[i], sd[i]) << "row " << i;
        }
    }
}

// A zero maximum is +0.0 whatever the rows' order; NaN exponents and rows
// without prior weight are passed over.
TEST(DualSums, ExtremesPassOverWhatCannotCarryWeight)
{
    DualSumKernels const& kernels = qel::detail::activeDualSums();
    double const exponent[] = {-0.0, std::nan(""), -3.0, 0.0, 9.0, -0.0, -7.0};
    double const q[] = {1.0, 1.0, 1.0, 1.0, 0.0, 1.0, 0.0};
    double top = 0.0, lowest = 0.0;
    // With the prior, rows 4 and 6 (9.0 and -7.0) drop out for their zero weight and row 1 for its
    // NaN. That leaves -0.0, -3.0, 0.0 and -0.0, hence a top of +0.0 and a lowest of -3.0.
    kernels.extremes(exponent, q, 7, &top, &lowest);
    EXPECT_BITS_EQ(0.0, top);
    EXPECT_BITS_EQ(-3.0, lowest);
    // Without a prior, 9.0 and -7.0 count again, while the NaN is still passed over.
    kernels.extremes(exponent, nullptr, 7, &top, &lowest);
    EXPECT_BITS_EQ(9.0, top);
    EXPECT_BITS_EQ(-7.0, lowest);
    double const none[] = {1.0, 2.0};
    double const zeros[] = {0.0, 0.0};
    // When no row carries weight, the results are the neutral values of maximum and minimum. They
    // replace the 9.0 and -7.0 left from the call before, so extremes writes its outputs and does
    // not fold into them.
    kernels.extremes(none, zeros, 2, &top, &lowest);
    EXPECT_EQ(-inf, top);
    EXPECT_EQ(inf, lowest);
}

// The fused sweeps give, sum for sum, the bits of the kernels they fuse.
TEST(DualSums, FusedSweepsHaveTheBitsOfTheirParts)
{
    auto const sets = kernelSets();
    for (auto const& [name, kernels] : sets) {
        for (std::size_t m : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 13u, 64u, 1021u}) {
            for (std::size_t k : {1u, 2u, 3u}) {
                Chunk const c = chunkOf(m, k, static_cast<unsigned>(m * 17 + k));
                for (bool withPrior : {false, true}) {
                    SCOPED_TRACE(testing::Message() << name << ", " << m << " rows, " << k << " features, prior "
                                                    << withPrior);
                    double const* const q = withPrior ? c.q.data() : nullptr;
                    double const shift = 1.5;
                    // The fused weights start at -1.0, which neither an exp nor its product with a
                    // prior can be, so a row left unwritten is caught.
                    std::vector<double> argument(m), weight(m), wd(m), fusedWeight(m, -1.0);
                    kernels.arguments(c.exponent.data(), shift, -500.0, m, argument.data());
                    for (double& a : argument)
                        a = std::exp(a);
                    // The parts, with running sums that start away from 0.
                    kernels.weigh(c.exponent.data(), q, shift, -500.0, m, argument.data(), weight.data());
                    double total = 0.5;
                    kernels.weightSum(weight.data(), m, &total);
                    std::vector<double> pull(k, 0.25), push(k, 0.125), moments;
                    double squares = 0.75;
                    for (std::size_t f = 0; f < k; ++f) {
                        double const* const df = c.d.data() + f * c.rows;
                        // The squares are wanted only for a single feature, just as in the
                        // smallSums call below. For two features both sides keep their start of
                        // 0.75.
                        kernels.featureSums(weight.data(), df, m, wd.data(), &pull[f], &push[f],
                                            k == 1 ? &squares : nullptr);
                        std::vector<double> row(k - f, 1.0);
                        kernels.momentSums(wd.data(), df, c.rows, k - f, m, row.data());
                        // Appending row after row gives the packed order that smallSums fills: for
                        // two features (0,0), (0,1), (1,1).
                        moments.insert(moments.end(), row.begin(), row.end());
                    }

                    double fusedTotal = 0.5;
                    // One sweep in place of weigh followed by weightSum, so both the weights and
                    // the total must match.
                    kernels.weighTotal(c.exponent.data(), q, shift, -500.0, m, argument.data(), fusedWeight.data(),
                                       &fusedTotal);
                    EXPECT_BITS_EQ(total, fusedTotal);
                    for (std::size_t i = 0; i < m; ++i)
                        ASSERT_PRED_FORMAT2(testing_bits::sameBitsFormat, weight[i], fusedWeight[i]) << "row " << i;
                    // smallSums is compared for one and two features only; with three, the case
                    // ends after weighTotal.
                    if (k > 2)
                        continue;
                    double smallTotal = 0.5, smallSquares = 0.75;
                    std::vector<double> smallPull(k, 0.25), smallPush(k, 0.125), smallMoments(moments.size(), 1.0);
                    kernels.smallSums(c.exponent.data(), q, shift, -500.0, m, argument.data(), c.d.data(), c.rows, k,
                                      &smallTotal, smallPull.data(), smallPush.data(), k == 1 ? &smallSquares : nullptr,
                                      smallMoments.data());
                    EXPECT_BITS_EQ(total, smallTotal);
                    EXPECT_BITS_EQ(squares, smallSquares);
                    for (std::size_t f = 0; f < k; ++f) {
                        EXPECT_BITS_EQ(pull[f], smallPull[f]);
                        EXPECT_BITS_EQ(push[f], smallPush[f]);
                    }
                    for (std::size_t j = 0; j < moments.size(); ++j)
                        EXPECT_PRED_FORMAT2(testing_bits::sameBitsFormat, moments[j], smallMoments[j]) << "moment " << j;
                }
            }
        }
    }
}

// The last feature's terms and the extremes in one sweep give the bits of
// the centring's own terms and the extremes kernel, over centrings with and
// without halving, for the first feature and a later one.
TEST(DualSums, LastTermsHaveTheBitsOfTheCentringAndTheExtremes)
{
    auto const sets = kernelSets();
    // The second range spans 2.5e308, more than the largest double of about 1.8e308, so its
    // centring has to work on halves. The first needs no halving.
    qel::Centring const centrings[] = {qel::Centring(-3.0, 40.0, 2.5), qel::Centring(-1e308, 1.5e308, 1e307)};
    for (auto const& [name, kernels] : sets) {
        for (qel::Centring const& centring : centrings) {
            // The kernels take the centring as these four plain values; their order here is that
            // of the struct's members.
            qel::detail::CentredColumn const column{centring.target(), centring.scaleA(), centring.scaleB(),
                                                    centring.halved()};
            double const lo = centring.halved() ? -1e308 : -3.0;
            double const hi = centring.halved() ? 1.5e308 : 40.0;
            for (std::size_t m : {0u, 1u, 3u, 4u, 5u, 13u, 1021u}) {
                Chunk const c = chunkOf(m, 1, static_cast<unsigned>(m * 7 + 1));
                std::mt19937_64 random(m);
                std::uniform_real_distribution<double> value(lo, hi);
                std::vector<double> x(m);
                for (double& v : x)
                    v = value(random);
                for (bool first : {true, false}) {
                    for (bool withPrior : {false, true}) {
                        SCOPED_TRACE(testing::Message() << name << ", halved " << centring.halved() << ", " << m
                                                        << " rows, first " << first << ", prior " << withPrior);
                        double const* const q = withPrior ? c.q.data() : nullptr;
                        double const mu = 0.75;
                        // Both sides update the exponents in place, so each starts from its own
                        // copy of the chunk's, special values included.
                        std::vector<double> d(m), exponent = c.exponent, fusedD(m, -1.0), fusedExponent = c.exponent;
                        // The two pairs start from different values. They can agree at the end
                        // only if both calls write their results whatever was there before, also
                        // for m = 0.
                        double top = 0.0, lowest = 0.0, fusedTop = 1.0, fusedLowest = 1.0;
                        // extremes must see the exponents after this feature's term has gone in,
                        // so it follows addTerms; lastTerms does both in one sweep.
                        centring.addTerms(x.data(), d.data(), mu, exponent.data(), first, m);
                        kernels.extremes(exponent.data(), q, m, &top, &lowest);
                        kernels.lastTerms(x.data(), column, mu, first, m, fusedD.data(), fusedExponent.data(), q,
                                          &fusedTop, &fusedLowest);
                        for (std::size_t i = 0; i < m; ++i) {
                            ASSERT_PRED_FORMAT2(testing_bits::sameBitsFormat, d[i], fusedD[i]) << "row " << i;
                            ASSERT_PRED_FORMAT2(testing_bits::sameBitsFormat, exponent[i], fusedExponent[i])
                                << "row " << i;
                        }
                        EXPECT_BITS_EQ(top, fusedTop);
                        EXPECT_BITS_EQ(lowest, fusedLowest);
                    }
                }
            }
        }
    }
}

// One feature's sweep from its values gives, sum for sum and weight for
// weight, the bits of the parts it fuses: lastTerms, arguments, the C
// library's exp, then smallSums or normalise. Over chunks of every leftover
// length, a plain and a halved centring, rows without prior weight, mu of
// either sign and 0, and shifts at the rows' largest exponent (the
// evaluator's), above it (rows below the cutoff) and below it (rows without
// weight beyond it, whose exps overflow).
TEST(DualSums, OneFeatureSweepsHaveTheBitsOfTheirParts)
{
    auto const sets = kernelSets();
    // The reference is the portable parts for each set, so the AVX2 sweeps are measured directly
    // against the portable loops.
    DualSumKernels const parts = qel::detail::portableDualSums();
    double const floor = -500.0;
    struct Column {
        qel::Centring centring;
        double lo, hi;
    };
    Column const columns[] = {{qel::Centring(-3.0, 40.0, 2.5), -3.0, 40.0},
                              {qel::Centring(-1e308, 1.5e308, 1e307), -1e308, 1.5e308}};
    for (auto const& [name, kernels] : sets) {
        for (Column const& column : columns) {
            qel::Centring const& centring = column.centring;
            qel::detail::CentredColumn const c{centring.target(), centring.scaleA(), centring.scaleB(),
                                               centring.halved()};
            for (std::size_t m : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 13u, 64u, 1021u, 2048u}) {
                Chunk const chunk = chunkOf(m, 1, static_cast<unsigned>(m * 5 + 3));
                std::mt19937_64 random(m + 11);
                std::uniform_real_distribution<double> unit(0.0, 1.0);
                std::vector<double> x(m);
                // For the wide range the halves are -0.5e308 and 0.75e308, whose difference of
                // 1.25e308 is still finite. Rows 5, 22, 39 and so on take the target itself.
                for (std::size_t i = 0; i < m; ++i) // in halves: hi - lo may overflow; some at d = 0 exactly
                    x[i] = i % 17 == 5 ? centring.target()
                                       : 2.0 * (column.lo * 0.5 + unit(random) * (column.hi * 0.5 - column.lo * 0.5));
                for (double mu : {0.0, 0.75, -0.75, 2000.0, -2000.0}) {
                    for (bool withPrior : {false, true}) {
                        double const* const q = withPrior ? chunk.q.data() : nullptr;
                        std::vector<double> d(m), exponent(m), argument(m);
                        double top = 0.0, lowest = 0.0;
                        // The values d, the exponents and the extremes depend on mu and the prior
                        // but not on the shift, so they are formed once here for all three shifts.
                        parts.lastTerms(x.data(), c, mu, true, m, d.data(), exponent.data(), q, &top, &lowest);
                        double const largest = std::isfinite(top) ? top : 0.0;
                        // At the row with the largest exponent the argument is 0, -600 or 700. The
                        // second lies below the floor of -500; the third gives an exp near 1e304,
                        // still finite, while a row without prior weight may lie higher and
                        // overflow.
                        for (double shift : {largest, largest + 600.0, largest - 700.0}) {
                            SCOPED_TRACE(testing::Message() << name << ", halved " << c.halved << ", " << m
                                                            << " rows, mu " << mu << ", prior " << withPrior
                                                            << ", shift " << shift);
                            parts.arguments(exponent.data(), shift, floor, m, argument.data());
                            for (double& a : argument)
                                a = std::exp(a);
                            double total = 0.5, pull = 0.25, push = 0.125, squares = 0.75, moment = 1.0;
                            parts.smallSums(exponent.data(), q, shift, floor, m, argument.data(), d.data(), m, 1,
                                            &total, &pull, &push, &squares, &moment);
                            // Each sum has a start of its own, repeated from the parts above, so
                            // results that are swapped or overwritten cannot pass unnoticed.
                            double fusedTotal = 0.5, fusedPull = 0.25, fusedPush = 0.125, fusedSquares = 0.75,
                                   fusedMoment = 1.0;
                            // This sweep gets only the raw values, the centring and mu: it forms
                            // d, the exponents and the exps itself, where the parts needed four
                            // steps and arrays between them.
                            kernels.oneFeatureSums(x.data(), q, c, mu, shift, floor, m, &fusedTotal, &fusedPull,
                                                   &fusedPush, &fusedSquares, &fusedMoment);
                            EXPECT_BITS_EQ(total, fusedTotal);
                            EXPECT_BITS_EQ(pull, fusedPull);
                            EXPECT_BITS_EQ(push, fusedPush);
                            EXPECT_BITS_EQ(squares, fusedSquares);
                            EXPECT_BITS_EQ(moment, fusedMoment);

                            std::vector<double> p = argument, fusedP(m, -1.0);
                            // The divisor includes the start of 0.5, so the weights need not sum
                            // to 1. What matters is that both sides divide by the same number.
                            double const sum = total > 0.0 ? total : 1.0;
                            double square = 0.375, fusedSquare = 0.375;
                            parts.normalise(exponent.data(), q, shift, floor, sum, m, p.data(), &square);
                            kernels.oneFeatureWeights(x.data(), q, c, mu, shift, floor, sum, m, fusedP.data(),
                                                      &fusedSquare);
                            EXPECT_BITS_EQ(square, fusedSquare);
                            for (std::size_t i = 0; i < m; ++i)
                                ASSERT_PRED_FORMAT2(testing_bits::sameBitsFormat, p[i], fusedP[i]) << "row " << i;
                        }
                    }
                }
            }
        }
    }
}

// The sweeps' exps are the C library's, in the variant the process chose:
// with d = x, mu = 1 and no shift, the weights are exp(x) over the
// self-check's arguments above the floor, among them those that the
// library's FMA and SSE2 builds round apart.
TEST(DualSums, OneFeatureSweepsTakeTheLibrarysExp)
{
    // Arguments at or below the floor would be cut, and exp overflows a little above 709.78, so
    // only those whose exp is taken in full and stays finite are kept.
    std::vector<double> x;
    for (double a : qel::detail::expCheckArguments())
        if (a > -500.0 && a < 709.0)
            x.push_back(a);
    qel::detail::CentredColumn const identity{0.0, 1.0, 1.0, false};
    DualSumKernels const& kernels = qel::detail::activeDualSums();
    std::vector<double> p(x.size());
    double squares = 0.0;
    // With no prior, a shift of 0 and a divisor of 1.0, no step after the exp can change its bits,
    // so each weight can be compared with std::exp directly.
    kernels.oneFeatureWeights(x.data(), nullptr, identity, 1.0, 0.0, -500.0, 1.0, x.size(), p.data(), &squares);
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_PRED_FORMAT2(testing_bits::sameBitsFormat, std::exp(x[i]), p[i]) << "exp of " << x[i];

    // The sums one by one, each exp alone in lane 0, so that no sum hides a
    // last bit.
    for (std::size_t i = 0; i < x.size(); ++i) {
        // The total must start at 0 here, as 0 + exp(x) is exact; a start such as 0.5 could round
        // away the last bit under test. The other sums are passed because the call needs them and
        // are not checked.
        double total = 0.0, pull = 0.0, push = 0.0, squares = 0.0, moment = 0.0;
        kernels.oneFeatureSums(&x[i], nullptr, identity, 1.0, 0.0, -500.0, 1, &total, &pull, &push, &squares,
                               &moment);
        ASSERT_PRED_FORMAT2(testing_bits::sameBitsFormat, std::exp(x[i]), total) << "exp of " << x[i];
    }
}

} // namespace
