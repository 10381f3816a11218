#pragma once

// A distance of calibration on the row pass that maxentWeights' dual shares
// (DualEvaluator): the rows seen as a DualProblem whose prior is the design
// weight, and each chunk weighed by the distance's own F, F' and dual term,
// w_i = d_i F(u_i), s_i = d_i q_i F'(u_i), term_i = d_i / q_i rho(u_i), u_i
// = q_i x_i . lambda. The pass's first sums of w give the totals X'w, its
// moments of s the generalised Hessian, its total the dual's value.

#include "CalibrationRows.h"
#include "DualEvaluator.h"
#include "DualProblem.h"
#include "VectorExp.h"

#include <cstddef>

namespace qel::calibrate {

// The rows as the pass views them, each column through its centring about 0.
inline DualProblem dualProblemOf(CalibrationRows const& rows)
{
    DualProblem problem;
    problem.features = rows.features;
    problem.rows = rows.rows;
    problem.cols = rows.cols();
    problem.prior = rows.design;
    problem.centrings = rows.centrings;
    problem.columns = rows.columns;
    return problem;
}

// u_i = q_i x_i . lambda from the pass's x_i . lambda, for the chunk's rows from begin.
inline void scaleExponents(CalibrationRows const& rows, std::size_t begin, std::size_t m, double* u)
{
    if (rows.scale != nullptr)
        for (std::size_t i = 0; i < m; ++i)
            u[i] *= rows.scale[begin + i];
}

template <class D>
class DistanceWeighing final : public RowDistance {
    static_assert(!D::shiftable, "the pass shifts exp's own dual only (DualEvaluator::evaluate without a distance)");

public:
    explicit DistanceWeighing(CalibrationRows const& rows) : rows_(rows) {}

    void weigh(std::size_t begin, std::size_t m, double const* design, double* u, double* w, double* s,
               double* term) const override
    {
        scaleExponents(rows_, begin, m, u);
        if constexpr (D::expF)
            expArray(u, w, m); // F of the chunk at once, each w[i] read before it is written
        for (std::size_t i = 0; i < m; ++i) {
            std::size_t const r = begin + i;
            double const d = design[i];
            if (!(d > 0.0)) {
                w[i] = s[i] = term[i] = 0.0;
                continue;
            }
            distance::RowValues at;
            if constexpr (D::expF)
                at = D::at(u[i], w[i], rows_.lower(r), rows_.upper(r));
            else
                at = D::at(u[i], rows_.lower(r), rows_.upper(r));
            w[i] = d * at.g;
            term[i] = d / rows_.q(r) * at.term;
            s[i] = d * rows_.q(r) * at.slope;
        }
    }

private:
    CalibrationRows const& rows_;
};

// The pass's totals X'w at the sums it gave: the weights' pull less their push.
inline std::vector<double> totalsOf(DualEvaluation const& sums)
{
    std::vector<double> totals(sums.pull.size());
    for (std::size_t k = 0; k < totals.size(); ++k)
        totals[k] = sums.pull[k] - sums.push[k];
    return totals;
}

} // namespace qel::calibrate
