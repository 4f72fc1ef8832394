/*
 * Turns one-bit rendered rasters and PNG pictures into grids of one byte per dot and measures how
 * two grids differ, keeping differences beside an edge apart from those farther off. The aligned
 * comparisons first survey each grid for copper count and box, derive or receive a shift, then
 * walk the area that holds copper. ForEachDiffering finds the unequal dots and HasEdgeNear classes
 * them, so the cost of edge tests grows with the differences and not with the picture. A shift is
 * added to a dot of ours to reach the reference's dot. Functions keep no state between calls,
 * apart from Qt's process-wide image allocation limit, which the fallback PNG reader lifts.
 */
#include "tests/gerber/RasterCompare.h"

#include <QImage>
#include <QImageReader>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "app/geometry/Raster1.h"

namespace mivra::test {

int64_t CopperGrid::Count() const {
    int64_t count = 0;
    // Counts cells equal to 1, so cells must be stored as 0 or 1, as both loaders do; the window
    // sums and bitwise tests below rest on the same rule.
    for (uint8_t cell : cells) count += cell == 1;
    return count;
}

namespace {

// The grid's dot, 0 outside it.  File-local: an inline member shared with
// the unoptimised test sources may link as their unoptimised copy.
uint8_t CellAt(const CopperGrid& grid, int x, int y) {
    // The cast comes before the multiplication so that the index of a large grid is computed in
    // size_t and does not overflow int.
    return (x >= 0 && y >= 0 && x < grid.width && y < grid.height) ? grid.cells[static_cast<size_t>(y) * grid.width + x]
                                                                    : 0;
}

// Whether a dot within `reach` (Chebyshev) of (x, y) differs from it:
// NearEdge's mark for one dot, for the few dots where two pictures differ.
bool HasEdgeNear(const CopperGrid& grid, int x, int y, int reach) {
    const uint8_t self = CellAt(grid, x, y);
    // With the whole window inside the grid, rows can be read directly without a bounds check for
    // each dot.
    if (x >= reach && y >= reach && x + reach < grid.width && y + reach < grid.height) {
        for (int dy = -reach; dy <= reach; ++dy) {
            const uint8_t* row = grid.cells.data() + static_cast<size_t>(y + dy) * grid.width;
            for (int dx = -reach; dx <= reach; ++dx)
                if (row[x + dx] != self) return true;
        }
        return false;
    }
    // Near the border CellAt supplies 0 for dots outside, so a copper dot on the outermost row or
    // column has an edge beside it for any reach of 1 or more, while an empty one there may have
    // none.
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx)
            if (CellAt(grid, x + dx, y + dy) != self) return true;
    return false;
}

// Calls differ(x, y) for every dot of rows y0, y0 + rowStep, ... up to y1
// and columns x0..x1 where a's dot (x, y) and b's dot (x + shiftX,
// y + shiftY) differ; dots outside a grid are without copper.  Where both
// rows lie inside their grids, equal runs of eight dots are passed over as
// one word: pictures of one layer differ at a small share of their dots.
template <typename DifferFn>
void ForEachDiffering(const CopperGrid& a, const CopperGrid& b, int x0, int x1, int y0, int y1, int shiftX,
                      int shiftY, int rowStep, DifferFn&& differ) {
    // Columns where both dots lie inside their grids.
    const int inner0 = std::max({x0, 0, -shiftX});
    // Example: with a 10 wide, b 8 wide and shiftX 3, b's last column 7 faces a's column 4, so
    // inner1 is at most 4. A shift of -3 would instead raise inner0 to at least 3.
    const int inner1 = std::min({x1, a.width - 1, b.width - 1 - shiftX});
    for (int y = y0; y <= y1; y += rowStep) {
        const int by = y + shiftY;
        // Without a row in both grids, or without a shared column, direct row pointers would read
        // outside the cells, so the entire row goes through CellAt.
        if (y < 0 || y >= a.height || by < 0 || by >= b.height || inner0 > inner1) {
            for (int x = x0; x <= x1; ++x)
                if (CellAt(a, x, y) != CellAt(b, x + shiftX, by)) differ(x, y);
            continue;
        }
        for (int x = x0; x < inner0; ++x)
            if (CellAt(a, x, y) != CellAt(b, x + shiftX, by)) differ(x, y);
        const uint8_t* rowA = a.cells.data() + static_cast<size_t>(y) * a.width;
        // The shift is folded into rowB, so one index x addresses both facing dots; it holds for x
        // from inner0 to inner1 only.
        const uint8_t* rowB = b.cells.data() + static_cast<size_t>(by) * b.width + shiftX;
        int x = inner0;
        // A block covers x to x + 7 and must end at inner1 or before. With inner0 = 0 and inner1 =
        // 18 the blocks start at 0 and 8, and columns 16 to 18 are left for the single-dot loop.
        for (; x + 8 <= inner1 + 1; x += 8) {
            uint64_t wordA, wordB;
            // Copied with memcpy because the rows, and above all the shifted one, need not start
            // at an address aligned for a 64-bit read. Byte order does not matter for a test of
            // equality.
            std::memcpy(&wordA, rowA + x, sizeof wordA);
            std::memcpy(&wordB, rowB + x, sizeof wordB);
            if (wordA == wordB) continue;
            for (int i = x; i < x + 8; ++i)
                if (rowA[i] != rowB[i]) differ(i, y);
        }
        for (; x <= inner1; ++x)
            if (rowA[x] != rowB[x]) differ(x, y);
        for (x = std::max(inner1 + 1, x0); x <= x1; ++x)
            if (CellAt(a, x, y) != CellAt(b, x + shiftX, by)) differ(x, y);
    }
}

// Copper count, box and (when asked) the copper dots beside a dot without
// copper, in one walk over the grid.
struct Survey {
    int64_t copper = 0;
    CopperBox box;
    // Stays 0 unless the survey was asked for the boundary.
    int64_t boundary = 0;
};

Survey SurveyOf(const CopperGrid& grid, bool withBoundary) {
    Survey survey;
    CopperBox& box = survey.box;
    // Starts inverted, so the first copper row sets both limits through min and max.
    box = CopperBox{grid.width, grid.height, -1, -1};
    const int w = grid.width, h = grid.height;
    const uint8_t* cells = grid.cells.data();
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = cells + static_cast<size_t>(y) * w;
        int64_t rowCopper = 0;
        int first = -1, last = -1;
        for (int x = 0; x < w; ++x) {
            if (!row[x]) continue;
            ++rowCopper;
            if (first < 0) first = x;
            last = x;
            if (!withBoundary) continue;
            // The position tests come first and guard the reads of the neighbours. Only the four
            // direct neighbours count, and copper on the grid's border is always boundary.
            const bool inner = x > 0 && x + 1 < w && y > 0 && y + 1 < h && row[x - 1] && row[x + 1] && row[x - w] &&
                               row[x + w];
            survey.boundary += !inner;
        }
        if (rowCopper == 0) continue;
        survey.copper += rowCopper;
        box.x0 = std::min(box.x0, first);
        box.x1 = std::max(box.x1, last);
        box.y0 = std::min(box.y0, y);
        // Rows are visited downwards, so the latest row with copper is the lowest one and needs no
        // max.
        box.y1 = y;
    }
    // A grid without copper gets the default empty box; the starting values would leave the grid's
    // width and height in x0 and y0 and skew a centre computed from them.
    if (box.x1 < 0) box = CopperBox{};
    return survey;
}

// The shift that puts the centre of the reference's copper box on ours.
void CentreShift(const CopperBox& ours, const CopperBox& reference, int* shiftX, int* shiftY) {
    *shiftX = (reference.x0 + reference.x1 - ours.x0 - ours.x1) / 2;
    *shiftY = (reference.y0 + reference.y1 - ours.y0 - ours.y1) / 2;
}

// Both surveys must belong to the grids passed with them, since their boxes limit the walk: copper
// outside its box would never be compared.
Comparison CompareSurveyed(const CopperGrid& ours, const Survey& oursSurvey, const CopperGrid& reference,
                           const Survey& referenceSurvey, int reach, int shiftX, int shiftY) {
    Comparison result;
    result.oursCopper = oursSurvey.copper;
    result.referenceCopper = referenceSurvey.copper;
    result.oursBox = oursSurvey.box;
    result.oursBoundary = oursSurvey.boundary;
    result.referenceBox = referenceSurvey.box;
    // With either side blank the walk is skipped: differing and farFromEdges stay 0, and only the
    // copper counts and boxes tell this from a match.
    if (result.oursBox.Empty() || result.referenceBox.Empty()) return result;
    // The reference's box is moved into our coordinates by subtracting the shift. With our x0 =
    // 10, the reference's x0 = 14, shiftX = 5 and reach 1, the walk starts at min(10, 9) - 1 = 8.
    const int x0 = std::min(result.oursBox.x0, result.referenceBox.x0 - shiftX) - reach;
    const int x1 = std::max(result.oursBox.x1, result.referenceBox.x1 - shiftX) + reach;
    const int y0 = std::min(result.oursBox.y0, result.referenceBox.y0 - shiftY) - reach;
    const int y1 = std::max(result.oursBox.y1, result.referenceBox.y1 - shiftY) + reach;
    ForEachDiffering(ours, reference, x0, x1, y0, y1, shiftX, shiftY, 1, [&](int x, int y) {
        ++result.differing;
        const bool oursIn = x >= 0 && y >= 0 && x < ours.width && y < ours.height;
        const int rx = x + shiftX, ry = y + shiftY;
        const bool referenceIn = rx >= 0 && ry >= 0 && rx < reference.width && ry < reference.height;
        // A picture's edges excuse a difference only at dots inside that picture; one near edge in
        // either picture is enough.
        if ((oursIn && HasEdgeNear(ours, x, y, reach)) || (referenceIn && HasEdgeNear(reference, rx, ry, reach)))
            return;
        // The walk goes row by row and left to right, so the dot kept is the topmost far one, and
        // the leftmost in its row.
        if (result.farFromEdges++ == 0) {
            result.firstFarX = x;
            result.firstFarY = y;
        }
    });
    return result;
}

// Source dots within one dot of an edge (a 3 x 3 window holding dots of
// both kinds; dots outside count as without copper), counted row by row
// from each column's three dots.
int64_t DotsNearEdges(const CopperGrid& grid) {
    const int w = grid.width, h = grid.height;
    // Column x is stored at x + 1, which leaves a zero column at each end. The sums at x = 0 and x
    // = w - 1 can then read both neighbours, and the zeros stand for dots outside.
    std::vector<uint8_t> anyCopper(static_cast<size_t>(w) + 2), allCopper(static_cast<size_t>(w) + 2);
    int64_t near = 0;
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = grid.cells.data() + static_cast<size_t>(y) * w;
        const uint8_t* above = y > 0 ? row - w : nullptr;
        const uint8_t* below = y + 1 < h ? row + w : nullptr;
        for (int x = 0; x < w; ++x) {
            const uint8_t up = above ? above[x] : 0, down = below ? below[x] : 0;
            anyCopper[x + 1] = up | row[x] | down;
            // In the first and last row one of the three dots lies outside, so the column can't be
            // all copper.
            allCopper[x + 1] = above && below ? up & row[x] & down : 0;
        }
        for (int x = 0; x < w; ++x) {
            const bool any = anyCopper[x] | anyCopper[x + 1] | anyCopper[x + 2];
            const bool all = allCopper[x] & allCopper[x + 1] & allCopper[x + 2];
            // Solid copper gives any and all, bare ground gives neither; only a mixed window
            // counts.
            near += any && !all;
        }
    }
    return near;
}

// Each row of a PNG of 8-bit RGB or RGBA dots, the kind gerbv writes, as
// copper flags (grey of at least half), read row by row: a large layer's
// picture is never held whole as 32-bit dots.  False (with *handled unset)
// for other kinds of PNG; false with *handled set when the file is broken.
template <typename RowFn>
bool ForEachCopperRowOfRgbPng(const std::string& path, int* width, int* height, bool* handled, RowFn& row) {
    *handled = false;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Declared ahead of setjmp, because a longjmp out of libpng runs no destructors for objects
    // created after it.
    std::vector<uint8_t> dots, copper;
    bool read = false;
    // libpng reports errors by jumping back here with a non-zero value, which skips the block and
    // falls through to the cleanup. An error in the header leaves *handled false, so the caller
    // may try Qt; one in the rows comes after it was set.
    if (png && info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_info(png, info);
        const int colour = png_get_color_type(png, info);
        const int channels = colour == PNG_COLOR_TYPE_RGB ? 3 : colour == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 0;
        // Interlaced pictures deliver their rows in several passes, so a single pass of
        // png_read_row would not give finished rows.
        if (channels && png_get_bit_depth(png, info) == 8 && png_get_interlace_type(png, info) == PNG_INTERLACE_NONE) {
            *handled = true;
            *width = static_cast<int>(png_get_image_width(png, info));
            *height = static_cast<int>(png_get_image_height(png, info));
            dots.resize(static_cast<size_t>(*width) * channels);
            copper.resize(static_cast<size_t>(*width));
            for (int y = 0; y < *height; ++y) {
                png_read_row(png, dots.data(), nullptr);
                const uint8_t* dot = dots.data();
                // Stepping by the channel count passes over alpha, which has no say in the
                // threshold.
                for (int x = 0; x < *width; ++x, dot += channels)
                    copper[x] = qGray(dot[0], dot[1], dot[2]) >= 128;
                row(y, copper.data());
            }
            // Set only after the last row, so a jump out of any earlier libpng call leaves it
            // false.
            read = true;
        }
    }
    png_destroy_read_struct(png ? &png : nullptr, info ? &info : nullptr, nullptr);
    std::fclose(file);
    return read;
}

// Each row of gerbv's PNG (white copper on black) as copper flags,
// thresholded at half grey; false when the picture cannot be read.
template <typename RowFn>
bool ForEachCopperRow(const std::string& path, int* width, int* height, RowFn&& row) {
    bool handled = false;
    if (ForEachCopperRowOfRgbPng(path, width, height, &handled, row)) return true;
    // Rows may already have been passed to the callback; reading the picture again through Qt
    // would deliver them twice, and CopperInPng would count them twice.
    if (handled) return false;
    // Large layers exceed the reader's default limit.
    QImageReader::setAllocationLimit(0);
    QImage image(QString::fromStdString(path));
    if (image.isNull()) return false;
    *width = image.width();
    *height = image.height();
    std::vector<uint8_t> copper(static_cast<size_t>(image.width()));
    for (int y = 0; y < image.height(); ++y) {
        // These two formats store each dot as a QRgb, so the scan line is read directly; others go
        // through pixel(), which converts dot by dot and is slower.
        if (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32) {
            const QRgb* pixels = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) copper[x] = qGray(pixels[x]) >= 128;
        } else {
            for (int x = 0; x < image.width(); ++x) copper[x] = qGray(image.pixel(x, y)) >= 128;
        }
        row(y, copper.data());
    }
    return true;
}

}  // namespace

CopperGrid GridFromRendered(const Raster1& raster) {
    CopperGrid grid{raster.Width(), raster.Height(), {}};
    grid.cells.resize(static_cast<size_t>(grid.width) * grid.height);
    const uint8_t* bits = raster.Bits();
    const size_t stride = static_cast<size_t>(raster.Stride());
    for (int y = 0; y < grid.height; ++y) {
        const uint8_t* row = bits + y * stride;
        uint8_t* cells = grid.cells.data() + static_cast<size_t>(y) * grid.width;
        // Bits run from the high end of each byte, and a clear bit is copper. Dot 10 is in byte 10
        // >> 3 = 1 under the mask 0x80 >> 2 = 0x20.
        for (int x = 0; x < grid.width; ++x) cells[x] = !(row[x >> 3] & (0x80 >> (x & 7)));
    }
    return grid;
}

CopperGrid GridFromPng(const std::string& path) {
    CopperGrid grid;
    int width = 0, height = 0;
    if (!ForEachCopperRow(path, &width, &height, [&](int y, const uint8_t* row) {
            // The size is known only once reading has begun: width and height are captured by
            // reference and filled in before the first row arrives.
            if (y == 0) grid.cells.resize(static_cast<size_t>(width) * height);
            std::copy(row, row + width, grid.cells.data() + static_cast<size_t>(y) * width);
        }))
        return CopperGrid{};
    grid.width = width;
    grid.height = height;
    return grid;
}

int64_t CopperInPng(const std::string& path) {
    int64_t copper = 0;
    int width = 0, height = 0;
    // A picture that breaks off midway yields -1, not the copper counted so far.
    if (!ForEachCopperRow(path, &width, &height,
                          [&](int, const uint8_t* row) {
                              for (int x = 0; x < width; ++x) copper += row[x] == 1;
                          }))
        return -1;
    return copper;
}

CopperBox BoxOf(const CopperGrid& grid) { return SurveyOf(grid, false).box; }

// Mirrored dot x comes from width - 1 - x: in a grid 5 wide, column 1 is taken from column 3.
// Flipping twice the same way restores the grid.
CopperGrid Flipped(const CopperGrid& grid, bool flipX, bool flipY) {
    CopperGrid flipped{grid.width, grid.height, std::vector<uint8_t>(grid.cells.size())};
    for (int y = 0; y < flipped.height; ++y)
        for (int x = 0; x < flipped.width; ++x)
            flipped.cells[static_cast<size_t>(y) * flipped.width + x] =
                CellAt(grid, flipX ? flipped.width - 1 - x : x, flipY ? flipped.height - 1 - y : y);
    return flipped;
}

// Slides a window sum along each row, then down the columns over those row sums. A row sum can
// reach 2 * reach + 1 and is kept in a byte, so reach must not exceed 127.
std::vector<uint8_t> NearEdge(const CopperGrid& grid, int reach) {
    const int w = grid.width, h = grid.height, side = 2 * reach + 1;
    std::vector<uint8_t> rowSums(grid.cells.size()), result(grid.cells.size());
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = grid.cells.data() + static_cast<size_t>(y) * w;
        uint8_t* sums = rowSums.data() + static_cast<size_t>(y) * w;
        int sum = 0;
        // Preloads all but the last dot of the first window. With reach 1 the sum starts as
        // row[0], x = 0 adds row[1], and x = 2 adds row[3] and drops row[0].
        for (int x = 0; x < std::min(reach, w); ++x) sum += row[x];
        for (int x = 0; x < w; ++x) {
            if (x + reach < w) sum += row[x + reach];
            if (x - reach - 1 >= 0) sum -= row[x - reach - 1];
            sums[x] = static_cast<uint8_t>(sum);
        }
    }
    std::vector<int> columnSums(static_cast<size_t>(w), 0);
    for (int y = 0; y < std::min(reach, h); ++y)
        for (int x = 0; x < w; ++x) columnSums[x] += rowSums[static_cast<size_t>(y) * w + x];
    for (int y = 0; y < h; ++y) {
        if (y + reach < h)
            for (int x = 0; x < w; ++x) columnSums[x] += rowSums[static_cast<size_t>(y + reach) * w + x];
        if (y - reach - 1 >= 0)
            for (int x = 0; x < w; ++x) columnSums[x] -= rowSums[static_cast<size_t>(y - reach - 1) * w + x];
        uint8_t* out = result.data() + static_cast<size_t>(y) * w;
        // A window holds both kinds when its sum is neither 0 nor full, 9 for reach 1. Solid
        // copper in a grid's corner sums to 4, so it is marked as beside an edge.
        for (int x = 0; x < w; ++x) out[x] = columnSums[x] > 0 && columnSums[x] < side * side;
    }
    return result;
}

Comparison CompareCopperShifted(const CopperGrid& ours, const CopperGrid& reference, int reach, int shiftX,
                                int shiftY) {
    return CompareSurveyed(ours, SurveyOf(ours, true), reference, SurveyOf(reference, false), reach, shiftX, shiftY);
}

Comparison CompareCopper(const CopperGrid& ours, const CopperGrid& reference, int reach) {
    const Survey oursSurvey = SurveyOf(ours, true), referenceSurvey = SurveyOf(reference, false);
    int shiftX = 0, shiftY = 0;
    // Boxes spanning columns 10 to 19 and 14 to 25 give (14 + 25 - 10 - 19) / 2 = 5. An odd sum is
    // cut towards zero, leaving half a dot, and no neighbouring shift is tried here.
    CentreShift(oursSurvey.box, referenceSurvey.box, &shiftX, &shiftY);
    return CompareSurveyed(ours, oursSurvey, reference, referenceSurvey, reach, shiftX, shiftY);
}

int64_t DifferingAt(const CopperGrid& ours, const CopperGrid& reference, int shiftX, int shiftY) {
    int64_t differing = 0;
    // Covers our frame only, so the reference's copper beyond it is not counted. With 100 rows,
    // the 13 rows 0, 8, ... 96 are read, which makes the result a sample for ranking shifts and
    // not a total.
    ForEachDiffering(ours, reference, 0, ours.width - 1, 0, ours.height - 1, shiftX, shiftY, 8,
                     [&](int, int) { ++differing; });
    return differing;
}

Comparison BestAligned(const CopperGrid& ours, const CopperGrid& reference, int reach, int shiftX, int shiftY) {
    int bestX = shiftX, bestY = shiftY;
    int64_t fewest = -1;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int64_t differing = DifferingAt(ours, reference, shiftX + dx, shiftY + dy);
            // The strict comparison keeps the first of equal shifts, in order of dy and then dx
            // from -1, so a tie does not favour the starting shift.
            if (fewest < 0 || differing < fewest) fewest = differing, bestX = shiftX + dx, bestY = shiftY + dy;
        }
    // The sampled counts only choose the shift; the result comes from a full walk over every row.
    return CompareCopperShifted(ours, reference, reach, bestX, bestY);
}

Comparison BestAligned(const CopperGrid& ours, const CopperGrid& reference, int reach) {
    int shiftX = 0, shiftY = 0;
    // The half dot that CentreShift may cut off is covered by the neighbouring shifts tried next.
    CentreShift(BoxOf(ours), BoxOf(reference), &shiftX, &shiftY);
    return BestAligned(ours, reference, reach, shiftX, shiftY);
}

Difference Compare(const CopperGrid& source, const CopperGrid& exported) {
    Difference d;
    d.copper = source.Count();
    d.edge = DotsNearEdges(source);
    // A hole or gap under two dots may show in one picture and not the
    // other: dots beside the export's own edges count as near, too.
    const int w = std::max(source.width, exported.width), h = std::max(source.height, exported.height);
    // The walk spans the larger width and height, so copper that only one picture has room for
    // counts as differing.
    ForEachDiffering(source, exported, 0, w - 1, 0, h - 1, 0, 0, 1, [&](int x, int y) {
        ++d.differing;
        if (x < source.width && y < source.height && HasEdgeNear(source, x, y, 1)) return;
        if (x < exported.width && y < exported.height && HasEdgeNear(exported, x, y, 1)) return;
        if (d.farFromEdges++ == 0) d.firstFarX = x, d.firstFarY = y;
    });
    return d;
}

FarDifference DifferingAwayFromEdges(const CopperGrid& a, const CopperGrid& b, int width, int height) {
    FarDifference d;
    ForEachDiffering(a, b, 0, width - 1, 0, height - 1, 0, 0, 1, [&](int x, int y) {
        // Unlike in Compare, a dot outside a picture is still tested against that picture, as bare
        // ground: copper on its border can make such a dot near.
        if (HasEdgeNear(a, x, y, 1) || HasEdgeNear(b, x, y, 1)) return;
        if (d.count++ == 0) d.firstX = x, d.firstY = y;
    });
    return d;
}

// Reads one byte per dot over a's size, so b must be at least as wide and as high as a.
InkDifference CompareGrey(const QImage& a, const QImage& b) {
    InkDifference counts;
    const int w = a.width(), h = a.height();
    for (int y = 0; y < h; ++y) {
        const uchar* rowA = a.constScanLine(y);
        const uchar* rowB = b.constScanLine(y);
        const uchar* above = y > 0 ? a.constScanLine(y - 1) : nullptr;
        const uchar* below = y + 1 < h ? a.constScanLine(y + 1) : nullptr;
        for (int x = 0; x < w; ++x) {
            const bool p = rowA[x] > 127;
            counts.ink += p;
            if (p == (rowB[x] > 127)) continue;
            ++counts.different;
            bool edge = false;
            // Only a's dots decide what is an edge. A missing row or column reads as no ink, so an
            // inked dot on a's border is always beside an edge.
            for (const uchar* row : {above, rowA, below})
                for (int nx = x - 1; nx <= x + 1 && !edge; ++nx) edge = (row && nx >= 0 && nx < w && row[nx] > 127) != p;
            counts.offEdge += !edge;
        }
    }
    return counts;
}

}  // namespace mivra::test
