#include "SparseCalibration.h"

#include "CalibrationConflict.h"
#include "CalibrationObjective.h"
#include "CalibrationReport.h"
#include "CalibrationRows.h"
#include "ConflictWords.h"
#include "Feasibility.h"
#include "Lanes.h"
#include "SparseFeatures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

namespace qel::calibrate {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// As the full path: Newton's first leg before the totals are asked whether
// the bounds can meet them at all, where the residual is still above
// farResidual (the programme's tolerance and steps are the verdict's own,
// CalibrationConflict.h).
constexpr int firstLeg = 30;
constexpr double farResidual = 1e-6;
// Of its size, a dropped column's total's miss of the others' combination
// that contradicts them, as the full path's dependence measures it.
constexpr double totalShare = 1e-9;
// Conjugate gradients: the most steps of one Newton step, and the share of
// the first residual (in the preconditioner's norm) that ends them, the
// totals' residual itself within [forcingLow, forcingHigh]: Newton's step
// is then as exact as its own progress needs.
constexpr int conjugateSteps = 250;
constexpr double forcingLow = 1e-10;
constexpr double forcingHigh = 0.1;
// The line search and the ridge as the full path's driver took them when
// this one was written from it: Armijo's share, the halvings of a step,
// the ridge's tenfold growths, and the rounding of the dual's value (64
// ulps of its terms' magnitude) within which a step that lowers the
// residual is accepted.
namespace newton {
constexpr double armijo = 1e-4;
constexpr int halvings = 40;
constexpr int ridgeGrowths = 12;
constexpr double noiseShare = 64.0 * std::numeric_limits<double>::epsilon();
} // namespace newton

// Columns first to last, named: "columns 3 to 7", or by their names.
std::string columnRange(std::size_t first, std::size_t last, std::vector<std::string> const& names)
{
    if (first == last)
        return columnsNamed({first}, &names);
    if (!names.empty())
        return names[first] + " to " + names[last];
    return "columns " + std::to_string(first + 1) + " to " + std::to_string(last + 1);
}

// What the pass at lambda gives: the dual's value sum d/q rho(u), its
// magnitude, and the totals that the weights meet (every column).
struct Sums {
    double value = 0.0;
    double magnitude = 0.0;
    std::vector<double> totals;
};

template <class D>
class SparseSolve {
public:
    SparseSolve(CalibrationRows const& rows, SparseFeatures const& x, ThreadTeam& team, double* weights)
        : rows_(rows), x_(x), team_(team), w_(weights), s_(rows.rows), t_(rows.rows)
    {
    }

    // w (into the weights) and, where asked, s = d q F'(u) at lambda.
    Sums evaluate(std::vector<double> const& lambda, bool slopes)
    {
        std::size_t const n = rows_.rows;
        std::vector<double> const sums = chunkSums(n, 2, team_, [&](std::size_t, std::size_t begin, std::size_t end,
                                                                    double* partial) {
            std::size_t const m = end - begin;
            double u[chunkRows], term[chunkRows];
            x_.rowProducts(lambda.data(), begin, end, u);
            for (std::size_t i = 0; i < m; ++i) {
                std::size_t const r = begin + i;
                double const d = rows_.design[r];
                if (!(d > 0.0)) {
                    w_[r] = term[i] = 0.0;
                    if (slopes)
                        s_[r] = 0.0;
                    continue;
                }
                double const q = rows_.q(r);
                distance::RowValues const at = D::at(u[i] * q, rows_.lower(r), rows_.upper(r));
                w_[r] = d * at.g;
                term[i] = d / q * at.term;
                if (slopes)
                    s_[r] = d * q * at.slope;
            }
            partial[0] = lanes::laneSum(m, [&](std::size_t i) { return term[i]; });
            partial[1] = lanes::laneSum(m, [&](std::size_t i) { return std::fabs(term[i]); });
        });
        Sums out;
        out.value = sums[0];
        out.magnitude = sums[1];
        out.totals = x_.transposeTimes(w_, team_, true);
        return out;
    }

    // (H + mu C) v over the kept columns: X' ((s + mu d q) .* (X v)), C
    // the curvature sum d q x x' at g = 1 that the full path's ridge takes.
    std::vector<double> hessianTimes(std::vector<double> const& v, double mu, std::vector<char> const& kept)
    {
        std::size_t const n = rows_.rows;
        team_.checkInterrupt();
        team_.forEachOf(n, chunkCount(n), [&](std::size_t c) {
            std::size_t const begin = c * chunkRows, end = std::min(n, begin + chunkRows);
            double xv[chunkRows];
            x_.rowProducts(v.data(), begin, end, xv);
            for (std::size_t r = begin; r < end; ++r)
                t_[r] = rowWeight(r, mu) * xv[r - begin];
        });
        std::vector<double> out = x_.transposeTimes(t_.data(), team_, false);
        for (std::size_t k = 0; k < out.size(); ++k)
            out[k] = kept[k] ? out[k] : 0.0;
        return out;
    }

    // The diagonal of H + mu C: exact for the levels of one factor, whose
    // columns share no row.
    std::vector<double> diagonal(double mu, std::vector<char> const& kept)
    {
        return x_.columnSums(team_, false, [&](std::size_t k, std::size_t row, double x) {
            return kept[k] ? rowWeight(row, mu) * x * x : 0.0;
        });
    }

private:
    double rowWeight(std::size_t r, double mu) const
    {
        double const d = rows_.design[r];
        return d > 0.0 ? s_[r] + mu * d * rows_.q(r) : 0.0;
    }

    CalibrationRows const& rows_;
    SparseFeatures const& x_;
    ThreadTeam& team_;
    double* w_;
    std::vector<double> s_;
    std::vector<double> t_;
};

double dot(std::vector<double> const& a, std::vector<double> const& b)
{
    double sum = 0.0;
    for (std::size_t k = 0; k < a.size(); ++k)
        sum += a[k] * b[k];
    return sum;
}

// The step that solves (H + mu C) step = -gradient by conjugate gradients,
// preconditioned by the diagonal, to the share eta of the first residual.
// On dependent columns H is only semidefinite; a right side in its range
// (consistent totals) keeps every step in the range, where it is definite.
template <class D>
std::vector<double> conjugateStep(SparseSolve<D>& solve, std::vector<double> const& gradient, double mu, double eta,
                                  std::vector<char> const& kept)
{
    std::size_t const K = gradient.size();
    std::vector<double> const diag = solve.diagonal(mu, kept);
    std::vector<double> inverse(K, 0.0), step(K, 0.0), r(K), z(K), p(K);
    for (std::size_t k = 0; k < K; ++k) {
        inverse[k] = kept[k] && diag[k] > 0.0 ? 1.0 / diag[k] : 0.0;
        r[k] = kept[k] ? -gradient[k] : 0.0;
        z[k] = inverse[k] * r[k];
    }
    p = z;
    double rz = dot(r, z);
    double const target = eta * eta * rz;
    for (int j = 0; j < conjugateSteps && rz > target && rz > 0.0; ++j) {
        std::vector<double> const hp = solve.hessianTimes(p, mu, kept);
        double const php = dot(p, hp);
        if (!(php > 0.0) || !std::isfinite(php))
            break;
        double const alpha = rz / php;
        for (std::size_t k = 0; k < K; ++k) {
            step[k] += alpha * p[k];
            r[k] -= alpha * hp[k];
            z[k] = inverse[k] * r[k];
        }
        double const next = dot(r, z);
        double const beta = next / rz;
        rz = next;
        for (std::size_t k = 0; k < K; ++k)
            p[k] = z[k] + beta * p[k];
    }
    return step;
}

struct SparseRun {
    std::vector<double> lambda;
    int iterations = 0;
    double residual = std::numeric_limits<double>::infinity();
};

// The largest miss of the kept columns' totals, each over its size.
double keptResidual(std::vector<double> const& met, std::vector<double> const& totals, std::vector<double> const& size,
                    std::vector<char> const& kept)
{
    double r = 0.0;
    for (std::size_t k = 0; k < met.size(); ++k)
        if (kept[k])
            r = std::fmax(r, std::fabs(met[k] - totals[k]) / size[k]);
    return r;
}

// Damped Newton with the full path's ridge, line search and criterion, its
// step found by conjugate gradients.
template <class D>
SparseRun sparseNewton(SparseSolve<D>& solve, std::vector<double> const& totals, std::vector<double> const& size,
                       std::vector<char> const& kept, int maxIterations, bool exactFirst, SparseRun run)
{
    std::size_t const K = totals.size();
    if (run.lambda.empty())
        run.lambda.assign(K, 0.0);
    auto const dual = [&](Sums const& s, std::vector<double> const& lambda) {
        double v = s.value;
        for (std::size_t k = 0; k < K; ++k)
            v -= kept[k] ? totals[k] * lambda[k] : 0.0;
        return v;
    };
    Sums at = solve.evaluate(run.lambda, true);
    run.residual = keptResidual(at.totals, totals, size, kept);
    std::vector<double> gradient(K), trial(K);
    while (run.residual > goalResidual && run.iterations < maxIterations) {
        for (std::size_t k = 0; k < K; ++k)
            gradient[k] = kept[k] ? at.totals[k] - totals[k] : 0.0;
        double const value = dual(at, run.lambda);
        double const noise = newton::noiseShare * (at.magnitude + std::fabs(value));
        double const eta = std::fmin(forcingHigh, std::fmax(forcingLow, run.residual));
        double mu = exactFirst ? 0.0 : 1e-2 * std::fmin(run.residual, 1.0);
        bool accepted = false;
        for (int growth = 0; growth <= newton::ridgeGrowths && !accepted; ++growth, mu = std::fmax(mu * 10.0, 1e-10)) {
            std::vector<double> const step = conjugateStep(solve, gradient, mu, eta, kept);
            double const slope = dot(gradient, step);
            if (!(slope < 0.0))
                continue;
            double t = 1.0;
            for (int h = 0; h < newton::halvings; ++h, t *= 0.5) {
                for (std::size_t k = 0; k < K; ++k)
                    trial[k] = run.lambda[k] + t * step[k];
                Sums const next = solve.evaluate(trial, false);
                double const nextValue = dual(next, trial);
                if (!std::isfinite(nextValue))
                    continue;
                double const nextResidual = keptResidual(next.totals, totals, size, kept);
                bool const armijo = nextValue <= value + newton::armijo * t * slope;
                bool const withinNoise = nextValue <= value + noise && nextResidual < run.residual;
                if (armijo || withinNoise) {
                    accepted = true;
                    break;
                }
            }
        }
        if (!accepted)
            break;
        run.lambda = trial;
        ++run.iterations;
        at = solve.evaluate(run.lambda, true);
        run.residual = keptResidual(at.totals, totals, size, kept);
    }
    return run;
}

// The columns left out: those 0 on every unit with design weight, and of
// each full set of levels after the first (indicator columns side by side
// that share no unit and together hold every one: a factor's levels, or a
// constant column), its last, the sum of the others' and the first set's
// columns. A dependence not of these kinds is kept, and conjugate
// gradients solve in the range it leaves. The caller may leave out columns
// of its own first (maxentWeights' constant ones, whose targets it has
// checked): conjugate gradients on a column proportional to another over
// the units, where nothing else ties them, drift along the difference.
struct SparseDependence {
    std::vector<char> kept;
    std::vector<std::size_t> dropped;
    std::string contradiction; // why the totals of the columns left out cannot be met, or empty
};

SparseDependence sparseDependence(CalibrationRows const& rows, SparseFeatures const& x,
                                  std::vector<double> const& totals, std::vector<double> const& size,
                                  std::vector<std::string> const& names, std::vector<char> const& leftOut,
                                  ThreadTeam& team)
{
    std::size_t const n = rows.rows, K = x.cols();
    SparseDependence dep;
    dep.kept.assign(K, 1);
    // Entries with design weight that are not 1 in the column's unit: 0
    // for an indicator (or a multiple of one).
    std::vector<double> const indicator = x.columnSums(team, false, [&](std::size_t, std::size_t row, double v) {
        return rows.design[row] > 0.0 && v != 1.0 ? 1.0 : 0.0;
    });
    std::size_t units = 0;
    for (std::size_t i = 0; i < n; ++i)
        units += rows.design[i] > 0.0 ? 1 : 0;
    std::vector<std::uint32_t> mark(n, 0);
    std::uint32_t serial = 1;
    std::vector<std::vector<std::size_t>> sets;
    std::vector<std::size_t> current;
    std::size_t covered = 0;
    auto const restart = [&] {
        current.clear();
        covered = 0;
        ++serial;
    };
    for (std::size_t k = 0; k < K; ++k) {
        if (!leftOut.empty() && leftOut[k]) {
            dep.kept[k] = 0;
            dep.dropped.push_back(k);
            continue;
        }
        if (!(size[k] > 0.0)) {
            dep.kept[k] = 0;
            dep.dropped.push_back(k);
            if (totals[k] != 0.0 && dep.contradiction.empty())
                dep.contradiction = "no weights meet the totals: the total of " + columnsNamed({k}, &names) +
                                    " is not 0, though its column is 0 on every unit with design weight";
            continue;
        }
        if (indicator[k] != 0.0) {
            restart();
            continue;
        }
        bool overlaps = false;
        for (std::size_t p = x.columnBegin(k); p < x.columnEnd(k) && !overlaps; ++p)
            overlaps = rows.design[x.rowOf(k, p)] > 0.0 && mark[x.rowOf(k, p)] == serial;
        if (overlaps)
            restart();
        for (std::size_t p = x.columnBegin(k); p < x.columnEnd(k); ++p)
            if (rows.design[x.rowOf(k, p)] > 0.0) {
                mark[x.rowOf(k, p)] = serial;
                ++covered;
            }
        current.push_back(k);
        if (covered == units) {
            sets.push_back(current);
            restart();
        }
    }
    auto const sumOf = [&](std::vector<std::size_t> const& columns) {
        CompensatedSum sum;
        for (std::size_t k : columns)
            sum.add(totals[k]);
        return sum.value();
    };
    for (std::size_t j = 1; j < sets.size(); ++j) {
        std::size_t const last = sets[j].back();
        dep.kept[last] = 0;
        dep.dropped.push_back(last);
        double const first = sumOf(sets[0]), these = sumOf(sets[j]);
        if (std::fabs(these - first) > totalShare * size[last] && dep.contradiction.empty()) {
            char sums[96];
            std::snprintf(sums, sizeof sums, " add up to %.17g, those of ", these);
            char other[64];
            std::snprintf(other, sizeof other, " to %.17g", first);
            dep.contradiction = "no weights meet the totals: the totals of " +
                                columnRange(sets[j].front(), last, names) + sums +
                                columnRange(sets[0].front(), sets[0].back(), names) + other +
                                ", though every unit with design weight falls in one column of each";
        }
    }
    std::sort(dep.dropped.begin(), dep.dropped.end());
    return dep;
}

} // namespace
} // namespace qel::calibrate

namespace qel::calibrate {

namespace {

// The certificate that scales with the entries: a total beyond the most its
// column's sum reaches over the box of the bounds, or below the least (y a
// column's unit vector, measured as certificateMarginOf measures any y).
struct ColumnReach {
    double margin = -std::numeric_limits<double>::infinity();
    std::size_t column = 0;
    bool above = false; // the total above the most it reaches
    double reach = 0.0; // that most, or least, in the column's unit
};

template <class D>
ColumnReach columnReach(CalibrationRows const& rows, SparseFeatures const& x, std::vector<double> const& totals,
                        std::vector<char> const& kept, ThreadTeam& team)
{
    std::size_t const K = x.cols();
    std::vector<ColumnReach> each(K);
    x.forEachColumn(team, [&](std::size_t k) {
        if (!kept[k])
            return;
        long double hi = 0.0L, lo = 0.0L, hiSize = 0.0L, loSize = 0.0L;
        bool hiFinite = true, loFinite = true;
        for (std::size_t p = x.columnBegin(k); p < x.columnEnd(k); ++p) {
            std::size_t const r = x.rowOf(k, p);
            double const d = rows.design[r];
            double const v = x.valueOf(k, p);
            if (!(d > 0.0) || v == 0.0)
                continue;
            distance::GRange const g = D::box(rows.lower(r), rows.upper(r));
            double const up = (v > 0.0 ? g.hi : g.lo) * d, down = (v > 0.0 ? g.lo : g.hi) * d;
            if (std::isfinite(up)) {
                hi += static_cast<long double>(v) * up;
                hiSize += std::fabs(static_cast<long double>(v) * up);
            } else {
                hiFinite = false;
            }
            if (std::isfinite(down)) {
                lo += static_cast<long double>(v) * down;
                loSize += std::fabs(static_cast<long double>(v) * down);
            } else {
                loFinite = false;
            }
        }
        long double const T = totals[k];
        ColumnReach& c = each[k];
        c.column = k;
        if (hiFinite && std::fabs(T) + hiSize > 0.0L) {
            c.margin = static_cast<double>((T - hi) / (std::fabs(T) + hiSize));
            c.above = true;
            c.reach = static_cast<double>(hi);
        }
        if (loFinite && std::fabs(T) + loSize > 0.0L) {
            double const below = static_cast<double>((lo - T) / (std::fabs(T) + loSize));
            if (below > c.margin) {
                c.margin = below;
                c.above = false;
                c.reach = static_cast<double>(lo);
            }
        }
    });
    ColumnReach best;
    for (ColumnReach const& c : each)
        if (c.margin > best.margin)
            best = c;
    return best;
}

// certificateMarginOf for y = lambda over the kept columns, the rows those
// with design weight, each x_i . y in long double.
template <class D>
double iterateMargin(CalibrationRows const& rows, SparseFeatures const& x, std::vector<double> const& lambda,
                     std::vector<double> const& totals, std::vector<char> const& kept, ThreadTeam& team)
{
    std::size_t const n = rows.rows, chunks = chunkCount(n);
    long double yb = 0.0L, size = 0.0L;
    for (std::size_t k = 0; k < lambda.size(); ++k)
        if (kept[k]) {
            yb += static_cast<long double>(lambda[k]) * totals[k];
            size += std::fabs(static_cast<long double>(lambda[k]) * totals[k]);
        }
    std::vector<long double> reach(chunks, 0.0L), sizes(chunks, 0.0L);
    std::vector<char> unbounded(chunks, 0);
    team.checkInterrupt();
    team.forEachOf(n, chunks, [&](std::size_t c) {
        std::size_t const begin = c * chunkRows, end = std::min(n, begin + chunkRows);
        long double ya[chunkRows];
        x.rowProducts<long double>(lambda.data(), begin, end, ya);
        for (std::size_t r = begin; r < end; ++r) {
            long double const a = ya[r - begin];
            double const d = rows.design[r];
            if (!(d > 0.0) || a == 0.0L)
                continue;
            distance::GRange const g = D::box(rows.lower(r), rows.upper(r));
            double const bound = (a > 0.0L ? g.hi : g.lo) * d;
            if (!std::isfinite(bound)) {
                unbounded[c] = 1;
                continue;
            }
            reach[c] += a * bound;
            sizes[c] += std::fabs(a * bound);
        }
    });
    long double reached = 0.0L;
    for (std::size_t c = 0; c < chunks; ++c) {
        if (unbounded[c])
            return -std::numeric_limits<double>::infinity();
        reached += reach[c];
        size += sizes[c];
    }
    if (!(size > 0.0L))
        return -std::numeric_limits<double>::infinity();
    return static_cast<double>((yb - reached) / size);
}

// leadingOnes: a column of ones before view.sparse's columns, not stored;
// totals one a column, that one's first; leftOut empty, or one a column;
// margin null, or where the margin of a verdict of no weights goes.
template <class D>
CalibrationResult solveSparse(CalibrationProblemView const& view, double const* design,
                              std::vector<double> const& totals, double* weights, CalibrationOptions const& options,
                              ThreadTeam& team, bool leadingOnes, std::vector<char> const& leftOut, double* margin)
{
    std::size_t const n = view.rows;
    std::size_t const K = view.cols + (leadingOnes ? 1 : 0);
    CalibrationSparseX const& sx = *view.sparse;
    CalibrationRows rows;
    rows.rows = n;
    rows.design = design;
    rows.scale = view.scale;
    rows.bounds = view.bounds;
    rows.perUnit = view.boundsPerUnit;
    rows.none = D::noBounds();
    // Each column in units of a power of two near its largest magnitude
    // over the units with design weight, so that an indicator is 1 and the
    // row-major copy needs no values.
    std::vector<double> const unit = columnUnits(sx, K, leadingOnes, design);
    for (std::size_t k = 0; k < K; ++k)
        rows.columns.push_back(k);
    SparseFeatures const x(sx, n, K, unit, team, leadingOnes);
    std::vector<double> scaledTotals(K);
    for (std::size_t k = 0; k < K; ++k)
        scaledTotals[k] = totals[k] * unit[k];
    std::vector<double> const size = x.columnSums(team, true, [&](std::size_t, std::size_t row, double v) {
        double const d = design[row];
        return d > 0.0 ? d * std::fabs(v) : 0.0;
    });
    bool const affordable = sparseProgrammeAffordable(n, K);
    std::string const beyond = std::to_string(conflictColumnLimit) + " columns, or " +
                               std::to_string(static_cast<long long>(sparseProgrammeCells)) + " units x columns";
    // The columns in full, for the programme and the conflict's search,
    // where they are affordable.
    std::vector<double> full;
    auto const fullRows = [&] {
        if (full.empty())
            full = x.full();
        CalibrationRows dense = rows;
        dense.features = full.data();
        // Centrings about 0 of the same units: a span of half the unit's
        // reciprocal is seen in units of the unit.
        for (std::size_t k = 0; k < K; ++k)
            dense.centrings.emplace_back(0.0, 0.5 / unit[k], 0.0);
        return dense;
    };

    CalibrationResult result;
    result.lambda.assign(K, 0.0);
    double verdictMargin = distance::inf; // a contradiction of the totals themselves: exact
    auto const noWeights = [&](std::string message, std::optional<std::size_t> alone) {
        if (margin != nullptr)
            *margin = verdictMargin;
        result.status = CalibrationStatus::infeasible;
        result.lambda.assign(K, nan);
        for (std::size_t i = 0; i < n; ++i)
            weights[i] = nan;
        result.residual = nan;
        result.gLow = result.gHigh = nan;
        result.effectiveSampleSize = result.designEffect = nan;
        if (affordable) {
            CalibrationRows const dense = fullRows();
            Conflict const conflict =
                conflictOf(dense, weightBoxOf<D>(dense), scaledTotals, size, infeasibleShare);
            result.conflict = conflict.columns;
            result.singleFixes = conflict.singleFixes;
            message += conflictClause(conflict, K, options.names);
        } else if (alone) {
            // A total its column cannot reach is a conflict by itself; what
            // else removing it would leave is not sought.
            result.conflict = {*alone};
            message += "; no other totals at fault are sought beyond " + beyond;
        } else {
            message += "; the totals at fault are not sought beyond " + beyond;
        }
        result.message = std::move(message);
        return result;
    };

    SparseDependence const dep = sparseDependence(rows, x, scaledTotals, size, options.names, leftOut, team);
    result.dropped = dep.dropped;
    if (!dep.contradiction.empty())
        return noWeights(dep.contradiction, std::nullopt);
    ColumnReach const reach = columnReach<D>(rows, x, scaledTotals, dep.kept, team);
    if (reach.margin > certificateMargin) {
        verdictMargin = reach.margin;
        char text[128];
        std::snprintf(text, sizeof text, ", %.17g, is %s than its column reaches within the bounds, %.17g",
                      totals[reach.column], reach.above ? "more" : "less", reach.reach / unit[reach.column]);
        return noWeights("no weights within the bounds meet the totals: the total of " +
                             columnsNamed({reach.column}, &options.names) + text + marginText(reach.margin),
                         reach.column);
    }

    bool boxed = false;
    for (std::size_t i = 0; i < n && !boxed; ++i)
        if (design[i] > 0.0) {
            distance::GRange const g = D::box(rows.lower(i), rows.upper(i));
            boxed = std::isfinite(g.lo) || std::isfinite(g.hi);
        }
    bool asked = false;
    auto const noWeightsWithinBounds = [&](std::vector<double> const& lambda) -> std::optional<std::string> {
        asked = true;
        if (!boxed)
            return std::nullopt;
        double margin = iterateMargin<D>(rows, x, lambda, scaledTotals, dep.kept, team);
        if (!(margin > certificateMargin) && affordable) {
            CalibrationRows const dense = fullRows();
            WeightBox const box = weightBoxOf<D>(dense);
            std::vector<std::size_t> keptColumns;
            for (std::size_t k = 0; k < K; ++k)
                if (dep.kept[k])
                    keptColumns.push_back(k);
            std::size_t const m = keptColumns.size();
            TotalsProgramme const programme = totalsProgramme(dense, box, keptColumns, scaledTotals, size);
            FeasibilityProblem const& lp = programme.problem;
            Feasibility const verdict = findFeasible(lp, infeasibleShare * programme.largest, fixedSteps + stepsPerRow * m);
            if (verdict.feasible)
                return std::nullopt;
            margin = certificateMarginOf(lp, verdict.multipliers);
        }
        if (!(margin > certificateMargin))
            return std::nullopt;
        verdictMargin = margin;
        return std::string("no weights within the bounds meet the totals") + marginText(margin);
    };

    SparseSolve<D> solve(rows, x, team, weights);
    bool const exactFirst = D::quadratic && view.bounds == nullptr;
    SparseRun run = sparseNewton(solve, scaledTotals, size, dep.kept, std::min(options.maxIterations, firstLeg),
                                 exactFirst, SparseRun());
    if (run.residual > goalResidual && run.iterations < options.maxIterations) {
        if (run.residual > farResidual) {
            if (std::optional<std::string> why = noWeightsWithinBounds(run.lambda)) {
                CalibrationResult none = noWeights(*why, std::nullopt);
                none.iterations = run.iterations;
                return none;
            }
        }
        run = sparseNewton(solve, scaledTotals, size, dep.kept, options.maxIterations, exactFirst, run);
    }
    result.iterations = run.iterations;

    // The weights, and what they are, in one pass.
    std::size_t const chunks = chunkCount(n);
    std::vector<double> lows(chunks, distance::inf), highs(chunks, -distance::inf);
    std::vector<double> const sums = chunkSums(n, 7, team, [&](std::size_t c, std::size_t begin, std::size_t end,
                                                               double* partial) {
        std::size_t const m = end - begin;
        double u[chunkRows];
        x.rowProducts(run.lambda.data(), begin, end, u);
        double* const w = weights + begin;
        for (std::size_t i = 0; i < m; ++i) {
            std::size_t const r = begin + i;
            double const d = design[r];
            if (!(d > 0.0)) {
                w[i] = 0.0;
                continue;
            }
            double const L = rows.lower(r), U = rows.upper(r);
            double const g = D::g(u[i] * rows.q(r), L, U);
            w[i] = d * g;
            partial[2] += 1.0;
            bool const bounded = rows.bounds != nullptr;
            partial[3] += bounded && g == L ? 1.0 : 0.0;
            partial[4] += bounded && g == U ? 1.0 : 0.0;
            partial[5] += w[i] < 0.0 ? 1.0 : 0.0;
            partial[6] += w[i] == 0.0 ? 1.0 : 0.0;
            lows[c] = std::fmin(lows[c], g);
            highs[c] = std::fmax(highs[c], g);
        }
        partial[0] = lanes::laneSum(m, [&](std::size_t i) { return w[i]; });
        partial[1] = lanes::laneSum(m, [&](std::size_t i) { return w[i] * w[i]; });
    });
    std::vector<double> const met = x.transposeTimes(weights, team, true);
    result.residual = 0.0;
    for (std::size_t k = 0; k < K; ++k) {
        double const miss = std::fabs(met[k] - scaledTotals[k]);
        result.residual = std::fmax(result.residual, size[k] > 0.0 ? miss / size[k] : miss > 0.0 ? distance::inf : 0.0);
        if (dep.kept[k])
            result.lambda[k] = run.lambda[k] * unit[k];
    }
    WeightSummary summary;
    summary.sum = sums[0];
    summary.squares = sums[1];
    summary.units = static_cast<std::size_t>(sums[2]);
    for (std::size_t c = 0; c < chunks; ++c) {
        summary.gLow = std::fmin(summary.gLow, lows[c]);
        summary.gHigh = std::fmax(summary.gHigh, highs[c]);
    }
    summary.atLower = static_cast<std::size_t>(sums[3]);
    summary.atUpper = static_cast<std::size_t>(sums[4]);
    summary.negative = static_cast<std::size_t>(sums[5]);
    summary.zeros = static_cast<std::size_t>(sums[6]);
    if (reportWeights<D>(summary, view.bounds == nullptr && rows.none.lo == 0.0, run.iterations, result))
        return result;
    if (!asked) {
        if (std::optional<std::string> why = noWeightsWithinBounds(run.lambda)) {
            CalibrationResult none = noWeights(*why, std::nullopt);
            none.iterations = run.iterations;
            return none;
        }
    }
    reportUndecided(run.iterations, options.maxIterations, result);
    if (!affordable && boxed)
        result.message += "; whether the bounds can meet the totals is undecided: no certificate that they cannot "
                          "was found, and the feasibility programme runs over at most " + beyond;
    return result;
}

} // namespace

CalibrationResult sparseCalibration(CalibrationMethod method, CalibrationProblemView const& view,
                                    double const* design, std::vector<double> const& totals, double* weights,
                                    CalibrationOptions const& options, ThreadTeam& team)
{
    return distance::withDistance(method, [&](auto d) {
        return solveSparse<decltype(d)>(view, design, totals, weights, options, team, false, {}, nullptr);
    });
}

CalibrationResult sparseRaking(CalibrationProblemView const& view, double const* design,
                               std::vector<double> const& totals, std::vector<char> const& leftOut, double* weights,
                               CalibrationOptions const& options, ThreadTeam& team, double& margin)
{
    return solveSparse<distance::Raking>(view, design, totals, weights, options, team, true, leftOut, &margin);
}

} // namespace qel::calibrate
