#pragma once

// Whether a box meets a set of equations: is there w with lo <= w <= hi
// (an end may be infinite) and A w = b? Decided by the least total
// violation, min ||A w - b||_1 over the box (each row's share weighted as
// the caller asks), found by a bounded-variable
// simplex (phase one, with two artificials a row). Where it is above the
// caller's tolerance, the simplex multipliers y (each |y_r| <= its weight) are the
// certificate: y . b exceeds the largest y . A w over the box by the
// violation, and the rows where y is not 0 are the equations that conflict.
//
// Dense: for problems of at most a few thousand equations, over variables
// of any count (each simplex step prices every variable once).

#include <cstddef>
#include <memory>
#include <vector>

namespace qel {

struct FeasibilityProblem {
    std::size_t variables = 0;
    // One pointer a row: that equation's coefficients over the variables.
    std::vector<double const*> equations;
    std::vector<double> rightSide;           // b, one a row
    // What a unit of each row's violation costs (empty: 1 each); the
    // violation reported is unweighted, and a multiplier is at most its
    // row's weight.
    std::vector<double> weights;
    // The box, one entry a variable; empty for lo = 0 or hi = +inf throughout.
    std::vector<double> lower;
    std::vector<double> upper;
};

struct Feasibility {
    bool solved = false;             // the simplex reached its optimum (else its step limit)
    bool feasible = false;           // solved, and the point's violation within the tolerance
    double violation = 0.0;          // ||A w - b||_1 at the point, summed afresh from the data
    std::vector<double> point;       // w, inside the box
    std::vector<double> multipliers; // y, one a row: the certificate when not feasible
    int pivots = 0;
};

// The tolerance bounds the violation of a point that counts as meeting the
// equations, in the units of b; at most pivotLimit steps (0: as many as the
// programme's size allows).
Feasibility findFeasible(FeasibilityProblem const& problem, double tolerance, long long pivotLimit = 0);

// How far y clears being a certificate that no w in the box meets A w = b:
// y . b - max over the box of y . A w, over sum_j |y . a_j| |its bound| +
// |y| . |b|, summed over the variables in long double apart from the
// programme; -inf where y . a_j is not 0 on a variable whose bound that way
// is infinite.
double certificateMarginOf(FeasibilityProblem const& problem, std::vector<double> const& y);

// The margin below which a certificate is at the rounding of the data, and
// that below which it is none.
constexpr double roundingMargin = 1e-9;
constexpr double certificateMargin = 1e-13;

// The same programme asked of many subsets of its equations in turn, each
// solve starting from the last one's basis: leaving an equation out only
// takes its violation out of the cost, so the last basis stays a feasible
// start and a few steps mend it. The problem's arrays must outlive it.
class FeasibilityProgramme {
public:
    explicit FeasibilityProgramme(FeasibilityProblem problem);
    ~FeasibilityProgramme();
    FeasibilityProgramme(FeasibilityProgramme const&) = delete;
    FeasibilityProgramme& operator=(FeasibilityProgramme const&) = delete;

    // Over the equations r with counted[r] (empty: all); the others are
    // left free, and their multipliers are 0. At most pivotLimit steps
    // (0: as many as the programme's size allows).
    Feasibility solve(std::vector<bool> const& counted, double tolerance, long long pivotLimit = 0);

    // Keeps the last solve's basis, and starts the next solve from the one
    // kept: a subset's optimum is a close start for each subset of it.
    void keep();
    void resumeKept();

private:
    class Solver;
    struct Kept;
    FeasibilityProblem problem_;
    std::unique_ptr<Solver> solver_;
    std::unique_ptr<Kept> kept_;
};

} // namespace qel
