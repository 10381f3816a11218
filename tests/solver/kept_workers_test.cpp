// Workers kept between teams: the next team of as many threads takes them
// instead of starting its own, a team of another size never runs beside
// them, they use no processor while parked, a forked child starts its own,
// and ending them leaves no thread.

#include "GetLambdaGamma.h"
#include "ThreadTeam.h"

#include "Bits.h"
#include "LiveThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using live_threads::liveThreads;
using live_threads::settledThreads;

// Keeps workers for the test's life, and ends them after it: the other
// tests of this program count the process's threads.
class KeptWorkers : public testing::Test {
protected:
    void SetUp() override
    {
        before_ = liveThreads();
        if (before_ < 0)
            GTEST_SKIP() << "the kernel does not count the threads";
        qel::keepWorkersBetweenCalls();
    }
    void TearDown() override
    {
        qel::endKeptWorkers();
        EXPECT_FALSE(qel::keepsWorkers());
        EXPECT_EQ(before_, settledThreads(before_));
    }

    // Every chunk of a run done exactly once.
    static bool everyChunkOnce(qel::ThreadTeam& team, std::size_t count)
    {
        std::vector<std::atomic<int>> done(count);
        team.forEach(count, [&done](std::size_t c) { done[c].fetch_add(1); });
        for (std::atomic<int> const& d : done)
            if (d.load() != 1)
                return false;
        return true;
    }

    int before_ = 0;
};

TEST_F(KeptWorkers, TheNextTeamOfItsSizeTakesThemAndOneOfAnotherSizeJoinsThem)
{
    for (int round = 0; round < 3; ++round) {
        qel::ThreadTeam team(8);
        EXPECT_TRUE(everyChunkOnce(team, 100));
        EXPECT_EQ(7u, team.workerCount());
        EXPECT_EQ(before_ + 7, liveThreads()); // none started beyond the first team's
    }
    EXPECT_EQ(before_ + 7, settledThreads(before_ + 7)); // parked, not ended
    {
        qel::ThreadTeam team(3); // the seven joined before its two start
        EXPECT_EQ(before_, settledThreads(before_));
        EXPECT_TRUE(everyChunkOnce(team, 100));
        EXPECT_EQ(2u, team.workerCount());
    }
    qel::ThreadTeam alone(1); // shares nothing: the kept two stay parked
    EXPECT_EQ(before_ + 2, liveThreads());
}

// A failure on a kept worker is still the run's, and the workers go on
// serving the next team.
TEST_F(KeptWorkers, CarryAWorkersExceptionAndServeTheNextTeam)
{
    for (int round = 0; round < 4; ++round) {
        qel::ThreadTeam team(4);
        std::thread::id const caller = std::this_thread::get_id();
        std::atomic<bool> thrown{false};
        EXPECT_THROW(team.forEach(400,
                                  [&](std::size_t c) {
                                      if (std::this_thread::get_id() != caller && !thrown.exchange(true))
                                          throw std::runtime_error("worker");
                                      if (c == 399 && !thrown.load())
                                          throw std::runtime_error("caller"); // no worker took a chunk
                                  }),
                     std::runtime_error);
        EXPECT_TRUE(everyChunkOnce(team, 64));
        EXPECT_EQ(3u, team.workerCount());
    }
    EXPECT_EQ(before_ + 3, liveThreads());
}

// A team that an exception ends, as a failed call's does, joins its
// workers: the call leaves no thread behind.
TEST_F(KeptWorkers, AreNotKeptFromATeamThatAnExceptionEnds)
{
    EXPECT_THROW(
        {
            qel::ThreadTeam team(8);
            EXPECT_TRUE(everyChunkOnce(team, 100));
            throw std::runtime_error("the call failed");
        },
        std::runtime_error);
    EXPECT_EQ(before_, settledThreads(before_));
}

// The same bits with workers kept or not, at any count.
TEST_F(KeptWorkers, LeaveEveryBitOfTheAnswers)
{
    std::vector<double> values(40000);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<double>((i * 7919) % values.size()) / static_cast<double>(values.size());
    std::vector<double> const targets = {0.3, 0.999, 0.5, 0.0001};
    auto const solve = [&](std::size_t threads) {
        std::vector<double> lambdas(targets.size()), gammas(targets.size());
        qel::getLambdaGammaMany(values.data(), values.size(), targets.data(), targets.size(), lambdas.data(),
                                gammas.data(), nullptr, threads);
        lambdas.insert(lambdas.end(), gammas.begin(), gammas.end());
        return lambdas;
    };
    std::vector<double> const reference = solve(1);
    for (int round = 0; round < 2; ++round)
        for (std::size_t threads = 1; threads <= 9; ++threads) {
            SCOPED_TRACE(testing::Message() << threads << " threads, round " << round);
            std::vector<double> const answers = solve(threads);
            for (std::size_t k = 0; k < answers.size(); ++k)
                ASSERT_TRUE(testing_bits::sameBits(reference[k], answers[k])) << "answer " << k;
        }
}

#if !defined(_WIN32)

// The processor time of the whole process, in microseconds.
std::int64_t processorMicroseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (std::int64_t{usage.ru_utime.tv_sec} + usage.ru_stime.tv_sec) * 1000000 + usage.ru_utime.tv_usec +
           usage.ru_stime.tv_usec;
}

// Parked workers wait on a condition variable: while the process sleeps,
// seven of them spinning would take seven times the time slept.
TEST_F(KeptWorkers, UseNoProcessorWhileParked)
{
    {
        qel::ThreadTeam team(8);
        EXPECT_TRUE(everyChunkOnce(team, 100));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // past their short look for a next run
    std::int64_t const start = processorMicroseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_LT(processorMicroseconds() - start, 100000);
    EXPECT_EQ(before_ + 7, liveThreads());
}

// A forked child has one thread, the parent's kept workers none of its
// own: its teams start theirs, and its parent's go on.
TEST_F(KeptWorkers, AForkedChildStartsItsOwn)
{
    {
        qel::ThreadTeam team(8);
        EXPECT_TRUE(everyChunkOnce(team, 100));
        EXPECT_EQ(7u, team.workerCount());
    }
    // Parked before the fork, as between a host's calls: AddressSanitizer's
    // allocator, unlike the C library's, is not made safe for a fork while
    // a thread just started is still setting itself up.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pid_t const child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        // Only async-signal-safe exits from here: the child runs no test.
        int const threads = liveThreads();
        bool ok = true;
        for (unsigned size : {8u, 8u, 5u}) {
            qel::ThreadTeam team(size);
            ok = ok && everyChunkOnce(team, 100) && team.workerCount() == size - 1 &&
                 liveThreads() == threads + static_cast<int>(size) - 1;
        }
        qel::endKeptWorkers();
        ok = ok && settledThreads(threads) == threads;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    qel::ThreadTeam team(8);
    EXPECT_TRUE(everyChunkOnce(team, 100));
    EXPECT_EQ(before_ + 7, liveThreads());
}

#endif

} // namespace
