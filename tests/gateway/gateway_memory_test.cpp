// An allocation that fails inside the call must reach the caller as an error
// of the call, not as a C++ exception thrown into the host.

#include "MexFile.h"
#include "RefusedCreations.h"
#include "ThreadsWatched.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {
bool failLargeAllocations = false;
constexpr std::size_t largeAllocation = 1 << 20;
// While armed, the allocation numbered failingAllocation fails, on whichever
// thread it comes.
std::atomic<bool> countAllocations{false};
std::atomic<long> allocationsSeen{0};
long failingAllocation = -1;
// While armed, the allocations made on any other thread than this one.
std::atomic<bool> watchWorkers{false};
std::thread::id callingThread;
std::atomic<long> workerAllocations{0};
}

// Replaces the global allocator for this process, the loaded MEX file included.
void* operator new(std::size_t size)
{
    if (failLargeAllocations && size >= largeAllocation)
        throw std::bad_alloc();
    if (countAllocations.load() && allocationsSeen.fetch_add(1) == failingAllocation)
        throw std::bad_alloc();
    if (watchWorkers.load() && std::this_thread::get_id() != callingThread)
        workerAllocations.fetch_add(1);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// Arrays too: under AddressSanitizer new[] does not forward to new.
void* operator new[](std::size_t size) { return ::operator new(size); }

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }

namespace {

struct Case {
    char const* name;
    char const* file;
    char const* identifier;
    int outputCount;
    std::vector<mexhost::ArrayPtr> (*inputs)();
    int arraysMade; // before the allocation that fails, and freed by the host with the call
};

// Large enough that each case's first allocation of its own fails.
std::vector<double> largeValues()
{
    std::vector<double> values(largeAllocation / sizeof(double) * 2, 0.5);
    values[0] = 0.25;
    return values;
}

std::vector<mexhost::ArrayPtr> arrays(mexhost::ArrayPtr a, mexhost::ArrayPtr b,
                                      mexhost::ArrayPtr c = nullptr)
{
    std::vector<mexhost::ArrayPtr> result;
    result.push_back(std::move(a));
    result.push_back(std::move(b));
    if (c)
        result.push_back(std::move(c));
    return result;
}

// The first large allocation: the single call's buffer of weights, once
// its results are made; the batch's buffer of weights, after its result
// arrays, which the host frees with the failed call as Octave and MATLAB
// do; the batch's dropped gammas, before any array; maxentWeights' results
// of many sets, before any array; and the weights of a call over many rows,
// whose storage is asked of our own allocator before the host makes any.
Case const cases[] = {
    {"SingleWeightsBuffer", QEL_MEX_FILE_getLambdaGamma, "qel:getLambdaGamma:outOfMemory", 3,
     [] {
         std::vector<double> const values = largeValues();
         return arrays(mexhost::makeScalar(0.3), mexhost::makeRow(values),
                       mexhost::makeScalar(static_cast<double>(values.size())));
     },
     3},
    {"ManyWeightsBuffer", QEL_MEX_FILE_getLambdaGammaMany, "qel:getLambdaGammaMany:outOfMemory", 2,
     [] { return arrays(mexhost::makeScalar(0.3), mexhost::makeRow(largeValues())); }, 2},
    // One output: the gammas that are not returned need storage of their own.
    {"ManyDroppedGammas", QEL_MEX_FILE_getLambdaGammaMany, "qel:getLambdaGammaMany:outOfMemory", 1,
     [] { return arrays(mexhost::makeRow(largeValues()), mexhost::makeRow({0.1, 0.5, 0.9})); }, 0},
    {"MaxentResultsOfManySets", QEL_MEX_FILE_maxentWeights, "qel:maxentWeights:outOfMemory", 4,
     [] {
         std::vector<double> const targets = largeValues();
         return arrays(mexhost::makeDouble(3, 1, {0.1, 0.5, 0.9}), mexhost::makeDouble(targets.size(), 1, targets));
     },
     0},
    {"MaxentWeightsOfManyRows", QEL_MEX_FILE_maxentWeights, "qel:maxentWeights:outOfMemory", 1,
     [] {
         std::vector<double> const values = largeValues();
         return arrays(mexhost::makeDouble(values.size(), 1, values), mexhost::makeScalar(0.4));
     },
     0},
};

TEST(GatewayMemory, FailedAllocationIsAnErrorOfTheCall)
{
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        MexFile const mex(c.file);
        std::vector<mexhost::ArrayPtr> const inputs = c.inputs();
        std::vector<mxArray const*> handles;
        for (mexhost::ArrayPtr const& input : inputs)
            handles.push_back(input.get());

        failLargeAllocations = true;
        mexhost::CallResult const result = mex.call(c.outputCount, handles);
        failLargeAllocations = false;

        EXPECT_TRUE(result.failed);
        EXPECT_EQ("Out of memory.", result.message);
        EXPECT_EQ(c.identifier, result.identifier);
        EXPECT_EQ(c.arraysMade, result.arraysCreated);
    }
}

// The MEX function under test, counting allocations only while it runs.
mexhost::MexFunction armedFunction = nullptr;
void armedCall(int nlhs, mxArray* plhs[], int nrhs, mxArray const* prhs[])
{
    countAllocations = true;
    armedFunction(nlhs, plhs, nrhs, prhs);
    countAllocations = false;
}

// QEL_NUM_THREADS for the life of one object.
class ThreadsSetTo {
public:
    explicit ThreadsSetTo(char const* value) { setenv("QEL_NUM_THREADS", value, 1); }
    ~ThreadsSetTo() { unsetenv("QEL_NUM_THREADS"); }
};

std::vector<double> spreadValues(std::size_t n)
{
    std::vector<double> values(n);
    for (std::size_t i = 0; i < n; ++i)
        values[i] = static_cast<double>((i * 7919) % n) / static_cast<double>(n);
    return values;
}

// Whichever allocation of a threaded call fails, on the calling thread or a
// worker, while the workers start or during a pass, the call ends with
// "Out of memory." and the next call answers as before.
TEST(GatewayMemory, EveryFailedAllocationOfAThreadedCallIsAnErrorOfTheCall)
{
    ThreadsSetTo threads("8");
    std::vector<double> const values = spreadValues(40000);
    std::vector<double> manyTargets(300);
    for (std::size_t k = 0; k < manyTargets.size(); ++k)
        manyTargets[k] = 0.05 + 0.9 * static_cast<double>(k) / manyTargets.size();
    struct Threaded {
        char const* name;
        char const* file;
        char const* identifier;
        int outputCount;
        std::vector<mexhost::ArrayPtr> inputs;
        long stride = 1; // the allocations failed: every stride'th
    };
    // maxentWeights: two features over the rows, whose passes share the
    // threads; and replicate priors over three rows, whose solves do. Those
    // make some ten thousand allocations, the same few dozen in each solve:
    // every 37th is failed, on the calling thread and on workers, which
    // keeps the test to seconds under emulation.
    std::vector<double> features(values);
    for (double v : values)
        features.push_back(v * v);
    std::vector<double> priors(3 * 240);
    for (std::size_t i = 0; i < priors.size(); ++i)
        priors[i] = 1.0 + static_cast<double>(i % 5);
    Threaded calls[] = {
        // A target the search meets, and one whose answer is mended.
        {"SingleKept", QEL_MEX_FILE_getLambdaGamma, "qel:getLambdaGamma:outOfMemory", 2,
         arrays(mexhost::makeScalar(0.3), mexhost::makeRow(values), mexhost::makeScalar(40000))},
        {"SingleMended", QEL_MEX_FILE_getLambdaGamma, "qel:getLambdaGamma:outOfMemory", 2,
         arrays(mexhost::makeScalar(0.999), mexhost::makeRow(values), mexhost::makeScalar(40000))},
        {"ManyOverManyValues", QEL_MEX_FILE_getLambdaGammaMany, "qel:getLambdaGammaMany:outOfMemory", 2,
         arrays(mexhost::makeRow({0.3, 0.999}), mexhost::makeRow(values))},
        {"ManyTargetsOverFewValues", QEL_MEX_FILE_getLambdaGammaMany, "qel:getLambdaGammaMany:outOfMemory", 1,
         arrays(mexhost::makeRow(manyTargets), mexhost::makeRow({0.0, 0.25, 1.0}))},
        {"MaxentOverManyRows", QEL_MEX_FILE_maxentWeights, "qel:maxentWeights:outOfMemory", 4,
         arrays(mexhost::makeDouble(values.size(), 2, features), mexhost::makeDouble(1, 2, {0.3, 0.15}))},
        {"MaxentPriorsOverFewRows", QEL_MEX_FILE_maxentWeights, "qel:maxentWeights:outOfMemory", 4,
         arrays(mexhost::makeDouble(3, 1, {0.0, 0.25, 1.0}), mexhost::makeScalar(0.4),
                mexhost::makeDouble(3, 240, priors)),
         37},
    };
    std::vector<Threaded> all;
    for (Threaded& c : calls)
        all.push_back(std::move(c));
    // calibrateWeights' as the refused creations take them, each solve of
    // the replicates making some 150 allocations: every 37th is failed.
    for (refused_creations::Call& c : refused_creations::calibrateCalls())
        all.push_back({c.name, c.file, "qel:calibrateWeights:outOfMemory", c.outputCount, std::move(c.inputs),
                       c.stride == 1 ? 1 : 37});
    for (Threaded const& c : all) {
        SCOPED_TRACE(c.name);
        MexFile const mex(c.file);
        std::vector<mxArray const*> handles;
        for (mexhost::ArrayPtr const& input : c.inputs)
            handles.push_back(input.get());
        mexhost::CallResult const expected = mex.call(c.outputCount, handles);
        ASSERT_FALSE(expected.failed) << expected.message;
        int failures = 0;
        for (long k = 0;; k += c.stride) {
            SCOPED_TRACE(testing::Message() << "allocation " << k);
            failingAllocation = k;
            allocationsSeen = 0;
            armedFunction = mex.function;
            mexhost::CallResult const result = mexhost::call(armedCall, c.outputCount, handles);
            countAllocations = false; // also where the call ended in the host's error
            if (allocationsSeen.load() <= k) {
                EXPECT_FALSE(result.failed); // every allocation of the call came and went
                break;
            }
            if (!result.failed) {
                // Only a worker's start was refused, on whichever thread
                // started it: the call went on with fewer threads, to the
                // same bits.
                EXPECT_TRUE(refused_creations::sameBits(expected, result));
                continue;
            }
            ++failures;
            EXPECT_EQ("Out of memory.", result.message);
            EXPECT_EQ(c.identifier, result.identifier);
        }
        EXPECT_GT(failures, 2);
        mexhost::CallResult const again = mex.call(c.outputCount, handles);
        EXPECT_FALSE(again.failed);
    }
}

#if defined(__linux__)
// A pass over many rows that its workers share allocates nothing on them:
// its scratch is made on the calling thread, where a refusal is the call's
// error (Linux, where starting a worker allocates nothing either).
TEST(GatewayMemory, AThreadedPassAllocatesNothingOnItsWorkers)
{
    refused_creations::ThreadsSetTo const threads("8");
    std::vector<refused_creations::Call> calls = refused_creations::calibrateCalls();
    calls.resize(1); // the one over many rows
    calls.push_back({"CalibrateRakingOverManyRows", QEL_MEX_FILE_calibrateWeights, "calibrateWeights", 3,
                     refused_creations::inputs(
                         mexhost::makeDouble(40000, 2, [] {
                             std::vector<double> x(40000, 1.0);
                             for (double v : spreadValues(40000))
                                 x.push_back(v * v);
                             return x;
                         }()),
                         mexhost::makeRow({42000.0, 15000.0}),
                         mexhost::makeDouble(40000, 1, std::vector<double>(40000, 2.0)))});
    for (refused_creations::Call const& c : calls) {
        SCOPED_TRACE(c.name);
        MexFile const mex(c.file);
        std::vector<mxArray const*> handles;
        for (mexhost::ArrayPtr const& input : c.inputs)
            handles.push_back(input.get());
        ThreadsWatched const watched;
        int const before = live_threads::liveThreads();
        callingThread = std::this_thread::get_id();
        workerAllocations = 0;
        watchWorkers = true;
        mexhost::CallResult const result = mex.call(c.outputCount, handles);
        watchWorkers = false;
        ASSERT_FALSE(result.failed) << result.message;
        EXPECT_GT(watched.most(), before); // workers ran
        EXPECT_EQ(0, workerAllocations.load());
    }
}
#endif

// A refused call's message is made as the call is checked: where its
// storage cannot be had, the call ends with "Out of memory." instead, in
// its checks as in its run, and never with an exception in the host.
TEST(GatewayMemory, ARefusalWhoseMessageCannotBeMadeIsOutOfMemory)
{
    struct Refused {
        char const* name;
        char const* file;
        char const* function;
        char const* cause;
        std::vector<mexhost::ArrayPtr> inputs;
    };
    Refused calls[] = {
        {"NotNumeric", QEL_MEX_FILE_getLambdaGamma, "getLambdaGamma", "notNumeric",
         arrays(mexhost::makeChar("abc"), mexhost::makeRow({0.1, 0.5}), mexhost::makeScalar(2))},
        {"UnknownOption", QEL_MEX_FILE_getLambdaGammaMany, "getLambdaGammaMany", "unknownOption",
         arrays(mexhost::makeScalar(0.3), mexhost::makeRow({0.1, 0.5}), mexhost::makeChar("Bogus"))},
        {"NonFiniteFeature", QEL_MEX_FILE_maxentWeights, "maxentWeights", "nonFinite",
         arrays(mexhost::makeDouble(3, 1, {0.1, std::nan(""), 0.9}), mexhost::makeScalar(0.4))},
    };
    // The host's own handling of the error is not the call's.
    mexhost::setErrorWatcher([] { countAllocations = false; });
    for (Refused const& c : calls) {
        SCOPED_TRACE(c.name);
        MexFile const mex(c.file);
        std::vector<mxArray const*> handles;
        for (mexhost::ArrayPtr const& input : c.inputs)
            handles.push_back(input.get());
        int failures = 0;
        for (long k = 0;; ++k) {
            SCOPED_TRACE(testing::Message() << "allocation " << k);
            failingAllocation = k;
            allocationsSeen = 0;
            armedFunction = mex.function;
            mexhost::CallResult const result = mexhost::call(armedCall, 1, handles);
            countAllocations = false;
            EXPECT_TRUE(result.failed);
            EXPECT_EQ(0, result.arraysCreated);
            if (allocationsSeen.load() <= k) {
                EXPECT_EQ(std::string("qel:") + c.function + ":" + c.cause, result.identifier);
                break;
            }
            ++failures;
            EXPECT_EQ("Out of memory.", result.message);
            EXPECT_EQ(std::string("qel:") + c.function + ":outOfMemory", result.identifier);
        }
        EXPECT_GT(failures, 0);
    }
    mexhost::setErrorWatcher(nullptr);
}

} // namespace

// Arrays the host refuses to make: Octave's way (its own exception through
// the call) is the call's outOfMemory; MATLAB's (the call ended inside the
// creation) cannot be, and finds no worker of the call running.
TEST(GatewayMemory, EveryArrayTheHostRefusesEndsTheCall)
{
    refused_creations::expectEveryRefusalEndsTheCall(mexhost::Refusal::throwsOwn);
    refused_creations::expectEveryRefusalEndsTheCall(mexhost::Refusal::endsCall, "MATLAB:nomem");
}
