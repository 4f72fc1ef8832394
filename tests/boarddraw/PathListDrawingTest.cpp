// Path lists (path units) and region corners of a layer on a recording
// canvas: the mapping with path origin, rotation and bottom view, the
// closing point, the pen rules, and the region marker.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/boarddraw/LayerDrawContext.h"
#include "app/boarddraw/RegionMarkers.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/CanvasService.h"
#include "tests/boarddraw/RecordingCanvas.h"

using mivra::test::CanvasCall;
using mivra::test::CanvasFixtureState;
using MvVCalcBIB::IntPoint;

namespace {

// Test points are multiples of this, so they land on whole dots: 10 * kUnit is 254000 path units,
// which is dot 10.
constexpr int32_t kUnit = 25400;  // path units a dot

// A path layer mapped at two pixels a dot with the screen origin (10, 20).
std::unique_ptr<CNCVector> MappedLayer(double pathOffsetX = 0, double pathOffsetY = 0) {
    auto layer = std::make_unique<CNCVector>(1, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0);
    // The path origin is given in dots: with (3, 4) the path point (0, 0) lies at dot (3, 4)
    // before the view scale is applied.
    layer->SetRelativeOffset(pathOffsetX, pathOffsetY);
    ViewRecord view;
    view.ViewScaleX = view.ViewScaleY = view.ViewPenScale = 2;
    view.ViewScreenOriginX = 10;
    view.ViewScreenOriginY = 20;
    SetupLayerDrawContext(*layer, LayerKind::kUnset, view);
    return layer;
}

class PathListDrawing : public ::testing::Test {
protected:
    // The view options are global. Resetting them here also covers a test that an ASSERT leaves
    // early, so its flags cannot change the pens of the next one.
    void TearDown() override { BoardView = BoardViewOptions{}; }
};

}  // namespace

TEST_F(PathListDrawing, PathIsClosedAndMappedWithItsPathOrigin) {
    CanvasFixtureState state;
    auto layer = MappedLayer(3, 4);
    // Three corners without a repeat of the first, so the closing point has to come from the
    // drawing code.
    const MvVCalcBIB::Path square{IntPoint(0, 0), IntPoint(10 * kUnit, 0), IntPoint(10 * kUnit, 5 * kUnit)};
    // The second path is empty and must add no polyline, hence the single line expected below.
    layer->DrawPathList({square, {}}, 0x00FF00, 4);
    const auto lines = state.canvas.Drawn(CanvasCall::Polyline);
    ASSERT_EQ(lines.size(), 1u);
    // Screen = (dot + origin) x 2 + screen origin (the layer's offset of the
    // path origin is part of the mapping once, through the point).
    const CanvasPoint first{ScreenTrunc(layer->ScreenXOf(3)), ScreenTrunc(layer->ScreenYOf(4))};
    // Five points for three corners: the first one appears twice at the start and once more at the
    // end to close the path. At two pixels a dot, 10 dots across give 20 pixels and 5 dots down
    // give 10.
    const std::vector<CanvasPoint> expected{first, first, {first.x + 20, first.y}, {first.x + 20, first.y + 10}, first};
    EXPECT_EQ(lines[0].points, expected);
    EXPECT_EQ(lines[0].penColor, 0x00FF00u);
    EXPECT_EQ(lines[0].penWidth, 4);
}

TEST_F(PathListDrawing, PenRulesThinPensMergeOptionAndNegativeWidths) {
    struct Case {
        const char* name;
        uint32_t viewFlags;
        bool mergePen;
        int32_t width;
        int32_t expectedWidth;
        CanvasRop expectedRop;
    };
    // The thin-pen flag and a negative width both end in width 0, and only the merge option
    // changes the raster operation.
    const Case cases[] = {
        {"plain", 0, false, 6, 6, CanvasRop::Copy},
        {"thin-pen flag", kViewToolWidthChains, false, 6, 0, CanvasRop::Copy},
        {"negative width", 0, false, -3, 0, CanvasRop::Copy},
        {"merge pen", 0, true, 6, 6, CanvasRop::Merge},
    };
    for (const Case& c : cases) {
        // A new canvas for each case, so the recorded polylines are those of this case alone.
        CanvasFixtureState state;
        BoardView.CurrentViewFlags = c.viewFlags;
        BoardView.MergePenOption = c.mergePen;
        auto layer = MappedLayer();
        layer->DrawPath({IntPoint(0, 0), IntPoint(kUnit, kUnit)}, 0x123456, c.width);
        const auto lines = state.canvas.Drawn(CanvasCall::Polyline);
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_EQ(lines[0].penWidth, c.expectedWidth) << c.name;
        EXPECT_EQ(lines[0].rop, c.expectedRop) << c.name;
        BoardView = BoardViewOptions{};
    }
}

TEST_F(PathListDrawing, RotatedAndBottomViewLayersTurnAndMirrorThePoints) {
    CanvasFixtureState state;
    auto layer = MappedLayer();
    layer->Rotated = 1;
    layer->RotCos = 0;  // a quarter turn about (0, 0)
    layer->RotSin = 1;
    layer->DrawPath({IntPoint(10 * kUnit, 0)}, 0xFFFFFF, 0);
    // (10, 0) turns to (0, -10): x = 10, y = -20 + 20.
    auto lines = state.canvas.Drawn(CanvasCall::Polyline);
    ASSERT_EQ(lines.size(), 1u);
    // A path of one point still reaches the canvas as a polyline, so the turn can be read from its
    // first point.
    EXPECT_EQ(lines[0].points[0], (CanvasPoint{ScreenTrunc(layer->ScreenXOf(0)), ScreenTrunc(layer->ScreenYOf(-10))}));

    layer->Rotated = 0;
    layer->Mirrored = 1;
    // Drawn() searches all calls since the last clear. Without this the rotated polyline would be
    // counted too, and the size check would find two.
    state.canvas.calls.clear();
    layer->DrawPath({IntPoint(0, 10 * kUnit), IntPoint(kUnit, 10 * kUnit)}, 0xFFFFFF, 0);
    lines = state.canvas.Drawn(CanvasCall::Polyline);
    ASSERT_EQ(lines.size(), 1u);
    // Bottom view negates y before scaling and uses its own offset: dot 10 becomes -20 pixels plus
    // ScreenOffsetYMirrored.
    EXPECT_EQ(lines[0].points[0].y, ScreenTrunc(-10 * 2 + layer->ScreenOffsetYMirrored));
}

TEST_F(PathListDrawing, RegionCornersTurnWithTheLayerAndBoundTheirBitmapBox) {
    auto layer = MappedLayer(5, 0);
    // At 1000 dots an inch the region covers x 10 to 50 and y 20 to 30 in dots. The path origin
    // then moves x to 15 and 55.
    layer->View.ViewResolution = 1000;
    const double region[4] = {0.010, 0.020, 0.050, 0.030};  // inches
    double c[8];
    layer->WorldRectCorners(c, region);
    EXPECT_EQ(std::vector<double>(c, c + 8), (std::vector<double>{15, 20, 55, 20, 55, 30, 15, 30}));

    layer->Rotated = 1;
    layer->RotCos = 0;  // a quarter turn about (0, 0)
    layer->RotSin = 1;
    layer->WorldRectCorners(c, region);
    // (x, y) about (0, 0) turns to (y, -x), then the path origin 5 is added.
    EXPECT_NEAR(c[0], 25, 1e-9);
    // The first corner (10, 20) turns to (20, -10), and adding 5 to x gives (25, -10). The origin
    // itself is not turned.
    EXPECT_NEAR(c[1], -10, 1e-9);
    TRect box{};
    layer->WorldRectToBitmap(box, region);
    // The turned corners are (25, -10), (25, -50), (35, -50) and (35, -10). The box takes their
    // smallest and largest values, so top is below zero and less than bottom.
    EXPECT_EQ(box.left, 25);
    EXPECT_EQ(box.right, 35);
    EXPECT_EQ(box.top, -50);
    EXPECT_EQ(box.bottom, -10);
}

TEST_F(PathListDrawing, ObjectMarkerDrawsOutlineAndCornerSquaresInXorThenRestoresTheRop) {
    CanvasFixtureState state;
    const CanvasPoint corners[4] = {{10, 10}, {50, 10}, {50, 30}, {10, 30}};
    DrawObjectMarker(0x008000, corners, 5, 1);
    const auto lines = state.canvas.Drawn(CanvasCall::Polyline);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].points, (std::vector<CanvasPoint>{{10, 10}, {50, 10}, {50, 30}, {10, 30}, {10, 10}}));
    EXPECT_EQ(lines[3].points.front(), (CanvasPoint{45, 25}));
    for (const CanvasCall& c : lines) EXPECT_EQ(c.rop, CanvasRop::Xor);
    EXPECT_EQ(state.canvas.Rop(), CanvasRop::Copy);
}
