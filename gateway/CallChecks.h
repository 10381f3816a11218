#pragma once

// What the MEX functions share of their checks and failures. The input checks
// run in the same order and words everywhere: numeric first, then readable
// through mxGetPr as full doubles, then holding elements. Each answers the
// first failure, or nothing.

#include "mex.h"

#include "ThreadTeam.h"
#include "ValueScans.h" // firstNonFinite, firstNotWeight, anyPositive: the scans the checks run

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qel {

// Why a call fails. Each cause is the last part of the error's identifier,
// qel:<function>:<cause>, and means the same in every function, so that a
// caller can catch a kind of failure wherever it comes from.
enum class Cause {
    Nargin,        // too few or too many inputs
    Nargout,       // too many outputs
    NotNumeric,    // text, logical, cell or struct
    NotDouble,     // single or an integer class
    Sparse,        // sparse storage
    Empty,         // no elements where some are needed
    BadCount,      // a count outside 1 .. the number of values
    TooManyValues, // more values than the solver counts
    NonFinite,     // a NaN or infinite entry where it has no meaning
    NegativePrior, // a prior weight below 0
    ZeroPrior,     // prior weights that are all 0
    SizeMismatch,  // inputs whose sizes must agree and do not
    OutOfMemory,   // the call's working storage could not be allocated
    Interrupted,   // the user pressed Ctrl-C during the call
    UnknownOption, // a name-value option the function does not take
    BadOption,     // an option without a value, or with one it cannot take
};

// The identifier's last part, e.g. "notDouble".
char const* causeName(Cause cause);

// A failed call: its cause and its message in the caller's words.
struct Failure {
    Cause cause;
    std::string message;
};

using Outcome = std::optional<Failure>; // nothing when the call is well formed or done

// The inputs, by bit k for input k, that may be logical: indicator columns
// come as logical, and are read as 0 and 1 (DoubleValues).
using LogicalInputs = unsigned;

// The first of inputs[0 .. count) that is not numeric (nor logical where
// allowed); count is at most 3.
Outcome firstNonNumeric(mxArray const* const inputs[], int count, LogicalInputs logical = 0);

// The first of inputs[0 .. count) that is not of class double (nor logical
// where allowed), or is sparse (where not allowed, by bit k for input k;
// one allowed must then be real); an input's class is checked before its
// storage.
Outcome firstNotFullDouble(mxArray const* const inputs[], int count, LogicalInputs logical = 0,
                           LogicalInputs sparse = 0);

// A full input's values as doubles: read in place where it is double; a
// logical input's, as 0 and 1, in a copy of its own. The one reading of an
// input that may be logical.
class DoubleValues {
public:
    explicit DoubleValues(mxArray const* input);
    double const* data() const { return data_; }

private:
    std::vector<double> copy_;
    double const* data_;
};

// The failure of the input at position (0 for the first) if it has no elements.
Outcome emptyFailure(mxArray const* input, int position);

// One of the value scans (ValueScans.h) over an input's values.
struct Scan {
    std::size_t (*first)(double const* values, std::size_t count);
    double const* values;
    std::size_t count;
};

// Each scan's first index, as its own call would find it: in pieces of
// values shared by the team's threads where there are enough of them, the
// same on any number of threads. The call's team does this before its solve,
// which then finds the team's workers started.
std::vector<std::size_t> firstsOn(ThreadTeam& team, std::vector<Scan> const& scans);

// A MEX function's body: check answers the first failure of the inputs, if
// any; run fills the output slots, or answers a failure.
using CallCheck = Outcome (*)(int nlhs, int nrhs, mxArray const* prhs[]);
using CallRun = Outcome (*)(int nlhs, mxArray* plhs[], int nrhs, mxArray const* prhs[]);

// check, then run, then on a failure mexErrMsgIdAndTxt with the identifier
// qel:<name>:<cause>. std::bad_alloc and Interrupted from either become the
// failures outOfMemory and interrupted: no exception crosses into the host.
// mexErrMsgIdAndTxt does not return, so it is reached only once every
// object of the call, worker threads included, has been destroyed, its
// texts copied to serveCall's own frame.
void serveCall(char const* name, CallCheck check, CallRun run, int nlhs, mxArray* plhs[], int nrhs,
               mxArray const* prhs[]);

} // namespace qel
