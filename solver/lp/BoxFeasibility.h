#pragma once

// Whether some v with lower <= v <= upper (each bound may be infinite) meets
// A v = b, by a linear programme: the simplex's first phase over the box,
// with bounded variables, a dense basis of one column per constraint and
// artificial columns for a start. Where no such v exists, the answer is
// a certificate y, Farkas's: y . b exceeds the largest y . A v over the box,
// sum_j max(y . a_j lower_j, y . a_j upper_j), checked over the columns in
// long double apart from the programme.

#include <cstddef>
#include <vector>

namespace qel {

class ThreadTeam;

struct BoxFeasibilityProblem {
    // Constraint r's coefficients over the columns at rows[r][0 .. columns):
    // a row of A, contiguous (a column of the caller's column-major X is one).
    std::vector<double const*> rows;
    // Multiplies every row's coefficient j, where not null (a design weight:
    // the variables are then g, the coefficients d_j x_jr).
    double const* columnScale = nullptr;
    std::size_t columns = 0;
    double const* lower = nullptr; // columns values
    double const* upper = nullptr;
    std::vector<double> rhs;       // b, one per row
    // Where the variables start (columns values, each taken into its
    // bounds), or null for a finite bound of each: a start near a solution
    // (the last iterate of a solve) leaves the programme few steps.
    double const* start = nullptr;
};

enum class BoxVerdict {
    feasible,   // some v in the box meets A v = b, to 1e-11 of the rows' size
    infeasible, // none: certificate holds y, its margin checked over the columns
    undecided,  // the programme ended without either (its iterations, or a singular basis)
};

struct BoxFeasibility {
    BoxVerdict verdict = BoxVerdict::undecided;
    std::vector<double> certificate; // y, one per row, where infeasible
    // y . b - max over the box of y . A v, over sum_j |y . a_j| max(|lower_j|, |upper_j|) + |y| . |b|:
    // how far the certificate clears rounding of the data.
    double margin = 0.0;
    int iterations = 0;
};

// The margin below which a certificate is at the rounding of the data, and
// that below which it is none.
constexpr double roundingMargin = 1e-9;
constexpr double certificateMargin = 1e-13;

BoxFeasibility boxFeasibility(BoxFeasibilityProblem const& problem, ThreadTeam& team);

// The certificate's margin as above, in long double; -inf where y . a_j is
// not 0 on a column whose bound that way is infinite.
double certificateMarginOf(BoxFeasibilityProblem const& problem, std::vector<double> const& y);

} // namespace qel
