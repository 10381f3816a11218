// maxentWeights(F, targets, prior) -> [p, lambda, exitflag, output]: the
// minimum cross-entropy weighting p of the rows of F, proportional to
// prior .* exp(F * lambda), with p' * F equal to each row of targets.

#include "mex.h"

#include "CallChecks.h"
#include "MaxentWeights.h"

#include <cstddef>
#include <new>
#include <string>
#include <vector>

namespace {

// Every way a call can fail that is this function's own, each named once
// with its message (the shared checks name theirs in CallChecks).
enum class Cause {
    inputCount, tooManyInputs, outputCount, notMatrix, targetsShape, priorShape,
    nonFiniteFeatures, nonFiniteTargets, nonFinitePrior, negativePrior, zeroPrior,
};

char const* messageOf(Cause cause)
{
    switch (cause) {
    case Cause::inputCount: return "Two or three arguments required!";
    case Cause::tooManyInputs: return "Too many input arguments.";
    case Cause::outputCount: return "Too many output arguments.";
    case Cause::notMatrix: return "F and targets must be matrices of two dimensions";
    case Cause::targetsShape: return "Targets must have one column per column of F";
    case Cause::priorShape: return "Prior must have one weight per row of F";
    case Cause::nonFiniteFeatures: return "F must be finite";
    case Cause::nonFiniteTargets: return "Targets must be finite";
    case Cause::nonFinitePrior: return "Prior must be finite";
    case Cause::negativePrior: return "Prior must be nonnegative";
    case Cause::zeroPrior: return "Prior must have a positive weight";
    }
    return "";
}

// The failure's text, with where it was found: it must outlive the call's
// frames, up to mexErrMsgTxt.
char const* failure(Cause cause, std::string const& where = std::string())
{
    static std::string text;
    text = messageOf(cause);
    text += where;
    return text.c_str();
}

std::string atRow(std::size_t row) { return ": row " + std::to_string(row + 1); }
std::string atEntry(std::size_t row, std::size_t col)
{
    return ": row " + std::to_string(row + 1) + ", column " + std::to_string(col + 1);
}

// The problem's shape as the caller gave it: F is n x K, except that a row
// vector with a single target is one feature over its elements.
struct Shape {
    std::size_t rows;
    std::size_t cols;
    std::size_t sets;
};

Shape shapeOf(mxArray const* const prhs[])
{
    std::size_t rows = mxGetM(prhs[0]);
    std::size_t cols = mxGetN(prhs[0]);
    if (rows == 1 && mxGetNumberOfElements(prhs[1]) == 1) {
        rows = cols;
        cols = 1;
    }
    return {rows, cols, mxGetM(prhs[1])};
}

bool hasPrior(int nrhs, mxArray const* const prhs[])
{
    return nrhs == 3 && mxGetNumberOfElements(prhs[2]) != 0; // [] for the uniform prior
}

// The call's failure message, or null when the call is well formed.
char const* checkCall(int nlhs, int nrhs, mxArray const* prhs[])
{
    if (nrhs < 2) return failure(Cause::inputCount);
    if (nrhs > 3) return failure(Cause::tooManyInputs);
    if (nlhs > 4) return failure(Cause::outputCount);
    if (char const* why = qel::firstNonNumeric(prhs, nrhs)) return why;

    // Beyond this point every read through mxGetPr stays inside the data.
    if (char const* why = qel::firstNotFullDouble(prhs, nrhs)) return why;
    if (char const* why = qel::emptyFailure(prhs[0], 0)) return why;
    if (char const* why = qel::emptyFailure(prhs[1], 1)) return why;
    if (mxGetNumberOfDimensions(prhs[0]) != 2 || mxGetNumberOfDimensions(prhs[1]) != 2)
        return failure(Cause::notMatrix);
    Shape const shape = shapeOf(prhs);
    if (mxGetN(prhs[1]) != shape.cols) return failure(Cause::targetsShape);
    bool const prior = hasPrior(nrhs, prhs);
    if (prior && mxGetNumberOfElements(prhs[2]) != shape.rows) return failure(Cause::priorShape);

    double const* const f = mxGetPr(prhs[0]);
    if (std::size_t const bad = qel::firstNonFinite(f, shape.rows * shape.cols); bad < shape.rows * shape.cols)
        return failure(Cause::nonFiniteFeatures, atEntry(bad % shape.rows, bad / shape.rows));
    double const* const t = mxGetPr(prhs[1]);
    if (std::size_t const bad = qel::firstNonFinite(t, shape.sets * shape.cols); bad < shape.sets * shape.cols)
        return failure(Cause::nonFiniteTargets, atEntry(bad % shape.sets, bad / shape.sets));
    if (prior) {
        double const* const q = mxGetPr(prhs[2]);
        if (std::size_t const bad = qel::firstNonFinite(q, shape.rows); bad < shape.rows)
            return failure(Cause::nonFinitePrior, atRow(bad));
        bool positive = false;
        for (std::size_t i = 0; i < shape.rows; ++i) {
            if (q[i] < 0.0) return failure(Cause::negativePrior, atRow(i));
            positive = positive || q[i] > 0.0;
        }
        if (!positive) return failure(Cause::zeroPrior);
    }
    return nullptr;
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
                                    "effectiveSampleSize", "dropped", "message"};

// Computes into the output slots the call can receive. Returns a failure
// message instead of letting an exception cross into the host.
char const* run(int nlhs, mxArray* plhs[], mxArray const* prhs[], bool prior)
{
    try {
        mxArray const* const in[] = {prhs[0], prhs[1]};
        Shape const shape = shapeOf(in);
        qel::MaxentProblemView problem;
        problem.features = mxGetPr(prhs[0]);
        problem.rows = shape.rows;
        problem.cols = shape.cols;
        problem.prior = prior ? mxGetPr(prhs[2]) : nullptr;
        std::vector<qel::MaxentResult> results(shape.sets); // before any array

        plhs[0] = mxCreateDoubleMatrix(shape.rows, shape.sets, mxREAL); // slot 1 always has room
        qel::maxentWeightsMany(problem, mxGetPr(prhs[1]), shape.sets, mxGetPr(plhs[0]), results.data());

        if (nlhs >= 2) {
            plhs[1] = mxCreateDoubleMatrix(shape.cols, shape.sets, mxREAL);
            double* const lambda = mxGetPr(plhs[1]);
            for (std::size_t s = 0; s < shape.sets; ++s)
                for (std::size_t k = 0; k < shape.cols; ++k)
                    lambda[s * shape.cols + k] = results[s].lambda[k];
        }
        if (nlhs >= 3) {
            plhs[2] = mxCreateDoubleMatrix(1, shape.sets, mxREAL);
            for (std::size_t s = 0; s < shape.sets; ++s)
                mxGetPr(plhs[2])[s] = static_cast<double>(static_cast<int>(results[s].status));
        }
        if (nlhs >= 4) {
            plhs[3] = mxCreateStructMatrix(1, shape.sets, 6, const_cast<char const**>(outputFields));
            for (std::size_t s = 0; s < shape.sets; ++s) {
                qel::MaxentResult const& r = results[s];
                mxSetField(plhs[3], s, "iterations", scalar(r.iterations));
                mxSetField(plhs[3], s, "residual", scalar(r.residual));
                mxSetField(plhs[3], s, "logNormaliser", scalar(r.logNormaliser));
                mxSetField(plhs[3], s, "effectiveSampleSize", scalar(r.effectiveSampleSize));
                mxSetField(plhs[3], s, "dropped", droppedRow(r.dropped));
                mxSetField(plhs[3], s, "message", mxCreateString(r.message.c_str()));
            }
        }
    } catch (std::bad_alloc const&) {
        return qel::outOfMemory;
    }
    return nullptr;
}

// The inputs of the call being served: run is not told how many there are.
int inputCount = 0;

char const* runCall(int nlhs, mxArray* plhs[], mxArray const* prhs[])
{
    return run(nlhs, plhs, prhs, hasPrior(inputCount, prhs));
}

} // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, mxArray const* prhs[])
{
    inputCount = nrhs;
    qel::serveCall(checkCall, runCall, nlhs, plhs, nrhs, prhs);
}
