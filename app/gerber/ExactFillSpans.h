#pragma once
// What the exact fills share: the shift by which outlines are moved before
// dot centres are tested, and the span writer.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/geometry/Asm_utils.h"
#include "app/gerber/ExactFill.h"

namespace exact_fill {

// Outlines are moved right and down by a hair before sampling, so that no
// outline drawn from whole or half dots runs exactly through a dot centre.
// The two shifts differ (by a ratio no simple slope has), so that an edge
// at 45 degrees is moved off the dot centres on it too.
constexpr double kSampleShiftX = 1.0 / 4096;
constexpr double kSampleShiftY = 0.6180339887 / 4096;

// Rows of the raster whose centres lie in [top, bottom]; empty (first >
// last) when none does.
inline void RowsWithin(const BitRaster& target, double top, double bottom, int64_t& first, int64_t& last) {
    first = top <= 0 ? 0 : static_cast<int64_t>(std::min(std::ceil(top), static_cast<double>(target.height)));
    last = bottom >= target.height - 1 ? target.height - 1 : static_cast<int64_t>(std::max(std::floor(bottom), -1.0));
}

// Sets or clears the dots of row `row` whose centres lie in [left, right].
inline void WriteDotSpan(const BitRaster& target, int64_t row, double left, double right, bool set) {
    if (!(left <= right) || right < 0 || left > target.width - 1) return;
    const int first = left <= 0 ? 0 : static_cast<int>(std::ceil(left));
    const int last = right >= target.width - 1 ? target.width - 1 : static_cast<int>(std::floor(right));
    if (first > last) return;
    WriteBitRun(target.bits + row * target.rowBytes, first, last, set);
}

}  // namespace exact_fill
