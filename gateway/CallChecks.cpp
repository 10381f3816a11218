#include "CallChecks.h"

#include <cmath>

namespace qel {

namespace {

char const* const notNumeric[] = {
    "First arg must be numeric", "Second arg must be numeric", "Third arg must be numeric"};
char const* const notDouble[] = {"First arg must be of class double",
                                 "Second arg must be of class double",
                                 "Third arg must be of class double"};
char const* const sparse[] = {"First arg must not be sparse", "Second arg must not be sparse",
                              "Third arg must not be sparse"};
char const* const empty[] = {"First arg must not be empty", "Second arg must not be empty",
                             "Third arg must not be empty"};

} // namespace

char const* const outOfMemory = "Out of memory.";

char const* firstNonNumeric(mxArray const* const inputs[], int count)
{
    for (int k = 0; k < count; ++k)
        if (!mxIsNumeric(inputs[k]))
            return notNumeric[k];
    return nullptr;
}

char const* firstNotFullDouble(mxArray const* const inputs[], int count)
{
    for (int k = 0; k < count; ++k) {
        if (!mxIsDouble(inputs[k]))
            return notDouble[k];
        if (mxIsSparse(inputs[k]))
            return sparse[k];
    }
    return nullptr;
}

char const* emptyFailure(mxArray const* input, int position)
{
    return mxGetNumberOfElements(input) == 0 ? empty[position] : nullptr;
}

std::size_t firstNonFinite(double const* values, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            return i;
    return count;
}

void serveCall(CallCheck check, CallRun run, int nlhs, mxArray* plhs[], int nrhs, mxArray const* prhs[])
{
    char const* failure = check(nlhs, nrhs, prhs);
    if (failure == nullptr)
        failure = run(nlhs, plhs, prhs);
    if (failure != nullptr)
        mexErrMsgTxt(failure);
}

} // namespace qel
