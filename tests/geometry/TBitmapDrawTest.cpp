/*
 * Checks the stamps, fit tests and segment sweeps of TBitmapDraw by running them beside slow
 * pixel-by-pixel models on equal bitmaps. The models take their shape from the drawing object's
 * own Spans(), so they judge how a footprint is applied, while separate tests hold the spans to
 * fixed tables and circle bounds. Random cases come from generators with fixed seeds, so a failing
 * case repeats. A footprint exists once SetToolSize has succeeded, so that call comes first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <vector>

#include "app/core/TrackedHeap.h"
#include "app/geometry/Asm_utils.h"
#include "app/geometry/Raster1.h"
#include "app/geometry/TBitmapDraw.h"

namespace {

// A raster in a buffer of exactly its rows (no slack), so that ASan sees
// every byte a stamp touches past the end.
struct TightRaster {
    int width;
    int height;
    int stride;
    std::vector<uint8_t> bytes;

    TightRaster(int w, int h, int s) : width(w), height(h), stride(s), bytes(static_cast<size_t>(s) * h) {}
    // Pixels are packed eight to a byte, leftmost in the highest bit: x = 10 lies in byte 1 under
    // mask 0x20. Nothing is range checked.
    bool Get(int x, int y) const { return bytes[y * stride + x / 8] & (0x80 >> (x & 7)); }
    void Set(int x, int y) { bytes[y * stride + x / 8] |= 0x80 >> (x & 7); }
};

std::map<int, int> SpanTable(const TBitmapDraw& draw) {
    std::map<int, int> table;
    for (const FootprintSpan& span : draw.Spans()) table[span.dy] = span.halfWidth;
    return table;
}

// Reference stamp: every footprint pixel one by one, skipping the outermost
// row and column.
void NaiveStamp(TightRaster& r, const TBitmapDraw& draw, int x, int y) {
    for (const FootprintSpan& span : draw.Spans()) {
        for (int dx = -span.halfWidth; dx <= span.halfWidth; ++dx) {
            int px = x + dx, py = y + span.dy;
            if (px >= 1 && px <= r.width - 2 && py >= 1 && py <= r.height - 2) r.Set(px, py);
        }
    }
}

// True when the square of the given radius around the centre leaves the raster. Touching the
// outermost column is still allowed: with radius 3 and width 40, x from 3 to 36 is not near the
// border.
bool NearBorder(const TightRaster& r, int radius, int x, int y) {
    return x + radius > r.width - 1 || x < radius || y + radius > r.height - 1 || y < radius;
}

bool NaiveFitsInside(const TightRaster& r, const TBitmapDraw& draw, int x, int y) {
    if (NearBorder(r, draw.Radius(), x, y)) return true;
    for (const FootprintSpan& span : draw.Spans())
        for (int dx = -span.halfWidth; dx <= span.halfWidth; ++dx)
            if (!r.Get(x + dx, y + span.dy)) return false;
    return true;
}

bool NaiveFitsOutside(const TightRaster& r, const TBitmapDraw& draw, int x, int y) {
    bool border = NearBorder(r, draw.Radius(), x, y);
    for (const FootprintSpan& span : draw.Spans()) {
        int py = y + span.dy;
        // The two directions differ at the border: rows above or below the raster are passed over,
        // while a column beyond the left or right edge makes the answer no.
        if (border && (py < 0 || py > r.height - 1)) continue;
        for (int dx = -span.halfWidth; dx <= span.halfWidth; ++dx) {
            int px = x + dx;
            // Must come before Get, which would turn px = -1 into pixel 7 of the same row, because
            // -1 / 8 is 0 and -1 & 7 is 7.
            if (border && (px < 0 || px > r.width - 1)) return false;
            if (r.Get(px, py)) return false;
        }
    }
    return true;
}

TEST(TBitmapDraw, SmallFootprintsHaveTheirSpanTables) {
    // A half-width of n covers 2n + 1 pixels, so this footprint has rows of 1, 3 and 3. The tables
    // are not mirrored about row 0.
    const std::map<int, int> sizeTwo{{-1, 0}, {0, 1}, {1, 1}};
    const std::map<int, int> sizeFive{{-2, 0}, {-1, 1}, {0, 2}, {1, 2}, {2, 1}};
    struct Case {
        int size;
        int built;
        std::map<int, int> spans;
    } cases[] = {{0, 2, sizeTwo}, {1, 2, sizeTwo}, {2, 2, sizeTwo}, {3, 3, sizeTwo}, {5, 5, sizeFive}};
    std::vector<uint8_t> bits(64);
    for (const Case& c : cases) {
        TBitmapDraw draw(bits.data(), 16, 16, 2, 64);
        ASSERT_TRUE(draw.SetToolSize(c.size));
        EXPECT_EQ(draw.FootprintSize(), c.built) << c.size;
        EXPECT_EQ(SpanTable(draw), c.spans) << c.size;
    }
}

TEST(TBitmapDraw, FootprintRowsAndMaskWordsFollowTheSize) {
    struct Case {
        int size;
        int wordBits;
        int words;
    } cases[] = {{4, 16, 1}, {8, 16, 1}, {9, 32, 1}, {25, 32, 2}, {64, 32, 3}, {249, 32, 9}};
    std::vector<uint8_t> bits(64);
    for (const Case& c : cases) {
        TBitmapDraw draw(bits.data(), 16, 16, 2, 64);
        ASSERT_TRUE(draw.SetToolSize(c.size));
        EXPECT_EQ(draw.MaskWordBits(), c.wordBits) << c.size;
        EXPECT_EQ(draw.MaskWordsPerRow(), c.words) << c.size;
        // An even size reaches one row less than half of it: 9 gives rows -4 to 4, while 8 gives
        // rows -3 to 3, seven in all.
        const int reach = c.size % 2 ? (c.size - 1) / 2 : c.size / 2 - 1;
        auto table = SpanTable(draw);
        EXPECT_EQ(table.begin()->first, -reach) << c.size;
        EXPECT_EQ(table.rbegin()->first, reach) << c.size;
        EXPECT_EQ(static_cast<int>(table.size()), 2 * reach + 1) << c.size;
    }
}

// Each row takes its half-width where the sampled circle enters it: rows
// above the centre get the inner width of their band, rows below the outer.
TEST(TBitmapDraw, SpansLieBetweenInnerAndOuterCircle) {
    std::vector<uint8_t> bits(64);
    for (int size = 4; size <= 260; ++size) {
        TBitmapDraw draw(bits.data(), 16, 16, 2, 64);
        ASSERT_TRUE(draw.SetToolSize(size));
        const double f = size * 0.5 - 0.5;
        for (const FootprintSpan& span : draw.Spans()) {
            // Distances from the centre to the near and far edge of the pixel row. For size 9, f
            // is 4 and row 4 runs from 3.5 to 4.5; the far edge lies outside the circle, where max
            // turns 16 - 20.25 into 0 before the root. The bounds then allow half-widths from -1
            // to 3.
            const double near = std::abs(span.dy) - 0.5, far = std::abs(span.dy) + 0.5;
            const double outer = std::sqrt(std::max(0.0, f * f - near * near));
            const double inner = std::sqrt(std::max(0.0, f * f - far * far));
            EXPECT_LE(span.halfWidth, std::floor(outer + 0.5) + 1) << size << " row " << span.dy;
            EXPECT_GE(span.halfWidth, std::floor(inner + 0.5) - 1) << size << " row " << span.dy;
        }
    }
}

TEST(TBitmapDraw, UnchangedSizeDoesNotRebuildAndFailedBuildLeavesNoFootprint) {
    Raster1 raster;
    ASSERT_TRUE(raster.Create(40, 40));
    TBitmapDraw draw(raster);
    ASSERT_TRUE(draw.SetToolSize(9));
    // Armed after the first build, so the raster and footprint 9 have their memory. Had the
    // repeated call for 9 allocated anything, it would have met the refusal meant for 11.
    SetTrackedHeapFailuresForTesting(1);
    EXPECT_TRUE(draw.SetToolSize(9));  // no allocation asked for
    EXPECT_FALSE(draw.SetToolSize(11));
    SetTrackedHeapFailuresForTesting(0);
    EXPECT_EQ(draw.FootprintSize(), 0);
    draw.Stamp(20, 20);
    EXPECT_TRUE(draw.FitsOutside(20, 20));
    EXPECT_FALSE(draw.SetToolSize(TBitmapDraw::kMaxFootprintSize + 1));
    // The size that failed above has to be built now: a failed build must not leave 11 behind as
    // the current size, or this call would count as unchanged and return without a footprint.
    EXPECT_TRUE(draw.SetToolSize(11));
    draw.Stamp(20, 20);
    EXPECT_TRUE(raster.Pixel(20, 20));
}

// The masked stamp, the clipped stamp and a pixel-by-pixel stamp agree for
// every bit phase, next to every border, on rasters with and without row
// padding and with no slack after the last row.
TEST(TBitmapDraw, MaskedClippedAndNaiveStampsAgree) {
    std::mt19937 random(7);
    const int sizes[] = {2, 3, 4, 5, 7, 8, 9, 12, 16, 17, 24, 25, 31, 32, 33, 40, 63, 64, 65, 100};
    // Width 97 needs all 13 bytes of its stride and 261 all 33, while 130 needs 17 of 20. Whole
    // buffers are compared later, so the three padding bytes must come through unchanged too.
    struct Geometry {
        int width, height, stride;
    } geometries[] = {{97, 83, 13}, {130, 120, 20}, {261, 270, 33}};
    int maskedStamps = 0;
    for (const Geometry& g : geometries) {
        for (int size : sizes) {
            TightRaster base(g.width, g.height, g.stride);
            for (auto& b : base.bytes) b = static_cast<uint8_t>(random() & random() & random());
            for (int trial = 0; trial < 24; ++trial) {
                int x, y;
                if (trial < 8) {  // every phase, away from the border when it fits
                    x = g.width / 2 - g.width / 2 % 8 + trial;
                    y = g.height / 2;
                } else {  // anywhere, including outside the raster
                    x = static_cast<int>(random() % (g.width + 2 * size)) - size;
                    y = static_cast<int>(random() % (g.height + 2 * size)) - size;
                }
                TightRaster stamped = base, clipped = base, naive = base, masked = base;
                TBitmapDraw a(stamped.bytes.data(), g.width, g.height, g.stride,
                              static_cast<int>(stamped.bytes.size()));
                TBitmapDraw b(clipped.bytes.data(), g.width, g.height, g.stride,
                              static_cast<int>(clipped.bytes.size()));
                TBitmapDraw c(masked.bytes.data(), g.width, g.height, g.stride, static_cast<int>(masked.bytes.size()));
                ASSERT_TRUE(a.SetToolSize(size) && b.SetToolSize(size) && c.SetToolSize(size));
                a.Stamp(x, y);
                b.StampClipped(x, y);
                NaiveStamp(naive, a, x, y);
                EXPECT_EQ(stamped.bytes, naive.bytes) << "size " << size << " at " << x << "," << y;
                EXPECT_EQ(clipped.bytes, naive.bytes) << "size " << size << " at " << x << "," << y;
                // StampMasked may decline a position by returning false, and then its result is
                // not compared. The count at the end makes sure that the masked path has run in
                // more than 300 of the 1440 trials.
                if (c.StampMasked(x, y)) {
                    ++maskedStamps;
                    EXPECT_EQ(masked.bytes, naive.bytes) << "size " << size << " at " << x << "," << y;
                }
            }
        }
    }
    EXPECT_GT(maskedStamps, 300);
}

TEST(TBitmapDraw, StampsNeverTouchTheOutermostRowsAndColumns) {
    Raster1 raster;
    ASSERT_TRUE(raster.Create(50, 40));
    TBitmapDraw draw(raster);
    ASSERT_TRUE(draw.SetToolSize(15));
    for (int x = -10; x < 60; x += 3)
        for (int y : {-5, 0, 1, 3, 20, 36, 38, 39, 45}) draw.Stamp(x, y);
    draw.StampSegment(-20, -20, 70, 60);
    for (int x = 0; x < 50; ++x) EXPECT_FALSE(raster.Pixel(x, 0) || raster.Pixel(x, 39)) << x;
    for (int y = 0; y < 40; ++y) EXPECT_FALSE(raster.Pixel(0, y) || raster.Pixel(49, y)) << y;
    EXPECT_TRUE(raster.Pixel(1, 1) && raster.Pixel(48, 38) && raster.Pixel(25, 20));
}

TEST(TBitmapDraw, FitTestsAgreeWithPixelByPixelTests) {
    std::mt19937 random(11);
    for (int size : {2, 3, 5, 8, 9, 16, 25, 33, 64}) {
        for (bool mostlySet : {true, false}) {
            TightRaster r(101, 77, 13);
            // A pixel departs from the prevailing value with a chance of one in size x size + 20,
            // for example 1 in 84 for size 8, so that both answers can occur.
            for (int y = 0; y < r.height; ++y)
                for (int x = 0; x < r.width; ++x)
                    if ((random() % (size * size + 20) != 0) == mostlySet) r.Set(x, y);
            TBitmapDraw draw(r.bytes.data(), r.width, r.height, r.stride, static_cast<int>(r.bytes.size()));
            ASSERT_TRUE(draw.SetToolSize(size));
            int agreeingTrue = 0;
            for (int y = -3; y < r.height + 3; ++y) {
                for (int x = -3; x < r.width + 3; ++x) {
                    bool inside = draw.FitsInside(x, y), outside = draw.FitsOutside(x, y);
                    ASSERT_EQ(inside, NaiveFitsInside(r, draw, x, y)) << size << " at " << x << "," << y;
                    ASSERT_EQ(outside, NaiveFitsOutside(r, draw, x, y)) << size << " at " << x << "," << y;
                    agreeingTrue += mostlySet ? inside : outside;
                }
            }
            EXPECT_GT(agreeingTrue, 0);
        }
    }
}

TEST(TBitmapDraw, FitTestsAtTheBorder) {
    Raster1 raster;
    ASSERT_TRUE(raster.Create(40, 30));
    TBitmapDraw draw(raster);
    ASSERT_TRUE(draw.SetToolSize(7));
    EXPECT_TRUE(draw.FitsInside(1, 15));    // empty raster, but at the border
    EXPECT_FALSE(draw.FitsInside(20, 15));  // empty raster, away from it
    EXPECT_FALSE(draw.FitsOutside(1, 15));  // crosses the left edge
    EXPECT_FALSE(draw.FitsOutside(38, 15));
    EXPECT_TRUE(draw.FitsOutside(20, 0));  // rows above the top are ignored
    EXPECT_TRUE(draw.FitsOutside(20, 29));
    raster.SetPixel(20, 18, true);  // under the last footprint row
    EXPECT_FALSE(draw.FitsOutside(20, 15));
    EXPECT_TRUE(draw.FitsOutside(20, 14));
}

TEST(TBitmapDraw, SegmentWithEqualEndsStampsTheFootprint) {
    for (int size : {2, 5, 9, 30}) {
        Raster1 segment, stamp;
        ASSERT_TRUE(segment.Create(80, 80) && stamp.Create(80, 80));
        TBitmapDraw a(segment), b(stamp);
        ASSERT_TRUE(a.SetToolSize(size) && b.SetToolSize(size));
        a.StampSegment(40, 40, 40, 40);
        b.Stamp(40, 40);
        // A segment is expected to set the outline points as well as the spans, so they are added
        // to the plain stamp by hand before comparing.
        for (const FootprintPoint& p : b.Outline()) stamp.SetPixel(40 + p.dx, 40 + p.dy, true);
        EXPECT_EQ(std::vector<uint8_t>(segment.Bits(), segment.Bits() + segment.ImageBytes()),
                  std::vector<uint8_t>(stamp.Bits(), stamp.Bits() + stamp.ImageBytes()))
            << size;
    }
}

// The swept footprint covers every pixel near the segment and nothing far
// from it (the path points are the segment floored to whole pixels), for
// segments in every direction whose footprints cross the border.
TEST(TBitmapDraw, SegmentCoversTheSweptBand) {
    std::mt19937 random(3);
    for (int trial = 0; trial < 60; ++trial) {
        const int size = 2 + static_cast<int>(random() % 30);
        Raster1 raster;
        ASSERT_TRUE(raster.Create(120, 100));
        TBitmapDraw draw(raster);
        ASSERT_TRUE(draw.SetToolSize(size));
        const int x0 = static_cast<int>(random() % 120), y0 = static_cast<int>(random() % 100);
        const int x1 = static_cast<int>(random() % 120), y1 = static_cast<int>(random() % 100);
        draw.StampSegment(x0, y0, x1, y1);
        const double r = draw.Radius();
        for (int y = 1; y < 99; ++y) {
            for (int x = 1; x < 119; ++x) {
                const double vx = x1 - x0, vy = y1 - y0, len2 = vx * vx + vy * vy;
                // Position of the nearest point on the segment, 0 at the start and 1 at the end.
                // Equal ends make len2 zero and are treated as a single point instead of dividing
                // by it. From (0,0) to (10,0), pixel (13,4) gives 1.3, clamped to 1, and so d = 5.
                const double t = len2 ? std::clamp(((x - x0) * vx + (y - y0) * vy) / len2, 0.0, 1.0) : 0.0;
                const double d = std::hypot(x - (x0 + t * vx), y - (y0 + t * vy));
                // Between r - 2 and r + 2.5 nothing is demanded, which leaves room for the
                // rounding of circle and path. With r = 10, pixels up to 8 away must be set and
                // those beyond 12.5 clear.
                if (d <= r - 2) {
                    ASSERT_TRUE(raster.Pixel(x, y)) << size << " " << x << "," << y << " d=" << d << " seg " << x0
                                                    << "," << y0 << " " << x1 << "," << y1;
                }
                if (d > r + 2.5) {
                    ASSERT_FALSE(raster.Pixel(x, y)) << size << " " << x << "," << y << " d=" << d;
                }
            }
        }
    }
}

TEST(TBitmapDraw, InvalidRasterIsLeftAlone) {
    std::vector<uint8_t> bits(10, 0);
    // Forty rows of 5 bytes need 200 bytes and 10 are given. Choosing a size still succeeds;
    // drawing must write nothing, and the fit test answers yes.
    TBitmapDraw tooShort(bits.data(), 40, 40, 5, 10);
    ASSERT_TRUE(tooShort.SetToolSize(5));
    tooShort.Stamp(20, 20);
    tooShort.StampSegment(0, 0, 39, 39);
    EXPECT_TRUE(tooShort.FitsOutside(20, 20));
    EXPECT_EQ(bits, std::vector<uint8_t>(10, 0));
    TBitmapDraw none(nullptr, 40, 40, 5, 200);
    ASSERT_TRUE(none.SetToolSize(5));
    none.Stamp(20, 20);
}

TEST(ChordStep, FollowsTheScallopRule) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The cases with ordinary numbers fit factor x 2 x sqrt(size / 2 - 0.25) cut to a whole
    // number: 20 and 1.0 give 6.24, so 6. The result stays at least 1, also for zero, negative and
    // NaN factors, and a huge factor ends at the largest int instead of overflowing.
    struct Case {
        int size;
        double factor;
        int step;
    } cases[] = {
        {20, 1.0, 6}, {100, 2.0, 28}, {8, 1.0, 3},  {249, 0.5, 11}, {2, 1.0, 1},
        {1, 1.0, 1},  {1, 0.0, 1},    {1, -4.0, 1}, {0, nan, 1},    {20, 1e300, std::numeric_limits<int>::max()}};
    for (const Case& c : cases) EXPECT_EQ(ChordStep(c.size, c.factor), c.step) << c.size << " x " << c.factor;
}

TEST(AsmUtils, WholeBufferOperations) {
    for (int n = 1; n <= 11; ++n) {
        // 0x95 inverts to 0x6A. The guard bytes on both sides of the range would become 0xEE if
        // the inversion ran over either end.
        std::vector<uint8_t> dst(n + 2, 0x95);
        dst.front() = dst.back() = 0x11;
        InvertBytes(dst.data() + 1, n);  // unaligned on purpose
        for (int i = 1; i <= n; ++i) EXPECT_EQ(dst[i], 0x6A);
        EXPECT_EQ(dst[0], 0x11);
        EXPECT_EQ(dst[n + 1], 0x11);
    }
}

}  // namespace
