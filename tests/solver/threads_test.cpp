// Threads change how fast an answer comes, never its bits, and none of them
// outlives the call that started it.

#include "GetLambdaGamma.h"
#include "DualEvaluator.h"
#include "ExpWeights.h"
#include "MaxentWeights.h"
#include "ThreadCount.h"
#include "ThreadTeam.h"
#include "WorkerThread.h"

#include "Bits.h"
#include "LiveThreads.h"
#include "Weighting.h"

#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// QEL_NUM_THREADS for the life of one object.
class ThreadsSetTo {
public:
    explicit ThreadsSetTo(char const* value)
    {
        if (char const* old = std::getenv("QEL_NUM_THREADS"))
            saved_ = old, hadValue_ = true;
        setenv("QEL_NUM_THREADS", value, 1);
    }
    ~ThreadsSetTo()
    {
        if (hadValue_)
            setenv("QEL_NUM_THREADS", saved_.c_str(), 1);
        else
            unsetenv("QEL_NUM_THREADS");
    }

private:
    std::string saved_;
    bool hadValue_ = false;
};

using live_threads::liveThreads;
using live_threads::settledThreads;

TEST(ThreadCount, ReadsTheEnvironmentAtEachCall)
{
    struct Case {
        char const* value;
        unsigned expected; // 0: the hardware's default
    };
    unsigned const fallback = [] {
        ThreadsSetTo unset("");
        return qel::threadCount();
    }();
    EXPECT_GE(fallback, 1u);
    EXPECT_LE(fallback, qel::defaultThreadCap);
    for (Case const& c : {Case{"1", 1}, Case{"3", 3}, Case{"64", 64}, Case{"0", 0}, Case{"65", 0},
                          Case{"-2", 0}, Case{"2x", 0}, Case{" 2", 0}, Case{"99999999999999999999", 0}}) {
        SCOPED_TRACE(c.value);
        ThreadsSetTo set(c.value);
        EXPECT_EQ(c.expected == 0 ? fallback : c.expected, qel::threadCount());
    }
}

// A caller's limit caps the team where threads pay, above maxThreadCount
// as that; 0 leaves QEL_NUM_THREADS to decide; where none pays it is 1.
TEST(ThreadCount, TeamSizeKeepsToTheCallersLimit)
{
    ThreadsSetTo set("8");
    std::size_t const many = 100 * qel::rowsPerThread; // rows worth many threads
    struct Case {
        std::size_t solves;
        std::size_t rows;
        std::size_t limit;
        unsigned expected;
    };
    for (Case const& c : {Case{1, many, 0, 8}, Case{1, many, 1, 1}, Case{1, many, 3, 3}, Case{1, many, 20, 20},
                          Case{1, many, 65, qel::maxThreadCount}, Case{1, many, std::size_t(-1), qel::maxThreadCount},
                          Case{1, qel::parallelThreshold, 5, 2}, Case{1000, 3, 0, 8}, Case{1000, 3, 2, 2},
                          Case{1, 3, 0, 1}, Case{1, 3, 5, 1}, Case{0, many, 5, 1}}) {
        SCOPED_TRACE(testing::Message() << c.solves << " solves over " << c.rows << " rows, limit " << c.limit);
        EXPECT_EQ(c.expected, qel::teamSize(c.solves, c.rows, c.limit));
    }
}

TEST(ThreadTeam, ConsumesEveryChunkInOrderAfterItsWork)
{
    for (unsigned threads : {1u, 2u, 5u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        qel::ThreadTeam team(threads);
        for (std::size_t count : {0u, 1u, 7u, 500u, 3u}) {
            std::vector<int> doneBy(count, 0);
            std::vector<std::size_t> order;
            team.run(
                count, [&](std::size_t c) { doneBy[c] += 1; },
                [&](std::size_t c) {
                    EXPECT_EQ(1, doneBy[c]) << "chunk " << c;
                    order.push_back(c);
                });
            ASSERT_EQ(count, order.size());
            for (std::size_t c = 0; c < count; ++c)
                EXPECT_EQ(c, order[c]);
        }
    }
}

// Workers start with the first run that can use them, no more than its
// chunks beside the calling thread, and stop with the team.
TEST(ThreadTeam, StartsNoMoreWorkersThanChunksAndStopsThemWhenDestroyed)
{
    int const before = liveThreads();
    {
        qel::ThreadTeam team(8);
        EXPECT_EQ(0u, team.workerCount());
        team.forEach(1, [](std::size_t) {});
        EXPECT_EQ(0u, team.workerCount());
        team.forEach(3, [](std::size_t) {});
        EXPECT_EQ(2u, team.workerCount());
        team.forEach(100, [](std::size_t) {});
        EXPECT_EQ(7u, team.workerCount());
        EXPECT_EQ(before + 7, liveThreads());
    }
    EXPECT_EQ(before, settledThreads(before));
}

// Teams made and ended on several threads at once, each growing its
// workers from run to run: every chunk is done once, in every run, and no
// worker is left once they are gone (their starts and their stacks are
// shared by the process).
TEST(ThreadTeam, TeamsOnSeveralThreadsAtOnceEachDoEveryChunkAndLeaveNoWorker)
{
    int const before = liveThreads();
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int caller = 0; caller < 6; ++caller)
        callers.emplace_back([&wrong, caller] {
            for (int round = 0; round < 20; ++round) {
                qel::ThreadTeam team(static_cast<unsigned>(2 + (caller + round) % 7));
                for (std::size_t count : {2u, 5u, 64u}) {
                    std::vector<std::atomic<int>> done(count);
                    team.forEach(count, [&done](std::size_t c) { done[c].fetch_add(1); });
                    for (std::atomic<int> const& d : done)
                        wrong += d.load() != 1;
                }
            }
        });
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(0, wrong.load());
    EXPECT_EQ(before, settledThreads(before));
}

// The workers' stacks are the pool's, taken again by the next teams: many
// teams one after another leave no more stack mappings than the pool keeps
// (a stack not given back would leave one per worker). Counted in the
// process's own map, which an emulator shows as the program's.
TEST(ThreadTeam, WorkersOfManyTeamsReuseTheirStacks)
{
    auto const stackMappings = [] {
        std::ifstream maps("/proc/self/maps");
        if (!maps)
            return -1;
        int count = 0;
        for (std::string line; std::getline(maps, line);) {
            unsigned long begin = 0, end = 0;
            if (std::sscanf(line.c_str(), "%lx-%lx", &begin, &end) == 2 && end - begin == qel::workerStackBytes)
                ++count;
        }
        return count;
    };
    int const before = stackMappings();
    if (before < 0)
        GTEST_SKIP() << "no /proc/self/maps";
    for (int round = 0; round < 100; ++round) {
        qel::ThreadTeam team(8);
        team.forEach(64, [](std::size_t) {});
        ASSERT_EQ(7u, team.workerCount());
    }
    // 700 workers in all; the pool keeps 64 stacks at most.
    EXPECT_LE(stackMappings() - before, 64);
}

// A worker starts away from the processor of the thread that starts it and
// then takes back that thread's whole set: a worker left off one processor,
// or given more than the caller may use (a user's taskset), is a fault.
TEST(ThreadTeam, WorkersRunOnTheProcessorsTheCallerMayUse)
{
#if defined(__GLIBC__)
    cpu_set_t all;
    ASSERT_EQ(0, sched_getaffinity(0, sizeof all, &all));
    if (CPU_COUNT(&all) < 2)
        GTEST_SKIP() << "one processor";
    cpu_set_t two; // the caller narrowed to its first two processors
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET(cpu, &all))
            CPU_SET(cpu, &two), ++taken;
    for (cpu_set_t const* allowed : {&all, &two}) {
        SCOPED_TRACE(CPU_COUNT(allowed));
        std::thread caller([allowed] {
            ASSERT_EQ(0, sched_setaffinity(0, sizeof *allowed, allowed));
            qel::ThreadTeam team(8);
            std::vector<int> same(64, 0);
            team.forEach(64, [&](std::size_t c) {
                std::this_thread::sleep_for(std::chrono::microseconds(200)); // so that every worker takes some
                cpu_set_t mine;
                same[c] = sched_getaffinity(0, sizeof mine, &mine) == 0 && CPU_EQUAL(&mine, allowed) ? 1 : 0;
            });
            EXPECT_EQ(std::vector<int>(64, 1), same);
            EXPECT_EQ(7u, team.workerCount());
        });
        caller.join();
    }
#else
    GTEST_SKIP() << "processor sets are the C library's extension";
#endif
}

// A chunk's exception, on whichever thread, reaches the caller after every
// chunk in progress has ended; the team runs on afterwards.
TEST(ThreadTeam, CarriesAWorkersExceptionToTheCaller)
{
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        qel::ThreadTeam team(threads);
        for (std::size_t failing : {0u, 5u, 199u}) {
            std::atomic<int> inside{0};
            std::atomic<int> done{0};
            std::size_t consumed = 0;
            auto const work = [&](std::size_t c) {
                ++inside;
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                --inside;
                if (c == failing)
                    throw std::runtime_error("chunk failed");
                ++done;
            };
            EXPECT_THROW(team.run(200, work, [&](std::size_t) { ++consumed; }), std::runtime_error);
            EXPECT_EQ(0, inside.load()) << "a chunk still running after run left";
            EXPECT_LE(consumed, failing);
            std::vector<int> again(50, 0);
            team.forEach(50, [&](std::size_t c) { again[c] = 1; });
            EXPECT_EQ(std::vector<int>(50, 1), again);
        }
        EXPECT_THROW(team.run(9, [](std::size_t) {}, [](std::size_t c) {
                         if (c == 4)
                             throw std::bad_alloc();
                     }),
                     std::bad_alloc);
    }
}

// The calling thread asks between chunks; a yes stops the run once no chunk
// is in progress, and the team runs on afterwards.
std::atomic<int> checksBeforeInterrupt{0};
bool interruptAfterSomeChecks() { return checksBeforeInterrupt.fetch_sub(1) <= 0; }

TEST(ThreadTeam, StopsARunWhenInterrupted)
{
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        qel::ThreadTeam team(threads, interruptAfterSomeChecks);
        checksBeforeInterrupt = 3;
        std::atomic<int> inside{0};
        std::size_t consumed = 0;
        auto const work = [&](std::size_t) {
            ++inside;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            --inside;
        };
        EXPECT_THROW(team.run(100, work, [&](std::size_t) { ++consumed; }), qel::Interrupted);
        EXPECT_EQ(0, inside.load());
        EXPECT_EQ(4u, consumed);
        checksBeforeInterrupt = 1000;
        std::vector<int> again(50, 0);
        team.forEach(50, [&](std::size_t c) { again[c] = 1; });
        EXPECT_EQ(std::vector<int>(50, 1), again);
    }
}

std::vector<double> randomValues(std::size_t n, unsigned seed)
{
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> values(n);
    for (double& x : values)
        x = unit(random);
    return values;
}

// Sizes about the threshold and past several chunks; targets the search
// meets, misses (mended), and the NaN rules.
TEST(Threads, AnswersHaveTheBitsOfOneThread)
{
    std::size_t const sizes[] = {qel::parallelThreshold - 1, qel::parallelThreshold,
                                 qel::parallelThreshold + qel::parallelChunk / 2 + 1, 100003};
    for (std::size_t n : sizes) {
        std::vector<double> values = randomValues(n, static_cast<unsigned>(n));
        std::vector<double> withNan = values;
        withNan[n / 2] = std::numeric_limits<double>::quiet_NaN();
        struct Case {
            std::vector<double> const* values;
            double target;
        };
        for (Case const& c : {Case{&values, 0.3}, Case{&values, 0.999}, Case{&values, 1e-7},
                              Case{&withNan, 0.5}, Case{&values, std::nan("")}}) {
            SCOPED_TRACE(testing::Message() << "n " << n << " target " << c.target);
            weighting::Answer one{};
            {
                ThreadsSetTo set("1");
                one = weighting::solve(*c.values, c.target);
            }
            for (char const* threads : {"2", "3", "8"}) {
                SCOPED_TRACE(testing::Message() << threads << " threads");
                ThreadsSetTo set(threads);
                weighting::Answer const many = weighting::solve(*c.values, c.target);
                EXPECT_BITS_EQ(one.lambda, many.lambda);
                EXPECT_BITS_EQ(one.gamma, many.gamma);
            }
        }
    }
}

TEST(Threads, ObjectiveHasTheBitsOfOneThread)
{
    std::vector<double> const values = randomValues(3 * qel::parallelThreshold + 5, 3);
    qel::ThreadTeam alone(1);
    qel::ThreadTeam team(4);
    qel::ExpWeights one(values.data(), values.size(), NAN, NAN, alone);
    qel::ExpWeights many(values.data(), values.size(), NAN, NAN, team);
    qel::Centring const centring(0.0, 1.0, 0.4);
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> lambda(-800.0, 800.0);
    for (int k = 0; k < 200; ++k) {
        double const l = k < 100 ? lambda(random) : lambda(random) / 100;
        SCOPED_TRACE(testing::Message() << "lambda " << l);
        EXPECT_BITS_EQ(one.meanGap(l, 0.4), many.meanGap(l, 0.4));
        EXPECT_BITS_EQ(one.weightSum(l), many.weightSum(l));
        qel::WeightSums const a = one.weightSums(l, centring);
        qel::WeightSums const b = many.weightSums(l, centring);
        EXPECT_BITS_EQ(a.total, b.total);
        EXPECT_BITS_EQ(a.accurateTotal, b.accurateTotal);
        EXPECT_BITS_EQ(a.centredMoment, b.centredMoment);
        EXPECT_BITS_EQ(a.centredSquares, b.centredSquares);
    }
    EXPECT_GT(team.workerCount(), 0u);
}

// The dual's sums and weights, with and without a prior, over one to
// several features (eleven: the moments' tiles and their edges), and for one
// feature in both of its passes; past many blocks of rows.
TEST(Threads, DualEvaluationHasTheBitsOfOneThread)
{
    using OneFeature = qel::DualEvaluator::OneFeature;
    std::size_t const n = 3 * qel::parallelThreshold + 17;
    std::vector<double> const features = randomValues(11 * n, 4);
    std::vector<double> const prior = randomValues(n, 6);
    std::mt19937_64 random(8);
    std::uniform_real_distribution<double> mu(-300.0, 300.0);
    struct Case {
        std::size_t cols;
        OneFeature pass;
    };
    for (Case const& c : {Case{1, OneFeature::shiftPerChunk}, Case{1, OneFeature::knownShift},
                          Case{3, OneFeature::shiftPerChunk}, Case{11, OneFeature::shiftPerChunk}}) {
        std::size_t const cols = c.cols;
        for (double const* q : {static_cast<double const*>(nullptr), prior.data()}) {
            qel::DualProblem problem;
            problem.features = features.data();
            problem.rows = n;
            problem.cols = cols;
            problem.prior = q;
            for (std::size_t k = 0; k < cols; ++k)
                problem.centrings.emplace_back(0.0, 1.0, 0.3 + 0.1 * static_cast<double>(k % 5));
            qel::ThreadTeam alone(1);
            qel::ThreadTeam team(5);
            qel::DualEvaluator one(problem, alone, c.pass);
            qel::DualEvaluator many(problem, team, c.pass);
            for (int trial = 0; trial < 20; ++trial) {
                std::vector<double> at(cols);
                for (double& m : at)
                    m = trial < 10 ? mu(random) : mu(random) / 100;
                qel::DualEvaluation a, b;
                one.evaluate(at.data(), a);
                many.evaluate(at.data(), b);
                SCOPED_TRACE(testing::Message() << cols << " features, known shift "
                                                << (c.pass == OneFeature::knownShift) << ", trial " << trial);
                EXPECT_BITS_EQ(a.shift, b.shift);
                EXPECT_BITS_EQ(a.lowest, b.lowest);
                EXPECT_BITS_EQ(a.total, b.total);
                for (std::size_t k = 0; k < cols; ++k) {
                    EXPECT_BITS_EQ(a.pull[k], b.pull[k]);
                    EXPECT_BITS_EQ(a.push[k], b.push[k]);
                }
                ASSERT_EQ(a.pullSquares.size(), cols == 1 ? 1u : 0u); // formed for one feature only
                ASSERT_EQ(b.pullSquares.size(), a.pullSquares.size());
                for (std::size_t k = 0; k < a.pullSquares.size(); ++k)
                    EXPECT_BITS_EQ(a.pullSquares[k], b.pullSquares[k]);
                for (std::size_t j = 0; j < cols * cols; ++j)
                    EXPECT_BITS_EQ(a.moments[j], b.moments[j]);
                std::vector<double> pa(n), pb(n);
                EXPECT_BITS_EQ(one.weights(at.data(), a, pa.data()), many.weights(at.data(), b, pb.data()));
                for (std::size_t i = 0; i < n; ++i)
                    ASSERT_PRED_FORMAT2(testing_bits::sameBitsFormat, pa[i], pb[i]) << "row " << i;
            }
        }
    }
}

TEST(Threads, NoneOutlivesTheCall)
{
    ThreadsSetTo set("4");
    std::vector<double> const values = randomValues(100000, 9);
    int const before = liveThreads();
    weighting::solve(values, 0.3);
    EXPECT_EQ(before, settledThreads(before));
    std::vector<double> const targets(100, 0.4);
    std::vector<double> lambdas(100), gammas(100);
    qel::getLambdaGammaMany(weighting::rowOf({1, 2, 3}), targets.data(), targets.size(), lambdas.data(),
                            gammas.data());
    EXPECT_EQ(before, settledThreads(before));
}

// The most threads of this process that the call's interrupt check saw:
// it is asked on the calling thread between pieces of work, while the
// workers are running.
std::atomic<int> mostThreadsSeen{0};
bool recordThreads()
{
    mostThreadsSeen = std::max(mostThreadsSeen.load(), liveThreads());
    return false;
}

// A limit on the threads is one for the whole call, all its solves
// together, whether they share the rows' passes or the solves: 1 starts no
// worker; and the answers have the bits of the call without the limit.
TEST(Threads, TheCallersLimitHoldsForTheWholeCall)
{
    ThreadsSetTo set("8");
    int const before = liveThreads();
    std::vector<double> const rows = randomValues(100000, 5);
    std::vector<double> const targets(1000, 2.5);
    std::vector<double> const values = {1, 2, 3, 4};
    std::vector<double> const maxentTargets = {0.3, 0.5};
    std::vector<double> lambdas(targets.size()), gammas(targets.size());
    qel::getLambdaGammaMany(values.data(), values.size(), targets.data(), targets.size(), lambdas.data(),
                            gammas.data());
    std::vector<double> weights(2 * rows.size());
    std::vector<qel::MaxentResult> results(2);
    qel::MaxentProblemView const problem{rows.data(), rows.size(), 1, nullptr, 1};
    qel::maxentWeightsMany(problem, maxentTargets.data(), 2, weights.data(), results.data());
    for (std::size_t limit : {1u, 3u}) {
        SCOPED_TRACE(testing::Message() << "limit " << limit);
        mostThreadsSeen = 0;
        std::vector<double> limitedLambdas(targets.size()), limitedGammas(targets.size());
        qel::getLambdaGammaMany(values.data(), values.size(), targets.data(), targets.size(), limitedLambdas.data(),
                                limitedGammas.data(), recordThreads, limit);
        EXPECT_GE(mostThreadsSeen.load(), before);
        EXPECT_LE(mostThreadsSeen.load(), before + static_cast<int>(limit) - 1);
        for (std::size_t k = 0; k < targets.size(); ++k) {
            EXPECT_BITS_EQ(lambdas[k], limitedLambdas[k]);
            EXPECT_BITS_EQ(gammas[k], limitedGammas[k]);
        }

        mostThreadsSeen = 0;
        qel::MaxentOptions options;
        options.threads = limit;
        options.interrupted = recordThreads;
        std::vector<double> limitedWeights(weights.size());
        std::vector<qel::MaxentResult> limitedResults(2);
        qel::maxentWeightsMany(problem, maxentTargets.data(), 2, limitedWeights.data(), limitedResults.data(),
                               options);
        EXPECT_GE(mostThreadsSeen.load(), before);
        EXPECT_LE(mostThreadsSeen.load(), before + static_cast<int>(limit) - 1);
        for (std::size_t i = 0; i < weights.size(); ++i)
            ASSERT_TRUE(testing_bits::sameBits(weights[i], limitedWeights[i])) << "weight " << i;
        for (std::size_t s = 0; s < 2; ++s)
            EXPECT_BITS_EQ(results[s].lambda[0], limitedResults[s].lambda[0]);
    }
    EXPECT_EQ(before, settledThreads(before));
}

// Every element as its own call gives it, however the targets are shared
// out: one at a time, across the threads, or each over the threads.
TEST(GetLambdaGammaMany, EachElementHasTheBitsOfItsOwnCall)
{
    std::vector<double> targets;
    for (int k = 0; k <= 300; ++k)
        targets.push_back(0.9 + 2.2 * k / 300.0); // inside, at and beyond both ends
    targets.push_back(std::nan(""));
    targets.push_back(2.5);
    for (std::vector<double> const& values : {std::vector<double>{1, 2, 3}, randomValues(40000, 1)}) {
        std::vector<double> const few(targets.begin() + 140, targets.begin() + 143);
        for (std::vector<double> const* ts : std::vector<std::vector<double> const*>{&targets, &few}) {
            for (char const* threads : {"1", "2", "7"}) {
                SCOPED_TRACE(testing::Message() << values.size() << " values, " << ts->size()
                                                << " targets, " << threads << " threads");
                ThreadsSetTo set(threads);
                std::vector<double> lambdas(ts->size()), gammas(ts->size());
                qel::getLambdaGammaMany(weighting::rowOf(values), ts->data(), ts->size(), lambdas.data(),
                                        gammas.data());
                for (std::size_t k = 0; k < ts->size(); ++k) {
                    weighting::Answer const single = weighting::solve(values, (*ts)[k]);
                    EXPECT_BITS_EQ(single.lambda, lambdas[k]) << "target " << (*ts)[k];
                    EXPECT_BITS_EQ(single.gamma, gammas[k]) << "target " << (*ts)[k];
                }
            }
        }
    }
}

} // namespace
