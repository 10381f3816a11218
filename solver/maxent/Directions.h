#pragma once

// Directions u over the active columns measured on the rows in view: the
// evidence behind every verdict (a certificate separates, a normal exposes
// a face).

#include "DualProblem.h"
#include "MaxentLevel.h"

#include <cstddef>
#include <limits>
#include <vector>

namespace qel::maxent {

double norm1(std::vector<double> const& u);

// u . d_i for row i of rows, u over the active columns.
double projection(Geometry const& g, DualProblem const& rows, std::vector<double> const& u, std::size_t i);

struct Extent {
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -std::numeric_limits<double>::infinity();
    std::size_t rows = 0; // with weight
};

// The range of u . d_i over the rows with weight.
Extent extentOf(Geometry const& g, DualProblem const& rows, std::vector<double> const& u);

// The unit direction of active column a, signed.
std::vector<double> unit(std::size_t size, std::size_t a, double sign);

// A direction known to separate over the rows, when it does.
bool separates(Geometry const& g, DualProblem const& rows, std::vector<double> const& u);

// The verdict that no weighting meets the targets, with its certificate.
Outcome noWeighting(std::vector<double> certificate, Reason reason);

} // namespace qel::maxent
