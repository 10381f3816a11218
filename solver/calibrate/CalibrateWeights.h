#pragma once

// Calibration weights: w_i = d_i g_i near the design weights d whose
// weighted totals meet population totals T, X'w = T, minimising
// sum_i d_i G(w_i / d_i) / q_i for a distance G (raking, linear, logit,
// truncated; solver/distance/ lists them), with bounds L_i <= g_i <= U_i on
// the ratios where asked. g_i = F(q_i x_i . lambda), F the inverse of G'.
//
// Solved by damped Newton on the dual; columns that depend on others are
// dropped and reported; totals that no weights within the bounds meet give
// no weights, decided by a linear programme over the box of the bounds with
// its certificate checked over the rows.

#include "Api.h"
#include "Interrupt.h"

#include <cstddef>
#include <string>
#include <vector>

QEL_PUBLIC_BEGIN

namespace qel {

// The caller's arrays, read where they are, column-major (MATLAB's order).
// features rows x cols; design rows x designColumns nonnegative weights,
// one replicate per column, each with a positive weight; scale null (every
// q_i 1) or rows positive numbers; bounds null (none), 2 values [L, U] for
// every unit, or rows x 2 (the first column L_i, the second U_i) when
// boundsPerUnit. Every value finite, bounds not NaN (infinite ends allowed
// where the method allows them).
//
// A sparse X comes instead of features as MATLAB and Octave keep it, in
// compressed columns: column k's entries at [columnStarts[k],
// columnStarts[k + 1]), each with its row (ascending within the column) in
// rowIndices and its value in values. Up to sparseDenseColumns columns,
// while they hold at most sparseDenseValues values in full, its columns
// are copied out in full and solved as a full X is, to the same bits;
// otherwise its passes take time in proportion to its entries and
// Newton's step is found by conjugate gradients (docs/design.md).
struct CalibrationSparseX {
    double const* values = nullptr;
    std::size_t const* rowIndices = nullptr;
    std::size_t const* columnStarts = nullptr; // cols + 1
};

// The most columns of a sparse X that are solved as a full X is, and the
// most values (rows x columns, 1 GiB) of that full copy.
constexpr std::size_t sparseDenseColumns = 64;
constexpr double sparseDenseValues = 134217728.0; // 2^27

// Whether a sparse X (or a sparse F of maxentWeights) of that shape is
// solved over its columns in full.
inline bool sparseSolvedInFull(std::size_t rows, std::size_t cols)
{
    return cols <= sparseDenseColumns && static_cast<double>(rows) * static_cast<double>(cols) <= sparseDenseValues;
}

struct CalibrationProblemView {
    double const* features = nullptr;
    CalibrationSparseX const* sparse = nullptr; // instead of features, or null
    std::size_t rows = 0;
    std::size_t cols = 0;
    double const* design = nullptr;
    std::size_t designColumns = 1;
    double const* scale = nullptr;
    double const* bounds = nullptr;
    bool boundsPerUnit = false;
};

// Octave's exit flags.
enum class CalibrationStatus : int {
    converged = 1,      // every total met to 1e-10 of sum_i d_i |x_ik|
    boundary = 2,       // met only with some g at an open bound (the limit)
    iterationLimit = 0, // undecided
    infeasible = -1,    // no weights within the bounds meet the totals: every weight NaN
};

struct CalibrationOptions {
    std::string method = "raking"; // a name of calibrationMethods()
    int maxIterations = 100;       // Newton steps of each solve
    InterruptCheck interrupted = nullptr;
    std::size_t threads = 0;       // the most threads of the call; 0: threadCount()
    std::vector<std::string> names; // empty, or one a column: the message names columns by them
};

struct CalibrationResult {
    CalibrationStatus status = CalibrationStatus::iterationLimit;
    std::vector<double> lambda;  // cols, in the features' units: g = F(q .* (X * lambda)); 0 where dropped; NaN when infeasible
    int iterations = 0;          // Newton steps
    double residual = 0.0;       // largest |X(:,k)' w - T_k| / sum_i d_i |x_ik|
    double gLow = 0.0;           // least and largest g over the units with design weight
    double gHigh = 0.0;
    std::size_t atLower = 0;     // units whose g is at its lower bound
    std::size_t atUpper = 0;     // and at its upper bound
    std::size_t negative = 0;    // weights below 0
    std::size_t zeroWeights = 0; // weights exactly 0 where the design weight is positive
    double effectiveSampleSize = 0.0; // (sum w)^2 / sum w^2
    double designEffect = 0.0;   // Kish's 1 + CV^2 of w over the units with design weight
    std::vector<std::size_t> dropped; // columns (from 0) left out as combinations of others
    // Infeasible: columns (from 0, in column order) whose totals no weights
    // within the bounds meet together while they meet those of any proper
    // subset, and those any one of whose removal leaves totals that can be
    // met (empty when no single removal suffices). Both empty otherwise,
    // beyond conflictColumnLimit (1000) columns, and when the search's work
    // runs out (the message says which).
    std::vector<std::size_t> conflict;
    std::vector<std::size_t> singleFixes;
    std::string message;         // one line
};

// The methods' names, in the order of their registration.
std::vector<std::string> calibrationMethods();

// Why the bounds do not fit the method (a method that needs bounds without
// them, L >= U, NaN, or outside what the distance allows), or why the method
// is unknown, naming the option ("'Bounds' must ..."): empty when they fit.
std::string calibrationOptionsFailure(CalibrationProblemView const& problem, std::string const& method);

// The weights for one set of cols totals, into weights[0 .. rows), against
// the design's first column. Throws std::invalid_argument where
// calibrationOptionsFailure is not empty.
CalibrationResult calibrateWeights(CalibrationProblemView const& problem, double const* totals, double* weights,
                                   CalibrationOptions const& options = {});

// The solves of sets total sets (sets x cols, column-major) against the
// design's columns, paired as maxentSolveCount pairs them: weights rows x
// solves, results[s]. Each has the bits of its own single call, at any
// thread count.
void calibrateWeightsMany(CalibrationProblemView const& problem, double const* totals, std::size_t sets,
                          double* weights, CalibrationResult* results, CalibrationOptions const& options = {});

} // namespace qel

QEL_PUBLIC_END
