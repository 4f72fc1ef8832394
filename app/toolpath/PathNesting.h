#pragma once
// Bounds and nesting depths of the paths of a list: a path's depth is the
// number of other paths that hold its first point strictly inside.  Boxes are
// filed in a grid first, so the point test runs only for the paths whose box
// holds that point.

#include <cstdint>

#include "app/toolpath/clipping/MvVCalcBIB.h"

// min X, min Y, max X, max Y of the path's points; nothing written for an
// empty path.
void PathBounds(const MvVCalcBIB::Path& path, int32_t bounds[4]);

struct NestingRecord {
    int32_t depth;
    int32_t bounds[4];  // min X, min Y, max X, max Y
};

// One record per path in a tracked block (n x 20 + 20 bytes) that the
// caller frees with TrackedFree, and the greatest depth.  False, with a null
// array and zmax 0, when the block is refused.
bool ComputeNestingDepths(const MvVCalcBIB::Paths& paths, NestingRecord** records, int32_t* zmax);

// The nesting count over records whose bounds are already set: fills every
// record's depth and returns the greatest.  `stride` is the records' size in
// bytes, so callers with larger records share the count.
int32_t CountNestingDepths(const MvVCalcBIB::Paths& paths, NestingRecord* records, size_t stride);
