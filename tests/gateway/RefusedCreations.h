#pragma once

// Every array the host refuses to make, in turn, for calls of each gateway
// whose workers run while they solve: the call ends with an error, no worker
// of it is left running when the error reaches the host, and the next call
// answers with the bits it gave before. The test programs that include this
// run it in a MATLAB-like host (the test host) and in one that keeps
// Octave's interrupt state, where the gateways keep their workers while the
// host makes the arrays.

#include "LiveThreads.h"
#include "MexFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QEL_LEAK_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEL_LEAK_CHECKS 1
#endif
#endif
#if defined(QEL_LEAK_CHECKS)
#include <sanitizer/lsan_interface.h>
#endif

namespace refused_creations {

// A host that ends the call inside a creation runs no destructor of the
// call's: what the call held then is the host's loss by design, not a leak
// of ours, so LeakSanitizer is told to pass over what it allocates.
class HostLossesIgnored {
public:
    explicit HostLossesIgnored(bool ignore)
    {
#if defined(QEL_LEAK_CHECKS)
        if (ignore)
            disabler_.emplace();
#else
        (void)ignore;
#endif
    }

private:
#if defined(QEL_LEAK_CHECKS)
    std::optional<__lsan::ScopedDisabler> disabler_;
#endif
};

// QEL_NUM_THREADS for the life of one object.
class ThreadsSetTo {
public:
    explicit ThreadsSetTo(char const* value) { setenv("QEL_NUM_THREADS", value, 1); }
    ~ThreadsSetTo() { unsetenv("QEL_NUM_THREADS"); }
};

struct Call {
    char const* name;
    char const* file;
    char const* function;
    int outputCount;
    std::vector<mexhost::ArrayPtr> inputs;
    long stride = 1; // the creations refused: every stride'th
};

inline std::vector<double> spreadValues(std::size_t n)
{
    std::vector<double> values(n);
    for (std::size_t i = 0; i < n; ++i)
        values[i] = static_cast<double>((i * 7919) % n) / static_cast<double>(n);
    return values;
}

inline std::vector<mexhost::ArrayPtr> arrays(mexhost::ArrayPtr a, mexhost::ArrayPtr b, mexhost::ArrayPtr c = nullptr)
{
    std::vector<mexhost::ArrayPtr> result;
    result.push_back(std::move(a));
    result.push_back(std::move(b));
    if (c)
        result.push_back(std::move(c));
    return result;
}

// Any number of inputs, in order.
template <class... Arrays>
std::vector<mexhost::ArrayPtr> inputs(Arrays... a)
{
    std::vector<mexhost::ArrayPtr> result;
    (result.push_back(std::move(a)), ...);
    return result;
}

// calibrateWeights' calls whose workers run: a logit calibration of an
// intercept and a spread column over rows enough that its passes share the
// threads, and raking to one total under 240 replicate designs over three
// rows, whose solves do.
inline std::vector<Call> calibrateCalls()
{
    std::size_t const n = 40000;
    std::vector<double> features(n, 1.0);
    for (double v : spreadValues(n))
        features.push_back(v);
    std::vector<double> designs(3 * 240);
    for (std::size_t i = 0; i < designs.size(); ++i)
        designs[i] = 1.0 + static_cast<double>(i % 5);
    std::vector<Call> c;
    c.push_back({"CalibrateOverManyRows", QEL_MEX_FILE_calibrateWeights, "calibrateWeights", 3,
                 inputs(mexhost::makeDouble(n, 2, features), mexhost::makeRow({41000.0, 21500.0}),
                        mexhost::makeDouble(n, 1, std::vector<double>(n, 1.0)), mexhost::makeChar("Method"),
                        mexhost::makeChar("logit"), mexhost::makeChar("Bounds"), mexhost::makeRow({0.5, 2.0}))});
    c.push_back({"CalibrateReplicatesOverFewRows", QEL_MEX_FILE_calibrateWeights, "calibrateWeights", 3,
                 inputs(mexhost::makeDouble(3, 1, {0.25, 0.5, 1.0}), mexhost::makeScalar(4.0),
                        mexhost::makeDouble(3, 240, designs)),
                 13});
    return c;
}

// Passes over many rows that share the threads, and many solves over few
// rows that do: the latter make some 2,900 arrays, 12 for each solve's
// output, every 13th refused: a stride prime to the 12 reaches every kind
// of array, in some solve or other.
inline std::vector<Call> calls()
{
    std::vector<double> const values = spreadValues(40000);
    std::vector<double> features(values);
    for (double v : values)
        features.push_back(v * v);
    std::vector<double> priors(3 * 240);
    for (std::size_t i = 0; i < priors.size(); ++i)
        priors[i] = 1.0 + static_cast<double>(i % 5);
    std::vector<Call> c;
    c.push_back({"Single", QEL_MEX_FILE_getLambdaGamma, "getLambdaGamma", 3,
                 arrays(mexhost::makeScalar(0.999), mexhost::makeRow(values), mexhost::makeScalar(40000))});
    c.push_back({"Many", QEL_MEX_FILE_getLambdaGammaMany, "getLambdaGammaMany", 2,
                 arrays(mexhost::makeRow({0.3, 0.999}), mexhost::makeRow(values))});
    c.push_back({"MaxentOverManyRows", QEL_MEX_FILE_maxentWeights, "maxentWeights", 4,
                 arrays(mexhost::makeDouble(values.size(), 2, features), mexhost::makeDouble(1, 2, {0.3, 0.15}))});
    c.push_back({"MaxentPriorsOverFewRows", QEL_MEX_FILE_maxentWeights, "maxentWeights", 4,
                 arrays(mexhost::makeDouble(3, 1, {0.0, 0.25, 1.0}), mexhost::makeScalar(0.4),
                        mexhost::makeDouble(3, 240, priors)),
                 13});
    for (Call& calibrate : calibrateCalls())
        c.push_back(std::move(calibrate));
    return c;
}

// The threads of the process when the call's error reached the host.
inline std::atomic<int> threadsAtError{-1};
inline std::atomic<int> threadsBefore{-1};

inline bool sameBits(mexhost::CallResult const& a, mexhost::CallResult const& b)
{
    for (std::size_t slot = 0; slot < a.slots.size() && slot < 2; ++slot) {
        mxArray const* x = a.slots[slot].get();
        mxArray const* y = b.slots.at(slot).get();
        if (mexhost::classOf(x) != mexhost::ClassId::Double)
            continue;
        std::size_t const n = mxGetNumberOfElements(x);
        if (n != mxGetNumberOfElements(y) || (n != 0 && std::memcmp(mxGetPr(x), mxGetPr(y), n * sizeof(double)) != 0))
            return false;
    }
    return true;
}

// Refuses each creation of every call in turn, the host's way: its own
// exception becomes the call's outOfMemory; its own end of the call
// (identifier hostIdentifier) stays the host's.
inline void expectEveryRefusalEndsTheCall(mexhost::Refusal how, char const* hostIdentifier = nullptr)
{
    ThreadsSetTo const threads("8");
    // The watcher waits for joined threads to leave the kernel's count; a
    // worker left running would keep it above the count before the call.
    mexhost::setErrorWatcher([] { threadsAtError = live_threads::settledThreads(threadsBefore.load()); });
    for (Call const& c : calls()) {
        SCOPED_TRACE(c.name);
        MexFile const mex(c.file);
        std::vector<mxArray const*> handles;
        for (mexhost::ArrayPtr const& input : c.inputs)
            handles.push_back(input.get());
        mexhost::CallResult const expected = mex.call(c.outputCount, handles);
        ASSERT_FALSE(expected.failed) << expected.message;
        long refused = 0;
        for (long k = 0; k < expected.arraysCreated; k += c.stride) {
            SCOPED_TRACE(testing::Message() << "creation " << k);
            mexhost::runExitFunction(mex.function); // as clear does: the workers kept by the call before end
            threadsBefore = live_threads::settledThreads(1);
            threadsAtError = -1;
            mexhost::refuseCreation(k, how);
            mexhost::CallResult const result = [&] {
                HostLossesIgnored const ignored(how == mexhost::Refusal::endsCall);
                return mex.call(c.outputCount, handles);
            }();
            mexhost::refuseCreation(-1);
            ++refused;
            EXPECT_TRUE(result.failed);
            if (hostIdentifier == nullptr) {
                EXPECT_EQ("Out of memory.", result.message);
                EXPECT_EQ(std::string("qel:") + c.function + ":outOfMemory", result.identifier);
            } else {
                EXPECT_EQ(hostIdentifier, result.identifier);
            }
            EXPECT_EQ(threadsBefore.load(), threadsAtError.load());
        }
        EXPECT_GE(refused, expected.arraysCreated / c.stride);
        mexhost::CallResult const again = mex.call(c.outputCount, handles);
        ASSERT_FALSE(again.failed) << again.message;
        EXPECT_TRUE(sameBits(expected, again));
    }
    mexhost::setErrorWatcher(nullptr);
}

} // namespace refused_creations
