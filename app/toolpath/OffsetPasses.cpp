/*
 * Offsets a set of polygons by a distance in dots with rounded joins, then unites the result in
 * strips to resolve overlaps, and logs the time taken.
 */
#include "app/toolpath/OffsetPasses.h"

#include <chrono>
#include <cmath>

#include "app/core/DebugLog.h"
#include "app/toolpath/clipping/StripExecution.h"

int64_t DotsToPathUnits(double dots) {
    // Rounds to the nearest unit, halves upward: 0.5 dot gives 12700.
    return static_cast<int64_t>(std::floor(dots * 25400.0 + 0.5));
}

bool OffsetPolyVector(CNCVector& /*layer*/, int32_t pass, const MvVCalcBIB::Paths& input, double distance,
                      MvVCalcBIB::Paths& output) {
    using namespace MvVCalcBIB;
    const auto start = std::chrono::steady_clock::now();
    const double units = static_cast<double>(DotsToPathUnits(distance));

    Paths offset;
    MvVCalcOffset offsetter(2.0, 0.25);
    offsetter.ArcDeviation *= 254000.0;
    offsetter.AddPaths(input, JoinRound, EndPolygon);
    offsetter.Execute(offset, units);

    ExecuteInStrips(ClipUnion, {}, offset, FillNegative, FillPositive, output);

    const auto elapsed = std::chrono::steady_clock::now() - start;
    DebugPrintf("PolyVectorOffset3[pass%i]-offset: [%i ms] (%i)\n", pass,
                static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()),
                static_cast<int>(output.size()));
    // False means that no polygon is left, as when a negative distance consumes every shape.
    return !output.empty();
}
