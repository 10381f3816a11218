// Threads change how fast an answer comes, never its bits, and none of them
// outlives the call that started it.

#include "BrentExp.h"
#include "ChunkPipeline.h"
#include "ExpWeights.h"
#include "ThreadCount.h"

#include "Bits.h"
#include "Weighting.h"

#include <gtest/gtest.h>

#include <chrono>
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

// The threads of this process, from the kernel's count.
int liveThreads()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    return -1;
}

// A joined thread leaves the kernel's count a moment after join returns.
int settledThreads(int expected)
{
    int live = liveThreads();
    for (int k = 0; k < 1000 && live != expected; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        live = liveThreads();
    }
    return live;
}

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

TEST(ChunkPipeline, ConsumesEveryChunkInOrderAfterItsWork)
{
    for (unsigned threads : {1u, 2u, 5u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        qel::ChunkPipeline pipeline(threads, 500);
        for (std::size_t count : {0u, 1u, 7u, 500u}) {
            std::vector<int> doneBy(count, 0);
            std::vector<std::size_t> order;
            pipeline.run(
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

TEST(ChunkPipeline, StopsItsThreadsWhenDestroyed)
{
    int const before = liveThreads();
    {
        qel::ChunkPipeline pipeline(4, 8);
        EXPECT_EQ(before + static_cast<int>(pipeline.workerCount()), liveThreads());
    }
    EXPECT_EQ(before, settledThreads(before));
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
    qel::RealMatrix const m = weighting::rowOf(values);
    qel::ExpWeights one(m, 1);
    qel::ExpWeights many(m, 4);
    ASSERT_TRUE(many.isParallel());
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> lambda(-800.0, 800.0);
    for (int k = 0; k < 200; ++k) {
        double const l = k < 100 ? lambda(random) : lambda(random) / 100;
        SCOPED_TRACE(testing::Message() << "lambda " << l);
        EXPECT_BITS_EQ(one.meanGap(l, 0.4), many.meanGap(l, 0.4));
        EXPECT_BITS_EQ(one.weightSum(l), many.weightSum(l));
        EXPECT_BITS_EQ(one.accurateSum(), many.accurateSum());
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
