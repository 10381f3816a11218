// What naming the totals behind calibrateWeights' -1 costs, on R survey's
// apiclus1 (written at run time by bench/calibrate/references.R, which
// needs Rscript with r-cran-survey and r-cran-sampling) with six margins,
// the sixth the schools that met both growth targets, raked within [0.5, 2]:
// the whole call (the verdict and the search), the search alone, and the
// call within [1/2.5, 2.5], which converges, beside them. Run with
// --benchmark_repetitions and --benchmark_enable_random_interleaving for
// medians of interleaved runs.

#include "CalibrateWeights.h"
#include "CalibrationConflict.h"
#include "Raking.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Api {
    std::size_t rows = 0;
    std::size_t cols = 0;
    std::vector<double> x; // column-major
    std::vector<double> d;
    std::vector<double> totals;
    std::vector<std::string> names;
};

// A CSV of numbers with a header: its names, and its rows' values.
std::vector<std::vector<double>> readCsv(std::string const& path, std::vector<std::string>* names = nullptr)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    std::istringstream header(line);
    for (std::string name; names != nullptr && std::getline(header, name, ',');)
        names->push_back(name);
    std::vector<std::vector<double>> rows;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        rows.emplace_back();
        for (std::string field; std::getline(fields, field, ',');)
            rows.back().push_back(std::stod(field));
    }
    return rows;
}

Api const& api()
{
    static Api const a = [] {
        std::string const dir = "/tmp/qel_api_" + std::to_string(std::random_device()());
        std::string const command = "Rscript " QEL_SOURCE_DIR "/bench/calibrate/references.R " + dir +
                                    " --no-timing apiclus1-6-beyond-raking > /dev/null 2>&1";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "the api data needs Rscript with r-cran-survey and r-cran-sampling\n");
            std::abort();
        }
        Api api;
        std::vector<std::vector<double>> const x = readCsv(dir + "/apiclus1-X.csv", &api.names);
        api.rows = x.size();
        api.cols = api.names.size();
        for (std::size_t k = 0; k < api.cols; ++k)
            for (std::size_t i = 0; i < api.rows; ++i)
                api.x.push_back(x[i][k]);
        for (auto const& row : readCsv(dir + "/apiclus1-d.csv"))
            api.d.push_back(row[0]);
        api.totals = readCsv(dir + "/totals.csv").at(0);
        std::system(("rm -rf " + dir).c_str());
        return api;
    }();
    return a;
}

qel::CalibrationProblemView viewOf(Api const& a, double const* bounds)
{
    qel::CalibrationProblemView v;
    v.features = a.x.data();
    v.rows = a.rows;
    v.cols = a.cols;
    v.design = a.d.data();
    v.bounds = bounds;
    return v;
}

void BM_call(benchmark::State& state, double L, double U)
{
    Api const& a = api();
    double const bounds[] = {L, U};
    qel::CalibrationOptions options;
    options.names = a.names;
    options.threads = 1;
    std::vector<double> w(a.rows);
    qel::CalibrationResult r;
    for (auto _ : state) {
        r = qel::calibrateWeights(viewOf(a, bounds), a.totals.data(), w.data(), options);
        benchmark::DoNotOptimize(w.data());
    }
    state.counters["exitflag"] = static_cast<int>(r.status);
    state.counters["conflict"] = static_cast<double>(r.conflict.size());
    state.counters["singleFixes"] = static_cast<double>(r.singleFixes.size());
    static bool said = false;
    if (r.status == qel::CalibrationStatus::infeasible && !said) {
        said = true;
        std::printf("message: %s\n", r.message.c_str());
    }
}

// The search alone, over the rows as the call sees them.
void BM_searchOnly(benchmark::State& state)
{
    Api const& a = api();
    double const bounds[] = {0.5, 2.0};
    qel::calibrate::CalibrationRows rows;
    rows.features = a.x.data();
    rows.rows = a.rows;
    rows.design = a.d.data();
    rows.bounds = bounds;
    std::vector<double> totals, size;
    // Each column about 0 over the range with 0 in it, as calibrateWeights sees it.
    for (std::size_t k = 0; k < a.cols; ++k) {
        double lo = 0.0, hi = 0.0;
        for (std::size_t i = 0; i < a.rows; ++i) {
            lo = std::fmin(lo, a.x[k * a.rows + i]);
            hi = std::fmax(hi, a.x[k * a.rows + i]);
        }
        rows.columns.push_back(k);
        rows.centrings.push_back(lo < hi ? qel::Centring(lo, hi, 0.0) : qel::Centring(0.0, 1.0, 0.0));
        double sum = 0.0;
        for (std::size_t i = 0; i < a.rows; ++i)
            sum += a.d[i] * std::fabs(rows.x(i, k));
        totals.push_back(rows.centrings[k](a.totals[k]));
        size.push_back(sum);
    }
    qel::calibrate::WeightBox const box = qel::calibrate::weightBoxOf<qel::distance::Raking>(rows);
    qel::Conflict conflict;
    for (auto _ : state)
        conflict = qel::calibrate::conflictOf(rows, box, totals, size, 1e-11);
    state.counters["conflict"] = static_cast<double>(conflict.columns.size());
    state.counters["singleFixes"] = static_cast<double>(conflict.singleFixes.size());
}

BENCHMARK_CAPTURE(BM_call, infeasible, 0.5, 2.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_call, feasible, 1 / 2.5, 2.5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_searchOnly)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
