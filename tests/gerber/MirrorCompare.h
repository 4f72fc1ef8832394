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
inline Comparison CompareWithPlainFlipped(const RenderedLayer& plain, const RenderedLayer& mirrored, int mirrorBits) {
    const CopperGrid unmirrored = GridFromRendered(plain.raster);
    CopperGrid flipped{unmirrored.width, unmirrored.height, std::vector<uint8_t>(unmirrored.cells.size())};
    const bool flipX = mirrorBits & 1;
    const bool flipY = mirrorBits & 2;
    for (int y = 0; y < flipped.height; ++y)
        for (int x = 0; x < flipped.width; ++x)
            flipped.cells[static_cast<size_t>(y) * flipped.width + x] =
                unmirrored.At(flipX ? flipped.width - 1 - x : x, flipY ? flipped.height - 1 - y : y);
    // The flipped dot f of a plain dot i against the mirrored dot of i.
    auto shift = [](bool flip, int size, double plainOffset, double mirroredOffset) {
        return flip ? size - 1 - static_cast<int>(std::lround(plainOffset + mirroredOffset))
                    : static_cast<int>(std::lround(plainOffset - mirroredOffset));
    };
    return CompareCopperShifted(GridFromRendered(mirrored.raster), flipped, 1,
                                shift(flipX, flipped.width, plain.offsetX, mirrored.offsetX),
                                shift(flipY, flipped.height, plain.offsetY, mirrored.offsetY));
}

}  // namespace mivra::test
