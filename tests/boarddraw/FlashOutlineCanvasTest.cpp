// Polygon and outline flashes on the board canvas: corner and point limits,
// small diameters, the offset of a macro polygon, and clear flashes in the
// merge mode.  The layer maps one pixel to a dot.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "app/core/ColorMap.h"
#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/CanvasService.h"
#include "app/gerber/Aperture.h"
#include "app/gerber/GerberObject.h"
#include "app/gerber/GerberShape.h"
#include "tests/boarddraw/RecordingCanvas.h"

namespace mivra::test {
namespace {

GerberShape PolygonFlash(double x, double y, int32_t vertices, double diameter) {
    GerberShape s{};
    s.a = s.c = x;
    s.b = s.d = y;
    s.kind = kObjectFlash;
    s.shapeType = ApertureShapeType::kPolygon;
    s.vertices = vertices;
    s.radius = s.width = s.height = diameter;
    return s;
}

// The filled polygons of the elements drawn on a recording canvas.
std::vector<CanvasCall> FilledPolygons(const std::vector<GerberShape>& shapes, bool merge = false) {
    CanvasFixtureState state;
    ResetColorMap();
    Tarray elements(sizeof(GerberShape), 1, 1024);
    for (const GerberShape& s : shapes) elements.Append(&s, static_cast<uint64_t>(elements.Count() + 1));
    CNCVector layer(0, nullptr, nullptr, nullptr, nullptr, &elements, 0, 0, 0, 0);
    CanvasMergeMode = merge ? 1 : 0;
    layer.DrawElements(0x10000);
    EndCanvasDrawing();
    return state.canvas.Drawn(CanvasCall::Polygon);
}

TEST(FlashOutlines, CornerAndPointLimitsAndSmallDiameters) {
    std::vector<double> points;
    for (int k = 0; k < 2000; ++k) {
        const double t = 2 * std::numbers::pi * k / 2000;
        points.insert(points.end(), {300 * std::cos(t), 300 * std::sin(t)});
    }
    GerberShape outline = PolygonFlash(500, 500, 0, 0);
    outline.shapeType = ApertureShapeType::kOutline;
    outline.outlinePoints = points.data();
    outline.outlinePointCount = 2000;
    struct Case {
        const char* name;
        GerberShape shape;
        size_t points;  // the first repeated at the end
    } cases[] = {
        {"200 vertices are drawn as 100", PolygonFlash(500, 500, 200, 300), 101},
        {"2,000 outline points are drawn through the first 1,024", outline, 1025},
        {"no vertices draw nothing", PolygonFlash(500, 500, 0, 300), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto polygons = FilledPolygons({c.shape});
        ASSERT_EQ(polygons.size(), c.points ? 1u : 0u);
        if (c.points) {
            EXPECT_EQ(polygons[0].points.size(), c.points);
        }
    }
    // Outline points run round from the first: the 1,024th is the last drawn.
    const auto polygons = FilledPolygons({outline});
    EXPECT_NEAR(polygons[0].points[1023].x - 500, 300 * std::cos(2 * std::numbers::pi * 1023 / 2000), 1.01);
    // A diameter below one dot is drawn as one dot.
    EXPECT_EQ(FilledPolygons({PolygonFlash(500, 500, 4, 0.5)})[0].points,
              FilledPolygons({PolygonFlash(500, 500, 4, 1)})[0].points);
}

TEST(FlashOutlines, MacroPolygonIsDrawnAboutItsOffset) {
    GerberShape offset = PolygonFlash(500, 500, 4, 100);
    offset.shapeType = ApertureShapeType::kMacroPolygon;
    offset.offsetX = 200;
    offset.offsetY = -100;
    const auto shifted = FilledPolygons({offset});
    const auto centred = FilledPolygons({PolygonFlash(700, 400, 4, 100)});
    ASSERT_EQ(shifted.size(), 1u);
    EXPECT_EQ(shifted[0].points, centred[0].points);
}

TEST(FlashOutlines, ClearFlashInMergeModeIsXoredInTheLayerColour) {
    GerberShape clear = PolygonFlash(500, 500, 6, 100);
    clear.clear = 1;
    const auto merged = FilledPolygons({clear, PolygonFlash(800, 500, 6, 100)}, true);
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0].rop, CanvasRop::Xor);
    EXPECT_EQ(merged[0].brushColor, LayerFlashPalette[0]);
    // The next dark flash sets pen and brush again, in the merge mode.
    EXPECT_EQ(merged[1].rop, CanvasRop::Merge);
    EXPECT_EQ(merged[1].brushColor, LayerFlashPalette[0]);
    // Outside the merge mode a clear flash erases in the background colour.
    const auto plain = FilledPolygons({clear});
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].rop, CanvasRop::Copy);
    EXPECT_EQ(plain[0].brushColor, MapColor(kColorDesktop));
    EXPECT_EQ(plain[0].penColor, MapColor(kColorDesktop));
}

}  // namespace
}  // namespace mivra::test
