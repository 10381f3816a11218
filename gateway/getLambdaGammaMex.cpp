// getLambdaGamma(target, values, count) -> [lambda, gamma, 0]

#include "mex.h"

#include "GetLambdaGamma.h"
#include "CallChecks.h"
#include "HostArrays.h"
#include "InterruptCheck.h"

#include <cmath>
#include <cstdint>

namespace {

// The count is truncated toward zero to a 64-bit integer whose low 32 bits are
// kept; what has no 64-bit value (NaN, infinities, |x| >= 2^63) gives 0.
std::uint32_t countFrom(double x)
{
    if (!(std::fabs(x) < 9223372036854775808.0))
        return 0;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(x)));
}

using qel::Cause;
using qel::Failure;

// The call's failure, or nothing when the call is well formed.
qel::Outcome checkCall(int nlhs, int nrhs, mxArray const* prhs[])
{
    if (nrhs <= 2) return Failure{Cause::Nargin, "Three arguments required!"};
    if (nlhs > 3) return Failure{Cause::Nargout, "Too many output arguments."};
    if (auto why = qel::firstNonNumeric(prhs, 3)) return why;

    // Beyond this point every read through mxGetPr stays inside the data.
    if (auto why = qel::firstNotFullDouble(prhs, 3)) return why;
    if (auto why = qel::emptyFailure(prhs[0], 0)) return why;
    if (auto why = qel::emptyFailure(prhs[2], 2)) return why;
    std::uint32_t const n = countFrom(mxGetPr(prhs[2])[0]);
    if (n == 0 || n > mxGetNumberOfElements(prhs[1]))
        return Failure{Cause::BadCount, "Third arg must be a count from 1 to the number of values"};
    return std::nullopt;
}

// Computes into the output slots the call can receive.
qel::Outcome run(int nlhs, mxArray* plhs[], int, mxArray const* prhs[])
{
    double const* const targetData = mxGetPr(prhs[0]);
    double const* const valuesData = mxGetPr(prhs[1]);
    double const* const countData = mxGetPr(prhs[2]);
    double const target = targetData[0];
    std::uint32_t const n = countFrom(countData[0]);

    // The results before the solve, which then fails only for its own
    // storage: every failure to allocate is this call's error.
    int const outputs = nlhs < 1 ? 1 : nlhs; // slot 1 always has room
    qel::ensureStorage(qel::Storage().add(outputs, sizeof(double) + qel::arrayAllowance));
    for (int k = 0; k < outputs; ++k)
        plhs[k] = qel::newDoubleMatrix(1, 1);
    double lambda = 0.0;
    double gamma = 0.0;
    qel::getLambdaGamma(valuesData, n, target, lambda, gamma, qel::interruptPending); // the values read in place
    double const answers[] = {lambda, gamma, 0.0};
    for (int k = 0; k < outputs; ++k)
        mxGetPr(plhs[k])[0] = answers[k];
    return std::nullopt;
}

} // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, mxArray const* prhs[])
{
    qel::serveCall("getLambdaGamma", checkCall, run, nlhs, plhs, nrhs, prhs);
}
