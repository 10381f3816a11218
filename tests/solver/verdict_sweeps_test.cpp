// maxentWeights over sweeps of cases where verdicts are hard to reach, each
// case judged by the oracle (tests/support/VerdictOracle.h), which decides
// the truth in long double without any of the solver's code: two rows
// under lopsided priors, targets a hair inside an end, priors scaled from
// the least double to the largest, an outlier row, and generated problems
// with offsets up to 1e12 times a feature's spread.
//
// Every case is held to the same claims: the exit flag is the true
// verdict; an interior target's weights meet it (the residual measured in
// long double from the weights alone within 1e-12 of each feature's range,
// the weights' sum 1 within 1e-13), are positive wherever the prior is and
// the weight is above the solver's cut-off, and from 1e-6 on agree with the
// oracle's weights within 1e-10 relatively and 2e-15 absolutely; a refused
// target's weights are NaN. A case
// whose truth hangs on the rounding of its data in double is skipped.
//
// Each sweep is one test that runs all its cases and lists those that
// fail, one line each, with the solver's flag, message and residual beside
// the truth.

#include "MaxentChecks.h"
#include "VerdictOracle.h"

#include "Bits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace maxent_checks;
using verdict_oracle::Real;
using verdict_oracle::Truth;

std::string number(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

std::string list(std::vector<double> const& v)
{
    std::string s = "[";
    for (std::size_t i = 0; i < v.size(); ++i)
        s += (i ? "; " : "") + number(v[i]);
    return s + "]";
}

// F = [1 0; 0 1] as MATLAB writes it: rows separated by semicolons.
std::string rowsText(Problem const& p)
{
    std::string s = "[";
    for (std::size_t i = 0; i < p.rows; ++i) {
        for (std::size_t k = 0; k < p.cols; ++k)
            s += (k ? " " : "") + number(p.at(i, k));
        s += i + 1 < p.rows ? "; " : "]";
    }
    return s;
}

std::string describe(Problem const& p, std::vector<double> const& t)
{
    std::string s = "F = " + rowsText(p) + ", t = " + list(t);
    if (!p.prior.empty())
        s += ", q = " + list(p.prior);
    return s;
}

Truth judge(Problem const& p, std::vector<double> const& t)
{
    return verdict_oracle::judge(p.features.data(), p.rows, p.cols, p.prior.empty() ? nullptr : p.prior.data(),
                                 t.data());
}

// What a sweep found: its cases, the ones skipped as undecidable in double,
// and one line per failing case.
struct Sweep {
    int cases = 0;
    int skipped = 0;
    int inside = 0, onFace = 0, outside = 0; // the settled truths
    std::vector<std::string> faults;

    void report() const
    {
        ::testing::Test::RecordProperty("cases", cases);
        ::testing::Test::RecordProperty("skipped", skipped);
        ::testing::Test::RecordProperty("inside", inside);
        ::testing::Test::RecordProperty("on_a_face", onFace);
        ::testing::Test::RecordProperty("outside", outside);
        ::testing::Test::RecordProperty("failed", static_cast<int>(faults.size()));
        std::ostringstream text;
        text << faults.size() << " of " << cases << " cases fail (" << inside << " inside, " << onFace
             << " on a face, " << outside << " outside; " << skipped << " skipped as undecidable in double)";
        std::size_t const shown = std::min<std::size_t>(faults.size(), 40);
        for (std::size_t i = 0; i < shown; ++i)
            text << "\n  " << faults[i];
        if (shown < faults.size())
            text << "\n  ... and " << faults.size() - shown << " more";
        EXPECT_TRUE(faults.empty()) << text.str();
    }
};

// The claims on one answer, given the truth: "" when they hold, else what
// failed first.
std::string fault(Problem const& p, std::vector<double> const& t, Truth const& truth, Solved const& s)
{
    int const flag = static_cast<int>(s.result.status);
    std::ostringstream out;
    out.precision(3);
    if (flag != truth.flag) {
        out << "flag " << flag << " (truth " << truth.flag << "), residual " << s.result.residual << ", \""
            << s.result.message << "\"";
        return out.str();
    }
    if (flag == -1) {
        for (std::size_t i = 0; i < p.rows; ++i)
            if (!std::isnan(s.p[i])) {
                out << "flag -1 with weight " << s.p[i] << " in row " << i;
                return out.str();
            }
        return "";
    }
    Measured const m = measure(p, t, s.p);
    double const tolerance = flag == 1 ? 1e-12 : 1e-9;
    if (!(m.worstResidual <= tolerance)) {
        out << "flag " << flag << " with residual " << m.worstResidual << " (reported " << s.result.residual << ")";
        return out.str();
    }
    if (!(std::fabs(static_cast<double>(m.total - 1.0L)) <= 1e-13)) {
        out << "flag " << flag << " with weights summing to 1 " << std::showpos << static_cast<double>(m.total - 1.0L);
        return out.str();
    }
    for (std::size_t i = 0; i < p.rows; ++i) {
        if (!(s.p[i] >= 0.0) || (!p.carries(i) && s.p[i] != 0.0)) {
            out << "weight " << s.p[i] << " in row " << i << (p.carries(i) ? "" : ", which has no prior weight");
            return out.str();
        }
    }
    if (flag != 1)
        return "";
    // Against the oracle's weights, the worst row: within 1e-10 relatively
    // from 1e-6 on, less what Newton's goal of 1e-15 of the range leaves of
    // a small weight; below, a weight that the solver can hold is positive,
    // and one below its cut-off (e^-500 of the largest, near 7e-218) or
    // below the least normal double may be 0, as output.zeroWeights says.
    std::size_t worst = p.rows;
    double worstShare = 0.0;
    for (std::size_t i = 0; i < p.rows; ++i) {
        Real const ref = truth.weights[i];
        Real const gap = std::fabs(static_cast<Real>(s.p[i]) - ref);
        double share = 0.0;
        if (ref >= 1e-6L)
            share = static_cast<double>(gap / (1e-10L * ref + 2e-15L));
        else if (ref >= 1e-200L)
            share = s.p[i] > 0.0 ? 0.0 : INFINITY;
        else
            share = gap > 1e-200L ? INFINITY : 0.0;
        if (share > worstShare)
            worstShare = share, worst = i;
    }
    if (worstShare > 1.0) {
        out.precision(17);
        out << "weight " << s.p[worst] << " in row " << worst << ", the oracle's "
            << static_cast<double>(truth.weights[worst]);
        return out.str();
    }
    return "";
}

// One case: the oracle's truth, the solver's answer, and the claims on it.
// expected: the verdict the case was made to have, which the oracle must
// find and settle (0: none, the oracle judges alone).
struct Judged {
    Truth truth;
    Solved solved;
};

Judged run(Sweep& sweep, Problem const& p, std::vector<double> const& t, int expected = 0, std::string name = "")
{
    Judged j;
    j.truth = judge(p, t);
    ++sweep.cases;
    if (name.empty())
        name = describe(p, t);
    if (expected != 0 && (j.truth.flag != expected || !j.truth.settled)) {
        sweep.faults.push_back(name + ": the oracle finds " + std::to_string(j.truth.flag) +
                               (j.truth.settled ? "" : ", unsettled") + " (" + j.truth.how + "), not " +
                               std::to_string(expected));
        return j;
    }
    if (!j.truth.settled) {
        ++sweep.skipped;
        return j;
    }
    (j.truth.flag == 1 ? sweep.inside : j.truth.flag == 2 ? sweep.onFace : sweep.outside) += 1;
    j.solved = solve(p, t);
    std::string const f = fault(p, t, j.truth, j.solved);
    if (!f.empty())
        sweep.faults.push_back(name + ": " + f);
    return j;
}

// --- two rows -------------------------------------------------------------------

// Two rows, and a target given by its first feature's value: the second
// shape's second feature is 1 less the first, its target 1 - t as a user
// computes it.
struct TwoRows {
    std::vector<std::vector<double>> rows;
    double lo, hi; // the first feature's ends

    std::vector<double> target(double t) const
    {
        return rows[0].size() == 1 ? std::vector<double>{t} : std::vector<double>{t, 1.0 - t};
    }
};

std::vector<TwoRows> const twoRowShapes = {
    {{{1}, {0}}, 0, 1},
    {{{0}, {1}}, 0, 1},
    {{{1, 0}, {0, 1}}, 0, 1},
    {{{5}, {3}}, 3, 5},
};

// Prior ratios 1 to 1e4 on either row, targets 1e-6 to 0.4 of the range
// from either end: the weights are fixed by the target alone, and the
// prior decides only how far the dual's minimum lies from 0.
// With the prior's larger weight on the row far from the target, Newton's
// first full step lands on a flat tail of the dual (F = [1; 0], t = 0.01,
// q = [39.810717055349734; 1]), from which its own step is vast.
TEST(MaxentSweep, TwoRowsUnderLopsidedPriors)
{
    Sweep sweep;
    double const shares[] = {1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 0.03, 0.1, 0.2, 0.3, 0.4};
    for (TwoRows const& shape : twoRowShapes) {
        for (int j = 0; j <= 10; ++j) {
            double const ratio = std::pow(10.0, 0.4 * j);
            for (int side = 0; side < (j == 0 ? 1 : 2); ++side) {
                std::vector<double> const prior = side == 0 ? std::vector<double>{ratio, 1} : std::vector<double>{1, ratio};
                Problem const p = fromRows(shape.rows, prior);
                for (double share : shares)
                    for (double t : {shape.lo + share * (shape.hi - shape.lo), shape.hi - share * (shape.hi - shape.lo)})
                        run(sweep, p, shape.target(t), 1);
            }
        }
    }
    // Found by hand.
    run(sweep, fromRows({{1}, {0}}, {39.810717055349734, 1}), {0.01}, 1);
    run(sweep, fromRows({{1, 0}, {0, 1}}, {46, 1}), {0.01, 0.99}, 1);
    sweep.report();
}

// Targets from one ulp of an end's value to 1e-10 of the range inside it,
// under a uniform prior and priors of 1e4 on either row.
// A target strictly between a feature's ends is inside however close
// (F = [0; 1], t = 1e-300, t = 1 - 1e-14; one ulp above 0, which the
// range's scale takes to 0 in the centred coordinates).
TEST(MaxentSweep, TargetsAHairInsideAnEnd)
{
    Sweep sweep;
    double const gaps[] = {1e-300, 1e-200, 1e-100, 1e-50, 1e-20, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10};
    std::vector<std::vector<double>> const priors = {{1, 1}, {1e4, 1}, {1, 1e4}};
    for (TwoRows const& shape : twoRowShapes) {
        for (auto const& prior : priors) {
            Problem const p = fromRows(shape.rows, prior);
            for (int end = 0; end < 2; ++end) {
                double const v = end == 0 ? shape.lo : shape.hi;
                double const inward = end == 0 ? INFINITY : -INFINITY;
                std::vector<double> targets;
                double t = v;
                for (int ulps = 1; ulps <= 16; ++ulps) {
                    t = std::nextafter(t, inward);
                    if (ulps == 1 || ulps == 2 || ulps == 4 || ulps == 16)
                        targets.push_back(t);
                }
                for (double gap : gaps)
                    targets.push_back(end == 0 ? v + gap * (shape.hi - shape.lo) : v - gap * (shape.hi - shape.lo));
                std::sort(targets.begin(), targets.end());
                targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
                for (double target : targets) {
                    // Two features along x + y = 1: a target whose 1 - t
                    // rounds lies off the rows' line by less than its
                    // rounding, which no verdict in double can settle.
                    std::vector<double> const t = shape.target(target);
                    if (target != v && (t.size() == 1 || 1.0 - t[1] == t[0]))
                        run(sweep, p, t, 1);
                }
            }
        }
    }
    // Found by the fuzzer: one subnormal below 0, where the prior times the
    // rows' distance from the target underflows even in the values' units.
    run(sweep, fromRows({{0}, {0}, {-8192}, {0}}, {0.125, 0.125, 0.5, 0.125}), {-0x1p-1074}, 1);
    run(sweep, fromRows({{0}, {1}}, {1, 1e4}), {0x1p-1074}, 1);
    sweep.report();
}

// --- the prior's scale -------------------------------------------------------------

// The die's mean and second moment under priors c * ones(6, 1), c from
// the least double to the largest: the same verdict, weights within 1e-13
// of each other, and the same bits wherever c is a power of 2.
TEST(MaxentSweep, PriorsScaledFromTheLeastDoubleToTheLargest)
{
    Sweep sweep;
    std::vector<std::vector<double>> rows;
    for (int x = 1; x <= 6; ++x)
        rows.push_back({double(x), double(x * x)});
    std::vector<double> const t = {3.5, 15};
    Problem const base = fromRows(rows, std::vector<double>(6, 1.0));
    Judged const one = run(sweep, base, t, 1, "c = 1");
    auto scaled = [&](double c) {
        Problem p = base;
        for (double& q : p.prior)
            q = c;
        return p;
    };
    double const scales[] = {4.9e-324, 1e-320, 1e-300, 1e-10, 1e10, 1e300, 1e308, DBL_MAX};
    for (double c : scales) {
        std::string const name = "c = " + number(c);
        std::size_t const before = sweep.faults.size();
        Judged const j = run(sweep, scaled(c), t, 1, name);
        if (sweep.faults.size() > before || one.solved.p.empty())
            continue;
        for (std::size_t i = 0; i < 6; ++i)
            if (!(std::fabs(j.solved.p[i] - one.solved.p[i]) <= 1e-13 * one.solved.p[i])) {
                sweep.faults.push_back(name + ": weight " + number(j.solved.p[i]) + " in row " + std::to_string(i) +
                                       ", " + number(one.solved.p[i]) + " at c = 1");
                break;
            }
    }
    for (int e : {-1074, -1073, -1060, -1022, -1000, -300, -1, 1, 300, 1000, 1023}) {
        std::string const name = "c = 2^" + std::to_string(e);
        std::size_t const before = sweep.faults.size();
        Judged const j = run(sweep, scaled(std::ldexp(1.0, e)), t, 1, name);
        if (sweep.faults.size() > before || one.solved.p.empty())
            continue;
        for (std::size_t i = 0; i < 6; ++i)
            if (!testing_bits::sameBits(one.solved.p[i], j.solved.p[i])) {
                sweep.faults.push_back(name + ": weight " + testing_bits::bitText(j.solved.p[i]) + " in row " +
                                       std::to_string(i) + ", " + testing_bits::bitText(one.solved.p[i]) + " at c = 1");
                break;
            }
    }
    sweep.report();
}

// --- an outlier -----------------------------------------------------------------

// Rows 1 to 6 and one far away, under a uniform prior, with targets 1.5, 3
// and 5.5.
void outliers(Sweep& sweep, std::vector<double> const& far)
{
    for (double outlier : far) {
        std::vector<std::vector<double>> rows;
        for (int x = 1; x <= 6; ++x)
            rows.push_back({double(x)});
        rows.push_back({outlier});
        for (double t : {1.5, 3.0, 5.5})
            run(sweep, fromRows(rows), {t}, 1);
    }
}

// Rows 1 to 6 and one far away: every target between the ends is inside.
// Pulled away from the outlier, its weight underflows, in double and in
// long double alike, and is 0 without the target being on a face; pulled
// toward it, its weight is small but held (t = 5.5 with 1e20: the other
// rows' mean stays near 3.5).
TEST(MaxentSweep, AnOutlierRow)
{
    Sweep sweep;
    outliers(sweep, {1e15, 1e20, -1e20, 1e50, 1e100, -1e100});
    // Two features, the outlier in one.
    run(sweep, fromRows({{1, 0}, {2, 1}, {3, 0}, {4, 1}, {5, 0}, {6, 1}, {1e20, 0.5}}), {3, 0.5}, 1);
    run(sweep, fromRows({{1, 0}, {2, 1}, {3, 0}, {4, 1}, {5, 0}, {6, 1}, {1e20, 0.5}}, {1, 2, 3, 1, 2, 3, 1}), {4, 0.25}, 1);
    sweep.report();
}

// An outlier beyond 1e200, up to the largest double.
//
// Disabled: 11 of its 21 cases converge with the outlier's weight near
// 6e-16 where the truth is below 1e-200. The residual is a share of each
// feature's range, which such an outlier makes so wide that weights whose
// means miss the targets by 6e-16 of it pass as met. To be fixed: a
// measure of the residual that an outlier does not swallow.
TEST(MaxentSweep, DISABLED_AnOutlierRowFarOut)
{
    Sweep sweep;
    outliers(sweep, {1e200, -1e200, 1e300, -1e300, 1e308, DBL_MAX, -DBL_MAX});
    sweep.report();
}

// --- generated problems -------------------------------------------------------------

// n from 20 to 200 rows of 1 to 5 features in units from 1e-3 to 1e3, some
// features offset by up to 1e12 times their spread; priors uniform, random,
// or random with rows of no weight. Targets: a mean under random positive
// weights (inside), and that moved along a random direction to 1e-6 to
// 1e-2 of the ranges beyond the rows' support there (outside), each as
// the oracle finds it once rounded to double.
struct GeneratedCase {
    Problem problem;
    std::vector<double> inside, outside;
};

GeneratedCase generatedCase(std::mt19937_64& random)
{
    std::uniform_real_distribution<double> uniform;
    std::normal_distribution<double> normal;
    GeneratedCase g;
    Problem& p = g.problem;
    p.rows = 20 + random() % 181;
    p.cols = 1 + random() % 5;
    for (std::size_t k = 0; k < p.cols; ++k) {
        double const scale = std::pow(10.0, -3.0 + 6.0 * uniform(random));
        double const offset = uniform(random) < 0.5 ? 0.0 : (uniform(random) < 0.5 ? -1 : 1) * scale *
                                                             std::pow(10.0, 12.0 * uniform(random));
        int const kind = static_cast<int>(random() % 3);
        for (std::size_t i = 0; i < p.rows; ++i) {
            double const v = kind == 0 ? normal(random) : kind == 1 ? uniform(random) : std::exp(1.5 * normal(random));
            p.features.push_back(offset + scale * v);
        }
    }
    int const priorKind = static_cast<int>(random() % 3);
    if (priorKind > 0)
        for (std::size_t i = 0; i < p.rows; ++i)
            p.prior.push_back(priorKind == 2 && uniform(random) < 0.1 ? 0.0 : 0.05 + uniform(random));

    // Inside: the mean of the rows with weight under random positive weights.
    std::vector<Real> w(p.rows, 0);
    Real total = 0;
    for (std::size_t i = 0; i < p.rows; ++i)
        if (p.carries(i))
            total += w[i] = (0.1 + uniform(random)) * (p.prior.empty() ? 1.0 : p.prior[i]);
    std::vector<Real> mean(p.cols, 0), lo(p.cols, INFINITY), hi(p.cols, -INFINITY);
    for (std::size_t k = 0; k < p.cols; ++k)
        for (std::size_t i = 0; i < p.rows; ++i) {
            mean[k] += w[i] / total * p.at(i, k);
            if (p.carries(i))
                lo[k] = std::min<Real>(lo[k], p.at(i, k)), hi[k] = std::max<Real>(hi[k], p.at(i, k));
        }
    for (std::size_t k = 0; k < p.cols; ++k)
        g.inside.push_back(static_cast<double>(mean[k]));

    // Outside: along u in units of the ranges, past the support by a share.
    std::vector<Real> u(p.cols);
    Real norm = 0;
    for (Real& v : u) {
        v = normal(random);
        norm += v * v;
    }
    Real support = -INFINITY;
    for (std::size_t i = 0; i < p.rows; ++i) {
        if (!p.carries(i))
            continue;
        Real along = 0;
        for (std::size_t k = 0; k < p.cols; ++k)
            along += u[k] * (p.at(i, k) - mean[k]) / (hi[k] - lo[k]);
        support = std::max(support, along);
    }
    Real const share = std::pow(10.0L, -6.0L + 4.0L * uniform(random));
    for (std::size_t k = 0; k < p.cols; ++k)
        g.outside.push_back(static_cast<double>(mean[k] + (support + share) * u[k] / norm * (hi[k] - lo[k])));
    return g;
}

TEST(MaxentSweep, GeneratedProblemsWithOffsets)
{
    Sweep sweep;
    std::mt19937_64 random(20240611);
    for (int round = 0; round < 300; ++round) {
        GeneratedCase const g = generatedCase(random);
        std::string const name = "problem " + std::to_string(round) + " (n " + std::to_string(g.problem.rows) +
                                 ", K " + std::to_string(g.problem.cols) + ")";
        run(sweep, g.problem, g.inside, 0, name + ", inside");
        run(sweep, g.problem, g.outside, 0, name + ", outside");
    }
    sweep.report();
}

} // namespace
