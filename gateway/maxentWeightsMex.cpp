// maxentWeights(F, targets, prior, Name, Value, ...) -> [p, lambda,
// exitflag, output]: the minimum cross-entropy weighting p of the rows of F,
// proportional to prior .* exp(F * lambda), with p' * F equal to each row of
// targets; one solve per target set, per prior column, or per pair of them.
// The options MaxIterations and Threads limit the Newton steps of each
// solve and the threads of the whole call; Names names the columns in the
// messages; Lower, Upper or TargetTolerance give intervals for the means;
// Sigma and Theta ask for the penalised fit, one solve per theta. F may be
// sparse (MaxentFeatures.h).

#include "mex.h"

#include "CallChecks.h"
#include "ColumnSummary.h"
#include "HostArrays.h"
#include "InterruptCheck.h"
#include "MaxentFeatures.h"
#include "MaxentWeights.h"
#include "NameValueOptions.h"
#include "SparseMaxent.h"
#include "ThreadCount.h"
#include "ThreadTeam.h"

#include <cmath>
#include <cstddef>
#include <algorithm>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace {

// Every way a call can fail that is this function's own, each named once
// with its message and the shared cause that names its identifier (the
// shared checks name theirs in CallChecks).
enum class Refusal {
    inputCount, tooManyInputs, outputCount, notMatrix, targetsShape, priorShape, setsUnpaired,
    nonFiniteFeatures, nonFiniteTargets, nonFinitePrior, negativePrior, zeroPrior, badNames,
    lowerShape, upperShape, toleranceShape, lowerValue, upperValue, toleranceValue, intervalRows, toleranceRows,
    crossedEnds, intervalsWithTargets, toleranceWithoutTargets,
    penaltyHalf, sigmaShape, sigmaValue, thetaShape, thetaValue, penaltyWithIntervals, penaltySolves,
    sparseOptions,
};

qel::Cause sharedCauseOf(Refusal refusal)
{
    switch (refusal) {
    case Refusal::inputCount:
    case Refusal::tooManyInputs: return qel::Cause::Nargin;
    case Refusal::outputCount: return qel::Cause::Nargout;
    case Refusal::notMatrix:
    case Refusal::targetsShape:
    case Refusal::priorShape:
    case Refusal::setsUnpaired: return qel::Cause::SizeMismatch;
    case Refusal::nonFiniteFeatures:
    case Refusal::nonFiniteTargets:
    case Refusal::nonFinitePrior: return qel::Cause::NonFinite;
    case Refusal::negativePrior: return qel::Cause::NegativePrior;
    case Refusal::zeroPrior: return qel::Cause::ZeroPrior;
    case Refusal::badNames:
    case Refusal::lowerShape:
    case Refusal::upperShape:
    case Refusal::toleranceShape:
    case Refusal::lowerValue:
    case Refusal::upperValue:
    case Refusal::toleranceValue:
    case Refusal::intervalRows:
    case Refusal::toleranceRows:
    case Refusal::crossedEnds:
    case Refusal::intervalsWithTargets:
    case Refusal::toleranceWithoutTargets:
    case Refusal::penaltyHalf:
    case Refusal::sigmaShape:
    case Refusal::sigmaValue:
    case Refusal::thetaShape:
    case Refusal::thetaValue:
    case Refusal::penaltyWithIntervals:
    case Refusal::penaltySolves: return qel::Cause::BadOption;
    case Refusal::sparseOptions: return qel::Cause::Sparse;
    }
    return qel::Cause::Nargin;
}

char const* messageOf(Refusal refusal)
{
    switch (refusal) {
    case Refusal::inputCount: return "Two or three arguments required!";
    case Refusal::tooManyInputs: return "Too many input arguments.";
    case Refusal::outputCount: return "Too many output arguments.";
    case Refusal::notMatrix: return "F and targets must be matrices of two dimensions";
    case Refusal::targetsShape: return "Targets must have one column per column of F";
    case Refusal::priorShape: return "Prior must have one weight per row of F";
    case Refusal::setsUnpaired: return "Targets must have one row, or one row per column of prior";
    case Refusal::nonFiniteFeatures: return "F must be finite";
    case Refusal::nonFiniteTargets: return "Targets must be finite";
    case Refusal::nonFinitePrior: return "Prior must be finite";
    case Refusal::negativePrior: return "Prior must be nonnegative";
    case Refusal::zeroPrior: return "Prior must have a positive weight";
    case Refusal::badNames: return "Option 'Names' must be a cell array of one text for each column of F";
    case Refusal::lowerShape: return "Option 'Lower' must be a real double matrix with one column per column of F";
    case Refusal::upperShape: return "Option 'Upper' must be a real double matrix with one column per column of F";
    case Refusal::toleranceShape:
        return "Option 'TargetTolerance' must be a real double matrix with one column per column of F";
    case Refusal::lowerValue: return "Option 'Lower' must be below Inf, and not NaN";
    case Refusal::upperValue: return "Option 'Upper' must be above -Inf, and not NaN";
    case Refusal::toleranceValue: return "Option 'TargetTolerance' must be nonnegative, and not NaN";
    case Refusal::intervalRows: return "Options 'Lower' and 'Upper' must have one row, or as many rows as each other";
    case Refusal::toleranceRows: return "Option 'TargetTolerance' must have one row, or one row per target set";
    case Refusal::crossedEnds: return "Option 'Lower' must not exceed 'Upper'";
    case Refusal::intervalsWithTargets: return "Targets must be [] with 'Lower' or 'Upper'";
    case Refusal::toleranceWithoutTargets: return "Option 'TargetTolerance' needs targets";
    case Refusal::penaltyHalf: return "Options 'Sigma' and 'Theta' must be given together";
    case Refusal::sigmaShape: return "Option 'Sigma' must be a real double vector of one value per column of F";
    case Refusal::sigmaValue: return "Option 'Sigma' must be positive and finite";
    case Refusal::thetaShape: return "Option 'Theta' must be a real double scalar or vector";
    case Refusal::thetaValue: return "Option 'Theta' must be positive and finite";
    case Refusal::penaltyWithIntervals:
        return "Options 'Sigma' and 'Theta' do not combine with 'Lower', 'Upper' or 'TargetTolerance'";
    case Refusal::penaltySolves: return "Options 'Sigma' and 'Theta' take one target set and one prior column";
    case Refusal::sparseOptions:
        return "Options 'Lower', 'Upper', 'TargetTolerance', 'Sigma' and 'Theta' take a full F, or a sparse F "
               "of at most 64 columns and 2^27 values";
    }
    return "";
}

// The failure, its message with where it was found.
qel::Failure failure(Refusal refusal, std::string const& where = std::string())
{
    return {sharedCauseOf(refusal), messageOf(refusal) + where};
}

std::string atRow(std::size_t row) { return ": row " + std::to_string(row + 1); }
std::string atEntry(std::size_t row, std::size_t col)
{
    return ": row " + std::to_string(row + 1) + ", column " + std::to_string(col + 1);
}

// Of a call of that many positional inputs.
bool hasPrior(int inputs, mxArray const* const prhs[])
{
    return inputs == 3 && mxGetNumberOfElements(prhs[2]) != 0; // [] for the uniform prior
}

// The problem's shape as the caller gave it: F is n x K, except that a row
// vector with a single target is one feature over its elements; the prior
// n x m, or a vector of n (one prior either way round); priors 0 where its
// shape fits neither.
struct Shape {
    std::size_t rows;
    std::size_t cols;
    std::size_t sets;
    std::size_t priors;
};

Shape shapeOf(int inputs, mxArray const* const prhs[])
{
    std::size_t rows = mxGetM(prhs[0]);
    std::size_t cols = mxGetN(prhs[0]);
    if (rows == 1 && mxGetNumberOfElements(prhs[1]) == 1) {
        rows = cols;
        cols = 1;
    }
    std::size_t priors = 1;
    if (hasPrior(inputs, prhs)) {
        mxArray const* const prior = prhs[2];
        if (mxGetNumberOfDimensions(prior) == 2 && mxGetM(prior) == rows)
            priors = mxGetN(prior);
        else if (mxGetNumberOfElements(prior) != rows || (mxGetM(prior) != 1 && mxGetN(prior) != 1))
            priors = 0;
    }
    return {rows, cols, mxGetM(prhs[1]), priors};
}

constexpr qel::LogicalInputs logicalFeatures = 1u; // F
constexpr qel::LogicalInputs sparseFeatures = 1u;  // F, double or logical

// The call's failure of form (counts, classes, shapes), or nothing when
// it is well formed; run checks the values, on the call's team.
qel::Outcome checkCall(int nlhs, int nrhs, mxArray const* prhs[])
{
    int const inputs = qel::optionsStart(nrhs, prhs, 2); // F, targets and the prior if given
    if (inputs < 2) return failure(Refusal::inputCount);
    if (inputs > 3) return failure(Refusal::tooManyInputs);
    if (nlhs > 4) return failure(Refusal::outputCount);
    // F may be logical: indicator columns, read as 0 and 1.
    if (qel::Outcome why = qel::firstNonNumeric(prhs, inputs, logicalFeatures)) return why;

    // Beyond this point every read through mxGetPr stays inside the data.
    if (qel::Outcome why = qel::firstNotFullDouble(prhs, inputs, logicalFeatures, sparseFeatures)) return why;
    if (qel::Outcome why = qel::emptyFailure(prhs[0], 0)) return why;
    // Targets [] stand for intervals that options give, which run reads.
    bool const intervals = mxGetNumberOfElements(prhs[1]) == 0 && inputs < nrhs;
    if (!intervals)
        if (qel::Outcome why = qel::emptyFailure(prhs[1], 1)) return why;
    if (mxGetNumberOfDimensions(prhs[0]) != 2 || mxGetNumberOfDimensions(prhs[1]) != 2)
        return failure(Refusal::notMatrix);
    Shape const shape = shapeOf(inputs, prhs);
    if (!intervals && mxGetN(prhs[1]) != shape.cols) return failure(Refusal::targetsShape);
    if (shape.priors == 0) return failure(Refusal::priorShape);
    if (!intervals && qel::maxentSolveCount(shape.sets, shape.priors) == 0) return failure(Refusal::setsUnpaired);

    return std::nullopt;
}

// The failure of the values of a well-formed call, or nothing: from the
// one read of a full F and the prior, which the solves start from (of the
// prior alone for a sparse F, whose stored values are scanned here), and
// the targets' scan on the call's team.
qel::Outcome checkValues(mxArray const* prhs[], qel::MaxentFeatures const& features,
                         qel::ColumnSummary const& summary, Shape const& shape, qel::ThreadTeam& team)
{
    std::size_t const targets = mxGetNumberOfElements(prhs[1]); // none where intervals stand for them
    if (features.full() != nullptr) {
        if (std::size_t const bad = summary.nonFiniteFeature; bad < shape.rows * shape.cols)
            return failure(Refusal::nonFiniteFeatures, atEntry(bad % shape.rows, bad / shape.rows));
    } else if (std::size_t const bad = qel::firstsOn(team, {{qel::firstNonFinite, features.values(), features.count()}})[0];
               bad < features.count())
        return failure(Refusal::nonFiniteFeatures, atEntry(features.rowOf(bad), features.columnOf(bad)));
    if (std::size_t const bad = qel::firstsOn(team, {{qel::firstNonFinite, mxGetPr(prhs[1]), targets}})[0];
        bad < targets)
        return failure(Refusal::nonFiniteTargets, atEntry(bad % mxGetM(prhs[1]), bad / mxGetM(prhs[1])));
    if (summary.priorColumns == 0)
        return std::nullopt;
    // Where a bad weight is: its row, and its column when there are many.
    auto const at = [&shape](std::size_t index) {
        std::size_t const row = index % shape.rows;
        return shape.priors == 1 ? atRow(row) : atEntry(row, index / shape.rows);
    };
    // A weight that is not finite is named before any below 0.
    std::size_t const weights = shape.rows * shape.priors;
    if (summary.nonFiniteWeight < weights)
        return failure(Refusal::nonFinitePrior, at(summary.nonFiniteWeight));
    if (summary.notWeight < weights)
        return failure(Refusal::negativePrior, at(summary.notWeight));
    for (std::size_t j = 0; j < shape.priors; ++j)
        if (!(summary.largestOf(j) > 0.0))
            return failure(Refusal::zeroPrior, shape.priors == 1 ? std::string() : ": column " + std::to_string(j + 1));
    return std::nullopt;
}

// The names of the columns, one text each in a cell of as many as F has
// columns; nothing else.
qel::Outcome readNames(mxArray const* cell, std::size_t cols, std::vector<std::string>& names)
{
    if (cell != nullptr && !qel::readTexts(cell, cols, names))
        return failure(Refusal::badNames);
    return std::nullopt;
}

// An option's matrix of one column per column of F: a real, full double
// array of two dimensions; null when not given.
bool isColumnsMatrix(mxArray const* a, std::size_t cols)
{
    return mxIsDouble(a) && !mxIsSparse(a) && !mxIsComplex(a) && mxGetNumberOfDimensions(a) == 2 && mxGetM(a) >= 1
        && mxGetN(a) == cols;
}

// The first entry of values (rows x cols, column-major) for which bad is
// true, or the count.
template <class Bad>
std::size_t firstBad(double const* values, std::size_t count, Bad bad)
{
    for (std::size_t j = 0; j < count; ++j)
        if (bad(values[j]))
            return j;
    return count;
}

// The intervals of a call: from Lower and Upper (targets []), or from the
// targets and TargetTolerance; sets x cols each, column-major.
struct Intervals {
    bool given = false;
    std::size_t sets = 0;
    std::vector<double> lower, upper;
};

qel::Outcome readIntervals(mxArray const* targets, mxArray const* lower, mxArray const* upper,
                           mxArray const* tolerance, std::size_t cols, Intervals& out)
{
    bool const noTargets = mxGetNumberOfElements(targets) == 0;
    if (lower == nullptr && upper == nullptr && tolerance == nullptr) {
        if (noTargets)
            return qel::emptyFailure(targets, 1);
        return std::nullopt;
    }
    auto const at = [](std::size_t index, std::size_t rows) { return atEntry(index % rows, index / rows); };
    if (tolerance != nullptr) {
        if (noTargets)
            return failure(Refusal::toleranceWithoutTargets);
        if (lower != nullptr || upper != nullptr)
            return failure(Refusal::intervalsWithTargets);
        if (!isColumnsMatrix(tolerance, cols))
            return failure(Refusal::toleranceShape);
        std::size_t const sets = mxGetM(targets), rows = mxGetM(tolerance);
        if (rows != 1 && rows != sets)
            return failure(Refusal::toleranceRows);
        double const* const tol = mxGetPr(tolerance);
        if (std::size_t bad = firstBad(tol, rows * cols, [](double v) { return !(v >= 0.0); }); bad < rows * cols)
            return failure(Refusal::toleranceValue, at(bad, rows));
        out.given = true;
        out.sets = sets;
        out.lower.resize(sets * cols);
        out.upper.resize(sets * cols);
        double const* const t = mxGetPr(targets);
        for (std::size_t k = 0; k < cols; ++k)
            for (std::size_t s = 0; s < sets; ++s) {
                double const e = tol[k * rows + (rows == 1 ? 0 : s)];
                out.lower[k * sets + s] = t[k * sets + s] - e;
                out.upper[k * sets + s] = t[k * sets + s] + e;
            }
        return std::nullopt;
    }
    if (!noTargets)
        return failure(Refusal::intervalsWithTargets);
    if (lower != nullptr && !isColumnsMatrix(lower, cols))
        return failure(Refusal::lowerShape);
    if (upper != nullptr && !isColumnsMatrix(upper, cols))
        return failure(Refusal::upperShape);
    std::size_t const lowerRows = lower ? mxGetM(lower) : 1, upperRows = upper ? mxGetM(upper) : 1;
    if (lowerRows != 1 && upperRows != 1 && lowerRows != upperRows)
        return failure(Refusal::intervalRows);
    if (lower != nullptr)
        if (std::size_t bad = firstBad(mxGetPr(lower), lowerRows * cols, [](double v) { return !(v < HUGE_VAL); });
            bad < lowerRows * cols)
            return failure(Refusal::lowerValue, at(bad, lowerRows));
    if (upper != nullptr)
        if (std::size_t bad = firstBad(mxGetPr(upper), upperRows * cols, [](double v) { return !(v > -HUGE_VAL); });
            bad < upperRows * cols)
            return failure(Refusal::upperValue, at(bad, upperRows));
    std::size_t const sets = std::max(lowerRows, upperRows);
    out.given = true;
    out.sets = sets;
    out.lower.assign(sets * cols, -HUGE_VAL);
    out.upper.assign(sets * cols, HUGE_VAL);
    for (std::size_t k = 0; k < cols; ++k)
        for (std::size_t s = 0; s < sets; ++s) {
            if (lower != nullptr)
                out.lower[k * sets + s] = mxGetPr(lower)[k * lowerRows + (lowerRows == 1 ? 0 : s)];
            if (upper != nullptr)
                out.upper[k * sets + s] = mxGetPr(upper)[k * upperRows + (upperRows == 1 ? 0 : s)];
            if (!(out.lower[k * sets + s] <= out.upper[k * sets + s]))
                return failure(Refusal::crossedEnds, atEntry(s, k));
        }
    return std::nullopt;
}

// The penalty of a call: sigma, one a column, and the thetas, one solve
// each; given only with both options.
struct Penalty {
    bool given = false;
    double const* sigma = nullptr;
    double const* thetas = nullptr;
    std::size_t count = 0;
};

bool isRealVector(mxArray const* a)
{
    return mxIsDouble(a) && !mxIsSparse(a) && !mxIsComplex(a) && mxGetNumberOfDimensions(a) == 2
        && mxGetNumberOfElements(a) >= 1 && (mxGetM(a) == 1 || mxGetN(a) == 1);
}

qel::Outcome readPenalty(mxArray const* sigma, mxArray const* theta, bool intervals, std::size_t cols, Penalty& out)
{
    if (sigma == nullptr && theta == nullptr)
        return std::nullopt;
    if (sigma == nullptr || theta == nullptr)
        return failure(Refusal::penaltyHalf);
    if (intervals)
        return failure(Refusal::penaltyWithIntervals);
    if (!isRealVector(sigma) || mxGetNumberOfElements(sigma) != cols)
        return failure(Refusal::sigmaShape);
    if (!isRealVector(theta))
        return failure(Refusal::thetaShape);
    auto const notPositiveFinite = [](double v) { return !(v > 0.0 && v < HUGE_VAL); };
    auto const at = [](std::size_t index) { return ": element " + std::to_string(index + 1); };
    if (std::size_t bad = firstBad(mxGetPr(sigma), cols, notPositiveFinite); bad < cols)
        return failure(Refusal::sigmaValue, at(bad));
    std::size_t const count = mxGetNumberOfElements(theta);
    if (std::size_t bad = firstBad(mxGetPr(theta), count, notPositiveFinite); bad < count)
        return failure(Refusal::thetaValue, at(bad));
    out.given = true;
    out.sigma = mxGetPr(sigma);
    out.thetas = mxGetPr(theta);
    out.count = count;
    return std::nullopt;
}

// Columns from 0 as a row of columns from 1, as dropped, conflict and
// singleFixes give them.
mxArray* columnsRow(std::vector<std::size_t> const& columns)
{
    mxArray* const array = qel::newDoubleMatrix(1, columns.size());
    double* const data = mxGetPr(array);
    for (std::size_t j = 0; j < columns.size(); ++j)
        data[j] = static_cast<double>(columns[j] + 1);
    return array;
}

// A penalised fit's struct has two more fields, last: chi2 and theta.
char const* const outputFields[] = {"iterations", "residual", "logNormaliser", "effectiveSampleSize",
                                    "zeroWeights", "dropped", "relativeEntropy", "conflict", "singleFixes",
                                    "binding", "covariance", "message", "chi2", "theta"};
constexpr int penalisedFieldCount = static_cast<int>(std::size(outputFields));
constexpr int exactFieldCount = penalisedFieldCount - 2;
// The fields of one number each, made with the results.
char const* const scalarFieldNames[] = {"iterations", "residual", "logNormaliser", "effectiveSampleSize",
                                        "zeroWeights", "relativeEntropy", "chi2", "theta"};
constexpr int penalisedScalarFields = static_cast<int>(std::size(scalarFieldNames));
constexpr int exactScalarFields = penalisedScalarFields - 2;
constexpr std::size_t messageAllowance = 512; // a message's characters, at two bytes each, and more

// The arrays of the results, in their slots: those of every output the
// call can receive, and of the output struct the fields whose size the
// solves do not decide, each with its data in fields (solve s's field f at
// fields[s * scalarFields + f]).
void makeResults(int nlhs, mxArray* plhs[], Shape const& shape, std::size_t solves, bool penalised,
                 std::vector<double*>& fields)
{
    int const fieldCount = penalised ? penalisedFieldCount : exactFieldCount;
    int const scalarFields = penalised ? penalisedScalarFields : exactScalarFields;
    qel::Storage storage;
    storage.array(solves, shape.rows * sizeof(double));
    if (nlhs >= 2)
        storage.array(solves, shape.cols * sizeof(double));
    if (nlhs >= 3)
        storage.array(solves, sizeof(double));
    if (nlhs >= 4) // the struct, and each solve's fields: its scalars, a message, the column lists and the covariance at most
        storage.array(solves, fieldCount * sizeof(mxArray*))
            .add(solves, fieldCount * qel::arrayAllowance +
                             (scalarFields + 4 * shape.cols + shape.cols * shape.cols) * sizeof(double) +
                             messageAllowance);
    qel::ensureStorage(storage);

    plhs[0] = qel::newUnsetDoubleMatrix(shape.rows, solves); // slot 1 always has room; each solve writes its column
    if (nlhs >= 2)
        plhs[1] = qel::newDoubleMatrix(shape.cols, solves);
    if (nlhs >= 3)
        plhs[2] = qel::newDoubleMatrix(1, solves);
    if (nlhs >= 4) {
        plhs[3] = qel::newStructMatrix(1, solves, fieldCount, const_cast<char const**>(outputFields));
        qel::inPieces(solves, [&](std::size_t begin, std::size_t end) {
            for (std::size_t s = begin; s < end; ++s)
                for (int f = 0; f < scalarFields; ++f) {
                    mxArray* const scalar = qel::newDoubleMatrix(1, 1);
                    mxSetField(plhs[3], s, scalarFieldNames[f], scalar);
                    fields[s * scalarFields + f] = mxGetPr(scalar);
                }
        });
    }
}

// The binding ends, -1, 0 or +1 a column, as a row (empty for targets).
mxArray* bindingRow(std::vector<int> const& binding)
{
    mxArray* const array = qel::newDoubleMatrix(1, binding.size());
    for (std::size_t k = 0; k < binding.size(); ++k)
        mxGetPr(array)[k] = static_cast<double>(binding[k]);
    return array;
}

// Computes into the output slots the call can receive, or answers the
// failure of its options or of the inputs' values.
qel::Outcome run(int nlhs, mxArray* plhs[], int nrhs, mxArray const* prhs[])
{
    int const inputs = qel::optionsStart(nrhs, prhs, 2);
    qel::MaxentOptions options;
    qel::CountOption maxIterations{"MaxIterations", static_cast<std::size_t>(std::numeric_limits<int>::max()),
                                   static_cast<std::size_t>(options.maxIterations)};
    qel::CountOption threads{"Threads", qel::maxThreadCount, options.threads};
    qel::ValueOption names{"Names"};
    qel::ValueOption tolerance{"TargetTolerance"};
    qel::ValueOption lower{"Lower"};
    qel::ValueOption upper{"Upper"};
    qel::ValueOption sigma{"Sigma"};
    qel::ValueOption theta{"Theta"};
    if (qel::Outcome why = qel::readOptions(inputs, nrhs, prhs, {&names, &tolerance, &lower, &upper, &sigma, &theta},
                                            {&maxIterations, &threads}))
        return why;
    std::size_t const cols = shapeOf(inputs, prhs).cols;
    if (qel::Outcome why = readNames(names.value, cols, options.names))
        return why;
    Intervals intervals;
    bool const anyInterval = lower.value != nullptr || upper.value != nullptr || tolerance.value != nullptr;
    Penalty penalty;
    if (qel::Outcome why = readPenalty(sigma.value, theta.value, anyInterval, cols, penalty))
        return why;
    if (qel::Outcome why = readIntervals(prhs[1], lower.value, upper.value, tolerance.value, cols, intervals))
        return why;
    options.maxIterations = static_cast<int>(maxIterations.value);
    options.threads = threads.value;
    options.interrupted = qel::interruptPending;
    options.covariance = nlhs >= 4;

    bool const prior = hasPrior(inputs, prhs);
    Shape shape = shapeOf(inputs, prhs);
    if (intervals.given) {
        shape.sets = intervals.sets;
        if (qel::maxentSolveCount(shape.sets, shape.priors) == 0)
            return failure(Refusal::setsUnpaired);
    }
    if (mxIsSparse(prhs[0]) && !qel::sparseSolvedInFull(shape.rows, shape.cols) && (penalty.given || intervals.given))
        return failure(Refusal::sparseOptions);
    qel::MaxentFeatures const features(prhs[0], shape.rows, shape.cols);
    qel::MaxentProblemView problem;
    problem.features = features.full();
    problem.rows = shape.rows;
    problem.cols = shape.cols;
    problem.prior = prior ? mxGetPr(prhs[2]) : nullptr;
    problem.priorColumns = shape.priors;
    if (penalty.given && (shape.sets != 1 || shape.priors != 1))
        return failure(Refusal::penaltySolves);
    std::size_t const solves = penalty.given ? penalty.count : qel::maxentSolveCount(shape.sets, shape.priors);
    int const scalarFields = penalty.given ? penalisedScalarFields : exactScalarFields;
    // The scans' workers go on to the solve, started once. No worker may
    // run while the host makes an array, unless a failure there unwinds
    // the call (Octave's does).
    // A penalised scan's solves run one after another, each warm-started.
    qel::ThreadTeam team(qel::teamSize(penalty.given ? 1 : solves, shape.rows, options.threads), options.interrupted);
    qel::ColumnSummary const summary = qel::summariseColumns(
        problem.features, shape.rows, features.full() != nullptr ? shape.cols : 0, problem.prior, shape.priors, team);
    if (qel::Outcome why = checkValues(prhs, features, summary, shape, team))
        return why;
    std::vector<qel::MaxentResult> results(solves);
    std::vector<double*> fields(nlhs >= 4 ? solves * scalarFields : 0);
    if (!qel::hostIsOctave())
        team.joinWorkers();
    makeResults(nlhs, plhs, shape, solves, penalty.given, fields);
    if (penalty.given)
        qel::maxentWeightsPenalised(problem, mxGetPr(prhs[1]), penalty.sigma, penalty.thetas, penalty.count,
                                    mxGetPr(plhs[0]), results.data(), options, team, &summary);
    else if (intervals.given)
        qel::maxentWeightsWithin(problem, intervals.lower.data(), intervals.upper.data(), shape.sets,
                                 mxGetPr(plhs[0]), results.data(), options, team, &summary);
    else if (features.sparse() != nullptr)
        qel::maxentWeightsSparse(problem, *features.sparse(), mxGetPr(prhs[1]), shape.sets, mxGetPr(plhs[0]),
                                 results.data(), options, team);
    else
        qel::maxentWeightsMany(problem, mxGetPr(prhs[1]), shape.sets, mxGetPr(plhs[0]), results.data(),
                               options, team, &summary);
    if (!qel::hostIsOctave())
        team.joinWorkers(); // before the fields whose size the solves decide; Octave's failure there unwinds

    // The results' copies, in pieces of solves.
    qel::inPieces(solves, [&](std::size_t begin, std::size_t end) {
        for (std::size_t s = begin; s < end; ++s) {
            qel::MaxentResult const& r = results[s];
            if (nlhs >= 2)
                for (std::size_t k = 0; k < shape.cols; ++k)
                    mxGetPr(plhs[1])[s * shape.cols + k] = r.lambda[k];
            if (nlhs >= 3)
                mxGetPr(plhs[2])[s] = static_cast<double>(static_cast<int>(r.status));
            if (nlhs < 4)
                continue;
            double const values[penalisedScalarFields] = {
                static_cast<double>(r.iterations), r.residual, r.logNormaliser, r.effectiveSampleSize,
                static_cast<double>(r.zeroWeights), r.relativeEntropy, r.chi2, r.theta};
            for (int f = 0; f < scalarFields; ++f)
                *fields[s * scalarFields + f] = values[f];
            mxSetField(plhs[3], s, "dropped", columnsRow(r.dropped));
            mxSetField(plhs[3], s, "conflict", columnsRow(r.conflict));
            mxSetField(plhs[3], s, "singleFixes", columnsRow(r.singleFixes));
            mxSetField(plhs[3], s, "binding", bindingRow(r.binding));
            mxArray* const covariance = qel::newDoubleMatrix(r.covariance.empty() ? 0 : shape.cols,
                                                             r.covariance.empty() ? 0 : shape.cols);
            std::copy(r.covariance.begin(), r.covariance.end(), mxGetPr(covariance));
            mxSetField(plhs[3], s, "covariance", covariance);
            mxSetField(plhs[3], s, "message", qel::newString(r.message.c_str()));
        }
    });
    return std::nullopt;
}

} // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, mxArray const* prhs[])
{
    qel::serveCall("maxentWeights", checkCall, run, nlhs, plhs, nrhs, prhs);
}
