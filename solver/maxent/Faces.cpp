// The face of the rows' hull on which a target lies: exposed by the linear
// programme's direction, solved as a level of its own, and the certificates
// that show no weighting reaches the target.

#include "Level.h"

#include "Directions.h"
#include "ExposingDirection.h"
#include "Tolerances.h"

#include <cmath>
#include <limits>
#include <memory>

namespace qel::maxent {

Outcome Level::onFaceOf(DualProblem const& face, std::vector<double> const& normal, double* weights,
                        int iterationsBefore)
{
    Level level(g_, face, kept_.empty() ? columns_ : kept_, team_);
    level.analyse();
    Outcome inner = level.solve(weights, iterationsBefore);
    MaxentStatus const status = inner.status();
    if (status == MaxentStatus::converged || status == MaxentStatus::boundary) {
        inner.reason = Reason::onFace;
        return inner;
    }
    if (status == MaxentStatus::infeasible) {
        // No weighting of the face reaches the target: combined with the
        // face's normal, its certificate separates every row.
        std::vector<double> const& v = inner.certificate;
        double scale = 0.0; // of the normal, so that it outweighs v off the face
        double most = std::numeric_limits<double>::infinity(); // and v on rows above the plane
        inPieces(rows_.rows, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                if (!rows_.carries(i))
                    continue;
                // Rows of the face have v . d < 0 already; a row nearer the
                // plane than onPlane may be off it (a face at a feature's end
                // is exact), and needs its share too. A row of the face may lie
                // above the plane by its thickness, and bounds the share.
                double const offFace = projection(g_, rows_, normal, i);
                double const along = projection(g_, rows_, v, i);
                if (offFace < 0.0)
                    scale = std::fmax(scale, along / -offFace);
                else if (offFace > 0.0)
                    most = std::fmin(most, -along / offFace);
            }
        });
        // Twice what the worst row needs, and a little more for rows where
        // v . d is exactly 0; or halfway to what the rows above allow.
        double share = 2.0 * scale + 0x1p-20 * norm1(v) / norm1(normal);
        if (!(share < most) && most > scale)
            share = scale + 0.5 * (most - scale);
        std::vector<double> combined(v);
        for (std::size_t a = 0; a < combined.size(); ++a)
            combined[a] += share * normal[a];
        if (separates(g_, rows_, combined)) {
            inner.certificate = std::move(combined);
            return inner;
        }
        inner.reason = Reason::unprovenSeparation;
    }
    return inner;
}

std::optional<Outcome> Level::exposeFace(double* weights, int iterationsBefore, bool& inside)
{
    inside = false;
    Exposure const exposure = exposingDirection(problem_, team_);
    if (!exposure.solved)
        return std::nullopt;
    double largest = 0.0;
    for (double v : exposure.direction)
        largest = std::fmax(largest, std::fabs(v));
    if (largest < exposedSize) {
        inside = true;
        return std::nullopt;
    }
    std::vector<double> const normal = onActive(exposure.direction);
    double const size = norm1(normal);
    Extent const reach = extentOf(g_, rows_, normal);
    if (reach.highest < -separation * size)
        return noWeighting(normal, Reason::outsideHull);
    if (reach.highest > onPlane * size)
        return std::nullopt; // a row beyond the plane: the simplex did not settle
    std::unique_ptr<double[]> const e(new double[rows_.rows]); // every one written
    std::size_t carrying = 0; // rows with weight
    inPieces(rows_.rows, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            bool const carries = rows_.carries(i);
            e[i] = carries ? projection(g_, rows_, normal, i) : -std::numeric_limits<double>::infinity();
            carrying += carries ? 1 : 0;
        }
    });
    auto const within = [&](double depth) {
        std::size_t rows = 0;
        inPieces(rows_.rows, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                rows += e[i] >= -depth * size ? 1 : 0;
        });
        return rows;
    };
    std::size_t const faceRows = within(onPlane);
    if (faceRows == carrying) {
        inside = true; // every row on the plane, within rounding
        return std::nullopt;
    }
    // The plane's thickness lets it tilt: a row of the face whose share of
    // the target is small can be left just below it. So the face is first
    // taken as the rows near the plane; a row among them that is off the
    // face is left out by the face's own search. Where that is undecided,
    // the rows on the plane are tried.
    std::size_t const nearRows = within(nearPlane);
    double const first = nearRows < carrying ? nearPlane : onPlane;
    Outcome out = onFaceOf(rows_.subset([&](std::size_t i) { return e[i] >= -first * size; }), normal, weights,
                           iterationsBefore);
    if (out.status() == MaxentStatus::iterationLimit && first != onPlane && nearRows > faceRows)
        out = onFaceOf(rows_.subset([&](std::size_t i) { return e[i] >= -onPlane * size; }), normal, weights,
                       iterationsBefore);
    if (out.status() == MaxentStatus::iterationLimit && out.mu.empty())
        if (std::optional<Outcome> apart = separatedByItself())
            return apart;
    return out;
}

// Where no weighting of a face reaches the target, yet its certificate and
// the face's normal do not separate every row: a direction that does,
// sought by itself.
std::optional<Outcome> Level::separatedByItself()
{
    Exposure const apart = separatingDirection(problem_, team_, separatingMargin);
    if (!apart.solved)
        return std::nullopt;
    std::vector<double> const u = onActive(apart.direction);
    if (!separates(g_, rows_, u))
        return std::nullopt;
    return noWeighting(u, Reason::outsideHull);
}

} // namespace qel::maxent
