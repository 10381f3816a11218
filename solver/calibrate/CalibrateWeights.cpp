#include "CalibrateWeights.h"

#include "CalibrationConflict.h"
#include "CalibrationDependence.h"
#include "CalibrationObjective.h"
#include "CalibrationReport.h"
#include "ConflictWords.h"
#include "CalibrationWeights.h"
#include "DistanceWeighing.h"
#include "Distances.h"
#include "Feasibility.h"
#include "MaxentWeights.h"
#include "RowPasses.h"
#include "SparseCalibration.h"
#include "SparseFeatures.h"
#include "ThreadCount.h"
#include "ThreadTeam.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <stdexcept>

namespace qel {

namespace {

using calibrate::CalibrationRows;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// Newton's steps before the totals are asked whether the bounds can meet
// them at all, where the residual is still above farResidual.
constexpr int firstLeg = 30;
constexpr double farResidual = 1e-6;

bool sameName(std::string const& a, char const* b)
{
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && b[i] == '\0';
}

// The registered method of that name, whatever its case; false for none.
bool methodNamed(std::string const& name, CalibrationMethod& method)
{
#define QEL_DISTANCE_FIND(id, type)              \
    if (sameName(name, #id)) {                   \
        method = CalibrationMethod::id;          \
        return true;                             \
    }
    QEL_CALIBRATION_DISTANCES(QEL_DISTANCE_FIND)
#undef QEL_DISTANCE_FIND
    return false;
}

std::string methodList()
{
    std::string list;
    std::vector<std::string> const names = calibrationMethods();
    for (std::size_t j = 0; j < names.size(); ++j)
        list += (j == 0 ? "" : j + 1 == names.size() ? " or " : ", ") + ("'" + names[j] + "'");
    return list;
}

template <class D>
std::string boundsFailure(CalibrationProblemView const& p, char const* name)
{
    if (p.bounds == nullptr)
        return D::boundsRequired ? std::string("'Bounds' is required by the method '") + name + "'" : std::string();
    std::size_t const pairs = p.boundsPerUnit ? p.rows : 1;
    std::size_t const stride = p.boundsPerUnit ? p.rows : 1;
    for (std::size_t i = 0; i < pairs; ++i) {
        double const L = p.bounds[i], U = p.bounds[i + stride];
        std::string const where = p.boundsPerUnit ? " (row " + std::to_string(i + 1) + ")" : std::string();
        if (std::isnan(L) || std::isnan(U))
            return "'Bounds' must not be NaN" + where;
        if (!(L < U))
            return "'Bounds' must have L < U" + where;
        if (char const* why = D::boundsRule(L, U))
            return std::string("'Bounds' must fit the method: ") + why + where;
    }
    return std::string();
}

// One solve: the totals (cols of them) against one design column.
template <class D>
CalibrationResult solveOne(CalibrationProblemView const& view, double const* design, std::vector<double> const& totals,
                           double* weights, CalibrationOptions const& options, ThreadTeam& team)
{
    std::size_t const n = view.rows;
    std::size_t const K = view.cols;
    CalibrationRows rows;
    rows.features = view.features;
    rows.rows = n;
    rows.design = design;
    rows.scale = view.scale;
    rows.bounds = view.bounds;
    rows.perUnit = view.boundsPerUnit;
    rows.none = D::noBounds();
    // Each column about 0, over the range with 0 in it of its values where
    // the design weight is positive (a column of zeros as it is), found by
    // maxentWeights' threaded pass.
    for (std::size_t k = 0; k < K; ++k) {
        ValueRange const range = columnRange(view.features + k * n, design, n, team);
        double const lo = std::fmin(range.lo, 0.0);
        double const hi = std::fmax(range.hi, 0.0);
        rows.columns.push_back(k);
        rows.centrings.push_back(lo < hi ? Centring(lo, hi, 0.0) : Centring(0.0, 1.0, 0.0));
    }
    std::vector<double> scaledTotals(K), size;
    for (std::size_t k = 0; k < K; ++k)
        scaledTotals[k] = rows.centrings[k](totals[k]);
    size = calibrate::chunkSums(n, K, team, [&](std::size_t, std::size_t begin, std::size_t end, double* partial) {
        for (std::size_t k = 0; k < K; ++k)
            for (std::size_t i = begin; i < end; ++i)
                partial[k] += design[i] > 0.0 ? design[i] * std::fabs(rows.x(i, k)) : 0.0;
    });

    // sum d q x x^T: the linear distance's Hessian without bounds.
    CalibrationRows plain = rows;
    plain.bounds = nullptr;
    plain.none = distance::Linear::noBounds();
    std::vector<double> gram;
    {
        std::vector<double> const zero(K, 0.0);
        DualProblem const all = calibrate::dualProblemOf(plain);
        DualEvaluator pass(all, team);
        DualEvaluation sums;
        pass.evaluate(zero.data(), calibrate::DistanceWeighing<distance::Linear>(plain), sums);
        gram = std::move(sums.moments);
    }
    calibrate::Dependence const dep = calibrate::dependence(rows, gram, scaledTotals, size);

    CalibrationResult result;
    result.lambda.assign(K, 0.0);
    result.dropped = dep.dropped;
    auto const noWeights = [&](std::string message) {
        result.status = CalibrationStatus::infeasible;
        result.lambda.assign(K, nan);
        for (std::size_t i = 0; i < n; ++i)
            weights[i] = nan;
        result.residual = nan;
        result.gLow = result.gHigh = nan;
        result.effectiveSampleSize = result.designEffect = nan;
        Conflict const conflict =
            calibrate::conflictOf(rows, calibrate::weightBoxOf<D>(rows), scaledTotals, size, calibrate::infeasibleShare);
        result.conflict = conflict.columns;
        result.singleFixes = conflict.singleFixes;
        result.message = std::move(message) + calibrate::conflictClause(conflict, K, options.names);
        return result;
    };
    if (dep.contradicting < K)
        return noWeights("no weights meet the totals: the total of " +
                         columnsNamed({dep.contradicting}, &options.names) +
                         ", a combination of the others, contradicts theirs");

    CalibrationRows kept = rows;
    kept.columns.clear();
    kept.centrings.clear();
    std::vector<double> keptTotals, keptSize, curvature;
    for (std::size_t a : dep.kept) {
        kept.columns.push_back(rows.columns[a]);
        kept.centrings.push_back(rows.centrings[a]);
        keptTotals.push_back(scaledTotals[a]);
        keptSize.push_back(size[a]);
        for (std::size_t b : dep.kept)
            curvature.push_back(gram[a * K + b]);
    }
    bool const exactFirst = D::quadratic && view.bounds == nullptr;
    // Whether any weights within the box meet the totals, asked once: where
    // Newton has not come near them after its first steps (the dual runs
    // off to infinity when they cannot be met), or where it stops short.
    bool asked = false;
    auto const noWeightsWithinBounds = [&](std::vector<double> const& lambda) -> std::optional<std::string> {
        asked = true;
        // Over w = g d, the rows in their units: the programme's
        // coefficients are then of order 1, as its tolerances take them.
        calibrate::WeightBox const box = calibrate::weightBoxOf<D>(rows);
        if (!box.boxed)
            return std::nullopt; // the columns are independent: X'w = T has solutions
        calibrate::TotalsProgramme const programme =
            calibrate::totalsProgramme(rows, box, dep.kept, scaledTotals, size);
        FeasibilityProblem const& lp = programme.problem;
        std::size_t const m = dep.kept.size();
        // Where the totals cannot be met, the dual falls without end along
        // a direction y with y . T above the most that y . X'w reaches over
        // the box: the iterate itself is then a certificate, checked as the
        // programme's are. Else the programme decides.
        double margin = certificateMarginOf(lp, lambda);
        if (!(margin > certificateMargin)) {
            Feasibility const verdict = findFeasible(lp, calibrate::infeasibleShare * programme.largest,
                                                     calibrate::fixedSteps + calibrate::stepsPerRow * m);
            if (verdict.feasible)
                return std::nullopt;
            margin = certificateMarginOf(lp, verdict.multipliers);
        }
        if (!(margin > certificateMargin))
            return std::nullopt;
        return std::string("no weights within the bounds meet the totals") + calibrate::marginText(margin);
    };
    // The shared driver, stepped: first to firstLeg steps, then (unless the
    // totals were found out of reach) on to the limit.
    using Objective = calibrate::CalibrationObjective<D>;
    Objective objective(kept, keptTotals, keptSize, team);
    DampedNewton<Objective, calibrate::CalibrationPoint> newton(
        objective, calibrate::calibrationSettings(curvature, exactFirst, options.maxIterations));
    {
        std::vector<double> origin(kept.cols(), 0.0);
        calibrate::CalibrationPoint start;
        objective(origin, start, true);
        newton.set(std::move(origin), std::move(start));
    }
    bool stalledHere = false; // no step improves the dual
    auto const stepUntil = [&](int limit) {
        while (!stalledHere && newton.test() == NewtonTest::keepGoing && newton.iterations() < limit)
            stalledHere = stalled(newton.iterate());
    };
    stepUntil(firstLeg);
    if (newton.point().residual > calibrate::goalResidual && newton.iterations() < options.maxIterations) {
        if (newton.point().residual > farResidual) {
            if (std::optional<std::string> why = noWeightsWithinBounds(newton.x())) {
                CalibrationResult none = noWeights(*why);
                none.iterations = newton.iterations();
                return none;
            }
        }
        stepUntil(options.maxIterations);
    }
    calibrate::NewtonRun const run{newton.x(), newton.iterations()};
    result.iterations = run.iterations;

    calibrate::WeightSummary const summary =
        calibrate::writeWeights<D>(kept, objective.pass(), run.lambda.data(), weights);
    // The residual from the weights alone, over every column, dropped ones too.
    std::vector<double> const met =
        calibrate::chunkSums(n, K, team, [&](std::size_t, std::size_t begin, std::size_t end, double* partial) {
            for (std::size_t k = 0; k < K; ++k)
                partial[k] = lanes::laneSum(end - begin, [&](std::size_t i) { return weights[begin + i] * rows.x(begin + i, k); });
        });
    result.residual = 0.0;
    for (std::size_t k = 0; k < K; ++k) {
        double const miss = std::fabs(met[k] - scaledTotals[k]);
        result.residual = std::fmax(result.residual, size[k] > 0.0 ? miss / size[k] : miss > 0.0 ? distance::inf : 0.0);
    }
    for (std::size_t a = 0; a < dep.kept.size(); ++a)
        result.lambda[dep.kept[a]] = rows.centrings[dep.kept[a]].lambdaOf(run.lambda[a]);
    if (calibrate::reportWeights<D>(summary, view.bounds == nullptr && rows.none.lo == 0.0, run.iterations, result))
        return result;

    if (!asked) {
        if (std::optional<std::string> why = noWeightsWithinBounds(run.lambda)) {
            CalibrationResult none = noWeights(*why);
            none.iterations = run.iterations;
            return none;
        }
    }
    calibrate::reportUndecided(run.iterations, options.maxIterations, result);
    return result;
}

} // namespace

std::vector<std::string> calibrationMethods()
{
    std::vector<std::string> names;
#define QEL_DISTANCE_LIST(id, type) names.push_back(#id);
    QEL_CALIBRATION_DISTANCES(QEL_DISTANCE_LIST)
#undef QEL_DISTANCE_LIST
    return names;
}

std::string calibrationOptionsFailure(CalibrationProblemView const& problem, std::string const& method)
{
    CalibrationMethod m;
    if (!methodNamed(method, m))
        return "'Method' must be " + methodList();
    return distance::withDistance(m, [&](auto d) {
        return boundsFailure<decltype(d)>(problem, distance::nameOf(m));
    });
}

void calibrateWeightsMany(CalibrationProblemView const& problem, double const* totals, std::size_t sets,
                          double* weights, CalibrationResult* results, CalibrationOptions const& options)
{
    std::string const why = calibrationOptionsFailure(problem, options.method);
    if (!why.empty())
        throw std::invalid_argument(why);
    std::size_t const solves = maxentSolveCount(sets, problem.designColumns);
    if (solves == 0)
        throw std::invalid_argument("the total sets and the design's columns do not pair");
    CalibrationMethod method;
    methodNamed(options.method, method);
    std::size_t const n = problem.rows;
    std::size_t const K = problem.cols;
    ThreadTeam team(teamSize(solves, n, options.threads), options.interrupted);
    // A sparse X of few columns is solved over its columns in full, as a
    // full X is, to the same bits.
    std::vector<double> full;
    CalibrationProblemView view = problem;
    if (problem.sparse != nullptr && sparseSolvedInFull(n, K)) {
        full = calibrate::fullColumns(*problem.sparse, n, K);
        view.features = full.data();
        view.sparse = nullptr;
    }
    auto const one = [&](std::size_t s, ThreadTeam& on) {
        std::vector<double> t(K);
        std::size_t const set = sets == 1 ? 0 : s;
        for (std::size_t k = 0; k < K; ++k)
            t[k] = totals[k * sets + set];
        double const* const design = problem.design + (problem.designColumns == 1 ? 0 : s * n);
        if (view.sparse != nullptr) {
            results[s] = calibrate::sparseCalibration(method, view, design, t, weights + s * n, options, on);
            return;
        }
        results[s] = distance::withDistance(method, [&](auto d) {
            return solveOne<decltype(d)>(view, design, t, weights + s * n, options, on);
        });
    };
    if (team.sharesSolves(solves, n)) {
        team.forEach(solves, [&](std::size_t s) {
            ThreadTeam alone(1);
            one(s, alone);
        });
        return;
    }
    for (std::size_t s = 0; s < solves; ++s)
        one(s, team);
}

CalibrationResult calibrateWeights(CalibrationProblemView const& problem, double const* totals, double* weights,
                                   CalibrationOptions const& options)
{
    CalibrationProblemView first = problem;
    first.designColumns = 1;
    CalibrationResult result;
    calibrateWeightsMany(first, totals, 1, weights, &result, options);
    return result;
}

} // namespace qel
