#pragma once
// Lengths in inches to machine steps, as the controller counts them: the
// nearest step, halves rounded up (floor(inches x steps per inch + 0.5)).

#include <algorithm>
#include <cmath>
#include <cstdint>

// The rounded step count as a double: NaN for NaN, infinite for infinite.
inline double RoundedSteps(double inches, double resolutionDpi) {
    return std::floor(inches * resolutionDpi + 0.5);
}

// The step count held within int32: NaN gives 0, counts beyond the range
// the nearest end.
inline int32_t InchesToMachineSteps(double inches, double resolutionDpi) {
    const double steps = RoundedSteps(inches, resolutionDpi);
    if (std::isnan(steps)) return 0;
    return static_cast<int32_t>(std::clamp(steps, -2147483648.0, 2147483647.0));
}

// A count held within int32: counts beyond the range the nearest end.
inline int32_t ClampToInt32(int64_t steps) {
    return static_cast<int32_t>(std::clamp<int64_t>(steps, INT32_MIN, INT32_MAX));
}
