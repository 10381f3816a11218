#include "SparseMaxent.h"

#include "CompensatedSum.h"
#include "ConflictSearch.h"
#include "Reason.h"
#include "RelativeEntropy.h"
#include "SparseCalibration.h"
#include "SparseFeatures.h"
#include "ThreadTeam.h"
#include "Tolerances.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace qel {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// A column's least and largest value over the rows with weight, the 0 of
// the rows it does not store among them.
struct Values {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    bool everyRow = false; // stored on every row with weight
};

std::vector<Values> columnValues(CalibrationSparseX const& f, std::size_t cols, double const* weight,
                                 std::size_t carrying, ThreadTeam& team)
{
    std::vector<Values> out(cols);
    team.forEachOf(f.columnStarts[cols], cols, [&](std::size_t k) {
        Values v;
        std::size_t stored = 0;
        for (std::size_t p = f.columnStarts[k]; p < f.columnStarts[k + 1]; ++p)
            if (weight[f.rowIndices[p]] > 0.0) {
                v.lo = std::fmin(v.lo, f.values[p]);
                v.hi = std::fmax(v.hi, f.values[p]);
                ++stored;
            }
        v.everyRow = stored == carrying;
        if (!v.everyRow) {
            v.lo = std::fmin(v.lo, 0.0);
            v.hi = std::fmax(v.hi, 0.0);
        }
        out[k] = v;
    });
    return out;
}

// Weight 0 on the rows whose value in column k is not t: the face of the
// rows' hull that a target at an end of its column's values lies on.
void keepFace(CalibrationSparseX const& f, std::size_t k, double t, std::vector<double>& weight)
{
    std::size_t const n = weight.size();
    std::vector<char> equal(n, t == 0.0 ? 1 : 0); // the rows not stored hold 0
    for (std::size_t p = f.columnStarts[k]; p < f.columnStarts[k + 1]; ++p)
        equal[f.rowIndices[p]] = f.values[p] == t ? 1 : 0;
    for (std::size_t i = 0; i < n; ++i)
        if (!equal[i])
            weight[i] = 0.0;
}

// Columns of [1 F] (from 0) as columns of F, the leading one left out.
std::vector<std::size_t> columnsOfF(std::vector<std::size_t> const& columns)
{
    std::vector<std::size_t> out;
    for (std::size_t c : columns)
        if (c > 0)
            out.push_back(c - 1);
    return out;
}

std::string const& beyondProgramme()
{
    static std::string const text = "; beyond " + std::to_string(conflictColumnLimit) + " columns, or " +
                                    std::to_string(static_cast<long long>(calibrate::sparseProgrammeCells)) +
                                    " rows x columns, of a sparse F";
    return text;
}

// A solve that ends without weights.
MaxentResult withoutWeights(std::size_t n, std::size_t K, double* weights, maxent::Reason reason,
                            maxent::MessageDetails details, std::string const& clause)
{
    MaxentResult result;
    result.status = maxent::statusOf(reason);
    std::fill(weights, weights + n, nan);
    result.lambda.assign(K, nan);
    result.logNormaliser = result.residual = result.effectiveSampleSize = result.relativeEntropy = nan;
    details.weighted = false;
    result.message = maxent::messageOf(reason, details) + clause;
    return result;
}

// One solve beyond the full copy: targets cols values, prior the solve's
// column (null: uniform).
MaxentResult solveSparseOne(std::size_t n, std::size_t K, CalibrationSparseX const& f, double const* prior,
                            double const* targets, double* weights, MaxentOptions const& options, ThreadTeam& team)
{
    // d, the prior normalised: the raking's design weights, sum 1.
    CompensatedSum sum;
    std::size_t carrying = 0;
    for (std::size_t i = 0; i < n; ++i) {
        double const q = prior ? prior[i] : 1.0;
        sum.add(q);
        carrying += q > 0.0 ? 1 : 0;
    }
    double const total = sum.value();
    std::vector<double> d(n);
    for (std::size_t i = 0; i < n; ++i)
        d[i] = (prior ? prior[i] : 1.0) / total;

    maxent::MessageDetails none;
    none.names = &options.names;
    bool const programme = calibrate::sparseProgrammeAffordable(n, K + 1);
    // What each column decides by itself, repeated while a face is found:
    // a face's rows narrow the others' values.
    std::vector<Values> const first = columnValues(f, K, d.data(), carrying, team);
    std::vector<Values> values = first;
    bool onFace = false;
    std::size_t units = carrying;
    for (bool found = true; found;) {
        found = false;
        for (std::size_t k = 0; k < K; ++k) {
            double const t = targets[k];
            if (!(t >= values[k].lo && t <= values[k].hi)) {
                maxent::MessageDetails where = none;
                where.feature = k;
                where.lowest = values[k].lo;
                where.highest = values[k].hi;
                MaxentResult out = withoutWeights(n, K, weights, onFace ? maxent::Reason::targetBeyondRows
                                                                        : maxent::Reason::targetOutsideValues,
                                                  where, "; no other targets at fault are sought over a sparse F");
                out.conflict = {k};
                return out;
            }
            if (values[k].lo < values[k].hi && (t == values[k].lo || t == values[k].hi)) {
                keepFace(f, k, t, d);
                found = onFace = true;
            }
        }
        if (found) {
            team.checkInterrupt();
            units = 0;
            for (std::size_t i = 0; i < n; ++i)
                units += d[i] > 0.0 ? 1 : 0;
            values = columnValues(f, K, d.data(), units, team);
        }
    }

    // The raking sees each column about 0, in units of its largest
    // magnitude: a column stored on every row, whose values lie away from 0
    // (an offset many times its spread), is moved to an end of its values,
    // so that its misses are measured against its spread, as the full path
    // measures them. The ones' lambda takes up the move; only the values
    // are copied, and only where some column moves.
    std::vector<double> shift(K, 0.0);
    bool moves = false;
    for (std::size_t k = 0; k < K; ++k)
        if (values[k].everyRow && values[k].lo < values[k].hi && (values[k].lo > 0.0 || values[k].hi < 0.0)) {
            shift[k] = values[k].lo > 0.0 ? values[k].lo : values[k].hi;
            moves = true;
        }
    CalibrationSparseX seen = f;
    std::vector<double> moved;
    if (moves) {
        moved.assign(f.values, f.values + f.columnStarts[K]);
        for (std::size_t k = 0; k < K; ++k)
            for (std::size_t p = f.columnStarts[k]; p < f.columnStarts[k + 1]; ++p)
                moved[p] -= shift[k];
        seen.values = moved.data();
    }

    CalibrationProblemView view;
    view.sparse = &seen;
    view.rows = n;
    view.cols = K;
    view.design = d.data();
    std::vector<double> totals(K + 1, 1.0);
    for (std::size_t k = 0; k < K; ++k)
        totals[k + 1] = targets[k] - shift[k];
    CalibrationOptions calibration;
    calibration.maxIterations = options.maxIterations;
    calibration.interrupted = options.interrupted;
    // Columns constant over the rows left (a face's narrow some), whose
    // targets are their values: dropped before the raking, as the full path
    // drops them.
    std::vector<char> constant(K + 1, 0);
    for (std::size_t k = 0; k < K; ++k)
        constant[k + 1] = values[k].lo == values[k].hi ? 1 : 0;
    double margin = 0.0;
    CalibrationResult const raked =
        calibrate::sparseRaking(view, d.data(), totals, constant, weights, calibration, team, margin);

    MaxentResult result;
    result.iterations = raked.iterations;
    // Constant columns over the rows with prior weight, as the full path
    // drops them, and the engine's dependent ones.
    for (std::size_t k = 0; k < K; ++k)
        if (first[k].lo == first[k].hi)
            result.dropped.push_back(k);
    for (std::size_t k : columnsOfF(raked.dropped))
        result.dropped.push_back(k);
    std::sort(result.dropped.begin(), result.dropped.end());
    result.dropped.erase(std::unique(result.dropped.begin(), result.dropped.end()), result.dropped.end());
    // A certificate within rounding of the rows' hull (targets on a face of
    // several columns, rounded to double) is no verdict: the full path
    // takes such targets for the face, which the raking does not reach.
    if (raked.status == CalibrationStatus::infeasible && !(margin > maxent::separation)) {
        maxent::MessageDetails details = none;
        details.iterations = raked.iterations;
        MaxentResult out = withoutWeights(n, K, weights, maxent::Reason::unprovenSeparation, details,
                                          "; a sparse F's certificate is at the rounding of the data");
        out.iterations = raked.iterations;
        out.dropped = result.dropped;
        return out;
    }
    if (raked.status == CalibrationStatus::infeasible) {
        maxent::MessageDetails details = none;
        details.iterations = raked.iterations;
        details.conflictSought = programme;
        details.conflict = columnsOfF(raked.conflict);
        details.singleFixes = columnsOfF(raked.singleFixes);
        MaxentResult out = withoutWeights(n, K, weights, maxent::Reason::outsideHull, details,
                                          programme ? std::string()
                                                    : beyondProgramme() + ", shown by Newton's iterate as a "
                                                                          "direction that separates them; the "
                                                                          "targets at fault are not sought");
        out.dropped = result.dropped;
        out.iterations = raked.iterations;
        out.conflict = details.conflict;
        out.singleFixes = details.singleFixes;
        return out;
    }

    // What the weights meet, and what they are, measured on them.
    result.lambda.assign(K, 0.0);
    double lambda0 = raked.lambda[0]; // of the columns unmoved
    for (std::size_t k = 0; k < K; ++k) {
        result.lambda[k] = raked.lambda[k + 1];
        if (shift[k] != 0.0 && result.lambda[k] != 0.0)
            lambda0 -= shift[k] * result.lambda[k];
    }
    result.logNormaliser = std::log(total) - lambda0;
    std::vector<double> means(K), squares(1);
    team.forEachOf(f.columnStarts[K], K, [&](std::size_t k) {
        CompensatedSum m;
        for (std::size_t p = f.columnStarts[k]; p < f.columnStarts[k + 1]; ++p)
            m.add(f.values[p] * weights[f.rowIndices[p]]);
        means[k] = m.value();
    });
    CompensatedSum mass, square;
    for (std::size_t i = 0; i < n; ++i) {
        mass.add(weights[i]);
        square.add(weights[i] * weights[i]);
        result.zeroWeights += (prior == nullptr || prior[i] > 0.0) && weights[i] == 0.0 ? 1 : 0;
    }
    result.residual = 0.0;
    double entropy = lambda0 * mass.value();
    for (std::size_t k = 0; k < K; ++k) {
        if (first[k].lo < first[k].hi)
            result.residual = std::fmax(result.residual, std::fabs(means[k] - targets[k]) / (first[k].hi - first[k].lo));
        if (result.lambda[k] != 0.0)
            entropy += result.lambda[k] * means[k];
    }
    // log(p / q) = lambda_0 + f . lambda on the rows with weight; rounding
    // of the terms can leave a hair below 0.
    result.relativeEntropy = std::fmax(entropy, 0.0);
    result.effectiveSampleSize = 1.0 / square.value();

    maxent::Reason reason = maxent::Reason::converged;
    if (raked.status == CalibrationStatus::converged || raked.status == CalibrationStatus::boundary) {
        if (!(result.residual <= maxent::metOnWeights))
            reason = maxent::Reason::missedOnWeights;
        else if (onFace || raked.status == CalibrationStatus::boundary)
            reason = maxent::Reason::onFace;
    } else {
        reason = raked.iterations >= options.maxIterations ? maxent::Reason::iterationLimit
                                                            : maxent::Reason::noImprovingStep;
    }
    result.status = maxent::statusOf(reason);
    maxent::MessageDetails const details = maxent::detailsOf(result, carrying);
    result.message = maxent::messageOf(reason, details);
    if (result.status == MaxentStatus::iterationLimit && !programme)
        result.message += beyondProgramme() + ", whether a weighting meets the targets is undecided: no "
                          "certificate that none does was found, and the feasibility programme does not run there";
    return result;
}

} // namespace

void maxentWeightsSparse(MaxentProblemView const& problem, CalibrationSparseX const& features,
                         double const* targets, std::size_t sets, double* weights, MaxentResult* results,
                         MaxentOptions const& options, ThreadTeam& team)
{
    std::size_t const n = problem.rows;
    std::size_t const K = problem.cols;
    if (sparseSolvedInFull(n, K)) {
        std::vector<double> const full = calibrate::fullColumns(features, n, K);
        MaxentProblemView dense = problem;
        dense.features = full.data();
        maxentWeightsMany(dense, targets, sets, weights, results, options, team);
        return;
    }
    std::size_t const solves = maxentSolveCount(sets, problem.priorColumns);
    if (solves == 0)
        throw std::invalid_argument("the target sets and the prior's columns do not pair");
    std::vector<double> t(K);
    for (std::size_t s = 0; s < solves; ++s) {
        std::size_t const set = sets == 1 ? 0 : s;
        for (std::size_t k = 0; k < K; ++k)
            t[k] = targets[k * sets + set];
        double const* const prior =
            problem.prior == nullptr ? nullptr : problem.prior + (problem.priorColumns == 1 ? 0 : s * n);
        results[s] = solveSparseOne(n, K, features, prior, t.data(), weights + s * n, options, team);
    }
}

} // namespace qel
