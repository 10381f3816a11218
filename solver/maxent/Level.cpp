// A level's solve: damped Newton on the dual, watched for a face or a
// certificate on the way, then the verdict and the weights.

#include "Level.h"

#include "CompensatedSum.h"
#include "DampedNewton.h"
#include "Directions.h"
#include "MeanRoot.h"
#include "Tolerances.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qel::maxent {

void Level::prepareEvaluator(std::vector<std::size_t> const& columns)
{
    problem_ = rows_; // the same rows in view, under the columns given
    problem_.cols = columns.size();
    problem_.centrings.clear();
    problem_.columns.clear();
    for (std::size_t a : columns) {
        problem_.centrings.push_back(g_.centrings[a]);
        problem_.columns.push_back(rows_.columns[a]);
    }
    // Its own bits are not those of getLambdaGamma's mending: one feature
    // may take the one-sweep pass.
    evaluator_ = std::make_unique<DualEvaluator>(problem_, team_, DualEvaluator::OneFeature::knownShift);
    DualObjective objective(problem_, *evaluator_);
    objective(std::vector<double>(columns.size(), 0.0), start_, true);
}

std::vector<double> Level::onActive(std::vector<double> const& x) const
{
    std::vector<double> u(g_.centrings.size(), 0.0);
    for (std::size_t j = 0; j < kept_.size(); ++j)
        u[kept_[j]] = x[j];
    return u;
}

void Level::writeWeights(std::vector<double> const& mu, DualEvaluation const& at, double* weights) const
{
    if (!rows_.mapped()) {
        evaluator_->weights(mu.data(), at, weights);
        return;
    }
    std::unique_ptr<double[]> const own(new double[rows_.rows]); // every one written
    evaluator_->weights(mu.data(), at, own.get());
    inPieces(g_.topRows, [weights](std::size_t begin, std::size_t end) { std::fill(weights + begin, weights + end, 0.0); });
    inPieces(rows_.rows, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            weights[rows_.row(i)] = own[i];
    });
}

void Level::writePrior(double* weights) const
{
    double const sum = priorTotal();
    if (!!rows_.mapped())
        inPieces(g_.topRows, [weights](std::size_t begin, std::size_t end) { std::fill(weights + begin, weights + end, 0.0); });
    inPieces(rows_.rows, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            double const q = rows_.priorOf(i);
            weights[rows_.row(i)] = q > 0.0 ? q / sum : 0.0;
        }
    });
}

double Level::priorTotal() const
{
    CompensatedSum total;
    inPieces(rows_.rows, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            total.add(rows_.priorOf(i));
    });
    return total.value();
}

Outcome Level::solve(double* weights, int iterationsBefore)
{
    std::size_t const A = g_.centrings.size();
    if (decided_) {
        decided_->iterations = iterationsBefore;
        return *decided_;
    }
    if (end_) {
        // The rows at that end of the column form a face, exposed by the
        // column itself.
        std::size_t const a = end_->first;
        Centring const& centring = g_.centrings[a];
        std::vector<double> const normal = unit(A, a, end_->second);
        auto const atTarget = [&](std::size_t i) { return centring(rows_.feature(i, a)) == 0.0; };
        Outcome out = onFaceOf(rows_.subset(atTarget), normal, weights, iterationsBefore);
        if (out.undecidedWithoutWeights())
            if (std::optional<Outcome> apart = separatedByItself()) {
                apart->iterations = out.iterations;
                out = std::move(*apart);
            }
        out.dependent = dependent_;
        return out;
    }
    Outcome out;
    out.dependent = dependent_;
    out.mu.assign(A, 0.0);
    out.iterations = iterationsBefore;
    if (kept_.empty()) {
        // Every constraint holds on every row: the prior is the answer.
        writePrior(weights);
        out.reason = Reason::converged;
        out.logNormaliser = std::log(priorTotal());
        return out;
    }

    std::size_t const k = kept_.size();
    DualObjective objective(problem_, *evaluator_);
    DampedNewtonSettings settings;
    settings.maxIterations = std::max(0, g_.maxIterations - iterationsBefore);
    settings.goal = residualGoal;
    settings.maxStep = longestStep;
    DampedNewton<DualObjective, DualPoint> newton(objective, settings);
    newton.set(std::vector<double>(k, 0.0), start_);

    std::optional<Outcome> found;      // a verdict reached during the iteration
    bool searched = false;             // whether the simplex has looked for a face
    bool inside = false;               // and found none: the target is inside
    std::vector<double> stepBefore;    // the step before the last
    double residualBefore = newton.point().residual;
    bool rootTakesOver = false;        // from Newton, for one feature a hair inside an end
    // After each step: whether the iterate shows a verdict, or has met the
    // targets as closely as the sums can tell.
    auto const settled = [&]() {
        std::vector<double> const& x = newton.x();
        std::vector<double> const& step = newton.step();
        DualPoint const& point = newton.point();
        double const size = norm1(x);
        if (point.sums.shift < -separation * size) {
            // Every row's exponent below 0: x itself separates them from
            // the target.
            found = noWeighting(onActive(x), Reason::outsideHull);
            return true;
        }
        // Full steps that keep their direction and barely lower the
        // residual: the iterate running off along a face's normal, or
        // away from rows that cannot reach the target. Running off, each
        // step also points away from where the iterate was; steps that
        // come back from an overshoot (a skewed feature's first step) do
        // not, and are Newton's slow approach, which a face search would
        // only delay.
        bool const slow = point.residual > 0.1 * residualBefore;
        bool parallel = false;
        if (newton.fullStep() && !stepBefore.empty()) {
            double dot = 0.0, a2 = 0.0, b2 = 0.0, outward = 0.0;
            for (std::size_t j = 0; j < k; ++j) {
                dot += step[j] * stepBefore[j];
                a2 += step[j] * step[j];
                b2 += stepBefore[j] * stepBefore[j];
                outward += step[j] * (x[j] - step[j]);
            }
            parallel = dot > 0.9 * std::sqrt(a2 * b2) && outward > 0.0;
        }
        stepBefore = step;
        residualBefore = point.residual;
        // On one feature's exponential tail each step gains a like share,
        // going the same way: the root finder takes such a run on.
        if (slow && point.residual <= metResidual && !(k == 1 && parallel)) {
            // Met, and a step no longer gains a tenth: the residual is at
            // the rounding of the sums, where steps only wander (a thin
            // hull's dual is flat there to far below its value's rounding).
            return true;
        }
        if (!searched && newton.iterations() >= 3 && slow && parallel) {
            searched = true;
            found = exposeFace(weights, iterationsBefore + newton.iterations(), inside);
            // A face search that decides nothing leaves the target to Newton
            // (a target a hair inside an end looks like one running off).
            if (found && found->undecidedWithoutWeights()) {
                found.reset();
                rootTakesOver = k == 1; // one feature: its root finder
                return rootTakesOver;
            }
            return found.has_value();
        }
        return false;
    };
    NewtonTest test = NewtonTest::keepGoing;
    bool stalledHere = false; // no step improves the dual
    for (;;) {
        test = newton.test();
        if (test != NewtonTest::keepGoing)
            break;
        if (stalled(newton.iterate())) {
            stalledHere = true;
            break;
        }
        if (settled())
            break;
    }
    if (!found && stalledHere && newton.point().residual > residualGoal) {
        // Where the dual's value is flat to within its rounding, the line
        // search cannot see a full step's gain, yet the step still brings
        // the gradient nearer 0 (a thin hull needs a long mu, whose
        // exponents round coarsely): a few full steps taken while they do.
        for (int polish = 0; polish < polishSteps && newton.polish(); ++polish) {
        }
    }
    std::vector<double> mu = newton.x();
    DualPoint at = newton.point();
    int iterations = newton.iterations();
    // One feature whose Newton falls short, as it does a hair inside an end
    // (each step on the dual's exponential tail gains one unit of mu): the
    // root of its means' log-ratio, which is nearly straight there, as
    // getLambdaGamma's mending finds it.
    bool rooted = false;
    auto const root = [&]() {
        rooted = true;
        NewtonResult result = meanRoot(problem_, *evaluator_, mu[0]);
        if (std::isnan(result.root) && result.evaluations == 0) {
            // A value beside the target that the range's scale takes to
            // 0: the root in the values' own units, carried back.
            double lo = std::numeric_limits<double>::infinity();
            double hi = -std::numeric_limits<double>::infinity();
            for (std::size_t i = 0; i < problem_.rows; ++i)
                if (problem_.carries(i)) {
                    lo = std::fmin(lo, problem_.feature(i, 0));
                    hi = std::fmax(hi, problem_.feature(i, 0));
                }
            DualProblem unscaled = problem_;
            unscaled.centrings[0] = Centring::unscaled(lo, hi, problem_.centrings[0].target());
            DualEvaluator own(unscaled, team_);
            result = meanRoot(unscaled, own);
            if (std::isnan(result.root) && result.evaluations == 0)
                result = meanRootInLogs(unscaled); // even there the prior times a distance underflows
            result.root = problem_.centrings[0].muOf(unscaled.centrings[0].lambdaOf(result.root));
        }
        iterations += result.evaluations;
        if (std::isfinite(result.root)) {
            DualPoint there;
            objective(std::vector<double>{result.root}, there, true);
            if (there.residual < at.residual) {
                mu.assign(1, result.root);
                at = std::move(there);
                if (at.residual <= residualGoal)
                    test = NewtonTest::converged;
            }
        }
    };
    if (!found && k == 1 && (rootTakesOver || at.residual > rootResidual))
        root();
    out.iterations = iterationsBefore + iterations;
    // A verdict of the face search, with what the level knows of it.
    auto const decided = [&]() {
        found->dependent = dependent_;
        if (found->status() == MaxentStatus::infeasible)
            found->iterations = out.iterations;
        return *found;
    };
    if (found)
        return decided();
    // Converged or not, a target that Newton's weights do not prove inside
    // is decided by the simplex.
    auto const met = [&]() { return test == NewtonTest::converged || at.residual <= metResidual; };
    if (!searched && !(met() && provedInside(at, k))) {
        searched = true;
        found = exposeFace(weights, out.iterations, inside);
        if (found && found->undecidedWithoutWeights()) {
            // The face search decides nothing: the iteration's answer
            // stands, for one feature its root finder's.
            found.reset();
            if (k == 1 && !rooted) {
                root();
                out.iterations = iterationsBefore + iterations;
            }
        }
        if (found)
            return decided();
    }
    writeWeights(mu, at.sums, weights);
    for (std::size_t j = 0; j < k; ++j)
        out.mu[kept_[j]] = mu[j];
    out.logNormaliser = at.sums.logNormaliser();
    if (met())
        out.reason = Reason::converged;
    else
        out.reason = test == NewtonTest::iterationLimit ? Reason::iterationLimit : Reason::noImprovingStep;
    return out;
}

Outcome solveRows(Geometry const& geometry, DualProblem const& rows, std::vector<std::size_t> const& columns,
                  ThreadTeam& team, double* weights, int iterationsBefore)
{
    Level level(geometry, rows, columns, team);
    level.analyse();
    return level.solve(weights, iterationsBefore);
}

} // namespace qel::maxent
