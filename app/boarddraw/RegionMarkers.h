#pragma once
// Markers of rectangles of the board (rub-out regions) on the board canvas.

#include <cstdint>

#include "app/core/ColorMap.h"
#include "app/geometry/CanvasService.h"

// A marker over four corner points (canvas pixels, in order around the
// rectangle): the outline through the corners and a square of half-side
// `size` about each corner.  Mode 1 draws with XOR, so a second drawing
// takes the marker away; any other mode copies.  The pen is one pixel wide.
void DrawObjectMarker(ColorWord color, const CanvasPoint corners[4], int32_t size, int mode);
