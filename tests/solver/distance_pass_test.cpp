// Calibration's distances on the row pass that maxentWeights' dual shares:
// for every registered distance, with and without scale and bounds, its
// sums meet their definitions (the dual's value, the totals X'w from the
// weights and the generalised Hessian from the slopes, rows without design
// weight apart) to rounding, the weights' summary counts exactly, no bit
// depends on the thread count, and each row's values are the distance's own
// to the bit.

#include "CalibrationRows.h"
#include "CalibrationWeights.h"
#include "Distances.h"
#include "DistanceWeighing.h"
#include "DualEvaluator.h"
#include "ThreadTeam.h"

#include "Bits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using qel::calibrate::CalibrationRows;

// Owns the arrays that rows points into. Moving a Rows keeps those pointers good, because a moved
// vector hands over its buffer; a copy's rows would still point into the source's vectors.
struct Rows {
    std::vector<double> x, design, scale, bounds;
    CalibrationRows rows;
};

// n units of K columns (the last ones of the caller's K + 1, so that a
// column map is taken), a tenth without design weight, bounds per unit.
template <class D>
Rows rowsOf(std::size_t n, std::size_t K, bool withScale, bool withBounds, unsigned seed)
{
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Rows r;
    r.x.resize(n * (K + 1));
    // A fifth of the values are exactly 0 and the others lie in [-2, 4), the range the centrings
    // below are given.
    for (double& v : r.x)
        v = unit(random) < 0.2 ? 0.0 : 6.0 * unit(random) - 2.0;
    r.design.resize(n);
    // Rows without design weight come in two kinds, 0 and -1, so that a test for d == 0 alone
    // would not pass. The others weigh at least 1.
    for (double& d : r.design)
        d = unit(random) < 0.1 ? (unit(random) < 0.5 ? 0.0 : -1.0) : 1.0 + 20.0 * unit(random);
    if (withScale) {
        r.scale.resize(n);
        // The scale stays within [0.5, 1.5), away from 0, since the value's terms are divided by
        // it.
        for (double& q : r.scale)
            q = 0.5 + unit(random);
    }
    if (withBounds) {
        // All n lower bounds come first, then all n upper ones. Lower ones are below 0.8 and upper
        // ones start at 1.2, so each interval is non-empty and holds 1.
        r.bounds.resize(2 * n);
        for (std::size_t i = 0; i < n; ++i) {
            r.bounds[i] = 0.2 + 0.6 * unit(random);
            r.bounds[n + i] = 1.2 + 2.0 * unit(random);
        }
    }
    r.rows.features = r.x.data();
    r.rows.rows = n;
    r.rows.design = r.design.data();
    r.rows.scale = withScale ? r.scale.data() : nullptr;
    r.rows.bounds = withBounds ? r.bounds.data() : nullptr;
    r.rows.perUnit = true;
    r.rows.none = D::noBounds();
    for (std::size_t k = 0; k < K; ++k) {
        // Column k of the problem is column k + 1 of x. Column 0 is filled but left unmapped, so
        // code that ignored the map would read the wrong values.
        r.rows.columns.push_back(k + 1);
        // The target is 0, which lets checkDistance compare pull minus push with the plain totals
        // X'w.
        r.rows.centrings.emplace_back(-2.0, 4.0, 0.0);
    }
    return r;
}

struct Reference {
    long double value = 0, magnitude = 0;
    std::vector<long double> totals, hessian;
};

// Sums row by row in long double, from D::at alone and without the evaluator, so that its own
// rounding stays small beside the tolerance. The Hessian is filled as a full K by K matrix, not as
// a triangle.
template <class D>
Reference referenceOf(CalibrationRows const& rows, std::vector<double> const& lambda)
{
    std::size_t const K = rows.cols();
    Reference ref;
    ref.totals.assign(K, 0);
    ref.hessian.assign(K * K, 0);
    for (std::size_t i = 0; i < rows.rows; ++i) {
        double const d = rows.design[i];
        // Written as a negation so that a NaN would be skipped along with 0 and negative design
        // weights.
        if (!(d > 0.0))
            continue;
        double u = 0.0;
        for (std::size_t k = 0; k < K; ++k)
            u += lambda[k] * rows.x(i, k);
        u *= rows.q(i);
        qel::distance::RowValues const at = D::at(u, rows.lower(i), rows.upper(i));
        // The scale q enters each sum differently. With u = q * x'lambda, each derivative by
        // lambda brings out one factor q: the value has d / q, the totals d and the Hessian d * q.
        // For d = 4 and q = 0.5 the factors are 8, 4 and 2.
        long double const term = static_cast<long double>(d) / rows.q(i) * at.term;
        ref.value += term;
        // Terms of opposite sign may cancel in value, so the sum of their sizes is kept as the
        // scale for its rounding error.
        ref.magnitude += std::fabs(term);
        for (std::size_t k = 0; k < K; ++k) {
            ref.totals[k] += static_cast<long double>(d) * at.g * rows.x(i, k);
            for (std::size_t l = 0; l < K; ++l)
                ref.hessian[k * K + l] += static_cast<long double>(d) * rows.q(i) * at.slope * rows.x(i, k) * rows.x(i, l);
        }
    }
    return ref;
}

struct Passed {
    qel::DualEvaluation sums;
    std::vector<double> weights;
    qel::calibrate::WeightSummary summary;
};

// Runs both passes on one evaluator with the same lambda: first the dual's sums, then the weights
// with their summary. Each call has a thread team of its own, so runs differ in nothing but the
// thread count.
template <class D>
Passed passOf(CalibrationRows const& rows, std::vector<double> const& lambda, unsigned threads)
{
    qel::ThreadTeam team(threads);
    qel::DualProblem const problem = qel::calibrate::dualProblemOf(rows);
    qel::DualEvaluator pass(problem, team);
    Passed out;
    pass.evaluate(lambda.data(), qel::calibrate::DistanceWeighing<D>(rows), out.sums);
    // The fill of -7 makes a row that writeWeights leaves out visible, most directly where
    // checkDistance expects an exact 0.
    out.weights.assign(rows.rows, -7.0);
    out.summary = qel::calibrate::writeWeights<D>(rows, pass, lambda.data(), out.weights.data());
    return out;
}

// Every figure of both passes, in order, for a comparison of bits.
std::vector<double> figuresOf(Passed const& p)
{
    std::vector<double> f = {p.sums.total, p.sums.magnitude, p.summary.sum, p.summary.squares, p.summary.gLow,
                             p.summary.gHigh};
    f.insert(f.end(), p.sums.pull.begin(), p.sums.pull.end());
    f.insert(f.end(), p.sums.push.begin(), p.sums.push.end());
    f.insert(f.end(), p.sums.moments.begin(), p.sums.moments.end());
    f.insert(f.end(), p.summary.totals.begin(), p.summary.totals.end());
    f.insert(f.end(), p.weights.begin(), p.weights.end());
    return f;
}

template <class D>
void checkDistance(char const* name)
{
    std::size_t const sizes[] = {1, 7, 2500, 40000};
    for (std::size_t n : sizes)
        for (std::size_t K : {0u, 1u, 3u, 6u})
            for (bool withScale : {false, true})
                for (bool withBounds : {false, true}) {
                    // A distance that cannot do without bounds is tried only in the bounded cases.
                    if (D::boundsRequired && !withBounds)
                        continue;
                    SCOPED_TRACE(testing::Message() << name << ", " << n << " units, " << K << " columns, scale "
                                                    << withScale << ", bounds " << withBounds);
                    // Each combination has a fixed seed of its own, so a failure can be repeated.
                    // For 7 units, 3 columns, scale and bounds it is 91 + 15 + 2 + 1 = 109.
                    unsigned const seed = static_cast<unsigned>(n * 13 + K * 5 + withScale * 2 + withBounds);
                    Rows const r = rowsOf<D>(n, K, withScale, withBounds, seed);
                    std::mt19937_64 random(seed);
                    std::vector<double> lambda(K);
                    // Small multipliers keep the exponents moderate: with 6 columns, values up to
                    // 4 and a scale up to 1.5, |u| stays within 0.4 * 4 * 6 * 1.5 = 14.4.
                    for (double& l : lambda)
                        l = std::uniform_real_distribution<double>(-0.4, 0.4)(random);
                    Passed const one = passOf<D>(r.rows, lambda, 1);
                    Reference const ref = referenceOf<D>(r.rows, lambda);
                    double const tol = 1e-12;
                    // The tolerance follows the terms' magnitude, not the value, which may be
                    // close to 0 after cancellation. The added 1 keeps it above zero when no row
                    // has design weight, as can happen with one unit.
                    EXPECT_NEAR(static_cast<double>(ref.value), one.sums.total, tol * (1.0 + ref.magnitude));
                    EXPECT_NEAR(static_cast<double>(ref.magnitude), one.sums.magnitude, tol * (1.0 + ref.magnitude));
                    for (std::size_t k = 0; k < K; ++k) {
                        // The same totals are checked by two routes, the dual's pull minus push
                        // and the summary of the written weights, both on the scale of pull plus
                        // push.
                        double const scale = 1.0 + one.sums.pull[k] + one.sums.push[k];
                        EXPECT_NEAR(static_cast<double>(ref.totals[k]), one.sums.pull[k] - one.sums.push[k], tol * scale);
                        EXPECT_NEAR(static_cast<double>(ref.totals[k]), one.summary.totals[k], tol * scale);
                        // An off-diagonal entry may cancel to almost nothing, so its tolerance
                        // comes from the two diagonal entries, which bound it when the slopes are
                        // not negative.
                        for (std::size_t l = 0; l < K; ++l)
                            EXPECT_NEAR(static_cast<double>(ref.hessian[k * K + l]), one.sums.moments[k * K + l],
                                        tol * (1.0 + std::fabs(static_cast<double>(ref.hessian[k * K + k])) +
                                               std::fabs(static_cast<double>(ref.hessian[l * K + l]))));
                    }
                    // The summary's counts, exactly.
                    std::size_t units = 0, atLower = 0, atUpper = 0, zeros = 0;
                    for (std::size_t i = 0; i < n; ++i) {
                        if (!(r.design[i] > 0.0)) {
                            EXPECT_BITS_EQ(0.0, one.weights[i]);
                            continue;
                        }
                        ++units;
                        double u = 0.0;
                        for (std::size_t k = 0; k < K; ++k)
                            u += lambda[k] * r.rows.x(i, k);
                        // Formed as in referenceOf, the columns summed first and the scale applied
                        // last.
                        double const g = D::g(u * r.rows.q(i), r.rows.lower(i), r.rows.upper(i));
                        // Exact equality is meant: a unit counts as at its bound only if g returns
                        // that very number. Without bounds both counts must stay 0, whatever lower
                        // and upper then give.
                        atLower += withBounds && g == r.rows.lower(i);
                        atUpper += withBounds && g == r.rows.upper(i);
                        // Reached only by units with design weight; the zeros written for the
                        // others are not counted.
                        zeros += one.weights[i] == 0.0;
                    }
                    EXPECT_EQ(units, one.summary.units);
                    EXPECT_EQ(atLower, one.summary.atLower);
                    EXPECT_EQ(atUpper, one.summary.atUpper);
                    EXPECT_EQ(zeros, one.summary.zeros);
                    // Only the largest size goes on to compare thread counts, with the
                    // single-thread run as the baseline.
                    if (n < 40000)
                        continue;
                    std::vector<double> const expected = figuresOf(one);
                    for (unsigned threads : {2u, 3u, 8u}) {
                        std::vector<double> const actual = figuresOf(passOf<D>(r.rows, lambda, threads));
                        // Must stop the test on a mismatch, because memcmp reads expected.size()
                        // doubles from both vectors.
                        ASSERT_EQ(expected.size(), actual.size());
                        // Comparing bytes tells 0.0 from -0.0, which == would not, and accepts a
                        // NaN only with the same bits.
                        EXPECT_EQ(0, std::memcmp(expected.data(), actual.data(), expected.size() * sizeof(double)))
                            << threads << " threads";
                    }
                }
}

// A chunk's weighing gives every row its distance's own at(u, L, U), to the
// bit, where F is taken for the chunk at once (raking's vector exp) too, and
// at has the bits of g, slope and term apart; exponents far out and at 0
// included.
template <class D>
void checkWeighing(char const* name)
{
    SCOPED_TRACE(name);
    std::size_t const n = 1000;
    Rows const r = rowsOf<D>(n, 1, true, true, 5);
    std::vector<double> u(n), w(n), s(n), term(n);
    std::mt19937_64 random(6);
    double const far[] = {0.0, -0.0, 700.0, -745.0, 1e-300, 30.0};
    // Every fiftieth row takes the next of the six far exponents, in turn: row 150 gets -745 and
    // row 300 starts again at 0.0. The scale is applied to them afterwards.
    for (std::size_t i = 0; i < n; ++i)
        u[i] = i % 50 == 0 ? far[(i / 50) % 6] : std::uniform_real_distribution<double>(-3.0, 3.0)(random);
    // weigh overwrites u with the scaled exponents, so the values passed in are kept to form the
    // expected ones.
    std::vector<double> const given = u;
    qel::calibrate::DistanceWeighing<D>(r.rows).weigh(0, n, r.design.data(), u.data(), w.data(), s.data(),
                                                     term.data());
    for (std::size_t i = 0; i < n; ++i) {
        double const d = r.design[i], q = r.rows.q(i);
        double const ui = given[i] * q;
        // Checked before the design weight is looked at: rows without one have their exponent
        // scaled too.
        EXPECT_BITS_EQ(ui, u[i]);
        if (!(d > 0.0)) {
            EXPECT_TRUE(w[i] == 0.0 && s[i] == 0.0 && term[i] == 0.0) << "row " << i;
            continue;
        }
        double const L = r.rows.lower(i), U = r.rows.upper(i);
        qel::distance::RowValues const at = D::at(ui, L, U);
        // First at is held to the separate functions, then weigh to at, so a failure shows which
        // of the two has drifted.
        EXPECT_BITS_EQ(D::g(ui, L, U), at.g) << "row " << i;
        EXPECT_BITS_EQ(D::slope(ui, L, U), at.slope) << "row " << i;
        EXPECT_BITS_EQ(D::term(ui, L, U), at.term) << "row " << i;
        EXPECT_BITS_EQ(d * at.g, w[i]) << "row " << i;
        // The order of operations is part of the check: this is (d * q) * slope, and the term
        // below is (d / q) * term. Grouping the factors otherwise in weigh could change the last
        // bit.
        EXPECT_BITS_EQ(d * q * at.slope, s[i]) << "row " << i;
        EXPECT_BITS_EQ(d / q * at.term, term[i]) << "row " << i;
    }
}

} // namespace

TEST(DistancePass, EveryRowHasItsDistancesOwnValues)
{
// The list macro expands this once per registered distance, so a newly registered one is tested
// without a change here. The name serves only to label failures.
#define QEL_CHECK_WEIGHING(name, type) checkWeighing<qel::distance::type>(#name);
    QEL_CALIBRATION_DISTANCES(QEL_CHECK_WEIGHING)
#undef QEL_CHECK_WEIGHING
}

TEST(DistancePass, EveryDistanceMeetsItsSumsAtAnyThreadCount)
{
#define QEL_CHECK_DISTANCE(name, type) checkDistance<qel::distance::type>(#name);
    // Distances are checked one after another in a single test; the trace set in checkDistance
    // tells which distance and which case failed.
    QEL_CALIBRATION_DISTANCES(QEL_CHECK_DISTANCE)
#undef QEL_CHECK_DISTANCE
}
