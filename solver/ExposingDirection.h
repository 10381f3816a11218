#pragma once

// The direction that exposes the face of the rows' hull on which the target
// lies, from a linear programme: u maximising the mean over the rows of
// -u . d_i subject to u . d_i <= 0 on every row with weight and |u_k| <= 1
// (d_i the row's centred values, the target at 0).
//
// At its optimum the rows with u . d_i < 0 are those off a face of the hull
// through the target, and the rows on it are u's plane: no row can be
// brought below the plane by any other such u without raising one above it.
// When the optimum is 0 (u = 0) the target lies inside the hull; when every
// row lies below the plane, u separates the target from all of them. A face
// found this way contains the target but may itself have a smaller face
// that does: the same programme over its rows finds that one.
//
// Solved by a dense revised simplex on the programme's dual, which has one
// equation per feature and a column per row, plus 2 k for the bounds:
//   minimise sum_k (z+_k + z-_k)  subject to  sum_i y_i d_i + z+ - z- = -mean d,
//   y, z >= 0,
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
    int pivots = 0;
};

// Rows of the problem with prior weight 0 are left out.
Exposure exposingDirection(DualProblem const& problem, ThreadTeam& team);

} // namespace qel
