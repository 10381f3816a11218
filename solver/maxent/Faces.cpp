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

namespace {

// A face's own coordinates: each column that varies over the face's rows
// and holds its target among their values, centred on their range. The rows
// of a face can span a small part of a column's range (beside an outlier,
// all of them within rounding of the target in the hull's coordinates).
Geometry faceGeometry(Geometry const& g, DualProblem const& face, std::vector<std::size_t> const& columns)
{
    Geometry own = g;
    for (std::size_t a : columns) {
        double lo = std::numeric_limits<double>::infinity();
        double hi = -std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < face.rows; ++i) {
            double const x = face.feature(i, a);
            lo = std::fmin(lo, x);
            hi = std::fmax(hi, x);
        }
        double const t = g.centrings[a].target();
        if (lo < hi && lo <= t && t <= hi)
            own.centrings[a] = Centring(lo, hi, t);
    }
    return own;
}

// A direction or mu over the active columns in from's coordinates, in to's:
// the same exponents, by powers of two.
void recoordinate(Geometry const& from, Geometry const& to, std::vector<double>& x)
{
    for (std::size_t a = 0; a < x.size(); ++a)
        if (x[a] != 0.0)
            x[a] = to.centrings[a].muOf(from.centrings[a].lambdaOf(x[a]));
}

// Whether a face's rows lie on the plane of normal (in g's coordinates) as
// a face's rows do, measured in the face's own coordinates: their spread
// along the normal is a small share of their spread along the features.
// Rows that crowd about the target within the hull's rounding only because
// another row lies far off (an outlier) are spread as much along the normal
// as along anything else, once seen at their own scale.
bool flat(Geometry const& g, Geometry const& own, DualProblem const& face, std::vector<std::size_t> const& columns,
          std::vector<double> normal)
{
    recoordinate(g, own, normal);
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -std::numeric_limits<double>::infinity();
    double diameter = 0.0; // the largest of the features' spreads over the rows
    for (std::size_t a : columns) {
        double least = std::numeric_limits<double>::infinity();
        double most = -std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < face.rows; ++i) {
            double const d = own.centrings[a](face.feature(i, a));
            least = std::fmin(least, d);
            most = std::fmax(most, d);
        }
        if (most >= least)
            diameter = std::fmax(diameter, most - least);
    }
    for (std::size_t i = 0; i < face.rows; ++i) {
        double const e = projection(own, face, normal, i);
        lowest = std::fmin(lowest, e);
        highest = std::fmax(highest, e);
    }
    return highest - lowest <= faceFlatness * norm1(normal) * diameter;
}

} // namespace

Outcome Level::onFaceOf(DualProblem const& face, std::vector<double> const& normal, double* weights,
                        int iterationsBefore)
{
    return onFaceOf(face, faceGeometry(g_, face, faceColumns()), normal, weights, iterationsBefore);
}

Outcome Level::onFaceOf(DualProblem const& face, Geometry const& own, std::vector<double> const& normal,
                        double* weights, int iterationsBefore)
{
    Level level(own, face, faceColumns(), team_);
    level.analyse();
    Outcome inner = level.solve(weights, iterationsBefore);
    recoordinate(own, g_, inner.mu);
    recoordinate(own, g_, inner.certificate);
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
            // What the face's rows refuted (a dependent column's target, a
            // target beyond them) is the face's, not these rows': here the
            // targets lie outside the hull.
            inner.certificate = std::move(combined);
            inner.reason = Reason::outsideHull;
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
    // Rows that crowd about the target only beside an outlier: the target
    // is inside, and the weights of the rows off the plane may be below the
    // least double.
    DualProblem const nearest = rows_.subset([&](std::size_t i) { return e[i] >= -first * size; });
    Geometry const own = faceGeometry(g_, nearest, faceColumns());
    bool const face = flat(g_, own, nearest, faceColumns(), normal);
    Outcome out = onFaceOf(nearest, own, normal, weights, iterationsBefore);
    if (out.status() == MaxentStatus::iterationLimit && first != onPlane && nearRows > faceRows)
        out = onFaceOf(rows_.subset([&](std::size_t i) { return e[i] >= -onPlane * size; }), normal, weights,
                       iterationsBefore);
    if (out.undecidedWithoutWeights())
        if (std::optional<Outcome> apart = separatedByItself())
            return apart;
    if (!face && out.reason == Reason::onFace) {
        // The target is inside. Where the rows off the plane have weights at
        // the face's mu too small to move the means (an outlier's, below
        // the least double), the face's answer is the answer; where they do
        // not, it is Newton's to find.
        std::vector<double> x(kept_.size());
        for (std::size_t j = 0; j < kept_.size(); ++j)
            x[j] = out.mu[kept_[j]];
        DualPoint all;
        DualObjective(problem_, *evaluator_)(x, all, false);
        if (!(all.residual <= metResidual))
            return std::nullopt;
        writeWeights(x, all.sums, weights);
        out.logNormaliser = all.sums.logNormaliser();
        out.reason = Reason::converged;
    }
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
