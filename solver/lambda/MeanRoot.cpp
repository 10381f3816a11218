#include "MeanRoot.h"

#include "ThreadTeam.h"

#include <cmath>
#include <cstddef>
#include <limits>

namespace qel {

namespace {

// The log-ratio of the two sides' pull at mu, and its slope.
NewtonPoint logRatioAt(double mu, DualEvaluator& evaluator, DualEvaluation& at)
{
    evaluator.evaluate(&mu, at);
    double const pulled = at.pull[0];
    double const pushed = at.push[0];
    return {std::log(pulled) - std::log(pushed), at.pullSquares[0] / pulled + at.pushSquares(0) / pushed};
}

} // namespace

NewtonResult meanRoot(DualProblem const& problem, DualEvaluator& evaluator, double start)
{
    Centring const& centring = problem.centrings[0];
    double const none = std::numeric_limits<double>::quiet_NaN();

    // Bounds of the root from the values nearest the target on either side:
    // beyond them one side's pull outweighs the whole of the other's.
    // Each side's pull is summed with the prior's weights; the ends' rows
    // bring their own (the largest weight among them, for the bound).
    double nearestBelow = -std::numeric_limits<double>::infinity();
    double nearestAbove = std::numeric_limits<double>::infinity();
    double sumBelow = 0.0;
    double sumAbove = 0.0;
    double atHighest = 0.0; // the prior's weight at the largest d, and at the least
    double atLowest = 0.0;
    bool vanished = false;  // a value beside the target, in the scaling
    inPieces(problem.rows, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end && !vanished; ++i) {
            if (!problem.carries(i))
                continue;
            double const x = problem.feature(i, 0);
            double const d = centring(x);
            double const q = problem.priorOf(i);
            vanished = d == 0.0 && x != centring.target();
            if (d == centring.highest())
                atHighest = std::fmax(atHighest, q);
            if (d == centring.lowest())
                atLowest = std::fmax(atLowest, q);
            if (d < 0.0) {
                sumBelow -= q * d;
                if (d > nearestBelow)
                    nearestBelow = d;
            } else if (d > 0.0) {
                sumAbove += q * d;
                if (d < nearestAbove)
                    nearestAbove = d;
            }
        }
    });
    if (vanished)
        return {none, 0}; // a value beside the target vanished in the scaling
    if (!(atHighest > 0.0 && atLowest > 0.0))
        return {none, 0}; // the ends carry no weight: the centring is not these rows'

    if (!(sumBelow > 0.0 && sumAbove > 0.0))
        return {none, 0}; // a side vanished in the scaling

    DualEvaluation evaluation;
    auto const f = [&](double mu) { return logRatioAt(mu, evaluator, evaluation); };
    double const mu = 0.0;
    NewtonPoint const at = f(mu);
    if (at.value == 0.0)
        return {mu, 1};
    constexpr double margin = 1.0 + 0x1p-40; // the bound is the root itself for two values
    double a = 0.0; // the log-ratio is below 0 at a
    double b = 0.0; // and above 0 at b
    if (at.value < 0.0) {
        double const bound = (std::log(sumBelow) - std::log(atHighest * centring.highest()))
                           / (centring.highest() - nearestBelow);
        b = bound > 0.0 ? bound * margin : std::numeric_limits<double>::min();
    } else {
        double const bound = (std::log(atLowest * -centring.lowest()) - std::log(sumAbove))
                           / (nearestAbove - centring.lowest());
        a = bound < 0.0 ? bound * margin : -std::numeric_limits<double>::min();
    }
    // Values next to the target, seen in units of a vast range, put the
    // bound beyond double; a root beyond it would give no finite lambda.
    double const largest = std::numeric_limits<double>::max();
    a = std::fmax(a, -largest);
    b = std::fmin(b, largest);
    if (!(std::isfinite(a) && std::isfinite(b)))
        return {none, 1};
    if (start != 0.0 && start > a && start < b) {
        // From the caller's point, nearer the root than 0, inside the same
        // bracket.
        NewtonPoint const there = f(start);
        if (there.value == 0.0)
            return {start, 2};
        if (std::isfinite(there.value) && std::isfinite(there.slope)) {
            if (there.value < 0.0)
                a = start;
            else
                b = start;
            return newtonIterate(f, start, there, a, b, 2, maxRootEvaluations);
        }
    }
    return newtonIterate(f, mu, at, a, b, 1, maxRootEvaluations);
}

namespace {

// each(d, log(q |d|) + mu d) for the rows with weight whose d is not 0, in
// pieces that ask about Ctrl-C.
template <class Each>
void forEachTerm(DualProblem const& problem, double mu, Each const& each)
{
    Centring const& centring = problem.centrings[0];
    inPieces(problem.rows, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            if (!problem.carries(i))
                continue;
            double const d = centring(problem.feature(i, 0));
            if (d != 0.0)
                each(d, std::log(problem.priorOf(i)) + std::log(std::fabs(d)) + mu * d);
        }
    });
}

// log(sum over d > 0 of q d e^(mu d)) - log(sum over d < 0 of q |d| e^(mu d)),
// and its slope: the difference of the two sides' means of d, each side
// weighted by its own terms.
NewtonPoint logRatioInLogs(DualProblem const& problem, double mu)
{
    double const minusInfinity = -std::numeric_limits<double>::infinity();
    double top[2] = {minusInfinity, minusInfinity}; // the largest log term of each side: above, below
    forEachTerm(problem, mu, [&](double d, double term) {
        int const side = d > 0.0 ? 0 : 1;
        top[side] = std::fmax(top[side], term);
    });
    double sum[2] = {0.0, 0.0};    // the terms of each side over e^top
    double moment[2] = {0.0, 0.0}; // and times d
    forEachTerm(problem, mu, [&](double d, double term) {
        int const side = d > 0.0 ? 0 : 1;
        double const w = std::exp(term - top[side]);
        sum[side] += w;
        moment[side] += w * d;
    });
    double const value = (top[0] + std::log(sum[0])) - (top[1] + std::log(sum[1]));
    return {value, moment[0] / sum[0] - moment[1] / sum[1]};
}

} // namespace

NewtonResult meanRootInLogs(DualProblem const& problem)
{
    double const none = std::numeric_limits<double>::quiet_NaN();
    auto const f = [&](double mu) { return logRatioInLogs(problem, mu); };
    NewtonPoint at = f(0.0);
    int evaluations = 1;
    if (!std::isfinite(at.value))
        return {none, evaluations}; // a side with no weight
    if (at.value == 0.0)
        return {0.0, evaluations};
    // A bracket by doubling from a step of one unit of the span: the root
    // lies some hundreds of units out at most, where one side's terms fall
    // below the least double.
    double const outward = at.value < 0.0 ? 1.0 : -1.0;
    double far = outward / problem.centrings[0].span();
    double near = 0.0;
    NewtonPoint there = f(far);
    ++evaluations;
    while (std::isfinite(there.value) && (there.value < 0.0) == (at.value < 0.0) &&
           evaluations < maxRootEvaluations) {
        near = far;
        far *= 2.0;
        there = f(far);
        ++evaluations;
    }
    if (!std::isfinite(there.value) || (there.value < 0.0) == (at.value < 0.0))
        return {none, evaluations};
    double const a = outward > 0.0 ? near : far;
    double const b = outward > 0.0 ? far : near;
    return newtonIterate(f, far, there, a, b, evaluations, maxRootEvaluations);
}

} // namespace qel
