#include "Directions.h"

#include "ThreadTeam.h"
#include "Tolerances.h"

#include <cmath>
#include <utility>

namespace qel::maxent {

double norm1(std::vector<double> const& u)
{
    double s = 0.0;
    for (double v : u)
        s += std::fabs(v);
    return s;
}

// u . d_i for row i of rows, u over the active columns.
double projection(Geometry const& g, DualProblem const& rows, std::vector<double> const& u, std::size_t i)
{
    double s = 0.0;
    for (std::size_t a = 0; a < u.size(); ++a)
        if (u[a] != 0.0)
            s += u[a] * g.centrings[a](rows.feature(i, a));
    return s;
}



// The range of u . d_i over the rows with weight.
Extent extentOf(Geometry const& g, DualProblem const& rows, std::vector<double> const& u)
{
    Extent e;
    inPieces(rows.rows, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            if (!rows.carries(i))
                continue;
            double const v = projection(g, rows, u, i);
            e.lowest = std::fmin(e.lowest, v);
            e.highest = std::fmax(e.highest, v);
            ++e.rows;
        }
    });
    return e;
}

std::vector<double> unit(std::size_t size, std::size_t a, double sign)
{
    std::vector<double> u(size, 0.0);
    u[a] = sign;
    return u;
}

// A direction known to separate over the rows, when it does.
bool separates(Geometry const& g, DualProblem const& rows, std::vector<double> const& u)
{
    return extentOf(g, rows, u).highest < -separation * norm1(u);
}

Outcome noWeighting(std::vector<double> certificate, Reason reason)
{
    Outcome out;
    out.reason = reason;
    out.certificate = std::move(certificate);
    return out;
}

} // namespace qel::maxent
