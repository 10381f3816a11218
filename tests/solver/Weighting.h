#pragma once

// Calls getLambdaGamma on plain vectors and measures the weights it answers
// with, in long double, the way a user checks them.

#include "GetLambdaGamma.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace weighting {

inline qel::RealMatrix rowOf(std::vector<double> const& values)
{
    qel::RealMatrix m;
    m.swallowFlatArray(values.data(), static_cast<std::uint32_t>(values.size()));
    return m;
}

struct Answer {
    double lambda;
    double gamma;
    qel::LambdaGammaStatus status = qel::LambdaGammaStatus::found;

    bool isNoWeighting() const { return lambda == -1.7e308 && gamma == 1.7e308; }
};

inline Answer solve(std::vector<double> const& values, double target)
{
    Answer answer{0.5, 0.5};
    answer.status = qel::getLambdaGamma(rowOf(values), target, answer.lambda, answer.gamma);
    return answer;
}

// p_i = gamma * exp(lambda * x_i), each exp in double as a caller computes it.
inline std::vector<double> weightsOf(std::vector<double> const& values, Answer answer)
{
    std::vector<double> p;
    for (double x : values)
        p.push_back(answer.gamma * std::exp(answer.lambda * x));
    return p;
}

struct Measured {
    long double total;    // sum of p_i
    long double meanGap;  // |sum p_i x_i / sum p_i - target| / (max - min)
};

inline Measured measure(std::vector<double> const& values, double target, Answer answer)
{
    std::vector<double> const p = weightsOf(values, answer);
    long double total = 0.0L;
    long double moment = 0.0L; // about the target: a tiny range far from 0 keeps its digits
    for (std::size_t i = 0; i < values.size(); ++i) {
        total += p[i];
        moment += static_cast<long double>(p[i]) * (static_cast<long double>(values[i]) - target);
    }
    auto const range = std::minmax_element(values.begin(), values.end());
    long double const span = static_cast<long double>(*range.second) - *range.first;
    return {total, std::fabs(moment / total) / span};
}

// The answer is a weighting summing to 1 within 1e-12 whose mean meets the
// target within tolerance times the range.
inline void expectMeetsTarget(std::vector<double> const& values, double target, Answer answer,
                              double tolerance)
{
    ASSERT_FALSE(answer.isNoWeighting()) << "no weighting for target " << target;
    Measured const m = measure(values, target, answer);
    EXPECT_NEAR(1.0, static_cast<double>(m.total), 1e-12) << "lambda " << answer.lambda;
    EXPECT_LE(static_cast<double>(m.meanGap), tolerance) << "lambda " << answer.lambda;
}

} // namespace weighting
