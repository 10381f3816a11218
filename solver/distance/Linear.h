#pragma once

// Linear (GREG): G(g) = (g - 1)^2 / 2, F(u) = 1 + u; weights may be
// negative. With bounds [L, U] its range-restricted form,
// g = min(max(1 + u, L), U).

#include "Distance.h"

namespace qel::distance {

struct LinearBase {
    static double F(double u) { return 1.0 + u; }
    static double dF(double) { return 1.0; }
    static double dFAt(double, double) { return 1.0; }
    static double inverse(double g) { return g - 1.0; }
    // (b + b^2 / 2) - (a + a^2 / 2), as a product.
    static double between(double a, double b) { return (b - a) * (1.0 + 0.5 * (a + b)); }
};

struct Linear : Clipped<LinearBase> {
    static constexpr bool boundsRequired = false;
    static constexpr bool openBounds = false;
    static constexpr bool quadratic = true;
    static constexpr bool shiftable = false;
    static constexpr bool expF = false;
    static GRange noBounds() { return {-inf, inf}; }
    static char const* boundsRule(double L, double U) { return L < U ? nullptr : "bounds need L < U"; }
    static GRange box(double L, double U) { return {L, U}; }
};

} // namespace qel::distance
