// The accuracy of maxentWeights over generated problems, as a table: for
// each size, kind and prior, how many interior targets (means under random
// positive weights) converged, the worst residual and |sum p - 1| measured
// in long double from the weights alone, and the iterations taken.
//   maxent_accuracy [PROBLEMS_PER_CASE]      default 20 (fewer at 1e6 rows)

#include "MaxentChecks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

using namespace maxent_checks;

namespace {

char const* nameOf(Kind kind)
{
    switch (kind) {
    case Kind::normal: return "normal";
    case Kind::uniform: return "uniform";
    case Kind::skewed: return "skewed";
    case Kind::binary: return "binary";
    }
    return "";
}

} // namespace

int main(int argc, char** argv)
{
    int const perCase = argc > 1 ? std::atoi(argv[1]) : 20;
    std::printf("| n | K | features | prior | problems | exit flag 1 | dropped | worst residual | worst abs(sum p - 1) | "
                "iterations: median | most |\n|---|---|---|---|---|---|---|---|---|---|---|\n");
    std::mt19937_64 random(2026);
    for (std::size_t K : {1u, 2u, 5u, 20u, 50u}) {
        for (std::size_t n : {K + 1, std::size_t{1000}, std::size_t{100000}, std::size_t{1000000}}) {
            if (n * K > 20000000)
                continue;
            for (Kind kind : {Kind::normal, Kind::uniform, Kind::skewed, Kind::binary}) {
                if (kind == Kind::binary && n <= K + 1)
                    continue; // ties among so few rows make columns dependent
                for (bool prior : {false, true}) {
                    int const problems = n >= 1000000 ? std::max(1, perCase / 10) : n >= 100000 ? std::max(2, perCase / 4) : perCase;
                    int converged = 0, dropped = 0;
                    double worst = 0.0, worstTotal = 0.0;
                    std::vector<int> steps;
                    for (int round = 0; round < problems; ++round) {
                        Problem const p = generated(random, n, K, kind, prior);
                        std::vector<double> const t = interiorTargets(random, p);
                        Solved const s = solve(p, t);
                        converged += s.result.status == qel::MaxentStatus::converged;
                        dropped += !s.result.dropped.empty();
                        Measured const m = measure(p, t, s.p);
                        worst = std::max(worst, m.worstResidual);
                        worstTotal = std::max(worstTotal, static_cast<double>(std::fabs(m.total - 1.0L)));
                        steps.push_back(s.result.iterations);
                    }
                    std::sort(steps.begin(), steps.end());
                    std::printf("| %zu | %zu | %s | %s | %d | %d | %d | %.2g | %.2g | %d | %d |\n", n, K, nameOf(kind),
                                prior ? "yes" : "no", problems, converged, dropped, worst, worstTotal,
                                steps[steps.size() / 2], steps.back());
                    std::fflush(stdout);
                }
            }
        }
    }
    return 0;
}
