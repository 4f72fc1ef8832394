#pragma once
// Test helper: a layer rendered under a construction mirror against its
// unmirrored render flipped (mirror X, mirror Y) or turned (both) as the
// mirror moves the layer's points.

#include <cmath>

#include "tests/gerber/RasterCompare.h"
#include "tests/gerber/RenderFixture.h"

namespace mivra::test {

// The mirror negates x (bit 1) and y (bit 2) in dots, and each render adds
// its own offsets, so a dot i of the plain render lands on the dot
// round(plainOffset + mirroredOffset) - i of the mirrored one.  Dots that
// differ count as far from edges when no edge of either raster lies within
// one dot.
// `unmirrored` is the plain render's grid (GridFromRendered), made once for
// the mirrors it is held against.
inline Comparison CompareWithPlainFlipped(const RenderedLayer& plain, const CopperGrid& unmirrored,
                                          const RenderedLayer& mirrored, int mirrorBits) {
    const bool flipX = mirrorBits & 1;
    const bool flipY = mirrorBits & 2;
    const CopperGrid flipped = Flipped(unmirrored, flipX, flipY);
    // The flipped dot f of a plain dot i against the mirrored dot of i.
    auto shift = [](bool flip, int size, double plainOffset, double mirroredOffset) {
        return flip ? size - 1 - static_cast<int>(std::lround(plainOffset + mirroredOffset))
                    : static_cast<int>(std::lround(plainOffset - mirroredOffset));
    };
    return CompareCopperShifted(GridFromRendered(mirrored.raster), flipped, 1,
                                shift(flipX, flipped.width, plain.offsetX, mirrored.offsetX),
                                shift(flipY, flipped.height, plain.offsetY, mirrored.offsetY));
}

inline Comparison CompareWithPlainFlipped(const RenderedLayer& plain, const RenderedLayer& mirrored, int mirrorBits) {
    return CompareWithPlainFlipped(plain, GridFromRendered(plain.raster), mirrored, mirrorBits);
}

}  // namespace mivra::test
