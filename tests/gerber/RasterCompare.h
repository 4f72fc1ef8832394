#pragma once
// Test helpers: copper rasters as one byte per dot (1 = copper), gerbv's PNG
// output read into one, and the comparison of two rasters that may be
// placed differently (aligned on the centre of their copper).
//
// The walks over the dots live in RasterCompare.cpp, which compiles
// optimised in every build: the corpus comparisons walk tens of millions of
// dots per layer.

#include <cstdint>
#include <string>
#include <vector>

class QImage;
class Raster1;

namespace mivra::test {

struct CopperGrid {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> cells;

    uint8_t At(int x, int y) const {
        return (x >= 0 && y >= 0 && x < width && y < height) ? cells[static_cast<size_t>(y) * width + x] : 0;
    }
    int64_t Count() const;
};

// A rendered layer raster, which holds copper as clear bits.
CopperGrid GridFromRendered(const Raster1& raster);

// gerbv's PNG (white copper on black) thresholded at half grey; an empty
// grid when the picture cannot be read.
CopperGrid GridFromPng(const std::string& path);

// The copper dots of such a PNG; -1 when it cannot be read.
int64_t CopperInPng(const std::string& path);

struct CopperBox {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive; empty when x1 < x0
    bool Empty() const { return x1 < x0; }
    int Width() const { return x1 - x0 + 1; }
    int Height() const { return y1 - y0 + 1; }
};

CopperBox BoxOf(const CopperGrid& grid);

// The grid turned over left to right (flipX), top to bottom (flipY) or both.
CopperGrid Flipped(const CopperGrid& grid, bool flipX, bool flipY);

// 1 where some dot within `reach` (Chebyshev) differs from the dot itself;
// dots outside the grid count as without copper.  Window sums keep this
// linear in the grid's size.
std::vector<uint8_t> NearEdge(const CopperGrid& grid, int reach);

struct Comparison {
    int64_t oursCopper = 0;
    int64_t referenceCopper = 0;
    CopperBox oursBox;
    CopperBox referenceBox;
    int64_t oursBoundary = 0;  // copper dots of ours beside a dot without copper
    int64_t differing = 0;
    int64_t farFromEdges = 0;  // differing dots more than `reach` from any edge
    int firstFarX = -1;        // in our raster
    int firstFarY = -1;
};

// The reference's dot (x + shiftX, y + shiftY) against our dot (x, y).
Comparison CompareCopperShifted(const CopperGrid& ours, const CopperGrid& reference, int reach, int shiftX,
                                int shiftY);

// Aligns the reference on ours by the centres of their copper boxes.
Comparison CompareCopper(const CopperGrid& ours, const CopperGrid& reference, int reach);

// Dots that differ at a shift, counted on every eighth row (enough to
// choose the shift).
int64_t DifferingAt(const CopperGrid& ours, const CopperGrid& reference, int shiftX, int shiftY);

// The comparison at the shift within a dot of (shiftX, shiftY) where the
// fewest dots differ: two renders may place the picture half a dot apart.
Comparison BestAligned(const CopperGrid& ours, const CopperGrid& reference, int reach, int shiftX, int shiftY);

// Aligned first on the centres of the copper boxes.
Comparison BestAligned(const CopperGrid& ours, const CopperGrid& reference, int reach);

// Two pictures of one frame, dot for dot: the dots that differ, and those of
// them farther than one dot from an edge of either picture.
struct Difference {
    int64_t copper = 0;
    int64_t differing = 0;
    int64_t farFromEdges = 0;
    int64_t edge = 0;                    // source dots within one dot of an edge
    int firstFarX = -1, firstFarY = -1;  // in the source's picture
};

// The export's dots against the source's, both pictures of one frame.
Difference Compare(const CopperGrid& source, const CopperGrid& exported);

// Dots of two pictures of one frame, within width x height dots, that
// differ while neither picture has a dot of the other kind within one dot
// of them (dots outside a picture count as without copper); the first such
// dot.
struct FarDifference {
    int64_t count = 0;
    int firstX = -1, firstY = -1;
};

FarDifference DifferingAwayFromEdges(const CopperGrid& a, const CopperGrid& b, int width, int height);

// Two grey pictures (QImage::Format_Grayscale8) of one frame, over a's
// dots, inked above half grey: a's inked dots, the dots that differ, and of
// them those with no dot of the other kind in a within one dot (dots outside
// a count as without ink).
struct InkDifference {
    long ink = 0;
    long different = 0;
    long offEdge = 0;
};

InkDifference CompareGrey(const QImage& a, const QImage& b);

}  // namespace mivra::test
