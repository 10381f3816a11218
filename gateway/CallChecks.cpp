#include "CallChecks.h"
#include "KeptWorkers.h"
#include "ThreadTeam.h"

#include "Interrupt.h"
#include "ThreadCount.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace qel {

namespace {

// "Second arg must be numeric": the failure of the input at position (0 for
// the first, at most 2).
Failure argFailure(Cause cause, int position, char const* what)
{
    char const* const ordinals[] = {"First", "Second", "Third"};
    return {cause, std::string(ordinals[position]) + " arg must " + what};
}

} // namespace

char const* causeName(Cause cause)
{
    switch (cause) {
    case Cause::Nargin: return "nargin";
    case Cause::Nargout: return "nargout";
    case Cause::NotNumeric: return "notNumeric";
    case Cause::NotDouble: return "notDouble";
    case Cause::Sparse: return "sparse";
    case Cause::Empty: return "empty";
    case Cause::BadCount: return "badCount";
    case Cause::TooManyValues: return "tooManyValues";
    case Cause::NonFinite: return "nonFinite";
    case Cause::NegativePrior: return "negativePrior";
    case Cause::ZeroPrior: return "zeroPrior";
    case Cause::SizeMismatch: return "sizeMismatch";
    case Cause::OutOfMemory: return "outOfMemory";
    case Cause::Interrupted: return "interrupted";
    case Cause::UnknownOption: return "unknownOption";
    case Cause::BadOption: return "badOption";
    }
    return "unknown";
}

namespace {

bool logicalAllowed(mxArray const* input, int k, LogicalInputs logical)
{
    return (logical >> k & 1u) != 0 && mxIsLogical(input);
}

} // namespace

Outcome firstNonNumeric(mxArray const* const inputs[], int count, LogicalInputs logical)
{
    for (int k = 0; k < count; ++k)
        if (!mxIsNumeric(inputs[k]) && !logicalAllowed(inputs[k], k, logical))
            return argFailure(Cause::NotNumeric, k, "be numeric");
    return std::nullopt;
}

DoubleValues::DoubleValues(mxArray const* input) : data_(nullptr)
{
    if (!mxIsLogical(input)) {
        data_ = mxGetPr(input);
        return;
    }
    std::size_t const count = mxGetNumberOfElements(input);
    mxLogical const* const values = mxGetLogicals(input);
    copy_.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        copy_[i] = values[i] ? 1.0 : 0.0;
    data_ = copy_.data();
}

Outcome firstNotFullDouble(mxArray const* const inputs[], int count, LogicalInputs logical, LogicalInputs sparse)
{
    for (int k = 0; k < count; ++k) {
        if (!mxIsDouble(inputs[k]) && !logicalAllowed(inputs[k], k, logical))
            return argFailure(Cause::NotDouble, k, "be of class double");
        if (mxIsSparse(inputs[k]) && (sparse >> k & 1u) == 0)
            return argFailure(Cause::Sparse, k, "not be sparse");
        if (mxIsSparse(inputs[k]) && mxIsComplex(inputs[k]))
            return argFailure(Cause::Sparse, k, "not be complex where it is sparse");
    }
    return std::nullopt;
}

Outcome emptyFailure(mxArray const* input, int position)
{
    if (mxGetNumberOfElements(input) == 0)
        return argFailure(Cause::Empty, position, "not be empty");
    return std::nullopt;
}

namespace {

constexpr std::size_t piece = 32768; // values of a scan's piece

} // namespace

std::vector<std::size_t> firstsOn(ThreadTeam& team, std::vector<Scan> const& scans)
{
    std::vector<std::size_t> firsts(scans.size());
    std::size_t total = 0;
    for (std::size_t s = 0; s < scans.size(); ++s) {
        firsts[s] = scans[s].count;
        total += scans[s].count;
    }
    if (!team.sharesRows(total)) {
        // In pieces still, asking about Ctrl-C between them.
        for (std::size_t s = 0; s < scans.size(); ++s)
            for (std::size_t begin = 0; begin < scans[s].count && firsts[s] == scans[s].count; begin += piece) {
                team.checkInterrupt();
                std::size_t const count = std::min(piece, scans[s].count - begin);
                std::size_t const first = scans[s].first(scans[s].values + begin, count);
                if (first < count)
                    firsts[s] = begin + first;
            }
        return firsts;
    }
    // The pieces of every scan, one after another; each piece's first, and
    // a scan's the least of its pieces'.
    struct Piece {
        std::size_t scan;
        std::size_t begin;
    };
    std::vector<Piece> pieces;
    for (std::size_t s = 0; s < scans.size(); ++s)
        for (std::size_t begin = 0; begin < scans[s].count; begin += piece)
            pieces.push_back({s, begin});
    std::vector<std::size_t> found(pieces.size());
    team.forEach(pieces.size(), [&](std::size_t p) {
        Scan const& scan = scans[pieces[p].scan];
        std::size_t const begin = pieces[p].begin;
        std::size_t const count = std::min(piece, scan.count - begin);
        std::size_t const first = scan.first(scan.values + begin, count);
        found[p] = first < count ? begin + first : scan.count;
    });
    for (std::size_t p = 0; p < pieces.size(); ++p)
        firsts[pieces[p].scan] = std::min(firsts[pieces[p].scan], found[p]);
    return firsts;
}

namespace {

// The texts of a failed call, in the frame of serveCall: a host that ends
// the call with longjmp runs no destructor, so none may be owed then.
struct ErrorText {
    char identifier[128];
    char message[1024];
};

void describe(ErrorText& text, char const* name, Cause cause, char const* message)
{
    std::snprintf(text.identifier, sizeof text.identifier, "qel:%s:%s", name, causeName(cause));
    std::snprintf(text.message, sizeof text.message, "%s", message);
}

// check, then run; whether the call failed, and if so its texts. Every
// object of the call is destroyed when this returns.
bool failed(char const* name, CallCheck check, CallRun run, int nlhs, mxArray* plhs[], int nrhs,
            mxArray const* prhs[], ErrorText& text)
{
    try {
        Outcome failure = check(nlhs, nrhs, prhs);
        if (!failure)
            failure = run(nlhs, plhs, nrhs, prhs);
        if (!failure)
            return false;
        describe(text, name, failure->cause, failure->message.c_str());
    } catch (std::bad_alloc const&) {
        describe(text, name, Cause::OutOfMemory, "Out of memory.");
    } catch (Interrupted const&) {
        describe(text, name, Cause::Interrupted, "interrupted");
    }
    return true;
}

} // namespace

void serveCall(char const* name, CallCheck check, CallRun run, int nlhs, mxArray* plhs[], int nrhs,
               mxArray const* prhs[])
{
    keepWorkersUntilUnloaded();
    ErrorText text;
    if (!failed(name, check, run, nlhs, plhs, nrhs, prhs, text))
        return;
    // A failed call leaves no thread behind: the workers it kept end with it.
    endKeptWorkers();
    // The message is passed as an argument, never read as a format.
    mexErrMsgIdAndTxt(text.identifier, "%s", text.message);
}

} // namespace qel
