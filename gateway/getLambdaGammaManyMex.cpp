// getLambdaGammaMany(targets, values, Name, Value, ...) -> [lambda, gamma],
// each of the targets' shape: element k is what getLambdaGamma(targets(k),
// values, numel(values)) returns, to the bit. The option Threads limits the
// threads of the call.

#include "mex.h"

#include "GetLambdaGamma.h"
#include "CallChecks.h"
#include "HostArrays.h"
#include "InterruptCheck.h"
#include "NameValueOptions.h"
#include "ThreadCount.h"

#include <cstdint>
#include <memory>

namespace {

// The solver counts values in 32 bits.
constexpr std::uint64_t maxValues = 0xffffffffu;

using qel::Cause;
using qel::Failure;

// The call's failure, or nothing when the call is well formed.
qel::Outcome checkCall(int nlhs, int nrhs, mxArray const* prhs[])
{
    // A third positional input is refused rather than ignored: a count
    // passed out of habit would otherwise look as if it chose a prefix of
    // the values.
    int const inputs = qel::optionsStart(nrhs, prhs, 2);
    if (inputs < 2) return Failure{Cause::Nargin, "Two arguments required!"};
    if (inputs > 2) return Failure{Cause::Nargin, "Too many input arguments."};
    if (nlhs > 2) return Failure{Cause::Nargout, "Too many output arguments."};
    if (auto why = qel::firstNonNumeric(prhs, 2)) return why;

    // Beyond this point every read through mxGetPr stays inside the data.
    if (auto why = qel::firstNotFullDouble(prhs, 2)) return why;
    if (auto why = qel::emptyFailure(prhs[1], 1)) return why;
    if (static_cast<std::uint64_t>(mxGetNumberOfElements(prhs[1])) > maxValues)
        return Failure{Cause::TooManyValues, "Second arg must have at most 4294967295 elements"};
    return std::nullopt;
}

// A new real double array of the targets' dimensions, stored in its slot at
// once; returns its data (null when it has no elements), each element left
// for its target's solve to write.
double* resultShapedLike(mxArray const* targets, mxArray*& slot)
{
    slot = qel::newUnsetDoubleArray(mxGetNumberOfDimensions(targets), mxGetDimensions(targets));
    return mxGetPr(slot);
}

// Computes into the output slots the call can receive, or answers the
// failure of its options.
qel::Outcome run(int nlhs, mxArray* plhs[], int nrhs, mxArray const* prhs[])
{
    qel::CountOption threads{"Threads", qel::maxThreadCount, 0};
    if (qel::Outcome why = qel::readOptions(2, nrhs, prhs, {&threads}))
        return why;
    double const* const targets = mxGetPr(prhs[0]);
    std::size_t const count = mxGetNumberOfElements(prhs[0]);
    std::size_t const n = mxGetNumberOfElements(prhs[1]);
    double const* const values = mxGetPr(prhs[1]); // read in place, never copied

    // The call's own storage, then the results, before the solve: every
    // failure to allocate is this call's error.
    int const outputs = nlhs >= 2 ? 2 : 1; // slot 1 always has room
    std::unique_ptr<double[]> gammasDropped(outputs == 2 ? nullptr : new double[count]); // where gamma is not returned; each set by its solve
    qel::ensureStorage(qel::Storage().array(count, outputs * sizeof(double)).add(outputs - 1, qel::arrayAllowance));
    double* const lambdas = resultShapedLike(prhs[0], plhs[0]);
    double* const gammas = outputs == 2 ? resultShapedLike(prhs[0], plhs[1]) : gammasDropped.get();
    qel::getLambdaGammaMany(values, n, targets, count, lambdas, gammas, qel::interruptPending, threads.value);
    return std::nullopt;
}

} // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, mxArray const* prhs[])
{
    qel::serveCall("getLambdaGammaMany", checkCall, run, nlhs, plhs, nrhs, prhs);
}
