#pragma once
// Lengths in inches as the 32-bit millionths of an inch that the Gerber
// text and the symbol outlines count in: floor(v × 1,000,000 + 0.5), halves
// rounding up also below 0.  A value that is not finite or does not fit is
// never converted.

#include <cmath>
#include <cstdint>
#include <limits>

inline bool ToMillionths(double inches, int32_t& value) {
    const double scaled = std::floor(inches * 1000000.0 + 0.5);
    if (!std::isfinite(scaled) || scaled < std::numeric_limits<int32_t>::min() ||
        scaled > std::numeric_limits<int32_t>::max())
        return false;
    value = static_cast<int32_t>(scaled);
    return true;
}
