// calibrateWeights(X, totals, d, Name, Value, ...) -> [w, exitflag, output]:
// calibration weights w = d .* g near the design weights d whose totals
// X' * w meet each row of totals, under a distance ('Method') with bounds
// on g ('Bounds') and scale q ('Scale'); one solve per total set, per
// column of d, or per pair of them. Names names the columns in the message
// of totals that no weights within the bounds meet. The options MaxIterations and Threads
// limit the Newton steps of each solve and the threads of the whole call.

#include "mex.h"

#include "CalibrateWeights.h"
#include "CallChecks.h"
#include "HostArrays.h"
#include "InterruptCheck.h"
#include "MaxentWeights.h"
#include "NameValueOptions.h"
#include "SparseInput.h"
#include "ThreadCount.h"
#include "ThreadTeam.h"

#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

// Every way a call can fail that is this function's own, each named once
// with its message and the shared cause that names its identifier.
enum class Refusal {
    // Both switches below list these one by one with no default, so a new enumerator needs a case
    // in each; without one it would fall to the last returns, with Cause::Nargin and an empty
    // message.
    inputCount, tooManyInputs, outputCount, notMatrix, totalsShape, designShape, setsUnpaired,
    nonFiniteFeatures, nonFiniteTotals, nonFiniteDesign, negativeDesign, zeroDesign,
    boundsShape, scaleValue, badNames,
};

// Several refusals share a cause, so callers can tell them apart by message but not by identifier:
// a bad 'Bounds' and a bad 'Scale' both give BadOption.
qel::Cause sharedCauseOf(Refusal refusal)
{
    switch (refusal) {
    case Refusal::inputCount:
    case Refusal::tooManyInputs: return qel::Cause::Nargin;
    case Refusal::outputCount: return qel::Cause::Nargout;
    case Refusal::notMatrix:
    case Refusal::totalsShape:
    case Refusal::designShape:
    case Refusal::setsUnpaired: return qel::Cause::SizeMismatch;
    case Refusal::nonFiniteFeatures:
    case Refusal::nonFiniteTotals:
    case Refusal::nonFiniteDesign: return qel::Cause::NonFinite;
    case Refusal::negativeDesign: return qel::Cause::NegativePrior;
    case Refusal::zeroDesign: return qel::Cause::ZeroPrior;
    case Refusal::boundsShape:
    case Refusal::scaleValue:
    case Refusal::badNames: return qel::Cause::BadOption;
    }
    return qel::Cause::Nargin;
}

char const* messageOf(Refusal refusal)
{
    switch (refusal) {
    case Refusal::inputCount: return "Three arguments required!";
    case Refusal::tooManyInputs: return "Too many input arguments.";
    case Refusal::outputCount: return "Too many output arguments.";
    case Refusal::notMatrix: return "X, totals and d must be matrices of two dimensions";
    case Refusal::totalsShape: return "Totals must have one column per column of X";
    case Refusal::designShape: return "d must have one weight per row of X";
    case Refusal::setsUnpaired: return "Totals must have one row, or one row per column of d";
    case Refusal::nonFiniteFeatures: return "X must be finite";
    case Refusal::nonFiniteTotals: return "Totals must be finite";
    case Refusal::nonFiniteDesign: return "d must be finite";
    case Refusal::negativeDesign: return "d must be nonnegative";
    case Refusal::zeroDesign: return "d must have a positive weight";
    case Refusal::boundsShape: return "Option 'Bounds' must be [L U], or n x 2 with a row [L U] per row of X";
    case Refusal::scaleValue: return "Option 'Scale' must hold one positive finite number per row of X";
    case Refusal::badNames: return "Option 'Names' must be a cell array of one text for each column of X";
    }
    return "";
}

// The place is appended to the message as it stands, so where brings its own leading ": ", and the
// messages that take a place end without a full stop.
qel::Failure failure(Refusal refusal, std::string const& where = std::string())
{
    return {sharedCauseOf(refusal), messageOf(refusal) + where};
}

// Positions count from 0 in this code and from 1 for the caller: row 0, column 2 reads ": row 1,
// column 3".
std::string atEntry(std::size_t row, std::size_t col)
{
    return ": row " + std::to_string(row + 1) + ", column " + std::to_string(col + 1);
}

constexpr int positional = 3;                       // X, totals, d
constexpr qel::LogicalInputs logicalFeatures = 1u;  // X
constexpr qel::LogicalInputs sparseFeatures = 1u;   // X, double or logical

// X n x K; totals sets x K; d n x m, or a vector of n (one design either way round).
struct Shape {
    std::size_t rows;
    std::size_t cols;
    std::size_t sets;
    std::size_t designs; // 0 where d's shape fits neither
};

// Both checkCall and run derive the shape from the same inputs, so they agree on it. With X of 4
// rows, d of 4 x 3 is three designs and d of 1 x 4 is one; d of 2 x 2 has four elements but is no
// vector, and gives 0.
Shape shapeOf(mxArray const* const prhs[])
{
    std::size_t const rows = mxGetM(prhs[0]);
    std::size_t designs = 0;
    mxArray const* const d = prhs[2];
    if (mxGetM(d) == rows)
        designs = mxGetN(d);
    else if (mxGetNumberOfElements(d) == rows && (mxGetM(d) == 1 || mxGetN(d) == 1))
        designs = 1;
    return {rows, mxGetN(prhs[0]), mxGetM(prhs[1]), designs};
}

// Checks form alone: counts, classes, shapes. The order matters, as each step relies on those
// before it, and run relies on them all. Option values and the numbers inside the arrays are left
// to run.
qel::Outcome checkCall(int nlhs, int nrhs, mxArray const* prhs[])
{
    int const inputs = qel::optionsStart(nrhs, prhs, positional);
    if (inputs < positional) return failure(Refusal::inputCount);
    if (inputs > positional) return failure(Refusal::tooManyInputs);
    if (nlhs > 3) return failure(Refusal::outputCount);
    if (qel::Outcome why = qel::firstNonNumeric(prhs, inputs, logicalFeatures)) return why;
    // Beyond this point every read of the inputs stays inside the data.
    if (qel::Outcome why = qel::firstNotFullDouble(prhs, inputs, logicalFeatures, sparseFeatures)) return why;
    // With empty inputs refused, rows, cols and sets are at least 1, which the divisions by them
    // in checkValues need, and 0 designs can mean nothing but a d that does not fit.
    for (int k = 0; k < positional; ++k)
        if (qel::Outcome why = qel::emptyFailure(prhs[k], k)) return why;
    // mxGetN multiplies together all dimensions after the first, so a 4 x 2 x 3 array would
    // otherwise pass for a 4 x 6 matrix in shapeOf.
    for (int k = 0; k < positional; ++k)
        if (mxGetNumberOfDimensions(prhs[k]) != 2) return failure(Refusal::notMatrix);
    Shape const shape = shapeOf(prhs);
    if (mxGetN(prhs[1]) != shape.cols) return failure(Refusal::totalsShape);
    if (shape.designs == 0) return failure(Refusal::designShape);
    // A count of 0 says that the sets and designs cannot be paired. run makes the same call to
    // size its results, so it gets at least one solve.
    if (qel::maxentSolveCount(shape.sets, shape.designs) == 0) return failure(Refusal::setsUnpaired);
    return std::nullopt;
}

// X's values as the solver reads them: a full X's every entry, a sparse
// one's stored ones.
struct FeatureValues {
    // One of full and sparse is engaged, by the class of X, and values points to the data it
    // gives, which may be vectors inside sparse. The pointer therefore holds no longer than this
    // object lives.
    std::optional<qel::DoubleValues> full;
    std::optional<qel::SparseInput> sparse;
    double const* values = nullptr;
    std::size_t count = 0;

    FeatureValues(mxArray const* x, Shape const& shape)
    {
        if (mxIsSparse(x)) {
            sparse.emplace(x);
            values = sparse->view().values;
            count = sparse->entries();
        } else {
            full.emplace(x);
            values = full->data();
            count = shape.rows * shape.cols;
        }
    }
    // Where value p is in X: its row and column.
    std::string at(std::size_t p, Shape const& shape) const
    {
        // A full X is column-major: with 4 rows, value 9 is at row 9 % 4 = 1, column 9 / 4 = 2,
        // named as row 2, column 3. A sparse one's column is searched for in the column starts:
        // with starts 0, 2, 2, 5, element 2 is in column 2, past the empty column 1.
        return sparse ? atEntry(sparse->rowOf(p), sparse->columnOf(p)) : atEntry(p % shape.rows, p / shape.rows);
    }
};

// Scans X, totals and d together on the team, then reports at most one failure, in that order,
// whichever scan met its bad value first.
qel::Outcome checkValues(mxArray const* prhs[], FeatureValues const& features, Shape const& shape,
                         qel::ThreadTeam& team)
{
    double const* const x = features.values;
    double const* const t = mxGetPr(prhs[1]);
    double const* const d = mxGetPr(prhs[2]);
    std::size_t const values = features.count;
    std::size_t const totals = shape.sets * shape.cols;
    std::size_t const weights = shape.rows * shape.designs;
    // Each scan answers the index of its first bad value, or its length when there is none, hence
    // the tests of bad against the length below.
    std::vector<std::size_t> const first = qel::firstsOn(
        team, {{qel::firstNonFinite, x, values}, {qel::firstNonFinite, t, totals}, {qel::firstNotWeight, d, weights}});
    if (std::size_t const bad = first[0]; bad < values)
        return failure(Refusal::nonFiniteFeatures, features.at(bad, shape));
    if (std::size_t const bad = first[1]; bad < totals)
        return failure(Refusal::nonFiniteTotals, atEntry(bad % shape.sets, bad / shape.sets));
    if (std::size_t const bad = first[2]; bad < weights) {
        // The scan of d stops at the first weight that is negative or not finite, but a non-finite
        // one is to be named first. For d = [1 -2 NaN], bad is 1 and finite, so the rest is
        // searched: 1 + 1 + 0 = 2, row 3. Had the rest been finite, the search would answer its
        // length and the sum would equal weights, leaving the negative one at bad to be named.
        std::size_t const nonFinite =
            std::isfinite(d[bad]) ? bad + 1 + qel::firstNonFinite(d + bad + 1, weights - bad - 1) : bad;
        std::size_t const at = nonFinite < weights ? nonFinite : bad;
        return failure(nonFinite < weights ? Refusal::nonFiniteDesign : Refusal::negativeDesign,
                       atEntry(at % shape.rows, at / shape.rows));
    }
    // By now the weights are finite and nonnegative, so a column without a positive one is all
    // zeros. It is checked per design, since one good column does not help another.
    for (std::size_t j = 0; j < shape.designs; ++j)
        if (!qel::anyPositive(d + j * shape.rows, shape.rows))
            return failure(Refusal::zeroDesign, shape.designs == 1 ? std::string() : ": column " + std::to_string(j + 1));
    return std::nullopt;
}

// What passes can be read through mxGetPr as M x N contiguous doubles.
bool fullRealDouble(mxArray const* value)
{
    return mxIsDouble(value) && !mxIsSparse(value) && !mxIsComplex(value) && mxGetNumberOfDimensions(value) == 2;
}

// The options' values as the solver takes them, or the failure of one.
struct Options {
    qel::CalibrationOptions solver;
    // bounds and scale borrow the caller's arrays, uncopied, and stay null when the option is not
    // given (or, for bounds, is empty).
    double const* bounds = nullptr;
    bool boundsPerUnit = false;
    double const* scale = nullptr;
};

// The shared qel::readOptions sorts the name-value pairs; this one then checks each value against
// the shape. On failure out may be partly filled, so the caller must not use it.
qel::Outcome readOptions(int nrhs, mxArray const* prhs[], Shape const& shape, Options& out)
{
    qel::ValueOption method{"Method"}, bounds{"Bounds"}, scale{"Scale"}, names{"Names"};
    // The limit is the largest int because the value is cast to int below; the last argument is
    // the solver's own default, kept when the option is absent.
    qel::CountOption maxIterations{"MaxIterations", static_cast<std::size_t>(std::numeric_limits<int>::max()),
                                   static_cast<std::size_t>(out.solver.maxIterations)};
    qel::CountOption threads{"Threads", qel::maxThreadCount, out.solver.threads};
    if (qel::Outcome why = qel::readOptions(positional, nrhs, prhs, {&method, &bounds, &scale, &names},
                                            {&maxIterations, &threads}))
        return why;
    out.solver.maxIterations = static_cast<int>(maxIterations.value);
    out.solver.threads = threads.value;
    out.solver.interrupted = qel::interruptPending;

    // A method that is not text is no method's name: the solver names them.
    if (method.value != nullptr) {
        char text[64] = "";
        // The buffer holds 63 characters and the terminator. Longer text, or a value that is not
        // text, is passed on as an empty name, and run has calibrationOptionsFailure judge it.
        if (!mxIsChar(method.value) || mxGetNumberOfElements(method.value) >= sizeof text ||
            mxGetString(method.value, text, sizeof text) != 0)
            text[0] = '\0';
        out.solver.method = text;
    }
    // An empty 'Bounds' counts as not given. An empty 'Scale' is refused instead, since its
    // element count cannot equal the rows.
    if (bounds.value != nullptr && mxGetNumberOfElements(bounds.value) != 0) {
        mxArray const* const b = bounds.value;
        if (!fullRealDouble(b))
            return failure(Refusal::boundsShape);
        // Two elements are tested first, in either orientation, so with a single row of X a 1 x 2
        // value is the shared pair. With three rows, 3 x 2 is taken per unit and 3 x 1 is refused.
        if (mxGetNumberOfElements(b) == 2)
            out.boundsPerUnit = false; // [L U] for every unit
        else if (mxGetM(b) == shape.rows && mxGetN(b) == 2)
            out.boundsPerUnit = true;
        else
            return failure(Refusal::boundsShape);
        out.bounds = mxGetPr(b);
    }
    if (scale.value != nullptr) {
        mxArray const* const q = scale.value;
        if (!fullRealDouble(q) || mxGetNumberOfElements(q) != shape.rows || (mxGetM(q) != 1 && mxGetN(q) != 1))
            return failure(Refusal::scaleValue);
        double const* const values = mxGetPr(q);
        // The negated comparison also catches NaN, for which values[i] > 0.0 is false; isfinite is
        // there for Inf.
        for (std::size_t i = 0; i < shape.rows; ++i)
            if (!(values[i] > 0.0) || !std::isfinite(values[i]))
                return failure(Refusal::scaleValue, ": row " + std::to_string(i + 1));
        out.scale = values;
    }
    if (names.value != nullptr && !qel::readTexts(names.value, shape.cols, out.solver.names))
        return failure(Refusal::badNames);
    return std::nullopt;
}

mxArray* scalar(double value)
{
    mxArray* const array = qel::newDoubleMatrix(1, 1);
    mxGetPr(array)[0] = value;
    return array;
}

mxArray* count(std::size_t value) { return scalar(static_cast<double>(value)); }

// Columns from 0 as a row of columns from 1, as dropped, conflict and
// singleFixes give them.
mxArray* columnsRow(std::vector<std::size_t> const& columns)
{
    // An empty list gives a 1 x 0 array; columns 0 and 2 give [1 3].
    mxArray* const array = qel::newDoubleMatrix(1, columns.size());
    for (std::size_t j = 0; j < columns.size(); ++j)
        mxGetPr(array)[j] = static_cast<double>(columns[j] + 1);
    return array;
}

mxArray* column(std::vector<double> const& values)
{
    mxArray* const array = qel::newDoubleMatrix(values.size(), 1);
    for (std::size_t j = 0; j < values.size(); ++j)
        mxGetPr(array)[j] = values[j];
    return array;
}

// These names set the order of the struct's fields, and run fills them by name, so a change here
// needs the same change in its mxSetField calls.
char const* const outputFields[] = {"iterations", "residual", "lambda", "gRange", "atLower", "atUpper",
                                    "negative", "zeroWeights", "effectiveSampleSize", "designEffect", "dropped",
                                    "conflict", "singleFixes", "message"};

// Needs a call that checkCall has passed. Failures come before any output is made: options first,
// then the solver's view of them, then the values, and only then the arrays and the solves.
qel::Outcome run(int nlhs, mxArray* plhs[], int nrhs, mxArray const* prhs[])
{
    Shape const shape = shapeOf(prhs);
    Options options;
    if (qel::Outcome why = readOptions(nrhs, prhs, shape, options))
        return why;
    // Must outlive the solve: problem points into it, either to the sparse view or to the full
    // values.
    FeatureValues const features(prhs[0], shape);
    qel::CalibrationProblemView problem;
    if (features.sparse)
        problem.sparse = &features.sparse->view();
    else
        problem.features = features.values;
    problem.rows = shape.rows;
    problem.cols = shape.cols;
    problem.design = mxGetPr(prhs[2]);
    problem.designColumns = shape.designs;
    problem.scale = options.scale;
    problem.bounds = options.bounds;
    problem.boundsPerUnit = options.boundsPerUnit;
    // Judges the method together with the bounds and scale, so problem has to be filled before
    // this call. An empty text means no failure.
    std::string const why = qel::calibrationOptionsFailure(problem, options.solver.method);
    if (!why.empty())
        return qel::Failure{qel::Cause::BadOption, "Option " + why};
    std::size_t const solves = qel::maxentSolveCount(shape.sets, shape.designs);
    {
        // The braces end this team, also on the early return, before the host is asked for an
        // array.
        qel::ThreadTeam team(qel::teamSize(solves, shape.rows, options.solver.threads), options.solver.interrupted);
        if (qel::Outcome bad = checkValues(prhs, features, shape, team))
            return bad;
    }
    // A host that ends the call inside one of its functions (not Octave,
    // whose failures unwind) must find no worker running: none is kept
    // across the arrays it makes.
    bool const keepAcrossArrays = qel::hostIsOctave();
    if (!keepAcrossArrays)
        qel::endKeptWorkers();
    std::vector<qel::CalibrationResult> results(solves);
    // Slot 0 has room even when nlhs is 0. Column s receives the weights of solve s, matching
    // results[s].
    plhs[0] = qel::newDoubleMatrix(shape.rows, solves);
    qel::calibrateWeightsMany(problem, mxGetPr(prhs[1]), shape.sets, mxGetPr(plhs[0]), results.data(),
                              options.solver);
    // The solve may have started workers anew, and the outputs below make more host arrays.
    if (!keepAcrossArrays)
        qel::endKeptWorkers();
    if (nlhs >= 2) {
        plhs[1] = qel::newDoubleMatrix(1, solves);
        for (std::size_t s = 0; s < solves; ++s)
            mxGetPr(plhs[1])[s] = static_cast<double>(static_cast<int>(results[s].status));
    }
    if (nlhs >= 3) {
        // The cast only fits the host's parameter type, which lacks the second const.
        plhs[2] = qel::newStructMatrix(1, solves, static_cast<int>(std::size(outputFields)),
                                       const_cast<char const**>(outputFields));
        // mxSetField hands each array over to the struct, so every field of every solve gets a new
        // array of its own.
        for (std::size_t s = 0; s < solves; ++s) {
            qel::CalibrationResult const& r = results[s];
            mxArray* const range = qel::newDoubleMatrix(1, 2);
            mxGetPr(range)[0] = r.gLow;
            mxGetPr(range)[1] = r.gHigh;
            mxSetField(plhs[2], s, "iterations", scalar(r.iterations));
            mxSetField(plhs[2], s, "residual", scalar(r.residual));
            mxSetField(plhs[2], s, "lambda", column(r.lambda));
            mxSetField(plhs[2], s, "gRange", range);
            mxSetField(plhs[2], s, "atLower", count(r.atLower));
            mxSetField(plhs[2], s, "atUpper", count(r.atUpper));
            mxSetField(plhs[2], s, "negative", count(r.negative));
            mxSetField(plhs[2], s, "zeroWeights", count(r.zeroWeights));
            mxSetField(plhs[2], s, "effectiveSampleSize", scalar(r.effectiveSampleSize));
            mxSetField(plhs[2], s, "designEffect", scalar(r.designEffect));
            mxSetField(plhs[2], s, "dropped", columnsRow(r.dropped));
            mxSetField(plhs[2], s, "conflict", columnsRow(r.conflict));
            mxSetField(plhs[2], s, "singleFixes", columnsRow(r.singleFixes));
            mxSetField(plhs[2], s, "message", qel::newString(r.message.c_str()));
        }
    }
    return std::nullopt;
}

} // namespace

// C linkage lets the host find the entry point by its plain name. checkCall and run go to
// serveCall as a pair, because run reads its inputs without repeating the checks of form.
extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, mxArray const* prhs[])
{
    qel::serveCall("calibrateWeights", checkCall, run, nlhs, plhs, nrhs, prhs);
}
