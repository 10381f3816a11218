#pragma once

// Damped Newton's method on a smooth convex function of k variables: the
// iteration alone, knowing nothing of the problem. The Hessian is factored
// by Cholesky; only when that fails is a ridge added, from a floor and grown
// tenfold a bounded number of times. Each step is backtracked until it
// decreases the function enough (Armijo's test), and the iteration stops
// when no step is accepted: a function that cannot be decreased further, in
// double, is a point that stepping on would only circle. A caller whose
// Hessian vanishes where the iterate is far off (a generalised Hessian
// whose rows sit at their bounds) may give a ridge of its own shape
// instead, added to every step and grown while no length along it passes
// the line search (DampedNewtonSettings::ridgeShape). DampedNewton is
// the iteration a step at a time, for a caller that decides between steps;
// dampedNewton runs it to its end.
//
// The objective f has a type Point with members value, residual (the
// caller's measure of the gradient, which decides convergence), noise (how
// much value can be wrong by rounding), gradient (k) and hessian (k x k,
// row-major, filled when asked), and a call f(x, point, withHessian).

#include "DenseCholesky.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

namespace qel {

struct DampedNewtonSettings {
    int maxIterations = 100; // Newton steps
    double goal = 0.0;       // converged when the residual is at most this
    // The longest step, in its largest coordinate, that one iteration tries: a longer
    // Newton step is cut to it before the line search. Where the Hessian has
    // all but vanished (the iterate far out on a flat tail) Newton's step is
    // vast, and halving it back would take more trials than the search has.
    double maxStep = std::numeric_limits<double>::infinity();
    // Where not empty (k x k, row-major, positive definite): each step solves
    // the Hessian plus mu times this, mu = ridgeShare * min(residual, 1),
    // then tenfold (from at least ridgeFloor) while the Hessian does not
    // factor or no length along the step is accepted. Near the minimum that
    // is Newton's step; where the Hessian has all but vanished it is still a
    // descent step of sensible length, down to a gradient step in the
    // shape's metric. Empty: the ridge is the identity, and only where the
    // Hessian does not factor.
    std::vector<double> ridgeShape;
    double ridgeShare = 0.0;
};

enum class NewtonStop {
    converged,      // the residual reached the goal
    stalled,        // no step decreases the function
    iterationLimit, // maxIterations steps taken
    observed,       // the observer stopped it
};

struct DampedNewtonResult {
    NewtonStop stop;
    int iterations;           // steps taken
    std::vector<double> step; // the last step taken, empty before the first
    bool fullStep = false;    // whether it was Newton's step undamped
};

namespace damped_newton {

constexpr double armijo = 1e-4;     // share of the predicted decrease a step must give
constexpr int maxHalvings = 40;     // of one step
constexpr double ridgeShare = 1e-10; // the first ridge, of the largest diagonal element
constexpr double shapedFloor = 1e-10; // a shaped ridge's least share once it grows
constexpr double ridgeFloor = 1e-14; // and at least this
constexpr double pivotShare = 1e-14; // of its diagonal element, below which a pivot is rounding
constexpr int ridgeGrowths = 16;    // tenfold each
constexpr double noiseReach = 1e3;  // decreases this near the rounding are judged by the gradient
constexpr double overshoot = 0.5;   // a slope after the full step above this share of the first's: well past the minimum

// The Newton direction -H^-1 g into step; false when no ridge makes H
// factorable (it holds NaN or infinities).
inline bool newtonDirection(std::vector<double> const& hessian, std::vector<double> const& gradient,
                            std::size_t k, std::vector<double>& factor, std::vector<double>& step)
{
    double largest = 0.0; // diagonal element
    for (std::size_t j = 0; j < k; ++j)
        largest = std::fmax(largest, hessian[j * k + j]);
    double ridge = 0.0;
    for (int growth = 0; growth <= ridgeGrowths; ++growth) {
        factor = hessian;
        for (std::size_t j = 0; j < k; ++j)
            factor[j * k + j] += ridge;
        if (choleskyFactor(factor.data(), k, pivotShare)) {
            for (std::size_t j = 0; j < k; ++j)
                step[j] = -gradient[j];
            choleskySolve(factor.data(), k, step.data());
            return true;
        }
        ridge = ridge == 0.0 ? std::fmax(ridgeShare * largest, ridgeFloor) : ridge * 10.0;
    }
    return false;
}

// With the slope along a line s(alpha) = s0 + (-s0) (e^(c alpha) - 1) / c
// (s0 < 0 at alpha = 0, the curvature -s0 there as Newton's step has it),
// and s(1) = -s0 (ratio - 1) for a ratio > 1: the alpha in (0, 1) where s
// vanishes, log(1 + c) / c, with c > 0 the root of (e^c - 1) / c = ratio.
// Newton's method on that convex rising function, from 2 log(ratio) where
// it is above ratio, comes down to the root without overshooting it.
inline double tailRoot(double ratio)
{
    double c = 2.0 * std::log(ratio);
    for (int i = 0; i < 60; ++i) {
        double const e = std::exp(c);
        double const excess = (e - 1.0) / c - ratio;
        double const derivative = (c * e - (e - 1.0)) / (c * c);
        double const next = c - excess / derivative;
        if (!(next < c))
            break;
        c = next;
    }
    return std::log1p(c) / c;
}

} // namespace damped_newton

// What one step of the iteration did: a step taken, or why none was.
enum class NewtonStep {
    full,           // Newton's step undamped
    damped,         // a shorter one along its direction, halved or the tail's root
    noDirection,    // no ridge makes the Hessian factorable
    noDescent,      // the direction does not decrease the function
    noAcceptedStep, // no length along it passes the line search
};

// Whether no step was taken: the point is as it was.
inline bool stalled(NewtonStep step)
{
    return step != NewtonStep::full && step != NewtonStep::damped;
}

enum class NewtonTest {
    keepGoing,
    converged,      // the residual reached the goal
    iterationLimit, // maxIterations steps taken
};

// The iteration as an object its caller steps: set() starts it, iterate()
// takes one step, test() says whether to stop, and the caller may look at
// the point between steps or stop on a test of its own. f is held by
// reference and must outlive the object; everything else is its own.
template <class F, class Point>
class DampedNewton {
public:
    DampedNewton(F& f, DampedNewtonSettings const& settings) : f_(&f), settings_(settings) {}

    // Starts from x (k values), where at holds f at x with its Hessian.
    void set(std::vector<double> x, Point at)
    {
        k_ = x.size();
        x_ = std::move(x);
        at_ = std::move(at);
        step_.clear();
        fullStep_ = false;
        iterations_ = 0;
        factor_.assign(k_ * k_, 0.0);
        direction_.assign(k_, 0.0);
        trialX_.assign(k_, 0.0);
        trial_ = Point();
        secantX_.assign(k_, 0.0);
        secant_ = Point();
    }

    // Converged is judged first: a step that reaches the goal as the limit
    // is reached has still converged.
    NewtonTest test() const
    {
        if (at_.residual <= settings_.goal)
            return NewtonTest::converged;
        if (iterations_ >= settings_.maxIterations)
            return NewtonTest::iterationLimit;
        return NewtonTest::keepGoing;
    }

    // One step from the current point: Newton's direction, ridged when the
    // Hessian does not factor (or by the settings' shaped ridge),
    // backtracked until it decreases f enough.
    // When it stalls, x, the point and the last step are left as they were.
    NewtonStep iterate()
    {
        if (!settings_.ridgeShape.empty())
            return iterateShaped();
        if (!damped_newton::newtonDirection(at_.hessian, at_.gradient, k_, factor_, direction_))
            return NewtonStep::noDirection;
        return along();
    }

    // Newton's full step with no line search, kept only when it lowers the
    // residual: where f is flat to within its rounding the line search
    // cannot see a step's gain that the gradient still shows. Counted as an
    // iteration, but not held to maxIterations; the caller bounds how many.
    // False, with everything as it was, when the step is not kept.
    bool polish()
    {
        std::size_t const k = k_;
        if (!damped_newton::newtonDirection(at_.hessian, at_.gradient, k, factor_, direction_))
            return false;
        for (std::size_t j = 0; j < k; ++j)
            trialX_[j] = x_[j] + direction_[j];
        (*f_)(trialX_, trial_, true);
        if (!(trial_.residual < at_.residual))
            return false;
        take(true);
        return true;
    }

    std::vector<double> const& x() const { return x_; }
    Point const& point() const { return at_; } // f at x, with its Hessian
    std::vector<double> const& step() const { return step_; } // the last taken, empty before the first
    bool fullStep() const { return fullStep_; } // whether the last step was Newton's undamped
    int iterations() const { return iterations_; } // steps taken since set()
    DampedNewtonSettings const& settings() const { return settings_; }

private:
    // The step of the shaped ridge, grown until one passes the line search.
    NewtonStep iterateShaped()
    {
        using namespace damped_newton;
        std::size_t const k = k_;
        std::vector<double> const& shape = settings_.ridgeShape;
        NewtonStep why = NewtonStep::noDirection;
        double mu = settings_.ridgeShare * std::fmin(at_.residual, 1.0);
        for (int growth = 0; growth <= ridgeGrowths; ++growth, mu = std::fmax(mu * 10.0, shapedFloor)) {
            for (std::size_t j = 0; j < k * k; ++j)
                factor_[j] = at_.hessian[j] + mu * shape[j];
            if (!choleskyFactor(factor_.data(), k, pivotShare))
                continue;
            for (std::size_t j = 0; j < k; ++j)
                direction_[j] = -at_.gradient[j];
            choleskySolve(factor_.data(), k, direction_.data());
            why = along();
            if (!stalled(why))
                return why;
        }
        return why;
    }

    // The line search along direction_, and the step it accepts taken.
    NewtonStep along()
    {
        using namespace damped_newton;
        std::size_t const k = k_;
        double size = 0.0; // of the direction, in the largest coordinate
        for (std::size_t j = 0; j < k; ++j)
            size = std::fmax(size, std::fabs(direction_[j]));
        bool const cut = size > settings_.maxStep;
        if (cut)
            for (std::size_t j = 0; j < k; ++j)
                direction_[j] *= settings_.maxStep / size;
        double slope = 0.0; // the directional derivative, negative for a descent
        for (std::size_t j = 0; j < k; ++j)
            slope += at_.gradient[j] * direction_[j];
        if (!(slope < 0.0))
            return NewtonStep::noDescent;

        double alpha = 1.0;    // the share of Newton's step tried
        bool accepted = false;
        for (int halving = 0;; ++halving) {
            for (std::size_t j = 0; j < k; ++j)
                trialX_[j] = x_[j] + alpha * direction_[j];
            (*f_)(trialX_, trial_, alpha == 1.0);
            double const decrease = at_.value - trial_.value;
            double const predicted = -alpha * slope;
            if (decrease >= armijo * predicted) {
                accepted = true;
                break;
            }
            if (predicted <= at_.noise || (alpha == 1.0 && predicted <= noiseReach * at_.noise)) {
                // The decrease is lost in rounding, or near enough to it that
                // the test cannot tell Newton's full step from a bad one
                // (close to the minimum of an ill-conditioned function): the
                // step stands if it does not make the function worse beyond
                // the rounding and brings the gradient nearer 0; a shorter
                // one can only gain less.
                accepted = decrease >= -noiseReach * at_.noise && trial_.residual < at_.residual;
                if (accepted || predicted <= at_.noise)
                    break;
            }
            if (halving == maxHalvings)
                break;
            alpha *= 0.5;
        }
        if (!accepted)
            return NewtonStep::noAcceptedStep;
        bool const withHessian = alpha == 1.0; // whether trial holds its Hessian
        bool full = withHessian && !cut;
        if (full) {
            // Newton's step went well past the least value along its
            // direction: the slope there is steep again, as beyond a skewed
            // feature's long tail. Along the line such a tail makes the
            // curvature grow as e^(c alpha); the root of the slope that
            // this gives through both ends takes the full step's place
            // when it is lower. Near the minimum the slope after a step is
            // of second order, and this is never tried.
            double after = 0.0; // the directional derivative at the full step
            for (std::size_t j = 0; j < k; ++j)
                after += trial_.gradient[j] * direction_[j];
            if (after > overshoot * -slope && std::isfinite(after)) {
                double const beta = tailRoot(1.0 + after / -slope);
                for (std::size_t j = 0; j < k; ++j)
                    secantX_[j] = x_[j] + beta * direction_[j];
                (*f_)(secantX_, secant_, true);
                if (secant_.value < trial_.value) {
                    std::swap(trialX_, secantX_);
                    std::swap(trial_, secant_);
                    full = false;
                }
            }
        }
        if (!withHessian)
            (*f_)(trialX_, trial_, true); // a damped trial was evaluated without its Hessian
        take(full);
        return full ? NewtonStep::full : NewtonStep::damped;
    }

    // The trial becomes the point.
    void take(bool full)
    {
        fullStep_ = full;
        step_.resize(k_);
        for (std::size_t j = 0; j < k_; ++j)
            step_[j] = trialX_[j] - x_[j];
        std::swap(x_, trialX_);
        std::swap(at_, trial_);
        ++iterations_;
    }

    F* f_;
    DampedNewtonSettings settings_;
    std::size_t k_ = 0;
    std::vector<double> x_;
    Point at_;                     // f at x_
    std::vector<double> step_;
    bool fullStep_ = false;
    int iterations_ = 0;
    std::vector<double> factor_;    // Cholesky factor of the (ridged) Hessian
    std::vector<double> direction_; // Newton's step
    std::vector<double> trialX_;    // x + alpha * direction
    Point trial_;                   // f there
    std::vector<double> secantX_;   // where the slope along the direction may vanish
    Point secant_;                  // f there
};

// Minimises f from x (k values), where at holds f at x with its Hessian.
// observe(x, at, result) is called after each step taken, with x, at and
// the step as they now are; it returns true to stop there. On return x and
// at are the last point accepted (they are written back then, not during
// the iteration: observe is given them).
template <class F, class Point, class Observer>
DampedNewtonResult dampedNewton(F& f, std::vector<double>& x, Point& at, DampedNewtonSettings const& settings,
                                Observer&& observe)
{
    DampedNewton<F, Point> newton(f, settings);
    newton.set(std::move(x), std::move(at));
    DampedNewtonResult result{NewtonStop::converged, 0, {}, false};
    for (;;) {
        NewtonTest const test = newton.test();
        if (test != NewtonTest::keepGoing) {
            result.stop = test == NewtonTest::converged ? NewtonStop::converged : NewtonStop::iterationLimit;
            break;
        }
        if (stalled(newton.iterate())) {
            result.stop = NewtonStop::stalled;
            break;
        }
        result.iterations = newton.iterations();
        result.step = newton.step();
        result.fullStep = newton.fullStep();
        if (observe(newton.x(), newton.point(), result)) {
            result.stop = NewtonStop::observed;
            break;
        }
    }
    x = newton.x();
    at = newton.point();
    return result;
}

} // namespace qel
