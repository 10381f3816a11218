// The workers a MEX file keeps between its calls: the next calls take them,
// no call runs more threads than it may use, clearing the file (its exit
// function, then unloading it) ends them, a forked child starts its own,
// and the answers have the bits of a one-thread call in a fresh load.

#include "HostInputs.h"
#include "LiveThreads.h"
#include "MexFile.h"
#include "ThreadsWatched.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace host_inputs;
using live_threads::liveThreads;
using live_threads::settledThreads;

// Rows enough for a team of nine: one thread for each 8,192.
constexpr std::size_t rows = 9 * 8192;

std::vector<double> spread()
{
    std::vector<double> values(rows);
    for (std::size_t i = 0; i < rows; ++i)
        values[i] = static_cast<double>((i * 7919) % rows) / static_cast<double>(rows);
    return values;
}

// A threaded call of either kind: getLambdaGammaMany with its Threads
// option, getLambdaGamma under QEL_NUM_THREADS. (maxentWeights joins its
// workers before it makes arrays in a host that may end the call there, as
// this one may; tests/octave/test_kept_workers.m calls it in Octave.)
struct Threaded {
    char const* name;
    char const* file;
    int outputCount;
    std::vector<Maker> inputs; // Threads and its value follow, where taken
    bool option;
};

std::vector<Threaded> const& threadedCalls()
{
    static std::vector<Threaded> const calls = [] {
        std::vector<double> const values = spread();
        return std::vector<Threaded>{
            {"getLambdaGammaMany", QEL_MEX_FILE_getLambdaGammaMany, 2, {row({0.3, 0.999}), row(values)}, true},
            {"getLambdaGamma", QEL_MEX_FILE_getLambdaGamma, 3,
             {scalar(0.999), row(values), scalar(static_cast<double>(rows))}, false},
        };
    }();
    return calls;
}

class ThreadsSetTo {
public:
    explicit ThreadsSetTo(unsigned threads) { setenv("QEL_NUM_THREADS", std::to_string(threads).c_str(), 1); }
    ~ThreadsSetTo() { unsetenv("QEL_NUM_THREADS"); }
    ThreadsSetTo(ThreadsSetTo const&) = delete;
    ThreadsSetTo& operator=(ThreadsSetTo const&) = delete;
};

mexhost::CallResult callOn(MexFile const& mex, Threaded const& c, unsigned threads)
{
    ThreadsSetTo const set(c.option ? 8 : threads);
    std::vector<Maker> makers = c.inputs;
    if (c.option) {
        makers.push_back(text("Threads"));
        makers.push_back(scalar(threads));
    }
    return mex.call(c.outputCount, inputsOf(makers).handles());
}

// Every double output, to the bit.
bool sameBits(mexhost::CallResult const& a, mexhost::CallResult const& b)
{
    if (a.failed || b.failed || a.slots.size() != b.slots.size())
        return false;
    for (std::size_t slot = 0; slot < a.slots.size(); ++slot) {
        mxArray const* x = a.slots[slot].get();
        mxArray const* y = b.slots[slot].get();
        std::size_t const n = mxGetNumberOfElements(x);
        if (n != mxGetNumberOfElements(y) || std::memcmp(mxGetPr(x), mxGetPr(y), n * sizeof(double)) != 0)
            return false;
    }
    return true;
}

// The answers of one thread, in a file loaded for them alone.
std::vector<mexhost::CallResult> const& references()
{
    static std::vector<mexhost::CallResult> const answers = [] {
        std::vector<mexhost::CallResult> r;
        for (Threaded const& c : threadedCalls()) {
            MexFile const mex(c.file);
            r.push_back(callOn(mex, c, 1));
        }
        return r;
    }();
    return answers;
}

// 200 rounds of load, threaded calls at 1 to 9 threads, clear: the kept
// workers are never more than the call may use, and clearing leaves none.
TEST(GatewayKeptWorkers, ClearBetweenThreadedCallsLeavesNoThreadAndTheSameBits)
{
    std::vector<mexhost::CallResult> const& reference = references();
    int const before = liveThreads();
    if (before < 0)
        GTEST_SKIP() << "the kernel does not count the threads";
    for (int round = 0; round < 200; ++round) {
        std::size_t const which = static_cast<std::size_t>(round) % threadedCalls().size();
        Threaded const& c = threadedCalls()[which];
        unsigned const threads = 1 + static_cast<unsigned>(round / 2) % 9;
        SCOPED_TRACE(testing::Message() << c.name << " on " << threads << " threads, round " << round);
        {
            MexFile const mex(c.file);
            for (int call = 0; call < 1 + round % 3; ++call) { // the second and third take the kept ones
                ThreadsWatched const watched;
                mexhost::CallResult const result = callOn(mex, c, threads);
                ASSERT_TRUE(sameBits(reference[which], result)) << result.message;
                EXPECT_LE(watched.most(), before + static_cast<int>(threads) - 1);
                EXPECT_LE(liveThreads(), before + static_cast<int>(threads) - 1);
            }
        }
        ASSERT_EQ(before, settledThreads(before));
    }
}

// QEL_NUM_THREADS=1, or Threads 1: no thread is ever started.
TEST(GatewayKeptWorkers, OneThreadStartsNone)
{
    int const before = liveThreads();
    if (before < 0)
        GTEST_SKIP() << "the kernel does not count the threads";
    for (Threaded const& c : threadedCalls()) {
        SCOPED_TRACE(c.name);
        MexFile const mex(c.file);
        for (int call = 0; call < 2; ++call) {
            ThreadsWatched const watched;
            mexhost::CallResult const result = callOn(mex, c, 1);
            EXPECT_FALSE(result.failed) << result.message;
            EXPECT_EQ(before, watched.most());
            EXPECT_EQ(before, liveThreads());
        }
    }
}

// Forked after threaded calls, as Octave's fork and parcellfun fork: the
// child's calls start workers of their own, with the same bits, and its
// parent's kept workers go on serving the parent.
TEST(GatewayKeptWorkers, AForkedChildStartsItsOwn)
{
    std::vector<mexhost::CallResult> const& reference = references();
    int const before = liveThreads();
    if (before < 0)
        GTEST_SKIP() << "the kernel does not count the threads";
    for (std::size_t which = 0; which < threadedCalls().size(); ++which) {
        Threaded const& c = threadedCalls()[which];
        SCOPED_TRACE(c.name);
        MexFile const mex(c.file);
        ASSERT_TRUE(sameBits(reference[which], callOn(mex, c, 8)));
        ASSERT_EQ(before + 7, liveThreads());
        // Parked before the fork, as between a user's calls: AddressSanitizer's
        // allocator, unlike the C library's, is not made safe for a fork
        // while a thread just started is still setting itself up.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pid_t const child = fork();
        ASSERT_NE(-1, child);
        if (child == 0) {
            // The child runs no test: it answers by its exit status.
            bool ok = liveThreads() == 1;
            for (unsigned threads : {8u, 8u, 4u})
                ok = ok && sameBits(reference[which], callOn(mex, c, threads)) &&
                     liveThreads() == 1 + static_cast<int>(threads) - 1;
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(0, WEXITSTATUS(status));
        ASSERT_TRUE(sameBits(reference[which], callOn(mex, c, 8)));
        EXPECT_EQ(before + 7, liveThreads());
    }
    EXPECT_EQ(before, settledThreads(before));
}

} // namespace
