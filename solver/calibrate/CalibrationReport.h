#pragma once

// What a solve's weights say of it, written once for the paths over a full
// and over a sparse X: the figures of the weights, and the status and
// message of a solve that ends with weights.

#include "CalibrateWeights.h"
#include "CalibrationObjective.h"
#include "CalibrationWeights.h"

#include <cstdio>
#include <string>

namespace qel::calibrate {

// "<words> after <iterations> iterations, residual <residual>".
inline std::string statusText(char const* words, int iterations, double residual)
{
    char text[160];
    std::snprintf(text, sizeof text, "%s after %d iterations, residual %.3g", words, iterations, residual);
    return text;
}

// The summary's figures into result (whose residual is set); where the
// totals are met, its status and message too, and true. openAtZero: no
// bounds were given and the distance's g reaches 0 only in the limit.
template <class D>
bool reportWeights(WeightSummary const& summary, bool openAtZero, int iterations, CalibrationResult& result)
{
    result.gLow = summary.gLow;
    result.gHigh = summary.gHigh;
    result.atLower = summary.atLower;
    result.atUpper = summary.atUpper;
    result.negative = summary.negative;
    result.zeroWeights = summary.zeros;
    result.effectiveSampleSize = summary.sum * summary.sum / summary.squares;
    result.designEffect = static_cast<double>(summary.units) * summary.squares / (summary.sum * summary.sum);
    if (!(result.residual <= metResidual))
        return false;
    bool const limit = (D::openBounds && summary.atLower + summary.atUpper > 0) || (openAtZero && summary.zeros > 0);
    result.status = limit ? CalibrationStatus::boundary : CalibrationStatus::converged;
    result.message = limit ? statusText("converged in the limit: some g are at a bound the method reaches only "
                                        "in the limit,",
                                        iterations, result.residual)
                           : statusText("converged", iterations, result.residual);
    return true;
}

// A solve that ended short of the totals without a verdict.
inline void reportUndecided(int iterations, int maxIterations, CalibrationResult& result)
{
    result.status = CalibrationStatus::iterationLimit;
    result.message = statusText(iterations >= maxIterations ? "iteration limit reached" : "no step improves the dual",
                                iterations, result.residual);
}

} // namespace qel::calibrate
