// The weighted covariance returned with the weights: its blocked sums
// against the plain loops, whose bits they keep.

#include "Covariance.h"
#include "ThreadTeam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

// The plain loops: the means by pieces, then each sum over the piece's rows
// with weight in row order, the pieces added in order.
std::vector<double> plainCovariance(std::vector<double> const& f, std::size_t n, std::size_t K,
                                    std::vector<double> const& w, std::size_t pieces)
{
    std::size_t const rowsEach = (n + pieces - 1) / pieces;
    std::vector<double> mean(K, 0.0);
    std::vector<double> partial(pieces * K, 0.0);
    for (std::size_t piece = 0; piece < pieces; ++piece)
        for (std::size_t k = 0; k < K; ++k) {
            double s = 0.0;
            for (std::size_t i = piece * rowsEach; i < std::min(n, (piece + 1) * rowsEach); ++i)
                if (w[i] != 0.0)
                    s += w[i] * f[k * n + i];
            partial[piece * K + k] = s;
        }
    for (std::size_t piece = 0; piece < pieces; ++piece)
        for (std::size_t k = 0; k < K; ++k)
            mean[k] += partial[piece * K + k];
    std::vector<double> c(K * K, 0.0);
    for (std::size_t j = 0; j < K; ++j)
        for (std::size_t k = j; k < K; ++k) {
            double total = 0.0;
            for (std::size_t piece = 0; piece < pieces; ++piece) {
                double s = 0.0;
                for (std::size_t i = piece * rowsEach; i < std::min(n, (piece + 1) * rowsEach); ++i)
                    if (w[i] != 0.0)
                        s += w[i] * ((f[j * n + i] - mean[j]) * (f[k * n + i] - mean[k]));
                total += s;
            }
            c[j * K + k] = c[k * K + j] = total;
        }
    return c;
}

TEST(WeightedCovariance, HasThePlainLoopsBitsAtEverySizeAndThreadCount)
{
    struct Case {
        std::size_t n, K;
    };
    // Tiles of 8 columns and their remainders, gathered blocks of few rows
    // (700 columns), features too many to gather (5000), pieces of rows.
    Case const cases[] = {{1, 1}, {37, 1}, {300, 5}, {1000, 8}, {9000, 9}, {5000, 23}, {12, 700}, {3, 5000}};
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
        std::vector<double> reference;
        for (unsigned threads : {1u, 3u, 8u}) {
            qel::ThreadTeam team(threads);
            std::vector<double> const got = qel::maxent::weightedCovariance(view, w.data(), dropped, team);
            ASSERT_EQ(c.K * c.K, got.size());
            if (reference.empty()) {
                // As many pieces as the solver cuts: found by trying each count.
                for (std::size_t pieces = 1; pieces <= (c.n + 4095) / 4096 && reference.empty(); ++pieces) {
                    std::vector<double> plain = plainCovariance(f, c.n, c.K, w, pieces);
                    for (std::size_t j : dropped)
                        for (std::size_t k = 0; k < c.K; ++k)
                            plain[j * c.K + k] = plain[k * c.K + j] = std::nan("");
                    if (std::memcmp(plain.data(), got.data(), got.size() * sizeof(double)) == 0)
                        reference = plain;
                }
                ASSERT_FALSE(reference.empty()) << "n " << c.n << ", K " << c.K << ": no piece count gives its bits";
            }
            EXPECT_EQ(0, std::memcmp(reference.data(), got.data(), got.size() * sizeof(double)))
                << "n " << c.n << ", K " << c.K << ", " << threads << " threads";
        }
    }
}

} // namespace
