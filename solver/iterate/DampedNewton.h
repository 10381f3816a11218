#pragma once

// Damped Newton's method on a smooth convex function of k variables: the
// iteration alone, knowing nothing of the problem. The Hessian is factored
// by Cholesky; only when that fails is a ridge added, from a floor and grown
// tenfold a bounded number of times. Each step is backtracked until it
// decreases the function enough (Armijo's test), and the iteration stops
// when no step is accepted: a function that cannot be decreased further, in
// double, is a point that stepping on would only circle.
//
// The objective f has a type Point with members value, residual (the
// caller's measure of the gradient, which decides convergence), noise (how
// much value can be wrong by rounding), gradient (k) and hessian (k x k,
// row-major, filled when asked), and a call f(x, point, withHessian).

#include "DenseCholesky.h"

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace qel {

struct DampedNewtonSettings {
    int maxIterations = 100; // Newton steps
    double goal = 0.0;       // converged when the residual is at most this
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

// Minimises f from x (k values), where at holds f at x with its Hessian.
// observe(x, at, result) is called after each step taken, with x, at and
// the step as they now are; it returns true to stop there. On return x and
// at are the last point accepted.
template <class F, class Point, class Observer>
DampedNewtonResult dampedNewton(F& f, std::vector<double>& x, Point& at, DampedNewtonSettings const& settings,
                                Observer&& observe)
{
    using namespace damped_newton;
    std::size_t const k = x.size();
    DampedNewtonResult result{NewtonStop::converged, 0, {}, false};
    std::vector<double> factor(k * k);  // Cholesky factor of the (ridged) Hessian
    std::vector<double> direction(k);   // Newton's step
    std::vector<double> trialX(k);      // x + alpha * direction
    Point trial;                        // f there
    std::vector<double> secantX(k);     // where the slope along the direction may vanish
    Point secant;                       // f there
    for (;;) {
        if (at.residual <= settings.goal) {
            result.stop = NewtonStop::converged;
            return result;
        }
        if (result.iterations >= settings.maxIterations) {
            result.stop = NewtonStop::iterationLimit;
            return result;
        }
        if (!newtonDirection(at.hessian, at.gradient, k, factor, direction)) {
            result.stop = NewtonStop::stalled;
            return result;
        }
        double slope = 0.0; // the directional derivative, negative for a descent
        for (std::size_t j = 0; j < k; ++j)
            slope += at.gradient[j] * direction[j];
        if (!(slope < 0.0)) {
            result.stop = NewtonStop::stalled;
            return result;
        }

        double alpha = 1.0;    // the share of Newton's step tried
        bool accepted = false;
        for (int halving = 0;; ++halving) {
            for (std::size_t j = 0; j < k; ++j)
                trialX[j] = x[j] + alpha * direction[j];
            f(trialX, trial, alpha == 1.0);
            double const decrease = at.value - trial.value;
            double const predicted = -alpha * slope;
            if (decrease >= armijo * predicted) {
                accepted = true;
                break;
            }
            if (predicted <= at.noise || (alpha == 1.0 && predicted <= noiseReach * at.noise)) {
                // The decrease is lost in rounding, or near enough to it that
                // the test cannot tell Newton's full step from a bad one
                // (close to the minimum of an ill-conditioned function): the
                // step stands if it does not make the function worse beyond
                // the rounding and brings the gradient nearer 0; a shorter
                // one can only gain less.
                accepted = decrease >= -noiseReach * at.noise && trial.residual < at.residual;
                if (accepted || predicted <= at.noise)
                    break;
            }
            if (halving == maxHalvings)
                break;
            alpha *= 0.5;
        }
        if (!accepted) {
            result.stop = NewtonStop::stalled;
            return result;
        }
        result.fullStep = alpha == 1.0;
        bool withHessian = result.fullStep; // whether trial holds its Hessian
        if (result.fullStep) {
            // Newton's step went well past the least value along its
            // direction: the slope there is steep again, as beyond a skewed
            // feature's long tail. Along the line such a tail makes the
            // curvature grow as e^(c alpha); the root of the slope that
            // this gives through both ends takes the full step's place
            // when it is lower. Near the minimum the slope after a step is
            // of second order, and this is never tried.
            double after = 0.0; // the directional derivative at the full step
            for (std::size_t j = 0; j < k; ++j)
                after += trial.gradient[j] * direction[j];
            if (after > overshoot * -slope && std::isfinite(after)) {
                double const beta = tailRoot(1.0 + after / -slope);
                for (std::size_t j = 0; j < k; ++j)
                    secantX[j] = x[j] + beta * direction[j];
                f(secantX, secant, true);
                if (secant.value < trial.value) {
                    std::swap(trialX, secantX);
                    std::swap(trial, secant);
                    result.fullStep = false;
                }
            }
        }
        if (!withHessian)
            f(trialX, trial, true); // a damped trial was evaluated without its Hessian
        result.step.resize(k);
        for (std::size_t j = 0; j < k; ++j)
            result.step[j] = trialX[j] - x[j];
        std::swap(x, trialX);
        std::swap(at, trial);
        ++result.iterations;
        if (observe(x, at, result)) {
            result.stop = NewtonStop::observed;
            return result;
        }
    }
}

} // namespace qel
