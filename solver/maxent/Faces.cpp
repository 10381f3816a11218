// The face of the rows' hull on which a target lies: exposed by the linear
// programme's direction, solved as a level of its own, and the certificates
// that show no weighting reaches the target.

#include "Level.h"

#include "Directions.h"
#include "ExposingDirection.h"
#include "Tolerances.h"

#include <cmath>
#include <limits>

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

} // namespace

Outcome Level::onFaceOf(DualProblem const& face, std::vector<double> const& normal, double* weights,
                        int iterationsBefore)
{
    std::vector<std::size_t> const& columns = kept_.empty() ? columns_ : kept_;
    Geometry const own = faceGeometry(g_, face, columns);
    Level level(own, face, columns, team_);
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
        for (std::size_t i = 0; i < rows_.rows; ++i) {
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

// Whether the rows with e[i] >= floor (e their projections on the normal)
// lie on a plane as a face's rows do: their spread along the normal is a
// small share of their spread along the features. Rows that crowd about the
// target within the plane's thickness only because another row lies far
// off (an outlier whose weight underflows) are spread as much along it as
// along anything else.
bool Level::flat(std::vector<double> const& e, double floor, std::vector<double> const& normal) const
{
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -std::numeric_limits<double>::infinity();
    std::size_t const A = g_.centrings.size();
    std::vector<double> least(A, std::numeric_limits<double>::infinity());
    std::vector<double> most(A, -std::numeric_limits<double>::infinity());
    for (std::size_t i = 0; i < rows_.rows; ++i) {
        if (!(e[i] >= floor))
            continue;
        lowest = std::fmin(lowest, e[i]);
        highest = std::fmax(highest, e[i]);
        for (std::size_t a : kept_) { // the columns the normal is over
            double const d = g_.centrings[a](rows_.feature(i, a));
            least[a] = std::fmin(least[a], d);
            most[a] = std::fmax(most[a], d);
        }
    }
    double diameter = 0.0; // of the rows, in the largest of the features' spreads
    for (std::size_t a = 0; a < A; ++a)
        if (most[a] >= least[a])
            diameter = std::fmax(diameter, most[a] - least[a]);
    return highest - lowest <= faceFlatness * norm1(normal) * diameter;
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
    std::vector<double> e(rows_.rows, -std::numeric_limits<double>::infinity());
    for (std::size_t i = 0; i < rows_.rows; ++i)
        if (rows_.carries(i))
            e[i] = projection(g_, rows_, normal, i);
    auto const within = [&](double depth) {
        std::size_t rows = 0;
        for (double v : e)
            rows += v >= -depth * size ? 1 : 0;
        return rows;
    };
    std::size_t const faceRows = within(onPlane);
    std::size_t carrying = 0; // rows with weight
    for (std::size_t i = 0; i < rows_.rows; ++i)
        carrying += rows_.carries(i) ? 1 : 0;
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
    // is inside, and the weights of the rows off the plane are below the
    // least double.
    bool const face = flat(e, -first * size, normal);
    Outcome out = onFaceOf(rows_.subset([&](std::size_t i) { return e[i] >= -first * size; }), normal, weights,
                           iterationsBefore);
    if (out.status() == MaxentStatus::iterationLimit && first != onPlane && nearRows > faceRows)
        out = onFaceOf(rows_.subset([&](std::size_t i) { return e[i] >= -onPlane * size; }), normal, weights,
                       iterationsBefore);
    if (out.status() == MaxentStatus::iterationLimit && out.mu.empty())
        if (std::optional<Outcome> apart = separatedByItself())
            return apart;
    if (!face && out.reason == Reason::onFace)
        out.reason = Reason::converged;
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
