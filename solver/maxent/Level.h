#pragma once

// One level of a maxentWeights solve: its rows (the caller's, or a face's),
// the constraints that bind on them, and its verdict. Its work is in one
// file a job: Dependence.cpp (what the rows decide before any step),
// Faces.cpp (the face a target lies on, and certificates), Level.cpp (the
// Newton driver and the weights).

#include "DualEvaluator.h"
#include "DualObjective.h"
#include "DualProblem.h"
#include "MaxentLevel.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace qel::maxent {

// One level: its rows, the constraints that bind on them, and its solve.
class Level {
public:
    Level(Geometry const& g, DualProblem const& rows, std::vector<std::size_t> columns, ThreadTeam& team)
        : g_(g), rows_(rows), columns_(std::move(columns)), team_(team)
    {
    }

    // What the rows decide before any step: each column's extent, the
    // columns constant over the rows, those combinations of others.
    void analyse();

    // Directions (over the active columns) constant over the rows.
    std::vector<std::vector<double>> const& normals() const { return normals_; }

    Outcome solve(double* weights, int iterationsBefore);

private:
    Geometry const& g_;
    DualProblem const& rows_;
    std::vector<std::size_t> columns_; // active columns constrained here
    ThreadTeam& team_;

    std::optional<Outcome> decided_;   // a verdict of the analysis
    std::optional<std::pair<std::size_t, double>> end_; // a column whose target is at an end, and which end
    std::vector<std::vector<double>> normals_;
    std::vector<std::size_t> kept_;    // active columns Newton works on
    std::vector<std::size_t> dependent_;

    DualProblem problem_;
    std::unique_ptr<DualEvaluator> evaluator_;
    DualPoint start_;

    void prepareEvaluator(std::vector<std::size_t> const& columns);
    void writeWeights(std::vector<double> const& mu, DualEvaluation const& at, double* weights) const;
    void writePrior(double* weights) const;
    double priorTotal() const; // the prior's sum over the rows, in row order
    std::vector<double> onActive(std::vector<double> const& x) const; // over kept_ -> over active
    std::optional<Outcome> exposeFace(double* weights, int iterationsBefore, bool& inside);
    bool holdsTarget(std::size_t a) const;
    std::optional<Outcome> separatedByItself();
    Outcome onFaceOf(DualProblem const& face, std::vector<double> const& normal, double* weights,
                     int iterationsBefore);
    Outcome onFaceOf(DualProblem const& face, Geometry const& own, std::vector<double> const& normal, double* weights,
                     int iterationsBefore);
    // The columns a face of this level is solved under.
    std::vector<std::size_t> const& faceColumns() const { return kept_.empty() ? columns_ : kept_; }
};

} // namespace qel::maxent
