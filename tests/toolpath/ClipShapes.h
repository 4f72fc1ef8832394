#pragma once
// Shapes in clipping units for the clipping and path tests, and a guard that
// holds the stop flag raised.

#include <cmath>
#include <cstdint>

#include "app/core/ComputationCancelled.h"
#include "app/toolpath/clipping/MvVCalcBIB.h"

namespace mivra::test {

// Clipping units to a dot.
constexpr double kUnitsPerDot = 25400.0;

inline int32_t Units(double dots) {
    return static_cast<int32_t>(std::lround(dots * kUnitsPerDot));
}

// The axis-aligned rectangle from (x0, y0) to (x1, y1), in clipping units.
inline MvVCalcBIB::Path Square(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// The square of `side` dots from (x0, y0), in clipping units.
inline MvVCalcBIB::Path SquarePath(double x0, double y0, double side) {
    return {{Units(x0), Units(y0)},
            {Units(x0 + side), Units(y0)},
            {Units(x0 + side), Units(y0 + side)},
            {Units(x0), Units(y0 + side)}};
}

// Raises the stop flag for its lifetime.
struct CancelGuard {
    CancelGuard() { ComputationCancelled = 1; }
    ~CancelGuard() { ComputationCancelled = 0; }
};

}  // namespace mivra::test
