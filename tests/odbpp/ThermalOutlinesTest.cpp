// The thermal outlines: spoke bars, the ring cut by the clipping engine,
// round-capped ring segments and the bars of open thermals.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "app/core/TrackedHeap.h"
#include "app/odbpp/ThermalOutlines.h"
#include "tests/odbpp/GerberTextLines.h"
#include "tests/odbpp/OutlineArea.h"

namespace mivra::test {
namespace {

TEST(ThermalOutlines, SpokeBarCornersAndDirection) {
    EXPECT_EQ(SpokeBarOutline(0, 0, 1, 0.2), (Path{IntPoint(-10, 100000), IntPoint(-10, -100000),
                                                   IntPoint(1000010, -100000), IntPoint(1000010, 100000)}));
    // At 90 degrees the bar points to -y.
    EXPECT_EQ(SpokeBarOutline(90, 0, 1, 0.2), (Path{IntPoint(100000, 10), IntPoint(-100000, 10),
                                                    IntPoint(-100000, -1000010), IntPoint(100000, -1000010)}));
    EXPECT_GT(OutlineDoubledArea(SpokeBarOutline(30, 0.1, 0.5, 0.02)), 0);
    EXPECT_TRUE(SpokeBarOutline(0, 1, 1, 0.2).empty());
    EXPECT_TRUE(SpokeBarOutline(0, 0, 1, 0).empty());
}

TEST(ThermalOutlines, SpokeBarsOnlyForOneToThirtyTwoSpokes) {
    struct Case {
        int count;
        double inner, outer, width;
        size_t bars;
    };
    const Case cases[] = {{0, 0, 1, 0.1, 0}, {33, 0, 1, 0.1, 0}, {4, 0, 1, 0, 0},
                          {4, 1, 1, 0.1, 0}, {1, 0, 1, 0.1, 1},  {32, 0, 1, 0.01, 32}};
    for (const Case& c : cases) {
        Paths bars = {Path{IntPoint(0, 0)}};
        BuildSpokeBars(bars, 10, c.count, c.inner, c.outer, c.width);
        EXPECT_EQ(bars.size(), c.bars) << c.count;
    }
    Paths bars;
    BuildSpokeBars(bars, 45, 4, 0, 1, 0.1);
    ASSERT_EQ(bars.size(), 4u);
    EXPECT_EQ(bars[1], SpokeBarOutline(135, 0, 1, 0.1));
}

TEST(ThermalOutlines, OffsetSpokesStartAtTheEndSquares) {
    struct Case {
        double sizeX, sizeY, angle;
        int32_t shiftX, shiftY;
    };
    const Case cases[] = {
        {0.2, 0.2, 0, 0, 0},        {0.3, 0.1, 0, 100000, 0},   {0.3, 0.1, 180, -100000, 0}, {0.3, 0.1, 90, 0, 0},
        {0.1, 0.3, 90, 0, -100000}, {0.1, 0.3, 270, 0, 100000}, {0.1, 0.3, 0, 0, 0},         {0.3, 0.1, 45, 100000, 0},
    };
    for (const Case& c : cases) {
        const Path offset = OffsetSpokeBarOutline(c.sizeX, c.sizeY, c.angle, 0.5, 0.02);
        const Path centred = SpokeBarOutline(c.angle, 0, 0.5, 0.02);
        ASSERT_EQ(offset.size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(offset[i].X - centred[i].X, c.shiftX) << c.sizeX << "x" << c.sizeY << " at " << c.angle;
            EXPECT_EQ(offset[i].Y - centred[i].Y, c.shiftY) << c.sizeX << "x" << c.sizeY << " at " << c.angle;
        }
    }
}

TEST(ThermalOutlines, SubtractOutlinesCutsHoleAndSpokes) {
    Paths result;
    EXPECT_FALSE(SubtractOutlines(Path{IntPoint(0, 0), IntPoint(10, 0)}, {}, {}, result));
    const Path square = RectangleOutline(0.2, 0.2);
    ASSERT_TRUE(SubtractOutlines(square, {}, {}, result));
    ASSERT_EQ(result.size(), 1u);
    EXPECT_NEAR(AreaOf(result), 0.04, 1e-12);
    // A clockwise outer and hole count as well.
    Path clockwise = RoundedRectangleOutline(0.2, 0.2, 0.02, 0);
    Paths spokes;
    BuildSpokeBars(spokes, 0, 4, 0, 0.2, 0.02);
    ASSERT_TRUE(SubtractOutlines(clockwise, RoundedRectangleOutline(0.1, 0.1, 0.01, 0), spokes, result));
    EXPECT_EQ(result.size(), 4u);  // four corner pieces of the ring
    for (const Path& piece : result) EXPECT_GT(OutlineDoubledArea(piece), 0);
    // Nothing left: false.
    EXPECT_FALSE(SubtractOutlines(square, RectangleOutline(0.3, 0.3), {}, result));
    EXPECT_TRUE(result.empty());
}

TEST(ThermalOutlines, SquaredThermalWritesTheRingWithoutSpokes) {
    TextBuffer text = nullptr;
    int32_t length = 0;
    // No spokes (0 of them): the outer outline minus the hole only.
    ASSERT_TRUE(WriteSquaredThermal(&text, &length, CircleOutline(0.2, 96), RectangleOutline(0.1, 0.1), 0, 0, 0.02, 0,
                                    0.12, 0, false));
    double area = 0;
    for (const OutlinePoints& piece : OutlinePrimitives(text, length)) area += OutlineArea(piece);
    // The ring's outer polygon and its hole, each written with exposure on.
    EXPECT_NEAR(area, 96.0 / 2 * std::sin(2 * std::numbers::pi / 96) * 0.01 - 0.01, 1e-6);
    const int32_t before = length;
    EXPECT_FALSE(WriteSquaredThermal(&text, &length, RectangleOutline(0.1, 0.1), RectangleOutline(0.2, 0.2), 0, 4, 0.02,
                                     0, 0.2, 0, false));
    EXPECT_EQ(length, before);
    TrackedFree(&text);
}

TEST(ThermalOutlines, RoundedSegmentsWithCappedGaps) {
    Paths segments;
    // R = 0.1, r = 0.06: caps of radius 0.02 about the mid radius 0.08.
    ASSERT_TRUE(RoundedThermalSegments(segments, 0.2, 0.12, 0, 4, 0.02));
    ASSERT_EQ(segments.size(), 4u);
    const double h = std::asin((0.01 + 0.02) / 0.08), span = std::numbers::pi / 2 - 2 * h;
    const int k = std::max(4, static_cast<int>(std::ceil(span * 36 / std::numbers::pi)));
    for (const Path& segment : segments) {
        EXPECT_EQ(segment.size(), static_cast<size_t>(2 * k + 20));
        EXPECT_GT(OutlineDoubledArea(segment), 0);
    }
    // The first gap is centred at -angle: the first segment starts past it.
    ASSERT_TRUE(RoundedThermalSegments(segments, 0.2, 0.12, 30, 4, 0.02));
    const double start = std::atan2(segments[0][0].Y, segments[0][0].X);
    EXPECT_NEAR(start, -30 * std::numbers::pi / 180 + h, 1e-5);
    // Four gaps with caps take more than the ring when g/2 + t >= m sin 45.
    EXPECT_FALSE(
        RoundedThermalSegments(segments, 0.2, 0.12, 0, 4, 2 * (0.08 * std::sin(std::numbers::pi / 4) - 0.02) + 1e-6));
    EXPECT_TRUE(segments.empty());
    EXPECT_FALSE(RoundedThermalSegments(segments, 0.2, 0.2, 0, 4, 0.01));
    EXPECT_FALSE(RoundedThermalSegments(segments, 0.2, 0.1, 0, 0, 0.01));
    EXPECT_FALSE(RoundedThermalSegments(segments, 0.2, 0.1, 0, 33, 0.01));
    EXPECT_FALSE(RoundedThermalSegments(segments, 0.2, 0.1, 0, 4, -0.01));
}

TEST(ThermalOutlines, Bars) {
    const Path shortBar = BarOutline(0, 0.1, 0.02, 0.05, true);
    ASSERT_EQ(shortBar.size(), 24u);
    for (const IntPoint& p : shortBar) EXPECT_NEAR(std::hypot(p.X, p.Y - 100000), 25000, 1.0);
    // Two straight sides and two half circles of 8 steps, the last step of
    // the second closing on the first vertex.
    const Path roundBar = BarOutline(0.1, 0, 0.2, 0.05, true);
    ASSERT_EQ(roundBar.size(), 18u);
    EXPECT_EQ(roundBar[0], IntPoint(175000, 25000));
    EXPECT_EQ(roundBar[9], IntPoint(25000, -25000));  // the left half circle's end
    EXPECT_GT(OutlineDoubledArea(roundBar), 0);
    EXPECT_EQ(BarOutline(0, 0, 0.2, 0.05, false), (Path{IntPoint(100000, 25000), IntPoint(-100000, 25000),
                                                        IntPoint(-100000, -25000), IntPoint(100000, -25000)}));
    EXPECT_TRUE(BarOutline(0, 0, 0, 0.05, true).empty());
}

TEST(ThermalOutlines, OpenThermalBarsLeaveCornerGaps) {
    struct Case {
        bool round;
        double shortening;
    };
    for (const Case& c : {Case{false, 0.01 * std::sqrt(2.0)}, Case{true, 0.01}}) {
        TextBuffer text = nullptr;
        int32_t length = 0;
        ASSERT_TRUE(WriteOpenThermalBars(&text, &length, 0.2, 0.16, 0.12, 0.1, 0.01, c.round, 0, false));
        const auto bars = OutlinePrimitives(text, length);
        ASSERT_EQ(bars.size(), 4u);
        // The top bar spans the inner width less the gap; the left one the
        // inner height less the gap, in the middle of its side.
        double minX = 1, maxX = -1, minY = 1, maxY = -1;
        for (const auto& point : bars[0]) minX = std::min(minX, point.first), maxX = std::max(maxX, point.first);
        EXPECT_NEAR(maxX - minX, 0.12 - c.shortening, 2e-6);
        minX = 1, maxX = -1;
        for (const auto& point : bars[2]) {
            minX = std::min(minX, point.first), maxX = std::max(maxX, point.first);
            minY = std::min(minY, point.second), maxY = std::max(maxY, point.second);
        }
        EXPECT_NEAR(maxY - minY, 0.1 - c.shortening, 2e-6);
        EXPECT_NEAR(minX, -0.1, 2e-6);
        EXPECT_NEAR(maxX, -0.06, 2e-6);
        TrackedFree(&text);
    }
    TextBuffer text = nullptr;
    int32_t length = 0;
    EXPECT_FALSE(WriteOpenThermalBars(&text, &length, 0.2, 0.2, 0.2, 0.1, 0.01, false, 0, false));
    EXPECT_FALSE(WriteOpenThermalBars(&text, &length, 0.2, 0.2, 0.1, 0.1, 0.1, true, 0, false));
    EXPECT_EQ(length, 0);
}

}  // namespace
}  // namespace mivra::test
