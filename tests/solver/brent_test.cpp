#include "GetLambdaGamma.h"
#include "BrentSearch.h"

#include "Bits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using qel::RealMatrix;
using testing_bits::bitsOf;

double const nan = std::numeric_limits<double>::quiet_NaN();
double const golden = 0.381966;

// The objective of one search. It records every point brent asks for and
// checks each as it comes against what a bracketing search must keep: the
// start comes first; every later trial lies strictly inside the bracket as
// given, and inside the bracket as the values handed back have narrowed it;
// there are no more evaluations than the limit allows. A trial may land on a
// narrowed end: a step shorter than tol1 is taken as tol1, so after a worse
// trial at x - tol1 the next short step from the same x evaluates it again.
class RecordingObjective {
public:
    RecordingObjective(std::function<double(double)> f, double end1, double start, double end2,
                       int maxIter)
        : lower(std::min(end1, end2)), upper(std::max(end1, end2)), f(std::move(f)), start(start),
          lowEnd(lower), highEnd(upper),
          evaluationLimit(maxIter > 0 ? std::size_t(maxIter) + 1 : 1)
    {
    }

    double operator()(double point)
    {
        double const value = f(point);
        if (points.empty()) {
            EXPECT_BITS_EQ(start, point) << " (the first evaluation is not the start)";
            best = point;
            bestValue = value;
        } else {
            EXPECT_TRUE(lower <= point && point <= upper)
                << "trial " << points.size() << " at " << testing_bits::bitText(point)
                << " is outside the bracket (" << testing_bits::bitText(lower) << ", "
                << testing_bits::bitText(upper) << ")";
            EXPECT_TRUE(lowEnd < point && point < highEnd)
                << "trial " << points.size() << " at " << testing_bits::bitText(point)
                << " is an end of the bracket";
            narrow(point, value);
        }
        points.push_back(point);
        values.push_back(value);
        EXPECT_LE(points.size(), evaluationLimit) << "more evaluations than the limit allows";
        return value;
    }

    // The answer a search must give: the newest point holding the least
    // value seen. Nothing compares below a NaN, so a NaN start stays.
    double newestLeast() const
    {
        if (std::isnan(values.at(0)))
            return points[0];
        double least = values[0];
        for (double v : values)
            if (v < least)
                least = v;
        std::size_t newest = 0;
        for (std::size_t i = 0; i < values.size(); ++i)
            if (values[i] == least)
                newest = i;
        return points[newest];
    }

    std::vector<double> points; // every point evaluated, in order
    std::vector<double> values; // f at each of them
    double lower;               // the bracket as the values seen so far narrow it
    double upper;

private:
    // A value no greater than the best's moves the best to its point, and the
    // old best becomes the end on the far side; any other value (NaN too)
    // makes its point the end on its own side.
    void narrow(double u, double fu)
    {
        if (fu <= bestValue) {
            (u < best ? upper : lower) = best;
            best = u;
            bestValue = fu;
        } else {
            (u < best ? lower : upper) = u;
        }
    }

    std::function<double(double)> f;
    double start;
    double lowEnd; // the bracket as given
    double highEnd;
    std::size_t evaluationLimit;
    double best = nan;      // best point so far
    double bestValue = nan; // f there
};

RecordingObjective* active = nullptr;

double callActive(double point, RealMatrix const&, double) { return (*active)(point); }

struct Search {
    double result;
    RecordingObjective objective;
};

Search search(std::function<double(double)> f, double end1, double start, double end2, double tol,
              int maxIter)
{
    Search s{nan, RecordingObjective(std::move(f), end1, start, end2, maxIter)};
    active = &s.objective;
    s.result = qel::brent(callActive, RealMatrix(), 0.0, end1, start, end2, tol, maxIter);
    active = nullptr;
    EXPECT_BITS_EQ(s.objective.newestLeast(), s.result) << " (not the newest least point)";
    // Stopped before the limit, the search has narrowed the bracket to
    // 2 tol2 = 4 tol1 at its answer (and a little rounding).
    RecordingObjective const& o = s.objective;
    if (maxIter > 0 && o.points.size() <= std::size_t(maxIter)) {
        double const tol1 = tol * std::fabs(s.result) + 1e-10;
        double const rounding = 8 * std::numeric_limits<double>::epsilon()
                              * std::max(std::fabs(o.lower), std::fabs(o.upper));
        EXPECT_LE(o.upper - o.lower, 4 * tol1 + rounding) << "stopped while the bracket was wide";
    }
    return s;
}

std::vector<std::uint64_t> bitsOfAll(std::vector<double> const& points)
{
    std::vector<std::uint64_t> bits;
    for (double p : points)
        bits.push_back(bitsOf(p));
    return bits;
}

// The search with its ends given the other way round is the same search.
void expectSameWithEndsSwapped(Search const& s, std::function<double(double)> f, double end1,
                               double start, double end2, double tol, int maxIter)
{
    Search const swapped = search(std::move(f), end2, start, end1, tol, maxIter);
    EXPECT_BITS_EQ(s.result, swapped.result) << " (ends swapped)";
    EXPECT_EQ(bitsOfAll(s.objective.points), bitsOfAll(swapped.objective.points)) << "ends swapped";
}

double parabola(double x) { return (x - 3) * (x - 3); }
double kinked(double x) { return std::fabs(x - 0.7) + 0.1 * x * x; }
double constant(double) { return 1.0; }
double rising(double x) { return x; }
double falling(double x) { return -x; }
double nearZero(double x) { return (x - 3e-10) * (x - 3e-10); }
double nanEverywhere(double) { return nan; }
double nanBelowMinus10(double x) { return x < -10 ? nan : parabola(x); }

// The start, then golden steps from each trial toward the lower end.
std::vector<double> goldenWalkDown(double lower, double start, int steps)
{
    std::vector<double> walk = {start};
    for (int i = 0; i < steps; ++i)
        walk.push_back(walk.back() + golden * (lower - walk.back()));
    return walk;
}

struct SearchCase {
    char const* name;
    double (*f)(double);
    double end1, start, end2, tol;
    int maxIter;
    std::optional<double> result;        // its bits, where pinned
    std::vector<double> leadingTrials;   // the first points evaluated, to the bit
    std::optional<std::size_t> evaluations; // how many, where pinned
    std::optional<double> answerNear;    // a point the bracket keeps and the answer nears ...
    double within = 0.0;                 // ... this closely
};

std::vector<SearchCase> const searchCases = {
    {"smooth quadratic", parabola, -100.0, 0.0, 100.0, 1e-8, 100, {}, {}, {}, 3.0, 1e-6},
    // Golden steps and accepted fits, every trial pinned.
    {"kinked", kinked, 5.0, 1.0, -2.0, 1e-6, 50, 0x1.666661738b5bep-1,
     {0x1p+0, 0x1.43910c2c5e2cep+1, -0x1.2acc92146a1a8p-3, 0x1.95664aba624f4p+0,
      0x1.1fe68fe86c892p-1, 0x1.949ac65e5e534p-2, 0x1.757fbca1a9e8ap-1, 0x1.aa66d2e82dfdap-1,
      0x1.54cda62ef09e1p-1, 0x1.4098a67f463b1p-1, 0x1.614abcf1ff85ap-1, 0x1.6902a5d0ce6dbp-1,
      0x1.6dc7d3ba53c01p-1, 0x1.660feadb84d81p-1, 0x1.643d77ea8b08ep-1, 0x1.673032dfd49e8p-1,
      0x1.667e07f4691e1p-1, 0x1.66c215c676ad6p-1, 0x1.6653f8ad92677p-1, 0x1.6639fa228a07ep-1,
      0x1.6664096960be8p-1, 0x1.666a2c5606cd6p-1, 0x1.666661738b5bep-1, 0x1.666746a567bc2p-1,
      0x1.66657c41aefbap-1, 0x1.666609e81fdb4p-1, 0x1.6666b8fef6dc8p-1, 0x1.666682e3f1de2p-1,
      0x1.6666400324d99p-1},
     29, 0.7, 1e-6},
    {"minimum at the lower end", rising, -1.0, 0.5, 2.0, 1e-8, 100, {}, {}, {}, -1.0, 1e-7},
    {"minimum at the upper end", falling, -1.0, 0.5, 2.0, 1e-8, 100, {}, {}, {}, 2.0, 1e-7},
    // Ties go to the newer point: every trial is taken and the search walks
    // golden steps toward the lower end, the start being the midpoint.
    {"flat", constant, -100.0, 0.0, 100.0, 1e-8, 100, {}, goldenWalkDown(-100.0, 0.0, 5), {},
     -100.0, 1e-5},
    {"NaN everywhere: the start is never replaced", nanEverywhere, -100.0, 0.5, 100.0, 1e-8, 100,
     0.5, {}, 49, {}, 0.0},
    // A NaN value is no better: it moves the end on its side, so the next
    // golden step goes into the other half.
    {"NaN below -10", nanBelowMinus10, -100.0, 0.0, 100.0, 1e-8, 100, {},
     {0.0, golden * -100.0, golden * 100.0}, {}, 3.0, 1e-6},
    {"tiny bracket", nearZero, 0.0, 5e-10, 1e-9, 1e-8, 100, {}, {}, {}, 3e-10, 4e-10},
    {"degenerate bracket", parabola, 5.0, 5.0, 5.0, 1e-8, 100, 5.0, {5.0}, 1, {}, 0.0},
    // The limit counts trial points after the start; the best so far is returned.
    {"iteration limit", parabola, -100.0, 0.0, 100.0, 1e-8, 7, 0x1.64a8e503d50e1p+2, {}, 8, {}, 0.0},
    {"no iterations", parabola, -100.0, 0.25, 100.0, 1e-8, 0, 0.25, {0.25}, 1, {}, 0.0},
    {"negative iteration limit", parabola, -100.0, 0.25, 100.0, 1e-8, -5, 0.25, {0.25}, 1, {}, 0.0},
};

TEST(Brent, SearchesKeepTheBracketAndAnswerTheNewestLeastPoint)
{
    for (SearchCase const& c : searchCases) {
        SCOPED_TRACE(c.name);
        Search const s = search(c.f, c.end1, c.start, c.end2, c.tol, c.maxIter);
        std::vector<double> const& points = s.objective.points;
        if (c.result) {
            EXPECT_BITS_EQ(*c.result, s.result);
        }
        EXPECT_GE(points.size(), c.leadingTrials.size());
        for (std::size_t i = 0; i < c.leadingTrials.size() && i < points.size(); ++i)
            EXPECT_BITS_EQ(c.leadingTrials[i], points[i]) << " at trial " << i;
        if (c.evaluations) {
            EXPECT_EQ(*c.evaluations, points.size());
        }
        if (c.answerNear) {
            EXPECT_LE(s.objective.lower, *c.answerNear) << "the bracket lost the minimum";
            EXPECT_GE(s.objective.upper, *c.answerNear) << "the bracket lost the minimum";
            EXPECT_NEAR(*c.answerNear, s.result, c.within);
        }
        expectSameWithEndsSwapped(s, c.f, c.end1, c.start, c.end2, c.tol, c.maxIter);
    }
}

// Random brackets, starts, tolerances and limits over objectives with one
// minimum, with ties and flats, with several minima and with NaN stretches.
// Besides the checks every search gets: where the objective has one minimum
// the final bracket still holds it.
TEST(Brent, GeneratedSearchesKeepTheBracket)
{
    std::mt19937_64 generator(20261222);
    auto uniform = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(generator);
    };
    double const tolerances[] = {0.0, 1e-12, 1e-8, 1e-4, 0.1};
    for (int round = 0; round < 3000 && !::testing::Test::HasFailure(); ++round) {
        double const end1 = uniform(-1000.0, 1000.0);
        double const end2 = round % 50 == 0 ? end1 : end1 + uniform(-100.0, 100.0);
        double const lo = std::min(end1, end2);
        double const hi = std::max(end1, end2);
        int const where = round % 7;
        double const start = where == 0 ? lo : where == 1 ? hi : uniform(lo, hi);
        double const tol = tolerances[round % 5];
        int const maxIter = 1 + static_cast<int>(generator() % 150);
        double const c = uniform(lo - 10.0, hi + 10.0); // the minimum, perhaps outside
        double const scale = uniform(0.1, 10.0);
        int const family = static_cast<int>(generator() % 5);
        char const* const familyNames[] = {"quadratic", "kinked", "steps", "waves", "NaN stretch"};
        std::function<double(double)> f;
        switch (family) {
        case 0: f = [=](double x) { return scale * (x - c) * (x - c); }; break;
        case 1: f = [=](double x) { return std::fabs(x - c) + 0.01 * scale * (x - c) * (x - c); }; break;
        case 2: f = [=](double x) { return std::floor(std::fabs(x - c) / scale); }; break;
        case 3: f = [=](double x) { return std::sin(x / scale) + 0.001 * (x - c) * (x - c); }; break;
        default: f = [=](double x) { return std::fabs(x - c) < scale ? nan : (x - c) * (x - c); };
        }
        char trace[256];
        std::snprintf(trace, sizeof trace,
                      "round %d: %s, c %a, scale %a, ends %a %a, start %a, tol %g, maxIter %d", round,
                      familyNames[family], c, scale, end1, end2, start, tol, maxIter);
        SCOPED_TRACE(trace);
        Search const s = search(f, end1, start, end2, tol, maxIter);
        if (family <= 1) {
            double const kept = std::clamp(c, lo, hi);
            EXPECT_TRUE(s.objective.lower <= kept && kept <= s.objective.upper)
                << "the bracket lost the minimum " << testing_bits::bitText(kept);
        }
        expectSameWithEndsSwapped(s, f, end1, start, end2, tol, maxIter);
    }
}

// A step shorter than tol1 is lengthened to tol1 in its own direction; the
// sign of a zero step decides nothing (both give +tol1).
TEST(Brent, ShortStepsAreLengthenedToTheTolerance)
{
    struct Case {
        char const* name;
        double d, tol1, step;
    };
    Case const cases[] = {
        {"long step kept", -0.5, 0.25, -0.5},
        {"step of tol1 kept", 0.25, 0.25, 0.25},
        {"short positive", 1e-12, 0.25, 0.25},
        {"short negative", -1e-12, 0.25, -0.25},
        {"+0", 0.0, 0.25, 0.25},
        {"-0", -0.0, 0.25, 0.25},
        {"NaN stays", nan, 0.25, nan},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_BITS_EQ(c.step, qel::stepAtLeastTolerance(c.d, c.tol1));
    }
}

TEST(Brent, PassesDataAndExtraThroughUnread)
{
    static RealMatrix const* seenData = nullptr;
    static double seenExtra = 0.0;
    RealMatrix data(2, 3);
    qel::brent([](double x, RealMatrix const& d, double e) {
        seenData = &d;
        seenExtra = e;
        return x * x;
    }, data, -0.0, -1.0, 0.5, 1.0, 1e-8, 3);
    EXPECT_EQ(seenData, &data);
    EXPECT_BITS_EQ(-0.0, seenExtra);
}

// Outside its bracket the start is not moved in: the first golden step is
// taken from it, itself outside.
TEST(Brent, StartOutsideTheBracketIsNotRejected)
{
    std::vector<double> points;
    static std::vector<double>* seen = nullptr;
    seen = &points;
    qel::brent([](double x, RealMatrix const&, double) {
        seen->push_back(x);
        return parabola(x);
    }, RealMatrix(), 0.0, -1.0, 10.0, 1.0, 1e-8, 1);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_BITS_EQ(10.0 + golden * (-1.0 - 10.0), points[1]);
}

} // namespace
