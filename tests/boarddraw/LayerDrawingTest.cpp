// Drawing of a layer's elements, arcs, streams and marker on a recording
// canvas.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "app/boarddraw/LayerDrawContext.h"
#include "app/core/ColorMap.h"
#include "app/core/Tarray.h"
#include "app/core/TrackedHeap.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/CanvasService.h"
#include "app/gerber/Aperture.h"
#include "app/gerber/GerberObject.h"
#include "app/gerber/GerberShape.h"
#include "tests/boarddraw/ElementShapes.h"
#include "tests/boarddraw/RecordingCanvas.h"

using mivra::test::CanvasCall;
using mivra::test::CanvasFixtureState;
using mivra::test::Draw;
using mivra::test::Flash;

namespace {

// An imported layer over the given elements, mapped one pixel a dot with
// the origin at (0, 0).
struct ElementLayer {
    // The array is filled before the layer is built over it. The colour map is reset last, so a
    // test that wants its own palette entry sets it after building the fixture.
    explicit ElementLayer(const std::vector<GerberShape>& shapes) {
        for (const GerberShape& s : shapes) elements.Append(&s, static_cast<uint64_t>(elements.Count() + 1));
        layer = std::make_unique<CNCVector>(0, nullptr, nullptr, nullptr, nullptr, &elements, 0, 0, 0, 0);
        ResetColorMap();
    }
    // Must stay above the layer, which is given its address: reverse destruction then removes the
    // layer first.
    Tarray elements{sizeof(GerberShape), 1, 65536};
    std::unique_ptr<CNCVector> layer;
};

}  // namespace

TEST(ElementDrawing, RectangleApertureDrawIsFilledAsItsBoxInTheFlashColour) {
    CanvasFixtureState state;
    // The 10 by 4 aperture reaches 5 to each side in X and 2 in Y. Moved from (0, 0) to (20, 0) it
    // covers X from -5 to 25 and Y from -2 to 2, and the outline ends on its first corner again.
    ElementLayer fixture({Draw(0, 0, 20, 0, ApertureShapeType::kRectangle, 10, 4)});
    LayerFlashPalette[0] = 0x123456;
    fixture.layer->DrawElements(0x10000);
    EndCanvasDrawing();
    const auto polygons = state.canvas.Drawn(CanvasCall::Polygon);
    ASSERT_EQ(polygons.size(), 1u);
    EXPECT_EQ(polygons[0].points, (std::vector<CanvasPoint>{{-5, -2}, {25, -2}, {25, 2}, {-5, 2}, {-5, -2}}));
    EXPECT_EQ(polygons[0].brushColor, 0x123456u);
}

TEST(ElementDrawing, FlashesBecomeDotsLinesAndRings) {
    struct Case {
        const char* name;
        GerberShape shape;
        std::vector<int32_t> penWidths;  // of the polylines, in order
        std::vector<size_t> pointCounts;
        std::vector<CanvasPoint> rings = {};  // centre, then (outer, inner) widths
    };
    GerberShape ring = Flash(0, 0, ApertureShapeType::kCircle, 2, 2);
    ring.innerCount = 1, ring.inner1 = 1;
    // The hole is as wide as the pad, so no ring is left between them. The case expects two
    // polylines of the full 20 pixel width instead of a ring.
    GerberShape fullHole = Flash(0, 0, ApertureShapeType::kCircle, 2, 2);
    fullHole.innerCount = 1, fullHole.inner1 = 2;
    // The shape type says circle, but the sides differ, 6 by 2. It is expected as the same single
    // line as the obround, with the shorter side as pen width (2 * 10 = 20), and the hole is
    // ignored.
    GerberShape obroundWithHole = Flash(0, 0, ApertureShapeType::kCircle, 6, 2);
    obroundWithHole.innerCount = 1, obroundWithHole.inner1 = 1;
    const Case cases[] = {
        // 2 units across (20 px) with a hole of 1 unit (10 px).
        {"ring", ring, {}, {}, {{0, 0}, {20, 10}}},
        {"hole as large as the pad", fullHole, {20, 20}, {2, 2}},
        {"obround", Flash(0, 0, ApertureShapeType::kObround, 6, 2), {20}, {2}},
        {"not square, with a hole: the line alone", obroundWithHole, {20}, {2}},
    };
    for (const Case& c : cases) {
        CanvasFixtureState state;
        ElementLayer fixture({c.shape});
        // The position scales and the pen scale are separate fields. All are set to 10, so that a
        // pad 2 units across comes out 20 pixels wide.
        fixture.layer->View.ViewScaleX = fixture.layer->View.ViewScaleY = 10;
        fixture.layer->View.ViewPenScale = 10;
        fixture.layer->DrawElements(0x10000);
        EndCanvasDrawing();
        const auto lines = state.canvas.Drawn(CanvasCall::Polyline);
        // Must stop the test on a mismatch, since the loop below indexes the expected widths and
        // counts by the number of drawn lines.
        ASSERT_EQ(lines.size(), c.penWidths.size()) << c.name;
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].penWidth, c.penWidths[i]) << c.name;
            EXPECT_EQ(lines[i].points.size(), c.pointCounts[i]) << c.name;
        }
        const auto rings = state.canvas.Drawn(CanvasCall::Ring);
        // Cases without rings compare an empty list with their empty default, so an unexpected
        // ring fails them too.
        EXPECT_EQ(rings.empty() ? std::vector<CanvasPoint>{} : rings[0].points, c.rings) << c.name;
    }
}

TEST(ElementDrawing, RegionsOfAnySizeAreFilledWholeAndClosedByTheNextRegion) {
    CanvasFixtureState state;
    std::vector<GerberShape> shapes;
    // On a radius of 5000 each piece is only about 0.24 pixels long (31416 / 130000), so many
    // neighbouring points round to the same pixel. The expected count still includes them all: one
    // start and 130000 ends.
    const int pieces = 130000;
    for (int i = 0; i < pieces; ++i) {
        const double t0 = 2 * std::numbers::pi * i / pieces, t1 = 2 * std::numbers::pi * (i + 1) / pieces;
        GerberShape s = Draw(5000 * std::cos(t0), 5000 * std::sin(t0), 5000 * std::cos(t1), 5000 * std::sin(t1),
                             ApertureShapeType::kCircle, 1, 1);
        // The first piece opens the region and the rest extend it; each piece starts where the
        // previous one ended.
        s.regionState = i == 0 ? kRegionFirst : kRegionFollowing;
        shapes.push_back(s);
    }
    GerberShape second = Draw(0, 0, 10, 0, ApertureShapeType::kCircle, 1, 1);
    second.regionState = kRegionFirst;
    // Only the first piece carries the clear flag, the following one does not, yet the whole
    // region is expected to be XORed.
    second.clear = 1;
    shapes.push_back(second);
    GerberShape next = Draw(10, 0, 10, 10, ApertureShapeType::kCircle, 1, 1);
    next.regionState = kRegionFollowing;
    shapes.push_back(next);
    // A flash after the region makes the drawing close it and go back to dark elements, which is
    // why the canvas is in the merge operation again at the end.
    shapes.push_back(Flash(0, 0, ApertureShapeType::kCircle, 1, 1));
    ElementLayer fixture(shapes);
    CanvasMergeMode = 1;
    fixture.layer->DrawElements(0x10000);
    const auto polygons = state.canvas.Drawn(CanvasCall::Polygon);
    ASSERT_EQ(polygons.size(), 2u);
    EXPECT_EQ(polygons[0].points.size(), static_cast<size_t>(pieces + 1));
    EXPECT_EQ(polygons[0].rop, CanvasRop::Merge);
    // A clear region in merge mode is XORed in the trace colour; the next
    // request restores the merge.
    EXPECT_EQ(polygons[1].points.size(), 3u);
    EXPECT_EQ(polygons[1].rop, CanvasRop::Xor);
    EXPECT_EQ(polygons[1].brushColor, LayerTracePalette[0]);
    EXPECT_EQ(state.canvas.Rop(), CanvasRop::Merge);
}

TEST(ElementDrawing, LongOutlineOnARotatedLayerIsDrawnThroughItsFirst1024Points) {
    CanvasFixtureState state;
    GerberShape outline = Flash(100, 100, ApertureShapeType::kOutline, 0, 0);
    std::vector<double> points;
    const int count = 3000;
    for (int i = 0; i < count; ++i) {
        const double t = 2 * std::numbers::pi * i / count;
        points.push_back(50 * std::cos(t));
        points.push_back(50 * std::sin(t));
    }
    // The shape holds a bare pointer into the vector. It is taken after the last push_back, which
    // could have moved the storage, and the vector has to live until the drawing is done.
    outline.outlinePoints = points.data();
    outline.outlinePointCount = count;
    ElementLayer fixture({outline});
    // Cosine 0 and sine 1 make a quarter turn, so a drawing that turned the points in place would
    // change points[0] from 50 to about 0.
    fixture.layer->Rotated = 1;
    fixture.layer->RotCos = 0;
    fixture.layer->RotSin = 1;
    fixture.layer->DrawElements(0x10000);
    const auto polygons = state.canvas.Drawn(CanvasCall::Polygon);
    ASSERT_EQ(polygons.size(), 1u);
    // 1,024 of the 3,000 points, plus the first one repeated to close the outline.
    EXPECT_EQ(polygons[0].points.size(), 1025u);
    EXPECT_EQ(polygons[0].points.front(), polygons[0].points.back());
    EXPECT_EQ(points[0], 50.0);  // the layer's own points are not turned
}

TEST(ElementDrawing, MoireWithoutRingSpacingDrawsOneRing) {
    CanvasFixtureState state;
    GerberShape moire = Flash(0, 0, ApertureShapeType::kMoire, 0, 0);
    // inner1 and inner2 add up to 0, which leaves no step from one ring to the next. The million
    // in vertices must then not turn into a million drawings of the same ring. The two expected
    // polygons are the crosshair.
    moire.radius = 100, moire.inner1 = 10, moire.inner2 = -10, moire.vertices = 1000000;
    moire.cornerX[0] = 2, moire.cornerY[0] = 120;
    ElementLayer fixture({moire});
    fixture.layer->DrawElements(0x10000);
    EndCanvasDrawing();
    EXPECT_EQ(state.canvas.Count(CanvasCall::Polyline), 1);
    EXPECT_EQ(state.canvas.Count(CanvasCall::Polygon), 2);
}

TEST(ElementDrawing, HiddenLayerDrawsNothingAndTheViewFlagsComeBack) {
    CanvasFixtureState state;
    ElementLayer fixture({Flash(0, 0, ApertureShapeType::kCircle, 5, 5)});
    // Drawing works with the global view flags, so they get a recognisable value here that must be
    // found unchanged afterwards.
    BoardView.CurrentViewFlags = kViewThinToolPen | 0x2000;
    fixture.layer->View.ViewFlags = 0x40000;
    fixture.layer->DrawElements(0x10000);
    EXPECT_TRUE(state.canvas.calls.empty());
    // The same layer with the flag gone draws its flash, which shows that the empty result above
    // came from the flag and not from the element.
    fixture.layer->View.ViewFlags = 0;
    fixture.layer->DrawElements(0x10000);
    EndCanvasDrawing();
    EXPECT_EQ(state.canvas.Count(CanvasCall::Polyline), 1);
    EXPECT_EQ(BoardView.CurrentViewFlags, kViewThinToolPen | 0x2000u);
    BoardView.CurrentViewFlags = 0;
}

TEST(ElementDrawing, FarOffElementsAtTheLargestZoomStayInRange) {
    CanvasFixtureState state;
    GerberShape arc{};
    arc.kind = kObjectArc, arc.shapeType = ApertureShapeType::kCircle, arc.a = 1e9, arc.b = -1e9, arc.c = 0, arc.d = 3;
    arc.radius = 1e8, arc.width = arc.height = 1e6;
    ElementLayer fixture({Draw(-1e12, 1e12, 1e12, -1e12, ApertureShapeType::kCircle, 1e7, 1e7),
                          Flash(1e15, 1e15, ApertureShapeType::kCircle, 1e9, 1e9), arc});
    // A position of 1e15 at this scale becomes 1e21, far beyond a 32-bit integer, and converting
    // such a double is undefined in C++. Coordinates therefore have to be limited before they are
    // converted.
    fixture.layer->View.ViewScaleX = fixture.layer->View.ViewScaleY = fixture.layer->View.ViewPenScale = 1e6;
    fixture.layer->DrawElements(0x10000);
    fixture.layer->DrawElements(16);
    EndCanvasDrawing();
    for (const CanvasCall& call : state.canvas.calls)
        for (const CanvasPoint& p : call.points) {
            EXPECT_LE(std::abs(p.x), static_cast<int32_t>(kScreenCoordinateLimit));
            EXPECT_LE(std::abs(p.y), static_cast<int32_t>(kScreenCoordinateLimit));
        }
    // Without this the loop above would also pass on a canvas that recorded nothing.
    EXPECT_GT(state.canvas.Count(CanvasCall::Polyline), 0);
}

TEST(LayerDrawing, ReferenceMarkerIsCentredOnTheRoundedPosition) {
    CanvasFixtureState state;
    CNCVector layer(0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0);
    layer.ObjectKind = LayerKind::kDrill;
    // 100.4 rounds to 100 and 50.6 to 51. The arms reach 12 pixels from there: X from 88 to 112,
    // and Y starting at 39.
    layer.ScreenOffsetX = 100.4;
    layer.ScreenOffsetY = 50.6;
    BoardView.OriginMarkerOption = true;
    layer.Draw(kViewFirstPass, nullptr, 0, 0);
    // Switched off before the checks, because a failing ASSERT leaves the test at once and the
    // global option would stay on for the tests after it.
    BoardView.OriginMarkerOption = false;
    const auto lines = state.canvas.Drawn(CanvasCall::Polyline);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].points, (std::vector<CanvasPoint>{{88, 51}, {112, 51}}));
    EXPECT_EQ(lines[1].points.front(), (CanvasPoint{100, 39}));
    EXPECT_EQ(lines[1].points.size(), 6u);  // the diamond goes on from the vertical arm's end
    EXPECT_EQ(lines[0].penColor, 0x00D7FFu);
}

TEST(LayerDrawing, ViewMappingMirrorsBottomLayersInCncMode) {
    struct Case {
        bool cncMode;
        int32_t palette;
        uint8_t mirrored;
    };
    // Both conditions are needed: palette 1 alone does not mirror, and neither does CNC mode with
    // palette 0.
    for (const Case& c : {Case{true, 1, 1}, Case{true, 0, 0}, Case{false, 1, 0}}) {
        CNCVector layer(0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0);
        ViewRecord view;
        view.ViewScaleX = view.ViewScaleY = 2;
        view.ViewScreenOriginX = 10;
        view.ViewScreenOriginY = 20;
        view.ViewMirrorHeight = 100;
        view.PaletteIndex = c.palette;
        BoardView.CncModeActive = c.cncMode;
        SetupLayerDrawContext(layer, LayerKind::kTopRubOutRegions, view);
        EXPECT_EQ(layer.Mirrored, c.mirrored);
        // The origin of 10 carries an extra 0.5, so that cutting off the fraction later rounds a
        // positive position to the nearest pixel.
        EXPECT_EQ(layer.ScreenOriginX, 10.5);
        // Y = 5 at scale 2 is 10. Plain it is added, 10 + 20.5 = 30.5; mirrored it is subtracted
        // from 220.5, giving 210.5.
        EXPECT_EQ(layer.ScreenYOf(5), c.mirrored ? -10 + 220.5 : 10 + 20.5);
        EXPECT_EQ(LayerTracePalette[0], 0x0080FFu);
        EXPECT_EQ(LayerFlashPalette[1], 0x0080FFu);
    }
    // The mode and the palettes are global and were changed by the loop, so both are put back for
    // later tests.
    BoardView.CncModeActive = false;
    ResetColorMap();
}

TEST(LayerDrawing, ArcsRunFromStartToEndInTheirSenseWithAndWithoutMirror) {
    for (uint8_t mirrored : {0, 1})
        for (uint8_t ccw : {0, 1}) {
            CanvasFixtureState state;
            CNCVector layer(0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0);
            layer.Mirrored = mirrored;
            layer.ScreenOffsetYMirrored = 200;
            ArcRecord arc{};
            // The same quarter's ends serve both senses: from (110, 100) to (100, 110) is 90
            // degrees with growing angle and 270 degrees the other way.
            arc.startX = 110, arc.startY = 100, arc.endX = 100, arc.endY = 110, arc.centreX = 100, arc.centreY = 100;
            arc.counterClockwise = ccw;
            arc.radius = 10;
            EXPECT_TRUE(layer.DrawArc(arc));
            EndCanvasDrawing();
            const auto lines = state.canvas.Drawn(CanvasCall::Polyline);
            ASSERT_EQ(lines.size(), 1u);
            const auto& p = lines[0].points;
            // The count is 14 for the short and the long way alike, so it cannot tell them apart;
            // the middle point has to.
            ASSERT_EQ(p.size(), 14u);
            // Undoes the mirror, so the same expectations hold in both views: a layer Y of 110 is
            // drawn at 90, and 200 - 90 gives 110 again.
            auto layerY = [&](int32_t y) { return mirrored ? 200 - y : y; };
            EXPECT_EQ(p.front().x, 110);
            EXPECT_EQ(layerY(p.front().y), 100);
            EXPECT_EQ(p.back().x, 100);
            EXPECT_EQ(layerY(p.back().y), 110);
            // Growing angle: the short way through (107, 107); else the long way.
            const CanvasPoint middle = p[6];
            if (ccw) {
                EXPECT_GT(middle.x, 100);
                EXPECT_GT(layerY(middle.y), 100);
            } else {
                EXPECT_LT(middle.x, 100);
                EXPECT_LT(layerY(middle.y), 100);
            }
        }
}

TEST(LayerDrawing, ClimbPutsTheStartMarkerAtTheEndOfTheLastElement) {
    uint8_t stream[2 * (kElementHeaderBytes + kLineElementBytes)] = {};
    WriteLineElement(stream, {0, 0, 10, 0, 0});
    // Elements lie back to back, each a header followed by its line data, so the second begins one
    // full element length into the buffer.
    WriteLineElement(stream + kElementHeaderBytes + kLineElementBytes, {10, 0, 10, 10, 0});
    for (int32_t direction : {0, 2}) {
        CanvasFixtureState state;
        CNCVector layer(0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0);
        BoardView.ContourDirection = direction;
        // The last argument closes the chain: the stroke from (10, 10) back to (0, 0) is in no
        // element of the stream.
        layer.DrawChain(stream, sizeof stream, 2, true);
        const auto lines = state.canvas.Drawn(CanvasCall::Polyline);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].points, (std::vector<CanvasPoint>{{0, 0}, {10, 0}, {10, 10}, {0, 0}}));
        // The polyline is the same for both directions and only the marker moves: to (10, 10), the
        // end of the second element, for direction 2, and to the start (0, 0) for direction 0.
        EXPECT_EQ(layer.MarkerScreenX, direction == 2 ? 10 : 0);
        EXPECT_EQ(layer.MarkerScreenY, direction == 2 ? 10 : 0);
    }
    BoardView.ContourDirection = 0;
}

// An outline-cut path layer with the path-start option on marks where its
// path starts: a dot of the marker size (tool outlines shown) and a cross
// of half that size (centre lines shown), both in "Drill point"; nothing
// with the option off or in CNC mode.
TEST(LayerDrawing, PathStartOptionMarksTheStartOfEachOutlinePath) {
    uint8_t stream[2 * (kElementHeaderBytes + kLineElementBytes)] = {};
    WriteLineElement(stream, {30, 40, 90, 40, 0});
    WriteLineElement(stream + kElementHeaderBytes + kLineElementBytes, {90, 40, 90, 80, 0});
    ResetColorMap();
    const ColorWord drillPoint = MapColor(kColorDrillPoint);
    struct Case {
        const char* name;
        bool option;
        bool cncMode;
        bool marked;
    } cases[] = {
        {"option on", true, false, true}, {"option off", false, false, false}, {"CNC mode", true, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CanvasFixtureState state;
        CNCVector layer(0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0);
        layer.Mode = 2;
        layer.View.ViewFlags = kViewToolOutline | kViewCentreLines;
        layer.View.ViewScaleX = layer.View.ViewScaleY = layer.View.ViewPenScale = 1;
        layer.ContourList = new Tarray(sizeof(ContourRecord), 1, 10);
        ContourRecord contour{};
        // The contour gets its own heap copy instead of a pointer to the local array, which every
        // case reuses.
        contour.elements = static_cast<uint8_t*>(TrackedAlloc(static_cast<int>(sizeof stream)));
        std::memcpy(contour.elements, stream, sizeof stream);
        contour.byteLength = static_cast<int32_t>(sizeof stream);
        // Has to agree with the bytes copied above, which hold two line elements.
        contour.elementCount = 2;
        contour.state.on = 1;
        // Positions in the array count from 1, as in the Append calls of ElementLayer.
        layer.ContourList->Put(&contour, 1);
        BoardView.PathStartOption = c.option;
        BoardView.PathStartSizeInch = 0.012;  // 12 pixels at one pixel a dot
        BoardView.CncModeActive = c.cncMode;
        layer.DrawToolpaths(true);
        EndCanvasDrawing();
        // Both globals are cleared before the assertion on the marker count, which would leave the
        // test early.
        BoardView.PathStartOption = false;
        BoardView.CncModeActive = false;
        std::vector<CanvasCall> markers;
        // The layer also draws the path itself as polylines, so the markers are picked out by
        // their colour.
        for (const CanvasCall& call : state.canvas.Drawn(CanvasCall::Polyline))
            if (call.penColor == drillPoint) markers.push_back(call);
        if (!c.marked) {
            EXPECT_TRUE(markers.empty());
            continue;
        }
        // One dot and the two arms of the cross. The dot is a line of no length at (30, 40),
        // visible only through its 12 pixel pen; the arms reach 6 pixels to each side, 24 to 36
        // and 34 to 46.
        ASSERT_EQ(markers.size(), 3u);
        EXPECT_EQ(markers[0].points, (std::vector<CanvasPoint>{{30, 40}, {30, 40}}));
        EXPECT_EQ(markers[0].penWidth, 12);
        EXPECT_EQ(markers[1].points, (std::vector<CanvasPoint>{{24, 40}, {36, 40}}));
        EXPECT_EQ(markers[2].points, (std::vector<CanvasPoint>{{30, 34}, {30, 46}}));
        EXPECT_EQ(markers[1].penWidth, 0);
    }
}

TEST(LayerDrawing, StreamWithAnUnknownElementDrawsTheElementsBeforeIt) {
    uint8_t stream[2 * (kElementHeaderBytes + kLineElementBytes)] = {};
    WriteLineElement(stream, {0, 0, 10, 0, 0});
    stream[kElementHeaderBytes + kLineElementBytes] = 17;  // a length no element has
    CanvasFixtureState state;
    CNCVector layer(0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0);
    // The count still announces two elements, so the drawing has to stop at the bad length by
    // itself. The chain is left open, and the two points expected are those of the first line
    // alone.
    layer.DrawChain(stream, sizeof stream, 2, false);
    const auto lines = state.canvas.Drawn(CanvasCall::Polyline);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].points.size(), 2u);
}

TEST(LayerDrawing, ClipRectangleWidensAndIsOffOnAnExtendedDesk) {
    CNCVector layer(0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0);
    layer.View.ViewScaleX = 1;
    const TRect clip{0, 0, 100, 100};
    // At scale 1 the rectangle grows by 4 on each side, from 0 to -4 and from 100 to 104.
    layer.SetClipRect(&clip);
    EXPECT_EQ(layer.ClipValid, 1);
    EXPECT_EQ(layer.ClipRect[0], -4);
    EXPECT_EQ(layer.ClipRect[2], 104);
    // A declaration inside a function refers to the enclosing namespace, here the global one.
    // Moved into a namespace, this test would name a different variable.
    extern double ExtendedDeskHeight;
    ExtendedDeskHeight = 1;
    // The same rectangle again, so that only the desk height can have turned clipping off.
    layer.SetClipRect(&clip);
    EXPECT_EQ(layer.ClipValid, 0);
    ExtendedDeskHeight = 0;
}
