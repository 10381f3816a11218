// The one read of the features and the prior: over generated inputs of
// every shape about the pieces' ends, with signed zeros, rows without
// weight and bad values planted, each range has columnRange's bits and a
// row-order scan's, each first bad value is a plain scan's, and nothing
// depends on the threads.

#include "ColumnSummary.h"
#include "MaxentWeights.h"
#include "RowPasses.h"
#include "ThreadTeam.h"

#include "Bits.h"
#include "ColumnReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

using testing_bits::sameBits;

// Inside the unnamed namespace this name hides the C library's function nan, which the math header
// may also declare globally.
double const nan = std::numeric_limits<double>::quiet_NaN();
double const inf = std::numeric_limits<double>::infinity();

// Both arrays run column by column: row i of feature k is at k * rows + i, so with 5 rows the last
// row of feature 2 is at 14. The prior is laid out the same way, with priorColumns columns.
struct Inputs {
    std::size_t rows = 0;
    std::size_t cols = 0;
    std::size_t priorColumns = 0; // 0: uniform
    std::vector<double> features;
    std::vector<double> prior;
    // The null pointer stands for the uniform prior. It is chosen by the column count because
    // data() of an empty vector need not be null.
    double const* priorData() const { return priorColumns == 0 ? nullptr : prior.data(); }
};

// Features of four kinds (uniform, 0/1 with signed zeros, every value a
// zero of either sign, negative with zeros at the top) and priors with rows
// of no weight, subnormal weights and a scale far from 1; bad values
// planted in some.
Inputs generated(std::mt19937_64& random, std::size_t rows, std::size_t cols, std::size_t priorColumns)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Inputs in;
    in.rows = rows;
    in.cols = cols;
    in.priorColumns = priorColumns;
    in.features.resize(rows * cols);
    for (std::size_t k = 0; k < cols; ++k) {
        // The kind is drawn for each column, so one input can mix them.
        int const kind = static_cast<int>(random() % 4);
        for (std::size_t i = 0; i < rows; ++i) {
            double const u = unit(random);
            double& x = in.features[k * rows + i];
            // Kind 0 spans -3 to 7. In the others zeros of both signs tie for an end of the range,
            // or for both, so the sign of the zero reported depends on how ties are settled;
            // comparing bits shows it.
            x = kind == 0 ? 10.0 * u - 3.0 : kind == 1 ? (u < 0.5 ? 1.0 : u < 0.75 ? 0.0 : -0.0)
              : kind == 2 ? (u < 0.5 ? 0.0 : -0.0) : (u < 0.9 ? -u : u < 0.95 ? -0.0 : 0.0);
        }
    }
    in.prior.resize(rows * priorColumns);
    // The scale runs from 2^-100 to 2^99.
    double const scale = std::ldexp(1.0, static_cast<int>(random() % 200) - 100);
    for (double& q : in.prior) {
        double const u = unit(random);
        // Of the weights about a fifth are 0, a twentieth -0.0 and a twentieth the smallest
        // subnormal; the rest are at least 0.3 of the scale.
        q = u < 0.2 ? 0.0 : u < 0.25 ? -0.0 : u < 0.3 ? 4.9e-324 : scale * u;
    }
    // Bad values, some inputs at a time: not finite in F, not finite or
    // below 0 in the prior, a column of the prior without positive weight.
    auto const plant = [&random](std::vector<double>& values, double value) {
        // A uniform prior has no values, and a remainder by a size of 0 would be undefined.
        if (!values.empty())
            values[random() % values.size()] = value;
    };
    // Three independent bits: 0 plants nothing, while 5 plants one bad feature and one weight that
    // is not finite. A later plant may land on an earlier one and replace it, so the test scans
    // the finished arrays instead of relying on what was planted.
    int const faults = static_cast<int>(random() % 8);
    if (faults & 1)
        plant(in.features, random() % 2 ? nan : -inf);
    // Both values lie so near 0 that a check with a tolerance would let them pass as weights.
    if (faults & 2)
        plant(in.prior, random() % 2 ? -1e-300 : -4.9e-324);
    if (faults & 4)
        plant(in.prior, random() % 2 ? inf : nan);
    // Clears the second column, indices rows to 2 * rows - 1, along with any bad value planted
    // there. This gives a prior whose values may all be valid weights and which still lacks a
    // positive one in that column.
    if (priorColumns > 1 && random() % 4 == 0)
        std::fill(in.prior.begin() + static_cast<std::ptrdiff_t>(rows), in.prior.begin() + static_cast<std::ptrdiff_t>(2 * rows), 0.0);
    return in;
}

// Compares bits because == takes 0.0 and -0.0 as equal and a NaN as unequal to itself. The size
// assertions come before the loops that index b; a failed one leaves this function, not the
// calling test.
void expectSameSummaries(qel::ColumnSummary const& a, qel::ColumnSummary const& b)
{
    EXPECT_EQ(a.nonFiniteFeature, b.nonFiniteFeature);
    EXPECT_EQ(a.notWeight, b.notWeight);
    EXPECT_EQ(a.nonFiniteWeight, b.nonFiniteWeight);
    ASSERT_EQ(a.ranges.size(), b.ranges.size());
    for (std::size_t r = 0; r < a.ranges.size(); ++r) {
        EXPECT_TRUE(sameBits(a.ranges[r].lo, b.ranges[r].lo)) << r;
        EXPECT_TRUE(sameBits(a.ranges[r].hi, b.ranges[r].hi)) << r;
    }
    ASSERT_EQ(a.largest.size(), b.largest.size());
    for (std::size_t s = 0; s < a.largest.size(); ++s)
        EXPECT_TRUE(sameBits(a.largest[s], b.largest[s])) << s;
}

TEST(ColumnSummary, IsThePlainScansAndRangesAtAnyThreadCount)
{
    // One generator with a fixed seed feeds all the cases in loop order, so a change to the sizes
    // or to the number of draws changes the inputs of the cases after it.
    std::mt19937_64 random(20270101);
    // Sizes just below, at and just above multiples of 4096, with very short inputs and one,
    // 40000, that ends partway through a multiple.
    std::size_t const sizes[] = {1, 5, 4095, 4096, 4097, 3 * 4096 + 1, 16384, 40000};
    int cases = 0;
    for (std::size_t rows : sizes)
        for (std::size_t cols : {1u, 3u})
            for (std::size_t priors : {0u, 1u, 3u})
                for (int repeat = 0; repeat < (rows < 5000 ? 6 : 2); ++repeat) {
                    ++cases;
                    Inputs const in = generated(random, rows, cols, priors);
                    SCOPED_TRACE(testing::Message() << "rows " << rows << ", cols " << cols << ", priors " << priors
                                                    << ", repeat " << repeat);
                    qel::ThreadTeam one;
                    qel::ColumnSummary const s =
                        qel::summariseColumns(in.features.data(), rows, cols, in.priorData(), priors, one);
                    // The expected positions come from plain scans; a position equal to the number
                    // of values means that none was found, which the conditions below rely on.
                    EXPECT_EQ(column_reference::firstNonFinite(in.features.data(), in.features.size()), s.nonFiniteFeature);
                    EXPECT_EQ(column_reference::firstNonFinite(in.prior.data(), in.prior.size()), s.nonFiniteWeight);
                    EXPECT_EQ(column_reference::firstNotWeight(in.prior.data(), in.prior.size()), s.notWeight);
                    // There is a range for each pair of prior and feature, and the uniform prior
                    // counts as one: 3 features give 9 ranges under 3 priors and 3 under none.
                    ASSERT_EQ(cols * std::max<std::size_t>(priors, 1), s.ranges.size());
                    for (std::size_t j = 0; j < std::max<std::size_t>(priors, 1); ++j) {
                        double const* const q = priors == 0 ? nullptr : in.prior.data() + j * rows;
                        for (std::size_t k = 0; k < cols; ++k) {
                            double const* const column = in.features.data() + k * rows;
                            qel::ValueRange const plain = column_reference::rowOrderRange(column, q, rows);
                            qel::ValueRange const old = qel::columnRange(column, q, rows, one);
                            qel::ValueRange const got = s.rangesOf(j)[k];
                            // The row-order scan is compared only where all of F is finite and the
                            // scan found a finite lower end. The comparison with columnRange below
                            // has no such condition, so it also covers inputs with bad values.
                            if (std::isfinite(plain.lo) && s.nonFiniteFeature == rows * cols) {
                                EXPECT_TRUE(sameBits(plain.lo, got.lo)) << "prior " << j << ", feature " << k;
                                EXPECT_TRUE(sameBits(plain.hi, got.hi)) << "prior " << j << ", feature " << k;
                            }
                            EXPECT_TRUE(sameBits(old.lo, got.lo)) << "prior " << j << ", feature " << k;
                            EXPECT_TRUE(sameBits(old.hi, got.hi)) << "prior " << j << ", feature " << k;
                        }
                        if (priors == 0)
                            continue;
                        // Negative weights do not prevent this comparison; only a NaN or an
                        // infinity somewhere in the prior does.
                        if (s.nonFiniteWeight == rows * priors) {
                            EXPECT_TRUE(sameBits(column_reference::largestWeight(q, rows), s.largestOf(j))) << "prior " << j;
                        }
                    }
                    // Over an empty list all_of is true, so under a uniform prior soundness rests
                    // on the features alone. A cleared prior column has 0 as its largest weight
                    // and makes the summary unsound.
                    EXPECT_EQ(s.nonFiniteFeature == rows * cols && s.notWeight == rows * priors &&
                                  std::all_of(s.largest.begin(), s.largest.end(), [](double v) { return v > 0.0; }),
                              s.sound());
                    for (unsigned threads : {2u, 3u, 8u}) {
                        SCOPED_TRACE(testing::Message() << threads << " threads");
                        qel::ThreadTeam team(threads);
                        expectSameSummaries(
                            s, qel::summariseColumns(in.features.data(), rows, cols, in.priorData(), priors, team));
                    }
                }
    // The loops make 216 cases: 5 short sizes by 6 shapes by 6 repeats, and 3 long ones by 6 by 2.
    // The bound catches a cut that would leave the test nearly empty.
    EXPECT_GT(cases, 100);
}

// The C++ calls read the summary themselves, and refuse what breaks the
// view's terms as the gateway does.
TEST(ColumnSummary, TheCallsRefuseInputsOutsideTheirTerms)
{
    std::vector<double> const dice = {1, 2, 3, 4, 5, 6};
    std::vector<double> const ones(6, 1.0);
    struct Case {
        char const* name;
        std::vector<double> features;
        std::vector<double> prior;
    };
    // An empty prior is passed as null below. The last case holds no negative or non-finite value,
    // so it is the lack of any positive weight that must be refused.
    Case const cases[] = {
        {"NaN in F", {1, 2, nan, 4, 5, 6}, ones},
        {"Inf in F", {1, 2, 3, 4, 5, -inf}, {}},
        {"NaN in the prior", dice, {1, 1, 1, nan, 1, 1}},
        {"Inf in the prior", dice, {1, inf, 1, 1, 1, 1}},
        {"negative prior", dice, {1, 1, 1, 1, -0.5, 1}},
        {"zero prior", dice, {0, -0.0, 0, 0, 0, 0}},
    };
    // The mean of 1 to 6, which equal weights meet, so the target itself gives no ground for
    // refusal.
    double const target = 3.5;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        qel::MaxentProblemView problem;
        problem.features = c.features.data();
        problem.rows = 6;
        problem.cols = 1;
        problem.prior = c.prior.empty() ? nullptr : c.prior.data();
        std::vector<double> weights(6);
        qel::MaxentResult result;
        EXPECT_THROW(qel::maxentWeights(problem, &target, weights.data()), std::invalid_argument);
        EXPECT_THROW(qel::maxentWeightsMany(problem, &target, 1, weights.data(), &result), std::invalid_argument);
        double const sigma = 1.0, theta = 0.1;
        EXPECT_THROW(qel::maxentWeightsPenalised(problem, &target, &sigma, &theta, 1, weights.data(), &result),
                     std::invalid_argument);
        // The bounds are in order and enclose 3.5, so they are no reason to refuse either.
        double const lower = 3.0, upper = 4.0;
        EXPECT_THROW(qel::maxentWeightsWithin(problem, &lower, &upper, 1, weights.data(), &result),
                     std::invalid_argument);
    }
}

// The prior scaled by 2^-e, e the exponent of its largest weight, has each
// weight's ldexp bits at every exponent of double, subnormal results and
// weights the scale takes to 0 included, on any threads.
TEST(ScaledPrior, HasTheBitsOfLdexpAtEveryScale)
{
    std::size_t const rows = 20000;
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> unit(1.0, 2.0);
    // From -1074 to -1029 the exponent rises by 1, to cover the subnormals and the change to
    // normal numbers closely.
    for (int e = -1074; e <= 1023; e += (e > -1030 && e < 1015 ? 37 : 1)) {
        SCOPED_TRACE(e);
        std::vector<double> prior(rows);
        for (std::size_t i = 0; i < rows; ++i) {
            int const below = static_cast<int>(random() % 1200); // down to 2^-1074 and beyond it
            // The clamp keeps these weights positive: a factor in [1, 2) times 2^-1074 rounds to
            // one or two of the smallest subnormal, while a lower exponent could round to 0. With
            // e = 0 and below = 1199 the exponent becomes -1074.
            prior[i] = i % 97 == 0 ? 0.0 : std::ldexp(unit(random), std::max(e - below, -1074));
        }
        // Plants a weight of exponent e in the middle row, so the largest is positive and ilogb
        // has a finite answer.
        prior[rows / 2] = std::ldexp(1.5, e) > 0.0 ? std::ldexp(e < -1022 ? 1.0 : 1.5, e) : prior[rows / 2];
        std::size_t lost = 0;
        double largest = 0.0;
        for (double q : prior)
            largest = std::fmax(largest, q);
        // Taken from the largest weight and not from e, because rounding among subnormals can
        // carry upward: at e = -1074 a factor of 1.7 gives 2^-1073.
        int const exponent = std::ilogb(largest);
        // Counts positive weights that scaling takes to 0. With exponent 1006, a weight near
        // 2^-193 would become about 2^-1199, far below the smallest subnormal.
        for (double q : prior)
            lost += q > 0.0 && !(std::ldexp(q, -exponent) > 0.0) ? 1 : 0;
        for (unsigned threads : {1u, 8u}) {
            qel::ThreadTeam team(threads);
            qel::ScaledPrior const scaled = qel::scaledPrior(prior.data(), rows, team);
            EXPECT_EQ(exponent, scaled.exponent);
            EXPECT_EQ(lost, scaled.lost);
            // Scaling by 2^0 changes nothing, so weights is expected to be null for exponent 0 and
            // set otherwise.
            ASSERT_EQ(exponent == 0, scaled.weights == nullptr);
            // The reference is ldexp because it rounds once and takes exponents such as 1074, for
            // which the factor 2^1074 is itself beyond double.
            for (std::size_t i = 0; i < rows; ++i)
                ASSERT_TRUE(sameBits(std::ldexp(prior[i], -exponent), scaled.weightsOf(prior.data())[i])) << i;
        }
    }
}

} // namespace
