#pragma once

// Logit: bounds L < 1 < U required, and g stays strictly between them:
//   F(u) = (L (U - 1) + U (1 - L) e^(A u)) / ((U - 1) + (1 - L) e^(A u)),
//   A = (U - L) / ((1 - L) (U - 1)).
// Written as F = U - (U - L)(U - 1) / den, den = (U - 1) + (1 - L) e^(A u),
// and, for A u > 0, with e^(-A u) so that nothing overflows.

#include "Distance.h"

namespace qel::distance {

struct Logit {
    static constexpr bool boundsRequired = true;
    static constexpr bool openBounds = true; // g reaches L or U only in the limit
    static constexpr bool quadratic = false;
    static constexpr bool shiftable = false;
    static constexpr bool expF = false;
    static GRange noBounds() { return {-inf, inf}; }
    static char const* boundsRule(double L, double U)
    {
        return L < 1.0 && 1.0 < U && std::isfinite(U) && std::isfinite(L) ? nullptr
                                                                          : "logit needs finite bounds with L < 1 < U";
    }
    static GRange box(double L, double U) { return {L, U}; }

    // The three with one exp: each of g, slope and term takes e^(-|A u|),
    // so these are their bits.
    static RowValues at(double u, double L, double U)
    {
        double const au = slopeA(L, U) * u;
        double const e = std::exp(-std::fabs(au));
        double const den = au > 0.0 ? (U - 1.0) * e + (1.0 - L) : (U - 1.0) + (1.0 - L) * e;
        double const g = au > 0.0 ? (L * (U - 1.0) * e + U * (1.0 - L)) / den : (L * (U - 1.0) + U * (1.0 - L) * e) / den;
        double const logDen = au > 0.0 ? au + std::log(den) : std::log(den);
        return {g, e * (U - L) * (U - L) / (den * den), L * u + (1.0 - L) * (U - 1.0) * (logDen - std::log(U - L))};
    }

    static double slopeA(double L, double U) { return (U - L) / ((1.0 - L) * (U - 1.0)); }

    static double g(double u, double L, double U)
    {
        double const au = slopeA(L, U) * u;
        if (au > 0.0) {
            double const e = std::exp(-au); // in (0, 1)
            return (L * (U - 1.0) * e + U * (1.0 - L)) / ((U - 1.0) * e + (1.0 - L));
        }
        double const e = std::exp(au);
        return (L * (U - 1.0) + U * (1.0 - L) * e) / ((U - 1.0) + (1.0 - L) * e);
    }
    // F' = e^(A u) (U - L)^2 / den^2.
    static double slope(double u, double L, double U)
    {
        double const au = slopeA(L, U) * u;
        double const e = std::exp(-std::fabs(au));
        double const den = au > 0.0 ? (U - 1.0) * e + (1.0 - L) : (U - 1.0) + (1.0 - L) * e;
        return e * (U - L) * (U - L) / (den * den);
    }
    // integral_0^u F = L u + (1 - L)(U - 1) (log den(u) - log (U - L)).
    static double term(double u, double L, double U)
    {
        double const A = slopeA(L, U);
        double const au = A * u;
        double logDen;
        if (au > 0.0)
            logDen = au + std::log((U - 1.0) * std::exp(-au) + (1.0 - L));
        else
            logDen = std::log((U - 1.0) + (1.0 - L) * std::exp(au));
        return L * u + (1.0 - L) * (U - 1.0) * (logDen - std::log(U - L));
    }
};

} // namespace qel::distance
