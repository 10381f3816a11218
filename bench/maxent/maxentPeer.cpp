// maxentWeights and one pass of its dual, on a problem makeCase.m wrote, as
// a peer process of bench/maxent/moments.py (the protocol of peers.py):
//     maxent_peer CASE_DIR THREADS...
// For each thread count T it serves:
//     maxent_T   maxentWeights on T threads ("solve" writes the weights and
//                replies its iterations)
//     pass_T     one evaluation of the dual with every sum, the Hessian's
//                K(K+1)/2 moments among them, at a point near the origin,
//                on a team of T threads started once

#include "DualEvaluator.h"
#include "MaxentWeights.h"
#include "PeerProcess.h"
#include "ThreadTeam.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Case {
    std::size_t n = 0;
    std::size_t K = 0;
    std::vector<double> features; // n x K, by columns
    std::vector<double> prior;
    std::vector<double> targets;
};

qel::MaxentResult solve(Case const& c, std::size_t threads, double* weights)
{
    qel::MaxentOptions options;
    options.threads = threads;
    qel::MaxentResult result =
        qel::maxentWeights({c.features.data(), c.n, c.K, c.prior.data()}, c.targets.data(), weights, options);
    if (result.status != qel::MaxentStatus::converged)
        throw std::runtime_error("maxentWeights did not converge: " + result.message);
    return result;
}

// The dual over every feature, each centred on its target, as a solve sees it.
struct Pass {
    qel::DualProblem problem;
    qel::ThreadTeam team;
    std::unique_ptr<qel::DualEvaluator> evaluator;
    std::vector<double> mu;

    Pass(Case const& c, unsigned threads) : team(threads), mu(c.K, 0.5 / static_cast<double>(c.K))
    {
        problem.features = c.features.data();
        problem.rows = c.n;
        problem.cols = c.K;
        problem.prior = c.prior.data();
        for (std::size_t k = 0; k < c.K; ++k) {
            auto const [lo, hi] = std::minmax_element(c.features.begin() + k * c.n, c.features.begin() + (k + 1) * c.n);
            problem.centrings.emplace_back(*lo, *hi, c.targets[k]);
        }
        evaluator = std::make_unique<qel::DualEvaluator>(problem, team);
    }

    double seconds(std::size_t count)
    {
        qel::DualEvaluation at;
        evaluator->evaluate(mu.data(), at); // the team up before the clock starts
        auto const start = Clock::now();
        std::size_t passes = 0;
        do {
            evaluator->evaluate(mu.data(), at);
            ++passes;
        } while (passes < count && secondsSince(start) < 0.25);
        return secondsSince(start) / static_cast<double>(passes);
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: maxent_peer CASE_DIR THREADS...\n";
        return 2;
    }
    std::string const dir = argv[1];
    Case c;
    std::ifstream(dir + "/size.txt") >> c.n >> c.K;
    c.features = peer::readDoubles(dir + "/F.bin", c.n * c.K);
    c.prior = peer::readDoubles(dir + "/prior.bin", c.n);
    c.targets = peer::readDoubles(dir + "/targets.bin", c.K);
    std::vector<double> weights(c.n);

    std::map<std::string, peer::Peer> peers;
    std::vector<std::unique_ptr<Pass>> passes;
    for (int a = 2; a < argc; ++a) {
        unsigned const threads = static_cast<unsigned>(std::stoul(argv[a]));
        std::string const suffix = "_" + std::to_string(threads);
        peers["maxent" + suffix] = {
            [&c, &weights, threads](std::string const& file) {
                auto const start = Clock::now();
                qel::MaxentResult const result = solve(c, threads, weights.data());
                double const seconds = secondsSince(start);
                std::ofstream(file, std::ios::binary)
                    .write(reinterpret_cast<char const*>(weights.data()),
                           static_cast<std::streamsize>(weights.size() * sizeof(double)));
                return peer::Solved{static_cast<double>(result.iterations), seconds};
            },
            [&c, &weights, threads](std::size_t count) {
                auto const start = Clock::now();
                for (std::size_t s = 0; s < count; ++s)
                    solve(c, threads, weights.data());
                return secondsSince(start) / static_cast<double>(count);
            }};
        passes.push_back(std::make_unique<Pass>(c, threads));
        Pass* const pass = passes.back().get();
        peers["pass" + suffix] = {[pass](std::string const&) { return peer::Solved{std::nan(""), pass->seconds(1)}; },
                                  [pass](std::size_t count) { return pass->seconds(count); }};
    }
    peer::serve(peers);
    return 0;
}
