#pragma once

// The registry of calibration's distances: one line each, the method's
// name as the caller spells it and its type (one file of this folder).
// A new distance is a new file with the members Distance.h lists and one
// line here; the method's enumerator, its name and every dispatch to its
// type follow from this list.

#include "Linear.h"
#include "Logit.h"
#include "Raking.h"
#include "Truncated.h"

#define QEL_CALIBRATION_DISTANCES(X) \
    X(raking, Raking)                \
    X(linear, Linear)                \
    X(logit, Logit)                  \
    X(truncated, Truncated)

namespace qel {

enum class CalibrationMethod {
#define QEL_DISTANCE_ENUMERATOR(name, type) name,
    QEL_CALIBRATION_DISTANCES(QEL_DISTANCE_ENUMERATOR)
#undef QEL_DISTANCE_ENUMERATOR
};

} // namespace qel

namespace qel::distance {

// The method's name, e.g. "raking".
inline char const* nameOf(CalibrationMethod method)
{
    switch (method) {
#define QEL_DISTANCE_NAME(name, type) \
    case CalibrationMethod::name: return #name;
        QEL_CALIBRATION_DISTANCES(QEL_DISTANCE_NAME)
#undef QEL_DISTANCE_NAME
    }
    return "";
}

// visit(Type{}) with the method's distance type: the one dispatch.
template <class Visit>
decltype(auto) withDistance(CalibrationMethod method, Visit&& visit)
{
    switch (method) {
#define QEL_DISTANCE_VISIT(name, type) \
    case CalibrationMethod::name: return visit(type{});
        QEL_CALIBRATION_DISTANCES(QEL_DISTANCE_VISIT)
#undef QEL_DISTANCE_VISIT
    }
    return visit(Raking{});
}

} // namespace qel::distance
