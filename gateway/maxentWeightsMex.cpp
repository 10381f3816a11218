// maxentWeights(F, targets, prior, Name, Value, ...) -> [p, lambda,
// exitflag, output]: the minimum cross-entropy weighting p of the rows of F,
// proportional to prior .* exp(F * lambda), with p' * F equal to each row of
// targets; one solve per target set, per prior column, or per pair of them.
// The options MaxIterations and Threads limit the Newton steps of each
// solve and the threads of the whole call.

#include "mex.h"

#include "CallChecks.h"
#include "InterruptCheck.h"
#include "MaxentWeights.h"
#include "NameValueOptions.h"
#include "ThreadCount.h"
#include "ThreadTeam.h"

#include <cmath>
#include <cstddef>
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
    nonFiniteFeatures, nonFiniteTargets, nonFinitePrior, negativePrior, zeroPrior,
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
    if (qel::Outcome why = qel::firstNotFullDouble(prhs, inputs, logicalFeatures)) return why;
    if (qel::Outcome why = qel::emptyFailure(prhs[0], 0)) return why;
    if (qel::Outcome why = qel::emptyFailure(prhs[1], 1)) return why;
    if (mxGetNumberOfDimensions(prhs[0]) != 2 || mxGetNumberOfDimensions(prhs[1]) != 2)
        return failure(Refusal::notMatrix);
    Shape const shape = shapeOf(inputs, prhs);
    if (mxGetN(prhs[1]) != shape.cols) return failure(Refusal::targetsShape);
    if (shape.priors == 0) return failure(Refusal::priorShape);
    if (qel::maxentSolveCount(shape.sets, shape.priors) == 0) return failure(Refusal::setsUnpaired);

    return std::nullopt;
}

// The failure of the values of a well-formed call, or nothing: its scans
// shared by the call's team.
qel::Outcome checkValues(mxArray const* prhs[], double const* f, Shape const& shape, bool prior,
                         qel::ThreadTeam& team)
{
    double const* const t = mxGetPr(prhs[1]);
    double const* const q = prior ? mxGetPr(prhs[2]) : nullptr;
    std::size_t const values = shape.rows * shape.cols;
    std::size_t const targets = shape.sets * shape.cols;
    std::size_t const weights = prior ? shape.rows * shape.priors : 0;
    std::vector<std::size_t> const first = qel::firstsOn(
        team, {{qel::firstNonFinite, f, values}, {qel::firstNonFinite, t, targets}, {qel::firstNotWeight, q, weights}});
    if (std::size_t const bad = first[0]; bad < values)
        return failure(Refusal::nonFiniteFeatures, atEntry(bad % shape.rows, bad / shape.rows));
    if (std::size_t const bad = first[1]; bad < targets)
        return failure(Refusal::nonFiniteTargets, atEntry(bad % shape.sets, bad / shape.sets));
    if (!prior)
        return std::nullopt;
    // Where a bad weight is: its row, and its column when there are many.
    auto const at = [&shape](std::size_t index) {
        std::size_t const row = index % shape.rows;
        return shape.priors == 1 ? atRow(row) : atEntry(row, index / shape.rows);
    };
    if (std::size_t const bad = first[2]; bad < weights) {
        // A weight that is not finite is named before any below 0.
        std::size_t const nonFinite = std::isfinite(q[bad]) ? bad + 1 + qel::firstNonFinite(q + bad + 1, weights - bad - 1) : bad;
        if (nonFinite < weights)
            return failure(Refusal::nonFinitePrior, at(nonFinite));
        return failure(Refusal::negativePrior, at(bad));
    }
    for (std::size_t j = 0; j < shape.priors; ++j)
        if (!qel::anyPositive(q + j * shape.rows, shape.rows))
            return failure(Refusal::zeroPrior, shape.priors == 1 ? std::string() : ": column " + std::to_string(j + 1));
    return std::nullopt;
}

// The indices of the dropped constraints, from 1, as a row.
mxArray* droppedRow(std::vector<std::size_t> const& dropped)
{
    mxArray* const array = mxCreateDoubleMatrix(1, dropped.size(), mxREAL);
    double* const data = mxGetPr(array);
    for (std::size_t j = 0; j < dropped.size(); ++j)
        data[j] = static_cast<double>(dropped[j] + 1);
    return array;
}

mxArray* scalar(double value)
{
    mxArray* const array = mxCreateDoubleMatrix(1, 1, mxREAL);
    mxGetPr(array)[0] = value;
    return array;
}

char const* const outputFields[] = {"iterations", "residual", "logNormaliser",
                                    "effectiveSampleSize", "zeroWeights", "dropped", "message"};

// Computes into the output slots the call can receive, or answers the
// failure of its options or of the inputs' values.
qel::Outcome run(int nlhs, mxArray* plhs[], int nrhs, mxArray const* prhs[])
{
    int const inputs = qel::optionsStart(nrhs, prhs, 2);
    qel::MaxentOptions options;
    qel::CountOption maxIterations{"MaxIterations", static_cast<std::size_t>(std::numeric_limits<int>::max()),
                                   static_cast<std::size_t>(options.maxIterations)};
    qel::CountOption threads{"Threads", qel::maxThreadCount, options.threads};
    if (qel::Outcome why = qel::readOptions(inputs, nrhs, prhs, {&maxIterations, &threads}))
        return why;
    options.maxIterations = static_cast<int>(maxIterations.value);
    options.threads = threads.value;
    options.interrupted = qel::interruptPending;

    bool const prior = hasPrior(inputs, prhs);
    Shape const shape = shapeOf(inputs, prhs);
    qel::DoubleValues const features(prhs[0]);
    qel::MaxentProblemView problem;
    problem.features = features.data();
    problem.rows = shape.rows;
    problem.cols = shape.cols;
    problem.prior = prior ? mxGetPr(prhs[2]) : nullptr;
    problem.priorColumns = shape.priors;
    std::size_t const solves = qel::maxentSolveCount(shape.sets, shape.priors);
    qel::ThreadTeam team(qel::teamSize(solves, shape.rows, options.threads), options.interrupted);
    if (qel::Outcome why = checkValues(prhs, features.data(), shape, prior, team))
        return why;
    std::vector<qel::MaxentResult> results(solves); // before any array

    plhs[0] = mxCreateDoubleMatrix(shape.rows, solves, mxREAL); // slot 1 always has room
    qel::maxentWeightsMany(problem, mxGetPr(prhs[1]), shape.sets, mxGetPr(plhs[0]), results.data(),
                           options, team);

    if (nlhs >= 2) {
        plhs[1] = mxCreateDoubleMatrix(shape.cols, solves, mxREAL);
        double* const lambda = mxGetPr(plhs[1]);
        for (std::size_t s = 0; s < solves; ++s)
            for (std::size_t k = 0; k < shape.cols; ++k)
                lambda[s * shape.cols + k] = results[s].lambda[k];
    }
    if (nlhs >= 3) {
        plhs[2] = mxCreateDoubleMatrix(1, solves, mxREAL);
        for (std::size_t s = 0; s < solves; ++s)
            mxGetPr(plhs[2])[s] = static_cast<double>(static_cast<int>(results[s].status));
    }
    if (nlhs >= 4) {
        plhs[3] = mxCreateStructMatrix(1, solves, static_cast<int>(std::size(outputFields)),
                                       const_cast<char const**>(outputFields));
        for (std::size_t s = 0; s < solves; ++s) {
            qel::MaxentResult const& r = results[s];
            mxSetField(plhs[3], s, "iterations", scalar(r.iterations));
            mxSetField(plhs[3], s, "residual", scalar(r.residual));
            mxSetField(plhs[3], s, "logNormaliser", scalar(r.logNormaliser));
            mxSetField(plhs[3], s, "effectiveSampleSize", scalar(r.effectiveSampleSize));
            mxSetField(plhs[3], s, "zeroWeights", scalar(static_cast<double>(r.zeroWeights)));
            mxSetField(plhs[3], s, "dropped", droppedRow(r.dropped));
            mxSetField(plhs[3], s, "message", mxCreateString(r.message.c_str()));
        }
    }
    return std::nullopt;
}

} // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, mxArray const* prhs[])
{
    qel::serveCall("maxentWeights", checkCall, run, nlhs, plhs, nrhs, prhs);
}
