#include "CalibrationDependence.h"

#include "GramRegression.h"

#include <cmath>

namespace qel::calibrate {

namespace {

constexpr double ownShare = 1e-10;   // of a column's weighted square, its own part below which it is a candidate
constexpr double exactShare = 1e-9;  // of the column's largest value, the combination's miss over the rows
constexpr double totalShare = 1e-9;  // of its size, a dropped column's total's miss of the combination

} // namespace

Dependence dependence(CalibrationRows const& rows, std::vector<double> const& gram, std::vector<double> const& totals,
                      std::vector<double> const& size)
{
    std::size_t const K = rows.cols();
    Dependence out;
    out.contradicting = K;
    for (std::size_t k = 0; k < K; ++k) {
        std::size_t const s = out.kept.size();
        // The regression of column k on the kept ones, as maxentWeights'
        // search takes it; kept ones that do not factor explain nothing.
        GramRegression regression = regressOn(gram, K, out.kept, k);
        if (!regression.factored) {
            regression.coefficients.assign(s, 0.0);
            regression.unexplained = gram[k * K + k];
        }
        std::vector<double> const& c = regression.coefficients;
        if (regression.unexplained > ownShare * gram[k * K + k]) {
            out.kept.push_back(k);
            continue;
        }
        // Confirmed over the rows with design weight, or kept.
        double largest = 0.0, miss = 0.0;
        for (std::size_t i = 0; i < rows.rows; ++i) {
            if (!(rows.design[i] > 0.0))
                continue;
            double combination = 0.0;
            for (std::size_t a = 0; a < s; ++a)
                combination += c[a] * rows.x(i, out.kept[a]);
            largest = std::fmax(largest, std::fabs(rows.x(i, k)));
            miss = std::fmax(miss, std::fabs(rows.x(i, k) - combination));
        }
        if (miss > exactShare * largest) {
            out.kept.push_back(k);
            continue;
        }
        out.dropped.push_back(k);
        double expected = 0.0;
        for (std::size_t a = 0; a < s; ++a)
            expected += c[a] * totals[out.kept[a]];
        if (out.contradicting == K && std::fabs(totals[k] - expected) > totalShare * size[k])
            out.contradicting = k;
    }
    return out;
}

} // namespace qel::calibrate
