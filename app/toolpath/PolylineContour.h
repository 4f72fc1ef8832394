#pragma once
// A plain point polyline of a rub-out pass, kept in a Tarray (records keyed
// 1, 2, 3, ...) that owns the point blocks.

#include <cstdint>

struct PolylineContour {
    double* points;      // x, y pairs in dots, without the layer's path origin; a tracked block
    int32_t pointCount;  // a closed polyline repeats its first point at the end
    // round(v) = floor(v + 0.5) of the extreme points with the path origin added.
    int32_t left;    // min x
    int32_t top;     // max y
    int32_t right;   // max x
    int32_t bottom;  // min y
};
