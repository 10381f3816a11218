#pragma once

// Raking: G(g) = g log g - g + 1, F(u) = exp(u); g > 0. With bounds
// [L, U] (L >= 0) its range-restricted form, g = min(max(exp(u), L), U).

#include "Distance.h"

namespace qel::distance {

struct RakingBase {
    static double F(double u) { return std::exp(u); }
    static double dF(double u) { return std::exp(u); }
    static double dFAt(double, double f) { return f; } // F' = F
    static double inverse(double g) { return g > 0.0 ? std::log(g) : -inf; }
    // exp(b) - exp(a), without cancelling near a = b.
    static double between(double a, double b) { return std::exp(a) * std::expm1(b - a); }
};

struct Raking : Clipped<RakingBase> {
    static constexpr bool boundsRequired = false;
    static constexpr bool openBounds = false; // a bound holds g once reached; 0 only in the limit
    static constexpr bool quadratic = false;
    static constexpr bool shiftable = false;
    static constexpr bool expF = true;
    static GRange noBounds() { return {0.0, inf}; }
    static char const* boundsRule(double L, double U)
    {
        return L >= 0.0 && L < U ? nullptr : "raking needs bounds with 0 <= L < U";
    }
    static GRange box(double L, double U) { return {std::max(L, 0.0), U}; }
};

} // namespace qel::distance
