// The interrupt check inside a MEX file, loaded into the test host, which
// reports Ctrl-C as MATLAB does (utIsInterruptPending).

#include "MexFile.h"
#include "ThreadTeam.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Whether the probe, called as a MEX function, saw an interrupt.
bool probeSees()
{
    static MexFile const probe(QEL_INTERRUPT_PROBE_FILE);
    mexhost::CallResult const result = probe.call(1, {});
    EXPECT_FALSE(result.failed) << result.message;
    return mxGetPr(result.slots.at(0).get())[0] == 1.0;
}

// The pending interrupt is withdrawn however the test ends.
struct InterruptWithdrawn {
    ~InterruptWithdrawn() { mexhost::setInterruptPending(false); }
};

TEST(InterruptCheck, FollowsTheHostsPendingInterrupt)
{
    InterruptWithdrawn const withdrawn;
    EXPECT_FALSE(probeSees());
    mexhost::setInterruptPending(true);
    EXPECT_TRUE(probeSees());
    EXPECT_TRUE(probeSees()); // asking does not consume it: the host does
    mexhost::setInterruptPending(false);
    EXPECT_FALSE(probeSees());
}

// A call that finds Ctrl-C pending stops with the error of its kind, at
// any thread count and whichever way its threads share the work, and the
// next call answers as before.
TEST(InterruptCheck, StopsEveryKindOfCall)
{
    InterruptWithdrawn const withdrawn;
    std::vector<double> values(40000);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<double>((i * 7919) % values.size()) / static_cast<double>(values.size());
    std::vector<double> const targets(300, 0.4);
    struct Case {
        char const* name;
        char const* file;
        char const* identifier;
        std::vector<mexhost::ArrayPtr> inputs;
    };
    std::vector<Case> cases;
    auto add = [&](char const* name, char const* file, char const* identifier, mexhost::ArrayPtr a,
                   mexhost::ArrayPtr b, mexhost::ArrayPtr c = nullptr) {
        Case k{name, file, identifier, {}};
        k.inputs.push_back(std::move(a));
        k.inputs.push_back(std::move(b));
        if (c)
            k.inputs.push_back(std::move(c));
        cases.push_back(std::move(k));
    };
    add("SingleOverManyValues", QEL_MEX_FILE_getLambdaGamma, "qel:getLambdaGamma:interrupted", mexhost::makeScalar(0.3),
        mexhost::makeRow(values), mexhost::makeScalar(40000));
    add("SingleOverFewValues", QEL_MEX_FILE_getLambdaGamma, "qel:getLambdaGamma:interrupted", mexhost::makeScalar(0.3),
        mexhost::makeRow({0.1, 0.5, 0.9}), mexhost::makeScalar(3));
    add("ManyOverManyValues", QEL_MEX_FILE_getLambdaGammaMany, "qel:getLambdaGammaMany:interrupted",
        mexhost::makeRow({0.3, 0.999}), mexhost::makeRow(values));
    add("ManyTargetsOverFewValues", QEL_MEX_FILE_getLambdaGammaMany, "qel:getLambdaGammaMany:interrupted",
        mexhost::makeRow(targets), mexhost::makeRow({0.0, 0.25, 1.0}));
    for (char const* threads : {"1", "8"}) {
        setenv("QEL_NUM_THREADS", threads, 1);
        for (Case const& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << threads << " threads");
            MexFile const mex(c.file);
            std::vector<mxArray const*> handles;
            for (mexhost::ArrayPtr const& input : c.inputs)
                handles.push_back(input.get());
            mexhost::CallResult const before = mex.call(2, handles);
            mexhost::setInterruptPending(true);
            mexhost::CallResult const stopped = mex.call(2, handles);
            mexhost::setInterruptPending(false);
            EXPECT_TRUE(stopped.failed);
            EXPECT_EQ("interrupted", stopped.message);
            EXPECT_EQ(c.identifier, stopped.identifier);
            mexhost::CallResult const after = mex.call(2, handles);
            ASSERT_FALSE(after.failed);
            for (std::size_t slot = 0; slot < 2; ++slot) {
                mxArray const* a = before.slots.at(slot).get();
                mxArray const* b = after.slots.at(slot).get();
                ASSERT_EQ(mxGetNumberOfElements(a), mxGetNumberOfElements(b));
                for (std::size_t i = 0; i < mxGetNumberOfElements(a); ++i)
                    EXPECT_EQ(0, std::memcmp(mxGetPr(a) + i, mxGetPr(b) + i, sizeof(double)));
            }
        }
    }
    unsetenv("QEL_NUM_THREADS");
}

} // namespace

namespace {

// Asks of the MEX file counted through the host's watcher; Ctrl-C pressed
// at the ask numbered pressAt (from 1; 0: never), which that ask then sees.
std::atomic<long> asks{0};
std::atomic<long> pressAt{0};
void countAsk()
{
    if (++asks == pressAt.load())
        mexhost::setInterruptPending(true);
}

// A call on one thread over a million rows asks between the pieces of its
// passes, at least once per interruptRows rows of each (counted here for
// one pass only), and a press between any two pieces stops it with its
// error at the next ask: none comes after it.
TEST(InterruptCheck, AOneThreadCallAsksBetweenThePiecesOfItsPasses)
{
    InterruptWithdrawn const withdrawn;
    setenv("QEL_NUM_THREADS", "1", 1);
    constexpr std::size_t n = 1000000;
    std::vector<double> values(n);
    for (std::size_t i = 0; i < n; ++i)
        values[i] = static_cast<double>((i * 7919) % n) / static_cast<double>(n);
    std::vector<double> features(values);
    for (double v : values)
        features.push_back(v * v);
    struct Case {
        char const* name;
        char const* file;
        char const* identifier;
        std::vector<mexhost::ArrayPtr> inputs;
    };
    std::vector<Case> cases;
    auto add = [&](char const* name, char const* file, char const* identifier, mexhost::ArrayPtr a,
                   mexhost::ArrayPtr b, mexhost::ArrayPtr c = nullptr) {
        Case k{name, file, identifier, {}};
        k.inputs.push_back(std::move(a));
        k.inputs.push_back(std::move(b));
        if (c)
            k.inputs.push_back(std::move(c));
        cases.push_back(std::move(k));
    };
    add("Single", QEL_MEX_FILE_getLambdaGamma, "qel:getLambdaGamma:interrupted", mexhost::makeScalar(0.999),
        mexhost::makeRow(values), mexhost::makeScalar(static_cast<double>(n)));
    add("Many", QEL_MEX_FILE_getLambdaGammaMany, "qel:getLambdaGammaMany:interrupted", mexhost::makeRow({0.3}),
        mexhost::makeRow(values));
    add("Maxent", QEL_MEX_FILE_maxentWeights, "qel:maxentWeights:interrupted", mexhost::makeDouble(n, 2, features),
        mexhost::makeDouble(1, 2, {0.3, 0.15}));
    mexhost::setInterruptWatcher(countAsk);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        MexFile const mex(c.file);
        std::vector<mxArray const*> handles;
        for (mexhost::ArrayPtr const& input : c.inputs)
            handles.push_back(input.get());
        asks = 0;
        pressAt = 0;
        ASSERT_FALSE(mex.call(2, handles).failed);
        long const total = asks.load();
        EXPECT_GE(total, static_cast<long>(n / qel::interruptRows));
        for (long at = 1; at <= total; at += total / 5 + 1) {
            SCOPED_TRACE(testing::Message() << "pressed at ask " << at << " of " << total);
            asks = 0;
            pressAt = at;
            mexhost::CallResult const stopped = mex.call(2, handles);
            mexhost::setInterruptPending(false);
            EXPECT_TRUE(stopped.failed);
            EXPECT_EQ(c.identifier, stopped.identifier);
            EXPECT_EQ(at, asks.load());
        }
    }
    mexhost::setInterruptWatcher(nullptr);
    pressAt = 0;
    unsetenv("QEL_NUM_THREADS");
}

} // namespace
