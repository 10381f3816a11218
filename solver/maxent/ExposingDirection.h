#pragma once

// The direction that exposes the face of the rows' hull on which the target
// lies, from a linear programme: u maximising the mean over the rows of
// -u . d_i subject to u . d_i <= h on every row with weight and |u_k| <= 1
// (d_i the row's centred values, the target at 0; h the thickness of the
// plane through the target, a few times what rounding of the values and the
// targets leaves in u . d).
//
// Where the target lies on a face of the hull (within h), its normal
// satisfies every constraint at full length, pushing the rows off the face
// below the plane; at the optimum some such direction meets its bounds and
// the rows below the plane are off a face that contains the target (which
// may itself have a smaller face containing it: the same programme over
// its rows finds that one). Where the target lies inside by more than h,
// only a short u satisfies them all, well inside its bounds; where it lies
// outside, u separates it from every row.
//
// Solved by a dense revised simplex on the programme's dual, which has one
// equation per feature and a column per row, plus 2 k for the bounds:
//   minimise sum_k (z+_k + z-_k) + h sum_i y_i
//   subject to sum_i y_i d_i + z+ - z- = -mean d,  y, z >= 0,
// from the basis of the z that makes it feasible. The simplex multipliers at
// its optimum are u. Each pivot prices every row in one pass over the
// columns (shared by the threads, with the same choice at any thread
// count); the k x k basis is factored afresh at every pivot.

#include "DualProblem.h"
#include "ThreadTeam.h"

#include <vector>

namespace qel {

struct Exposure {
    bool solved = false;           // the optimum reached; else the pivot limit or a singular basis
    std::vector<double> direction; // u over the problem's features, each |u_k| <= 1 (about)
    double thickness = 0.0;        // h
    int pivots = 0;
};

// Rows of the problem with prior weight 0 are left out.
Exposure exposingDirection(DualProblem const& problem, ThreadTeam& team);

// The same programme with the plane pushed margin beyond the target,
// u . d_i <= -margin on every row: solved only where such a u exists, when
// its direction separates the target from every row by that margin. What a
// face's normal combined with its rows' certificate cannot always give when
// rows lie near that face.
Exposure separatingDirection(DualProblem const& problem, ThreadTeam& team, double margin);

} // namespace qel
