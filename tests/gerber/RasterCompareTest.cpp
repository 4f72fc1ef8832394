// The picture comparisons that the corpus tests rest on, against plain
// dot-by-dot counts: a comparison that missed a differing dot, or called a
// dot near an edge that is not, would let a wrong render pass.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <QImage>
#include <filesystem>
#include <fstream>
#include <random>

#include "tests/gerber/RasterCompare.h"
#include "tests/support/TestEnvironment.h"

using namespace mivra::test;

namespace {

// Blobs of copper (rectangles) on a grid, and a few single dots: edges,
// holes and isolated dots, as rendered layers have them.
CopperGrid RandomGrid(std::mt19937& random, int width, int height) {
    // Cells are one byte each, row after row, so dot (x, y) is cells[y * width + x]. The cast to
    // size_t makes the product be taken in that type rather than in int.
    CopperGrid grid{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height, 0)};
    // Corners may fall up to four dots off any side, so some blobs are cut by the border and
    // copper reaches the picture's edge, where the neighbour checks are most delicate.
    std::uniform_int_distribution<int> x(-4, width + 3), y(-4, height + 3), size(1, 12);
    for (int blob = 0; blob < 14; ++blob) {
        const int x0 = x(random), y0 = y(random), w = size(random), h = size(random);
        // Blobs 3, 7 and 11 write 0 instead of 1. They come after copper blobs, so they can cut
        // holes and notches into them.
        const uint8_t value = blob % 4 == 3 ? 0 : 1;
        // Clipping both ends keeps the writes in the grid. A blob that starts at or past the right
        // or lower side gives an empty loop.
        for (int yy = std::max(y0, 0); yy < std::min(y0 + h, height); ++yy)
            for (int xx = std::max(x0, 0); xx < std::min(x0 + w, width); ++xx) grid.cells[yy * width + xx] = value;
    }
    for (int dot = 0; dot < 30; ++dot) {
        const int xx = std::uniform_int_distribution<int>(0, width - 1)(random);
        const int yy = std::uniform_int_distribution<int>(0, height - 1)(random);
        // Turning the dot makes a lone copper dot on bare ground and a pinhole inside a blob. A
        // dot drawn twice goes back to what it was.
        grid.cells[yy * width + xx] ^= 1;
    }
    return grid;
}

// A copy with some dots turned, so that the two differ in places only.
CopperGrid Disturbed(std::mt19937& random, const CopperGrid& grid, int turned) {
    // The same cell can be drawn twice and turn back, so at most `turned` dots differ, not exactly
    // that many. The grid must not be empty: size() - 1 would wrap round to a huge range.
    CopperGrid copy = grid;
    for (int i = 0; i < turned; ++i)
        copy.cells[std::uniform_int_distribution<size_t>(0, copy.cells.size() - 1)(random)] ^= 1;
    return copy;
}

// A dot is near an edge when any dot of the square around it, 2 * reach + 1 on a side, has the
// other value: 9 dots are read for reach 1 and 25 for reach 2. The square may run over the grid's
// border, so At is also asked about coordinates outside.
bool EdgeWithin(const CopperGrid& grid, int x, int y, int reach) {
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx)
            if (grid.At(x + dx, y + dy) != grid.At(x, y)) return true;
    return false;
}

// Tells a dot of the grid from one beyond it. A dot just outside can have differing neighbours
// inside, and some of the rules below must not take it for an edge dot.
bool Inside(const CopperGrid& grid, int x, int y) { return x >= 0 && y >= 0 && x < grid.width && y < grid.height; }

// Bounds are inclusive. The box starts turned inside out, so the first copper dot sets all four
// sides; x1 is still -1 at the end when there was no copper, and then the default box is returned
// in place of the inverted one.
CopperBox PlainBox(const CopperGrid& grid) {
    CopperBox box{grid.width, grid.height, -1, -1};
    for (int y = 0; y < grid.height; ++y)
        for (int x = 0; x < grid.width; ++x)
            if (grid.At(x, y)) {
                box.x0 = std::min(box.x0, x), box.x1 = std::max(box.x1, x);
                box.y0 = std::min(box.y0, y), box.y1 = std::max(box.y1, y);
            }
    return box.x1 < 0 ? CopperBox{} : box;
}

// Every dot of the union of both boxes (ours and the shifted reference's),
// widened by the reach, looked at one by one.
Comparison PlainShifted(const CopperGrid& ours, const CopperGrid& reference, int reach, int shiftX, int shiftY) {
    Comparison c;
    // The counts and boxes are filled before the early return, since the comparison under test
    // must give them for pictures without copper too.
    c.oursCopper = ours.Count();
    c.referenceCopper = reference.Count();
    c.oursBox = PlainBox(ours);
    c.referenceBox = PlainBox(reference);
    // A copper dot is on the boundary when it lies on the picture's border or lacks one of its
    // four direct neighbours. A solid 3x3 block away from the border has 8 such dots; its centre
    // is not one.
    for (int y = 0; y < ours.height; ++y)
        for (int x = 0; x < ours.width; ++x)
            c.oursBoundary += ours.At(x, y) && !(x > 0 && y > 0 && x + 1 < ours.width && y + 1 < ours.height &&
                                                 ours.At(x - 1, y) && ours.At(x + 1, y) && ours.At(x, y - 1) &&
                                                 ours.At(x, y + 1));
    // Without copper on one side there are no two boxes to walk, so the differing and far counts
    // keep their initial values even if the other picture has copper.
    if (c.oursBox.Empty() || c.referenceBox.Empty()) return c;
    // The walk runs in our coordinates. Dot x is compared with reference dot x + shiftX, so the
    // reference's box moves by minus the shift: a left side at 10 with shift 13 lies at -3 here.
    // Negative coordinates are therefore normal.
    for (int y = std::min(c.oursBox.y0, c.referenceBox.y0 - shiftY) - reach;
         y <= std::max(c.oursBox.y1, c.referenceBox.y1 - shiftY) + reach; ++y)
        for (int x = std::min(c.oursBox.x0, c.referenceBox.x0 - shiftX) - reach;
             x <= std::max(c.oursBox.x1, c.referenceBox.x1 - shiftX) + reach; ++x) {
            const int rx = x + shiftX, ry = y + shiftY;
            if (ours.At(x, y) == reference.At(rx, ry)) continue;
            ++c.differing;
            // A difference is excused when either picture has an edge within reach of the dot,
            // each looked at in its own coordinates. The Inside tests come first, so a dot beyond
            // a picture finds no edge in that picture.
            if ((Inside(ours, x, y) && EdgeWithin(ours, x, y, reach)) ||
                (Inside(reference, rx, ry) && EdgeWithin(reference, rx, ry, reach)))
                continue;
            // The old count is tested, so the position is stored for the first far dot in row
            // order alone, and in our coordinates, not the reference's.
            if (c.farFromEdges++ == 0) c.firstFarX = x, c.firstFarY = y;
        }
    return c;
}

// These are expectations rather than assertions, so one failing case reports each field that is
// off; `what` names the sizes, round, reach and shift that produced it.
void ExpectSame(const Comparison& got, const Comparison& expected, const std::string& what) {
    EXPECT_EQ(got.oursCopper, expected.oursCopper) << what;
    EXPECT_EQ(got.referenceCopper, expected.referenceCopper) << what;
    EXPECT_EQ(got.oursBoundary, expected.oursBoundary) << what;
    EXPECT_EQ(got.differing, expected.differing) << what;
    EXPECT_EQ(got.farFromEdges, expected.farFromEdges) << what;
    EXPECT_EQ(got.firstFarX, expected.firstFarX) << what;
    EXPECT_EQ(got.firstFarY, expected.firstFarY) << what;
    EXPECT_EQ(got.oursBox.x0, expected.oursBox.x0) << what;
    EXPECT_EQ(got.oursBox.y1, expected.oursBox.y1) << what;
    EXPECT_EQ(got.referenceBox.x1, expected.referenceBox.x1) << what;
    EXPECT_EQ(got.referenceBox.y0, expected.referenceBox.y0) << what;
}

// One pair of picture sizes. Equal sizes also select how the second picture is made: as a
// disturbed copy of the first instead of a separate random one.
struct Sizes {
    int oursWidth, oursHeight, referenceWidth, referenceHeight;
};

// Equal sizes, a reference wider and lower, a reference narrower than a
// word of dots, and one dot high.
constexpr Sizes kSizes[] = {{61, 47, 61, 47}, {40, 50, 77, 23}, {29, 31, 5, 33}, {70, 1, 70, 1}};

TEST(RasterCompare, ShiftedComparisonCountsEveryDotAsThePlainWalk) {
    // The fixed seed repeats the same pictures on each run, so a failing round can be run again.
    // Adding or reordering draws changes the pictures that come after.
    std::mt19937 random(7);
    for (const Sizes& size : kSizes)
        for (int round = 0; round < 6; ++round) {
            const CopperGrid ours = RandomGrid(random, size.oursWidth, size.oursHeight);
            // A disturbed copy agrees nearly everywhere at shift 0, which tests that few
            // differences are found and none invented; independent pictures differ in large areas.
            const CopperGrid reference =
                size.oursWidth == size.referenceWidth && size.oursHeight == size.referenceHeight
                    ? Disturbed(random, ours, 20)
                    : RandomGrid(random, size.referenceWidth, size.referenceHeight);
            for (int reach = 1; reach <= 2; ++reach)
                for (const int shift : {-9, -1, 0, 2, 13}) {
                    const std::string what = std::to_string(size.oursWidth) + "x" + std::to_string(size.oursHeight) +
                                             " round " + std::to_string(round) + " reach " +
                                             std::to_string(reach) + " shift " + std::to_string(shift);
                    // The minus is applied before the division, which drops the fraction: shifts
                    // -9, -1, 0, 2 and 13 give vertical shifts 4, 0, 0, -1 and -6. The axes thus
                    // move by different amounts, and a mix-up of x and y shows.
                    ExpectSame(CompareCopperShifted(ours, reference, reach, shift, -shift / 2),
                               PlainShifted(ours, reference, reach, shift, -shift / 2), what);
                }
            // The centred comparison must equal a shifted one with reach 2 whose shift brings the
            // box centres together. The sums are twice the centres, so their difference is halved:
            // boxes 2..10 and 5..20 give (25 - 12) / 2 = 6, the half dot dropped.
            const CopperBox a = PlainBox(ours), b = PlainBox(reference);
            ExpectSame(CompareCopper(ours, reference, 2),
                       PlainShifted(ours, reference, 2, (b.x0 + b.x1 - a.x0 - a.x1) / 2,
                                    (b.y0 + b.y1 - a.y0 - a.y1) / 2),
                       "centred");
        }
}

TEST(RasterCompare, SameFrameComparisonsCountEveryDotAsThePlainWalk) {
    std::mt19937 random(11);
    for (const Sizes& size : kSizes)
        for (int round = 0; round < 6; ++round) {
            const CopperGrid source = RandomGrid(random, size.oursWidth, size.oursHeight);
            // Comparing widths is enough here, because the entries of kSizes with equal widths
            // have equal heights as well.
            const CopperGrid exported = size.oursWidth == size.referenceWidth
                                            ? Disturbed(random, source, 25)
                                            : RandomGrid(random, size.referenceWidth, size.referenceHeight);
            Difference expected;
            expected.copper = source.Count();
            FarDifference expectedFar;
            // Both pictures share their top left corner, so the frame is the larger extent on each
            // axis and takes in dots that lie in one picture alone.
            const int w = std::max(source.width, exported.width), h = std::max(source.height, exported.height);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // Counted before the equal dots are skipped: the edge count belongs to the
                    // source and takes in dots of either value, whether or not the export agrees.
                    expected.edge += Inside(source, x, y) && EdgeWithin(source, x, y, 1);
                    if (source.At(x, y) == exported.At(x, y)) continue;
                    ++expected.differing;
                    // Compare finds edges in a picture just for dots lying inside it, so a dot
                    // beyond the smaller picture is judged by the other one alone.
                    const bool sourceEdge = Inside(source, x, y) && EdgeWithin(source, x, y, 1);
                    const bool exportEdge = Inside(exported, x, y) && EdgeWithin(exported, x, y, 1);
                    if (!sourceEdge && !exportEdge && expected.farFromEdges++ == 0)
                        expected.firstFarX = x, expected.firstFarY = y;
                    // DifferingAwayFromEdges is held to a stricter rule: the neighbourhood is
                    // looked at even when the dot is outside a picture. A dot just past the
                    // smaller picture can count as near its edge here and as far above, so this
                    // count is never the larger of the two.
                    if (!EdgeWithin(source, x, y, 1) && !EdgeWithin(exported, x, y, 1) && expectedFar.count++ == 0)
                        expectedFar.firstX = x, expectedFar.firstY = y;
                }
            const std::string what = std::to_string(size.oursWidth) + "x" + std::to_string(size.oursHeight) +
                                     " round " + std::to_string(round);
            const Difference d = Compare(source, exported);
            EXPECT_EQ(d.copper, expected.copper) << what;
            EXPECT_EQ(d.edge, expected.edge) << what;
            EXPECT_EQ(d.differing, expected.differing) << what;
            EXPECT_EQ(d.farFromEdges, expected.farFromEdges) << what;
            EXPECT_EQ(d.firstFarX, expected.firstFarX) << what;
            EXPECT_EQ(d.firstFarY, expected.firstFarY) << what;
            const FarDifference far = DifferingAwayFromEdges(source, exported, w, h);
            EXPECT_EQ(far.count, expectedFar.count) << what;
            EXPECT_EQ(far.firstX, expectedFar.firstX) << what;
            EXPECT_EQ(far.firstY, expectedFar.firstY) << what;
        }
}

TEST(RasterCompare, SampledRowsCountTheDifferingDotsOfEveryEighthRow) {
    std::mt19937 random(3);
    const CopperGrid ours = RandomGrid(random, 53, 41);
    const CopperGrid reference = Disturbed(random, ours, 60);
    // With shift 40 the 53 dots of a row are compared with reference columns 40 to 92, of which 40
    // to 52 exist. Row 40 meets reference row 0 and the rows above it fall outside, so this case
    // is nearly all off the picture.
    for (const int shift : {-2, 0, 1, 40}) {
        int64_t expected = 0;
        // Rows 0, 8, 16, 24, 32 and 40 are sampled: 6 of 41 rows, or 318 dots.
        for (int y = 0; y < ours.height; y += 8)
            for (int x = 0; x < ours.width; ++x) expected += ours.At(x, y) != reference.At(x + shift, y - shift);
        EXPECT_EQ(DifferingAt(ours, reference, shift, -shift), expected) << "shift " << shift;
    }
}

// gerbv writes RGBA; other programs' pictures come as RGB, grey or
// palette PNGs: each reads as its dots' grey at half or more, and a
// picture cut short reads as nothing.
TEST(RasterCompare, PngsOfEveryKindReadAsTheirGreyAtHalf) {
    TestEnvironment environment;
    QImage picture(37, 23, QImage::Format_ARGB32);
    std::mt19937 random(5);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            // The range straddles 128, so that the dots fall on both sides of the threshold.
            const int grey = std::uniform_int_distribution<int>(100, 160)(random);
            // The channels disagree on purpose, so reading one of them in place of the grey fails:
            // grey 100 at x 0 gives green 188 and blue 155, for which qGray yields 152, copper,
            // although red is below 128. Alpha runs from 0 in the top row to 242, and qGray leaves
            // it out.
            picture.setPixel(x, y, qRgba(grey, (grey * 7 + x) % 256, 255 - grey, y * 11 % 256));
        }
    const struct {
        const char* name;
        QImage image;
    } kinds[] = {{"rgba", picture},
                 {"rgb", picture.convertToFormat(QImage::Format_RGB32)},
                 {"grey", picture.convertToFormat(QImage::Format_Grayscale8)},
                 {"palette", picture.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither)}};
    for (const auto& kind : kinds) {
        const std::string path = (environment.root() / (std::string(kind.name) + ".png")).string();
        ASSERT_TRUE(kind.image.save(QString::fromStdString(path), "PNG")) << kind.name;
        // The expected dots come from the file as Qt reads it back, since converting to grey or to
        // a palette has already changed the colours.
        const QImage stored(QString::fromStdString(path));
        int64_t expected = 0;
        const CopperGrid grid = GridFromPng(path);
        // The sizes are asserted first because the dot loop below reads the grid by the stored
        // picture's coordinates.
        ASSERT_EQ(grid.width, stored.width()) << kind.name;
        ASSERT_EQ(grid.height, stored.height()) << kind.name;
        for (int y = 0; y < stored.height(); ++y)
            for (int x = 0; x < stored.width(); ++x) {
                const uint8_t copper = qGray(stored.pixel(x, y)) >= 128;
                expected += copper;
                ASSERT_EQ(grid.At(x, y), copper) << kind.name << " at " << x << "," << y;
            }
        // Both values must occur; otherwise a reader that answered the same for each dot could
        // pass.
        EXPECT_GT(expected, 0) << kind.name;
        EXPECT_LT(expected, grid.width * grid.height) << kind.name;
        EXPECT_EQ(CopperInPng(path), expected) << kind.name;
        // Halving the file destroys it, so this comes after the checks of the whole picture.
        // GridFromPng reports the failure as width 0 and CopperInPng as -1, which keeps it apart
        // from a picture with 0 copper dots.
        std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
        EXPECT_EQ(GridFromPng(path).width, 0) << kind.name << " cut short";
        EXPECT_EQ(CopperInPng(path), -1) << kind.name << " cut short";
    }
}

}  // namespace
