#pragma once
// Markers of rectangles of the board (rub-out regions) on the board canvas,
// and the colour blend of shaded drawing passes.

#include <cstdint>

#include "app/core/ColorMap.h"
#include "app/geometry/CanvasService.h"

// A marker over four corner points (canvas pixels, in order around the
// rectangle): the outline through the corners and a square of half-side
// `size` about each corner.  Mode 1 draws with XOR, so a second drawing
// takes the marker away; any other mode copies.  The pen is one pixel wide.
void DrawObjectMarker(ColorWord color, const CanvasPoint corners[4], int32_t size, int mode);

// Step k of n on the way from c1 to c2, per channel (red, green, blue):
// the low byte of floor(c1 - k (c1 - c2) / n + 0.5); k = 0 gives c1, k = n
// gives c2.  The top byte is 0.
ColorWord BlendColor(ColorWord c1, ColorWord c2, int32_t k, int32_t n);
