#pragma once

// What the MEX functions share of their checks and failures. The input checks
// run in the same order and words everywhere: numeric first, then readable
// through mxGetPr as full doubles, then holding elements. Each answers with
// the message of the first failure, or null.

#include "mex.h"

#include <cstddef>

namespace qel {

// The first of inputs[0 .. count) that is not numeric; count is at most 3.
char const* firstNonNumeric(mxArray const* const inputs[], int count);

// The first of inputs[0 .. count) that is not of class double, or is sparse;
// an input's class is checked before its storage.
char const* firstNotFullDouble(mxArray const* const inputs[], int count);

// The failure of the input at position (0 for the first) if it has no elements.
char const* emptyFailure(mxArray const* input, int position);

// The index of the first of values[0 .. count) that is NaN or infinite, or
// count when all are finite.
std::size_t firstNonFinite(double const* values, std::size_t count);

// The failure of a call whose working storage could not be allocated.
extern char const* const outOfMemory;

// A MEX function's body: check answers the first failure of the inputs or
// null; run fills the output slots, answering a failure instead of letting
// an exception cross into the host.
using CallCheck = char const* (*)(int nlhs, int nrhs, mxArray const* prhs[]);
using CallRun = char const* (*)(int nlhs, mxArray* plhs[], mxArray const* prhs[]);

// check, then run, then mexErrMsgTxt on a failure. mexErrMsgTxt does not
// return, so it is reached only once every object of the call, worker
// threads included, has been destroyed.
void serveCall(CallCheck check, CallRun run, int nlhs, mxArray* plhs[], int nrhs, mxArray const* prhs[]);

} // namespace qel
