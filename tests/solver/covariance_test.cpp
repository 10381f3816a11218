// The weighted covariance returned with the weights: that of the weights,
// to the rounding of its sums, with the same bits at every thread count.

#include "Covariance.h"
#include "ThreadTeam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

// The covariance in long double, about the long-double means.
std::vector<long double> exactCovariance(std::vector<double> const& f, std::size_t n, std::size_t K,
                                         std::vector<double> const& w)
{
    std::vector<long double> mean(K, 0.0L), c(K * K, 0.0L);
    for (std::size_t k = 0; k < K; ++k)
        for (std::size_t i = 0; i < n; ++i)
            mean[k] += static_cast<long double>(w[i]) * f[k * n + i];
    for (std::size_t j = 0; j < K; ++j)
        for (std::size_t k = 0; k < K; ++k)
            for (std::size_t i = 0; i < n; ++i)
                c[j * K + k] += w[i] * (f[j * n + i] - mean[j]) * (f[k * n + i] - mean[k]);
    return c;
}

TEST(WeightedCovariance, IsTheWeightsCovarianceWithTheSameBitsAtEveryThreadCount)
{
    struct Case {
        std::size_t n, K;
    };
    // The kernel's tiles and their remainders, chunks of gathered rows and
    // pieces of rows, more features than rows.
    Case const cases[] = {{1, 1}, {37, 1}, {300, 5}, {1000, 8}, {9000, 9}, {5000, 23}, {12, 700}};
    std::mt19937_64 random(20270101);
    std::normal_distribution<double> normal;
    for (Case const& c : cases) {
        std::vector<double> f(c.n * c.K), w(c.n);
        for (double& x : f)
            x = 1e3 + normal(random); // far from 0, so the centring matters
        double total = 0.0;
        for (std::size_t i = 0; i < c.n; ++i) {
            w[i] = i % 5 == 2 ? 0.0 : std::exp(normal(random));
            total += w[i];
        }
        if (total == 0.0)
            w[0] = total = 1.0;
        for (double& x : w)
            x /= total;
        qel::MaxentProblemView view;
        view.features = f.data();
        view.rows = c.n;
        view.cols = c.K;
        std::vector<std::size_t> const dropped = c.K > 2 ? std::vector<std::size_t>{1} : std::vector<std::size_t>{};
        std::vector<long double> const exact = exactCovariance(f, c.n, c.K, w);
        std::vector<double> first;
        for (unsigned threads : {1u, 3u, 8u}) {
            qel::ThreadTeam team(threads);
            std::vector<double> const got = qel::maxent::weightedCovariance(view, w.data(), dropped, team);
            ASSERT_EQ(c.K * c.K, got.size());
            if (first.empty()) {
                first = got;
                for (std::size_t j = 0; j < c.K; ++j)
                    for (std::size_t k = 0; k < c.K; ++k) {
                        double const value = got[j * c.K + k];
                        if ((j == 1 || k == 1) && !dropped.empty()) {
                            EXPECT_TRUE(std::isnan(value) && std::isnan(got[k * c.K + j]));
                            continue;
                        }
                        EXPECT_EQ(0, std::memcmp(&value, &got[k * c.K + j], sizeof value)); // symmetric
                        // Products of deviations of about 1 each, summed with weights summing to 1.
                        EXPECT_NEAR(static_cast<double>(exact[j * c.K + k]), value, 1e-13)
                            << "n " << c.n << ", K " << c.K << ", entry " << j << ", " << k;
                    }
            }
            EXPECT_EQ(0, std::memcmp(first.data(), got.data(), got.size() * sizeof(double)))
                << "n " << c.n << ", K " << c.K << ", " << threads << " threads";
        }
    }
}

} // namespace
