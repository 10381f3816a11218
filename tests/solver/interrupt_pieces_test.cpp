// Every pass over the rows asks the interrupt check between pieces of at
// most interruptRows rows, on the calling thread only, however many threads
// share it, and a yes at any of those asks stops the pass with Interrupted.

#include "Centring.h"
#include "ColumnSummary.h"
#include "Directions.h"
#include "DualEvaluator.h"
#include "ExpWeights.h"
#include "ExposingDirection.h"
#include "MeanRoot.h"
#include "RowPasses.h"
#include "ThreadTeam.h"
#include "ValueSummary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t rows = 100000; // 25 pieces

// The check counts its asks and the threads they come from, and answers
// yes at the ask numbered stopAt (from 1; 0: never).
std::atomic<long> asks{0};
std::atomic<long> asksElsewhere{0};
std::atomic<long> stopAt{0};
std::thread::id caller;

bool countingCheck()
{
    if (std::this_thread::get_id() != caller)
        ++asksElsewhere;
    return ++asks == stopAt.load();
}

// The rows: 3 features in [0, 1], a prior, their centrings about interior
// targets, and weights to measure.
struct Rows {
    std::vector<double> features = std::vector<double>(3 * rows);
    std::vector<double> prior = std::vector<double>(rows);
    std::vector<double> weights = std::vector<double>(rows, 1.0 / rows);

    Rows()
    {
        std::mt19937_64 random(7);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (double& x : features)
            x = unit(random);
        for (double& q : prior)
            q = 0.5 + unit(random);
    }

    qel::DualProblem problem(std::size_t cols, bool withPrior = true) const
    {
        qel::DualProblem p;
        p.features = features.data();
        p.rows = rows;
        p.cols = cols;
        p.prior = withPrior ? prior.data() : nullptr;
        for (std::size_t k = 0; k < cols; ++k)
            p.centrings.emplace_back(0.0, 1.0, 0.4 + 0.05 * static_cast<double>(k));
        return p;
    }
};

struct Pass {
    char const* name;
    std::function<void(Rows const&, qel::ThreadTeam&)> run;
};

std::vector<Pass> passes()
{
    auto evaluation = [](std::size_t cols, qel::DualEvaluator::OneFeature way) {
        return [cols, way](Rows const& r, qel::ThreadTeam& team) {
            qel::DualProblem const p = r.problem(cols);
            qel::DualEvaluator evaluator(p, team, way);
            std::vector<double> const mu(cols, 0.3);
            qel::DualEvaluation at;
            evaluator.evaluate(mu.data(), at);
            std::vector<double> w(rows);
            evaluator.weights(mu.data(), at, w.data());
        };
    };
    return {
        {"ColumnRange", [](Rows const& r, qel::ThreadTeam& team) { qel::columnRange(r.features.data(), r.prior.data(), rows, team); }},
        {"ColumnSummary", [](Rows const& r, qel::ThreadTeam& team) {
             qel::summariseColumns(r.features.data(), rows, 3, r.prior.data(), 1, team);
         }},
        {"MeasureWeights", [](Rows const& r, qel::ThreadTeam& team) { qel::measureWeights(r.problem(3), r.weights.data(), team); }},
        {"EvaluateOneFeature", evaluation(1, qel::DualEvaluator::OneFeature::shiftPerChunk)},
        {"EvaluateOneFeatureKnownShift", evaluation(1, qel::DualEvaluator::OneFeature::knownShift)},
        {"EvaluateThreeFeatures", evaluation(3, qel::DualEvaluator::OneFeature::shiftPerChunk)},
        {"ExpWeights", [](Rows const& r, qel::ThreadTeam& team) {
             qel::ExpWeights w(r.features.data(), rows, 0.0, 1.0, team);
             w.meanGap(0.7, 0.4);
             w.weightSums(0.7, qel::Centring(0.0, 1.0, 0.4));
         }},
        {"ValueSummary", [](Rows const& r, qel::ThreadTeam&) { qel::summarise(r.features.data(), rows); }},
        {"MeanRoot", [](Rows const& r, qel::ThreadTeam& team) {
             qel::DualProblem const p = r.problem(1, false);
             qel::DualEvaluator evaluator(p, team);
             qel::meanRoot(p, evaluator);
         }},
        {"Subset", [](Rows const& r, qel::ThreadTeam&) { r.problem(3).subset([](std::size_t i) { return i % 3 != 0; }); }},
        {"Extent", [](Rows const& r, qel::ThreadTeam&) {
             qel::maxent::Geometry g;
             qel::DualProblem const p = r.problem(3);
             g.centrings = p.centrings;
             qel::maxent::extentOf(g, p, {1.0, -0.5, 0.25});
         }},
        {"ExposingDirection", [](Rows const& r, qel::ThreadTeam& team) { qel::exposingDirection(r.problem(3), team); }},
    };
}

// On one thread each pass asks at least once between every two pieces;
// shared by threads it still asks, only on the calling thread.
TEST(InterruptPieces, EveryPassAsksBetweenItsPiecesOnTheCallingThread)
{
    Rows const r;
    caller = std::this_thread::get_id();
    for (Pass const& pass : passes()) {
        for (unsigned threads : {1u, 8u}) {
            SCOPED_TRACE(testing::Message() << pass.name << ", " << threads << " threads");
            qel::ThreadTeam team(threads, countingCheck);
            asks = 0;
            asksElsewhere = 0;
            stopAt = 0;
            pass.run(r, team);
            if (threads == 1)
                EXPECT_GE(asks.load(), static_cast<long>(rows / qel::interruptRows));
            else
                EXPECT_GT(asks.load(), 0);
            EXPECT_EQ(0, asksElsewhere.load());
        }
    }
}

// A yes at the first ask, one in the middle and the last stops the pass
// there: no ask comes after it.
TEST(InterruptPieces, AYesAtAnyAskStopsThePass)
{
    Rows const r;
    caller = std::this_thread::get_id();
    for (Pass const& pass : passes()) {
        qel::ThreadTeam team(1, countingCheck);
        asks = 0;
        stopAt = 0;
        pass.run(r, team);
        long const total = asks.load();
        for (long at : {1L, (total + 1) / 2, total}) {
            SCOPED_TRACE(testing::Message() << pass.name << ", a yes at ask " << at << " of " << total);
            asks = 0;
            stopAt = at;
            EXPECT_THROW(pass.run(r, team), qel::Interrupted);
            EXPECT_EQ(at, asks.load());
        }
        stopAt = 0;
    }
}

// Teams without a check leave the call's team the one asked: a piece that
// the calling thread does for a run asks the call's check.
TEST(InterruptPieces, AnInnerTeamWithoutACheckLeavesTheCallsAsked)
{
    caller = std::this_thread::get_id();
    qel::ThreadTeam call(1, countingCheck);
    asks = 0;
    stopAt = 0;
    {
        qel::ThreadTeam alone;
        qel::interruptPoint();
    }
    EXPECT_EQ(1, asks.load());
    {
        qel::ThreadTeam inner(1, [] { return false; });
        qel::interruptPoint(); // the inner one's
    }
    EXPECT_EQ(1, asks.load());
    qel::interruptPoint();
    EXPECT_EQ(2, asks.load());
}

} // namespace
