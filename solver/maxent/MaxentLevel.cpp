#include "MaxentLevel.h"

#include "CompensatedSum.h"
#include "DampedNewton.h"
#include "DenseCholesky.h"
#include "DualEvaluator.h"
#include "ExposingDirection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace qel::maxent {

namespace {

// Newton's goal: each constrained mean within this share of its feature's
// range of the target, about the last bits of the sums.
constexpr double residualGoal = 1e-15;
// An answer below this share stands as met when no step improves it.
constexpr double metResidual = 1e-12;
// Full steps tried after the line search stalls, each kept only when it
// lowers the residual.
constexpr int polishSteps = 3;
// A direction u separates the target from the rows when u . d_i is below
// -separation ||u||_1 on all of them: beyond what rounding of d and of the
// products can reach.
constexpr double separation = 1e-12;
// Rows within this share of ||u||_1 of a face's plane lie on it; within
// nearPlane they may, where the plane found is tilted.
constexpr double onPlane = 1e-10;
constexpr double nearPlane = 1e-6;
// Where a target lies outside by less than this (in d, along a direction of
// bounds 1), only a face's certificate can show it.
constexpr double separatingMargin = 1e-9;
// A column is a candidate combination of the columns before it when less
// than this share of its variance is its own: far above what rounding of the
// covariance leaves of a combination's share (eps times the square of its
// coefficients, which reach 1e4 for nearly parallel columns over few rows);
// it is dropped only when the combination is then constant over the rows to
// within onPlane, else it is a constraint of its own.
constexpr double dependentShare = 1e-6;
// Newton's weights prove the target inside when the least eigenvalue of
// their covariance exceeds, with this margin, what the gradient can hide;
// and exceeds this share of its largest diagonal entry, far above what
// rounding of the sums can make of it.
constexpr double insideMargin = 2.0;
constexpr double insideShare = 1e-9;
// The simplex's direction meets its bound of 1 at a face (a longer one would
// push the rows off it further below); one well short of it is rounding
// about u = 0, the target inside.
constexpr double exposedSize = 0.5;

double norm1(std::vector<double> const& u)
{
    double s = 0.0;
    for (double v : u)
        s += std::fabs(v);
    return s;
}

// u . d_i for row i of rows, u over the active columns.
double projection(Geometry const& g, DualProblem const& rows, std::vector<double> const& u, std::size_t i)
{
    double s = 0.0;
    for (std::size_t a = 0; a < u.size(); ++a)
        if (u[a] != 0.0)
            s += u[a] * g.centrings[a](rows.feature(i, a));
    return s;
}

struct Extent {
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -std::numeric_limits<double>::infinity();
    std::size_t rows = 0; // with weight
};

// The range of u . d_i over the rows with weight.
Extent extentOf(Geometry const& g, DualProblem const& rows, std::vector<double> const& u)
{
    Extent e;
    for (std::size_t i = 0; i < rows.rows; ++i) {
        if (!rows.carries(i))
            continue;
        double const v = projection(g, rows, u, i);
        e.lowest = std::fmin(e.lowest, v);
        e.highest = std::fmax(e.highest, v);
        ++e.rows;
    }
    return e;
}

std::vector<double> unit(std::size_t size, std::size_t a, double sign)
{
    std::vector<double> u(size, 0.0);
    u[a] = sign;
    return u;
}

// A direction known to separate over the rows, when it does.
bool separates(Geometry const& g, DualProblem const& rows, std::vector<double> const& u)
{
    return extentOf(g, rows, u).highest < -separation * norm1(u);
}

Outcome noWeighting(std::vector<double> certificate, Reason reason)
{
    Outcome out;
    out.reason = reason;
    out.certificate = std::move(certificate);
    return out;
}

// f at mu for Newton: the dual log Z(mu) and its derivatives in centred
// coordinates, with the sums behind them.
struct DualPoint {
    double value = 0.0;
    double residual = 0.0;
    double noise = 0.0;
    std::vector<double> gradient;
    std::vector<double> hessian;
    DualEvaluation sums;
};

class DualObjective {
public:
    DualObjective(DualProblem const& problem, DualEvaluator& evaluator) : problem_(problem), evaluator_(evaluator) {}

    void operator()(std::vector<double> const& mu, DualPoint& at, bool withHessian)
    {
        std::size_t const k = mu.size();
        evaluator_.evaluate(mu.data(), at.sums,
                            withHessian ? DualEvaluator::Sums::all : DualEvaluator::Sums::withoutMoments);
        DualEvaluation const& s = at.sums;
        bool const usable = s.total > 0.0 && std::isfinite(s.total);
        at.value = usable ? s.logNormaliser() : std::numeric_limits<double>::infinity();
        at.noise = 32.0 * std::numeric_limits<double>::epsilon() * (1.0 + std::fabs(s.shift) + std::fabs(at.value - s.shift));
        at.gradient.resize(k);
        at.residual = 0.0;
        for (std::size_t j = 0; j < k; ++j) {
            at.gradient[j] = s.mean(j);
            double const share = std::fabs(at.gradient[j]) / problem_.centrings[j].span();
            at.residual = usable ? std::fmax(at.residual, share) : std::numeric_limits<double>::infinity();
        }
        if (withHessian) {
            at.hessian.resize(k * k);
            for (std::size_t j = 0; j < k; ++j)
                for (std::size_t l = 0; l < k; ++l)
                    at.hessian[j * k + l] = s.covariance(j, l);
        }
    }

private:
    DualProblem const& problem_;
    DualEvaluator& evaluator_;
};

// Whether Newton's weights p at a point prove the target inside the rows'
// hull. With m = t + g their mean (g the gradient) and H their covariance,
// every direction u has rows beyond m by at least half the mean absolute
// deviation of u . d under p, which is at least u'Hu / (2 max |u . (d_i - m)|)
// >= lambda_min(H) |u| / (2 R), R bounding |d_i - m| (each |d_ik| <= 1). So
// some row lies beyond the target in every direction when lambda_min(H) >
// 2 R |g|: H less that (with a margin) still factors.
bool provedInside(DualPoint const& at, std::size_t k)
{
    double squares = 0.0;
    for (double v : at.gradient)
        squares += v * v;
    double const g = std::sqrt(squares);
    double const reach = std::sqrt(static_cast<double>(k)) + g; // R
    double largest = 0.0;
    for (std::size_t j = 0; j < k; ++j)
        largest = std::fmax(largest, at.hessian[j * k + j]);
    double const least = std::fmax(insideMargin * 2.0 * reach * g, insideShare * largest);
    std::vector<double> shifted(at.hessian);
    for (std::size_t j = 0; j < k; ++j)
        shifted[j * k + j] -= least;
    return std::isfinite(least) && choleskyFactor(shifted.data(), k);
}

// One level: its rows, the constraints that bind on them, and its solve.
class Level {
public:
    Level(Geometry const& g, DualProblem const& rows, std::vector<std::size_t> columns, ThreadTeam& team)
        : g_(g), rows_(rows), columns_(std::move(columns)), team_(team)
    {
    }

    // What the rows decide before any step: each column's extent, the
    // columns constant over the rows, those combinations of others.
    void analyse();

    // Directions (over the active columns) constant over the rows.
    std::vector<std::vector<double>> const& normals() const { return normals_; }

    Outcome solve(double* weights, int iterationsBefore);

private:
    Geometry const& g_;
    DualProblem const& rows_;
    std::vector<std::size_t> columns_; // active columns constrained here
    ThreadTeam& team_;

    std::optional<Outcome> decided_;   // a verdict of the analysis
    std::optional<std::pair<std::size_t, double>> end_; // a column whose target is at an end, and which end
    std::vector<std::vector<double>> normals_;
    std::vector<std::size_t> kept_;    // active columns Newton works on
    std::vector<std::size_t> dependent_;

    DualProblem problem_;
    std::unique_ptr<DualEvaluator> evaluator_;
    DualPoint start_;

    void prepareEvaluator(std::vector<std::size_t> const& columns);
    void writeWeights(std::vector<double> const& mu, DualEvaluation const& at, double* weights) const;
    void writePrior(double* weights) const;
    std::vector<double> onActive(std::vector<double> const& x) const; // over kept_ -> over active
    std::optional<Outcome> exposeFace(double* weights, int iterationsBefore, bool& inside);
    std::optional<Outcome> separatedByItself();
    Outcome onFaceOf(DualProblem const& face, std::vector<double> const& normal, double* weights,
                     int iterationsBefore);
};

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

void Level::analyse()
{
    std::size_t const A = g_.centrings.size();
    // Each column's extent over the rows, in d: at the top the centrings'
    // ends, the values' least and largest.
    std::vector<double> lowest(A), highest(A);
    if (!rows_.mapped()) {
        for (std::size_t a : columns_) {
            lowest[a] = g_.centrings[a].lowest();
            highest[a] = g_.centrings[a].highest();
        }
    } else {
        for (std::size_t a : columns_) {
            Extent const e = extentOf(g_, rows_, unit(A, a, 1.0));
            lowest[a] = e.lowest;
            highest[a] = e.highest;
        }
    }
    std::vector<std::size_t> varying;
    for (std::size_t a : columns_) {
        if (highest[a] < 0.0 || lowest[a] > 0.0) {
            if (!decided_)
                decided_ = noWeighting(unit(A, a, highest[a] < 0.0 ? 1.0 : -1.0),
                                       Reason::targetBeyondRows);
        } else if (lowest[a] == highest[a]) {
            normals_.push_back(unit(A, a, 1.0)); // every row at the target
        } else {
            varying.push_back(a);
            if (!end_ && (highest[a] == 0.0 || lowest[a] == 0.0))
                end_ = std::make_pair(a, highest[a] == 0.0 ? 1.0 : -1.0);
        }
    }
    if (decided_ || varying.empty()) {
        kept_ = varying;
        return;
    }

    // Columns that are combinations of those before them: candidates from
    // the covariance under the prior, confirmed over the rows; a candidate
    // the rows refute joins the basis the later ones are regressed on.
    prepareEvaluator(varying);
    std::size_t const k = varying.size();
    std::vector<double> const& h = start_.hessian;
    std::vector<std::size_t> basis;
    std::vector<bool> keep(k, true);
    for (std::size_t j = 0; j < k; ++j) {
        std::size_t const r = basis.size();
        std::vector<double> factor(r * r);
        std::vector<double> c(r);
        for (std::size_t m = 0; m < r; ++m) {
            for (std::size_t n = 0; n < r; ++n)
                factor[m * r + n] = h[basis[m] * k + basis[n]];
            c[m] = h[basis[m] * k + j];
        }
        double const variance = h[j * k + j];
        std::vector<double> beta(c);
        if (r > 0 && !choleskyFactor(factor.data(), r)) {
            basis.push_back(j);
            continue;
        }
        if (r > 0)
            choleskySolve(factor.data(), r, beta.data());
        double explained = 0.0;
        for (std::size_t m = 0; m < r; ++m)
            explained += c[m] * beta[m];
        if (variance > 0.0 && variance - explained > dependentShare * variance) {
            basis.push_back(j);
            continue;
        }
        std::vector<double> normal(A, 0.0); // d_j minus its regression on the basis
        normal[varying[j]] = 1.0;
        for (std::size_t m = 0; m < r; ++m)
            normal[varying[basis[m]]] = -beta[m];
        Extent const e = extentOf(g_, rows_, normal);
        double const size = norm1(normal);
        if (!(e.highest - e.lowest <= onPlane * size)) {
            basis.push_back(j); // not constant over the rows after all: a constraint of its own
            continue;
        }
        keep[j] = false;
        dependent_.push_back(varying[j]);
        if (!decided_ && (e.highest < -separation * size || e.lowest > separation * size)) {
            if (e.lowest > 0.0)
                for (double& v : normal)
                    v = -v;
            decided_ = noWeighting(normal, Reason::dependentContradicts);
        }
        normals_.push_back(std::move(normal));
    }
    for (std::size_t j = 0; j < k; ++j)
        if (keep[j])
            kept_.push_back(varying[j]);
    if (kept_.size() != k && !decided_)
        prepareEvaluator(kept_);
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
    std::vector<double> own(rows_.rows);
    evaluator_->weights(mu.data(), at, own.data());
    std::fill(weights, weights + g_.topRows, 0.0);
    for (std::size_t i = 0; i < rows_.rows; ++i)
        weights[rows_.row(i)] = own[i];
}

void Level::writePrior(double* weights) const
{
    CompensatedSum total;
    for (std::size_t i = 0; i < rows_.rows; ++i)
        total.add(rows_.priorOf(i));
    double const sum = total.value();
    if (!!rows_.mapped())
        std::fill(weights, weights + g_.topRows, 0.0);
    for (std::size_t i = 0; i < rows_.rows; ++i) {
        double const q = rows_.priorOf(i);
        weights[rows_.row(i)] = q > 0.0 ? q / sum : 0.0;
    }
}

Outcome Level::onFaceOf(DualProblem const& face, std::vector<double> const& normal, double* weights,
                        int iterationsBefore)
{
    Level level(g_, face, kept_.empty() ? columns_ : kept_, team_);
    level.analyse();
    Outcome inner = level.solve(weights, iterationsBefore);
    MaxentStatus const status = inner.status();
    if (status == MaxentStatus::converged || status == MaxentStatus::boundary) {
        inner.reason = Reason::onFace;
        return inner;
    }
    if (status == MaxentStatus::infeasible) {
        // No weighting of the face reaches the target: combined with the
        // face's normal, its certificate separates every row.
        std::vector<double> const& v = inner.certificate;
        double scale = 0.0; // of the normal, so that it outweighs v off the face
        double most = std::numeric_limits<double>::infinity(); // and v on rows above the plane
        for (std::size_t i = 0; i < rows_.rows; ++i) {
            if (!rows_.carries(i))
                continue;
            // Rows of the face have v . d < 0 already; a row nearer the
            // plane than onPlane may be off it (a face at a feature's end
            // is exact), and needs its share too. A row of the face may lie
            // above the plane by its thickness, and bounds the share.
            double const offFace = projection(g_, rows_, normal, i);
            double const along = projection(g_, rows_, v, i);
            if (offFace < 0.0)
                scale = std::fmax(scale, along / -offFace);
            else if (offFace > 0.0)
                most = std::fmin(most, -along / offFace);
        }
        // Twice what the worst row needs, and a little more for rows where
        // v . d is exactly 0; or halfway to what the rows above allow.
        double share = 2.0 * scale + 0x1p-20 * norm1(v) / norm1(normal);
        if (!(share < most) && most > scale)
            share = scale + 0.5 * (most - scale);
        std::vector<double> combined(v);
        for (std::size_t a = 0; a < combined.size(); ++a)
            combined[a] += share * normal[a];
        if (separates(g_, rows_, combined)) {
            inner.certificate = std::move(combined);
            return inner;
        }
        inner.reason = Reason::unprovenSeparation;
    }
    return inner;
}

std::optional<Outcome> Level::exposeFace(double* weights, int iterationsBefore, bool& inside)
{
    inside = false;
    Exposure const exposure = exposingDirection(problem_, team_);
    if (!exposure.solved)
        return std::nullopt;
    double largest = 0.0;
    for (double v : exposure.direction)
        largest = std::fmax(largest, std::fabs(v));
    if (largest < exposedSize) {
        inside = true;
        return std::nullopt;
    }
    std::vector<double> const normal = onActive(exposure.direction);
    double const size = norm1(normal);
    Extent const reach = extentOf(g_, rows_, normal);
    if (reach.highest < -separation * size)
        return noWeighting(normal, Reason::outsideHull);
    if (reach.highest > onPlane * size)
        return std::nullopt; // a row beyond the plane: the simplex did not settle
    std::vector<double> e(rows_.rows, -std::numeric_limits<double>::infinity());
    for (std::size_t i = 0; i < rows_.rows; ++i)
        if (rows_.carries(i))
            e[i] = projection(g_, rows_, normal, i);
    auto const within = [&](double depth) {
        std::size_t rows = 0;
        for (double v : e)
            rows += v >= -depth * size ? 1 : 0;
        return rows;
    };
    std::size_t const faceRows = within(onPlane);
    std::size_t carrying = 0; // rows with weight
    for (std::size_t i = 0; i < rows_.rows; ++i)
        carrying += rows_.carries(i) ? 1 : 0;
    if (faceRows == carrying) {
        inside = true; // every row on the plane, within rounding
        return std::nullopt;
    }
    // The plane's thickness lets it tilt: a row of the face whose share of
    // the target is small can be left just below it. So the face is first
    // taken as the rows near the plane; a row among them that is off the
    // face is left out by the face's own search. Where that is undecided,
    // the rows on the plane are tried.
    std::size_t const nearRows = within(nearPlane);
    double const first = nearRows < carrying ? nearPlane : onPlane;
    Outcome out = onFaceOf(rows_.subset([&](std::size_t i) { return e[i] >= -first * size; }), normal, weights,
                           iterationsBefore);
    if (out.status() == MaxentStatus::iterationLimit && first != onPlane && nearRows > faceRows)
        out = onFaceOf(rows_.subset([&](std::size_t i) { return e[i] >= -onPlane * size; }), normal, weights,
                       iterationsBefore);
    if (out.status() == MaxentStatus::iterationLimit && out.mu.empty())
        if (std::optional<Outcome> apart = separatedByItself())
            return apart;
    return out;
}

// Where no weighting of a face reaches the target, yet its certificate and
// the face's normal do not separate every row: a direction that does,
// sought by itself.
std::optional<Outcome> Level::separatedByItself()
{
    Exposure const apart = separatingDirection(problem_, team_, separatingMargin);
    if (!apart.solved)
        return std::nullopt;
    std::vector<double> const u = onActive(apart.direction);
    if (!separates(g_, rows_, u))
        return std::nullopt;
    return noWeighting(u, Reason::outsideHull);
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
        if (out.status() == MaxentStatus::iterationLimit && out.mu.empty())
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
        CompensatedSum total;
        for (std::size_t i = 0; i < rows_.rows; ++i)
            total.add(rows_.priorOf(i));
        out.reason = Reason::converged;
        out.logNormaliser = std::log(total.value());
        return out;
    }

    std::size_t const k = kept_.size();
    std::vector<double> mu(k, 0.0);
    DualPoint at = start_;
    DualObjective objective(problem_, *evaluator_);
    DampedNewtonSettings settings;
    settings.maxIterations = std::max(0, g_.maxIterations - iterationsBefore);
    settings.goal = residualGoal;

    std::optional<Outcome> found;      // a verdict reached during the iteration
    bool searched = false;             // whether the simplex has looked for a face
    bool inside = false;               // and found none: the target is inside
    std::vector<double> stepBefore;    // the step before the last
    double residualBefore = at.residual;
    auto const observe = [&](std::vector<double> const& x, DualPoint const& point, DampedNewtonResult const& r) {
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
        if (r.fullStep && !stepBefore.empty()) {
            double dot = 0.0, a2 = 0.0, b2 = 0.0, outward = 0.0;
            for (std::size_t j = 0; j < k; ++j) {
                dot += r.step[j] * stepBefore[j];
                a2 += r.step[j] * r.step[j];
                b2 += stepBefore[j] * stepBefore[j];
                outward += r.step[j] * (x[j] - r.step[j]);
            }
            parallel = dot > 0.9 * std::sqrt(a2 * b2) && outward > 0.0;
        }
        stepBefore = r.step;
        residualBefore = point.residual;
        if (slow && point.residual <= metResidual) {
            // Met, and a step no longer gains a tenth: the residual is at
            // the rounding of the sums, where steps only wander (a thin
            // hull's dual is flat there to far below its value's rounding).
            return true;
        }
        if (!searched && r.iterations >= 3 && slow && parallel) {
            searched = true;
            found = exposeFace(weights, iterationsBefore + r.iterations, inside);
            return found.has_value();
        }
        return false;
    };
    DampedNewtonResult newton = dampedNewton(objective, mu, at, settings, observe);
    if (!found && newton.stop == NewtonStop::stalled && at.residual > residualGoal) {
        // Where the dual's value is flat to within its rounding, the line
        // search cannot see a full step's gain, yet the step still brings
        // the gradient nearer 0 (a thin hull needs a long mu, whose
        // exponents round coarsely): a few full steps taken while they do.
        std::vector<double> factor, step(k), trialMu(k);
        DualPoint trial;
        for (int polish = 0; polish < polishSteps; ++polish) {
            if (!damped_newton::newtonDirection(at.hessian, at.gradient, k, factor, step))
                break;
            for (std::size_t j = 0; j < k; ++j)
                trialMu[j] = mu[j] + step[j];
            objective(trialMu, trial, true);
            if (!(trial.residual < at.residual))
                break;
            std::swap(mu, trialMu);
            std::swap(at, trial);
            ++newton.iterations;
        }
    }
    out.iterations = iterationsBefore + newton.iterations;
    if (found) {
        found->dependent = dependent_;
        if (found->status() == MaxentStatus::infeasible)
            found->iterations = out.iterations;
        return *found;
    }
    // Converged or not, a target that Newton's weights do not prove inside
    // is decided by the simplex.
    bool const met = newton.stop == NewtonStop::converged || at.residual <= metResidual;
    if (!searched && !(met && provedInside(at, k))) {
        searched = true;
        found = exposeFace(weights, out.iterations, inside);
        if (found) {
            found->dependent = dependent_;
            if (found->status() == MaxentStatus::infeasible)
                found->iterations = out.iterations;
            return *found;
        }
    }
    writeWeights(mu, at.sums, weights);
    for (std::size_t j = 0; j < k; ++j)
        out.mu[kept_[j]] = mu[j];
    out.logNormaliser = at.sums.logNormaliser();
    if (newton.stop == NewtonStop::converged || at.residual <= metResidual)
        out.reason = Reason::converged;
    else
        out.reason = newton.stop == NewtonStop::iterationLimit ? Reason::iterationLimit : Reason::noImprovingStep;
    return out;
}

} // namespace

Outcome solveRows(Geometry const& geometry, DualProblem const& rows, std::vector<std::size_t> const& columns,
                  ThreadTeam& team, double* weights, int iterationsBefore)
{
    Level level(geometry, rows, columns, team);
    level.analyse();
    return level.solve(weights, iterationsBefore);
}

} // namespace qel::maxent
