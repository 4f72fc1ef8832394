// A layer drawn into a print picture, read back through a recording
// metafile: regions, flashes, arcs, polygons, outlines, contours, the
// negative and mirrored pictures, and pens and brushes made only on change.
// The layer maps one dot to 10 metafile units: x to x, y to -y.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "app/core/Tarray.h"
#include "app/core/TrackedHeap.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/VectorLayerRecords.h"
#include "app/gerber/Aperture.h"
#include "app/gerber/GerberObject.h"
#include "app/gerber/GerberShape.h"
#include "app/writers/LayerMetafile.h"
#include "tests/boarddraw/ElementShapes.h"
#include "tests/boarddraw/RecordingMetafile.h"

namespace mivra::test {
namespace {

// Compares the calls a layer makes on a metafile with points, widths and colours worked out by
// hand. Each test opens a recording scope before the metafile begins, then draws, ends the
// metafile and reads strokes, polygons, pens and brushes back from the scope. Shape tests go
// through PictureLayer, which builds a layer from a list of shapes; the arc-primitive, contour and
// empty-layer tests call BeginMetafile and EndMetafile themselves. Expected values are in metafile
// units, so a pen of 10 dots reads as 100.
constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF;

// Makes one edge of a region contour, with no aperture and no width of its own. The tests pass
// kRegionFirst for the edge that opens a contour and 1 for those that follow.
GerberShape Edge(double x1, double y1, double x2, double y2, int32_t state) {
    GerberShape s = Draw(x1, y1, x2, y2, ApertureShapeType::kUnknown, 0, 0);
    s.regionState = state;
    return s;
}

// The layer receives the address of elements, so the list is declared first: it is constructed
// before layer and destroyed after it.
struct PictureLayer {
    explicit PictureLayer(const std::vector<GerberShape>& shapes) {
        // The second argument counts from 1: Count() is still 0 at the first append.
        for (const GerberShape& s : shapes) elements.Append(&s, static_cast<uint64_t>(elements.Count() + 1));
        layer = std::make_unique<CNCVector>(0, nullptr, nullptr, nullptr, nullptr, &elements, 0, 0, 0, 0);
        layer->Resolution = 1000;
    }
    // The layer drawn into a fresh metafile; the count it returned.
    int Draw(bool inverted = false, bool mirrored = false) {
        // EXPECT_TRUE, because the ASSERT macros return without a value and do not compile in a
        // function returning int. Both flags are then set on every call, so no picture takes over
        // the settings of the one before.
        EXPECT_TRUE(BeginMetafile(nullptr));
        MetafileState().Inverted = inverted;
        MetafileState().Mirrored = mirrored;
        const int count = layer->DrawToMetafile();
        EndMetafile();
        return count;
    }
    Tarray elements{sizeof(GerberShape), 1, 65536};
    std::unique_ptr<CNCVector> layer;
};

// Lets the tests state expected shapes in board dots. The cast cuts off fractions, but whole and
// half dots come through exactly: (0, 0.5) becomes (0, -5).
std::vector<MetafilePoint> Units(std::initializer_list<std::pair<double, double>> dots) {
    std::vector<MetafilePoint> out;
    for (auto [x, y] : dots) out.push_back({static_cast<int32_t>(x * 10), static_cast<int32_t>(-y * 10)});
    return out;
}

TEST(MetafileDrawing, RegionContoursCloseAtTheirLastEdgeOrAreFlushed) {
    // A circle flash is recorded as a stroke, so it forces out the open contour without adding to
    // the polygons counted below.
    const GerberShape next = Flash(500, 500, ApertureShapeType::kCircle, 10, 10);
    struct Case {
        const char* name;
        std::vector<GerberShape> elements;
        // Points per polygon, in drawing order. A contour of n edges gives n + 1 points, its start
        // and then the end of each edge, so four edges give 5.
        std::vector<size_t> polygonSizes;
        bool polygonBeforeStroke;
    } cases[] = {
        {"closed square: one polygon at its last edge",
         {Edge(0, 0, 100, 0, kRegionFirst), Edge(100, 0, 100, 100, 1), Edge(100, 100, 0, 100, 1),
          Edge(0, 100, 0, 0, 1)},
         {5},
         true},
        {"open contour: flushed by the next element",
         {Edge(0, 0, 100, 0, kRegionFirst), Edge(100, 0, 100, 100, 1), next},
         {3},
         true},
        {"open contour: flushed by the next contour start",
         {Edge(0, 0, 100, 0, kRegionFirst), Edge(100, 0, 100, 100, 1), Edge(200, 0, 300, 0, kRegionFirst),
          Edge(300, 0, 300, 100, 1)},
         {3, 3},
         true},
        {"open contour: flushed at the end", {Edge(0, 0, 100, 0, kRegionFirst)}, {2}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingMetafileScope scope;
        PictureLayer fixture(c.elements);
        // The result counts elements, not polygons: two open contours of two edges each return 4
        // for two recorded polygons.
        EXPECT_EQ(fixture.Draw(), static_cast<int>(c.elements.size()));
        const auto polygons = scope.Of(MetafileCall::Polygon);
        // Must stop the test on a mismatch, since the loop indexes both lists with the same k.
        ASSERT_EQ(polygons.size(), c.polygonSizes.size());
        for (size_t k = 0; k < polygons.size(); ++k) {
            EXPECT_EQ(polygons[k].points.size(), c.polygonSizes[k]);
            EXPECT_EQ(polygons[k].brushColor, kBlack);
            EXPECT_EQ(polygons[k].penWidth, 1);
        }
    }
    RecordingMetafileScope scope;
    PictureLayer square({Edge(0, 0, 100, 0, kRegionFirst), Edge(100, 0, 100, 100, 1), Edge(100, 100, 0, 100, 1),
                         Edge(0, 100, 0, 0, 1)});
    square.Draw();
    // The start corner comes back as the fifth point. The flashed polygon and the rectangular hole
    // further down list each corner once.
    EXPECT_EQ(scope.Of(MetafileCall::Polygon)[0].points, Units({{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}}));
}

TEST(MetafileDrawing, RegionContoursKeepAllTheirPoints) {
    // Longer than any fixed buffer of the picture: 130,000 edges of one
    // contour, closed at the last.
    const int edges = 130000;
    std::vector<GerberShape> contour;
    contour.reserve(edges);
    // A zigzag: x grows by one and y alternates between 0 and 1, so no edge here returns to the
    // start and no two neighbours lie on one line.
    for (int k = 0; k < edges - 1; ++k) contour.push_back(Edge(k, k % 2, k + 1, (k + 1) % 2, k ? 1 : kRegionFirst));
    // Runs from (129999, 1) back to (0, 0), which closes the contour.
    contour.push_back(Edge(edges - 1, (edges - 1) % 2, 0, 0, 1));
    RecordingMetafileScope scope;
    PictureLayer fixture(contour);
    fixture.Draw();
    const auto polygons = scope.Of(MetafileCall::Polygon);
    ASSERT_EQ(polygons.size(), 1u);
    EXPECT_EQ(polygons[0].points.size(), static_cast<size_t>(edges) + 1);
}

TEST(MetafileDrawing, FlashesAndTheirHoles) {
    GerberShape ring = Flash(0, 0, ApertureShapeType::kCircle, 20, 20);
    // With innerCount 1 the hole is round and inner1 is its diameter.
    ring.innerCount = 1, ring.inner1 = 10;
    GerberShape rectangleHole = Flash(0, 0, ApertureShapeType::kCircle, 20, 20);
    // With innerCount 2 the hole is a rectangle, 6 dots along x and 4 along y.
    rectangleHole.innerCount = 2, rectangleHole.inner1 = 6, rectangleHole.inner2 = 4;
    // 0.060 x 0.030 inch at 1,000 dots per inch.
    const GerberShape obround = Flash(0, 0, ApertureShapeType::kObround, 60, 30);
    GerberShape polygon = Flash(0, 0, ApertureShapeType::kPolygon, 0, 0);
    polygon.vertices = 150, polygon.radius = 40;
    GerberShape tiny = Flash(0, 0, ApertureShapeType::kPolygon, 0, 0);
    tiny.vertices = 4, tiny.radius = 0.5;

    {
        SCOPED_TRACE("ring: one circle stroke of the ring's width");
        RecordingMetafileScope scope;
        // The temporary layer is destroyed at the end of this statement, so the checks rest on the
        // recording alone.
        PictureLayer({ring}).Draw();
        const auto strokes = scope.Of(MetafileCall::Stroke);
        ASSERT_EQ(strokes.size(), 1u);
        // The ring is (20 - 10) / 2 = 5 dots wide, or 50 units.
        EXPECT_EQ(strokes[0].penWidth, 50);
        EXPECT_GT(strokes[0].points.size(), 8u);
        // The pen follows the middle of the ring, at (20 + 10) / 4 = 7.5 dots or 75 units. The
        // tolerance allows for points held in whole units.
        for (const MetafilePoint& p : strokes[0].points) EXPECT_NEAR(std::hypot(p.x, p.y), 75, 1);
        EXPECT_EQ(strokes[0].points.front(), strokes[0].points.back());
        EXPECT_EQ(scope.Of(MetafileCall::Polygon).size(), 0u);
    }
    {
        SCOPED_TRACE("rectangular hole: a dot, and a clear rectangle over it");
        RecordingMetafileScope scope;
        PictureLayer({rectangleHole}).Draw();
        const auto strokes = scope.Of(MetafileCall::Stroke);
        ASSERT_EQ(strokes.size(), 1u);
        // A round dot is a stroke of no length: both points coincide and the pen width of 20 dots
        // gives it its size.
        EXPECT_EQ(strokes[0].points, (std::vector<MetafilePoint>{{0, 0}, {0, 0}}));
        EXPECT_EQ(strokes[0].penWidth, 200);
        EXPECT_EQ(strokes[0].penColor, kBlack);
        const auto polygons = scope.Of(MetafileCall::Polygon);
        ASSERT_EQ(polygons.size(), 1u);
        EXPECT_EQ(polygons[0].points, Units({{-3, -2}, {3, -2}, {3, 2}, {-3, 2}}));
        EXPECT_EQ(polygons[0].brushColor, kWhite);
        // The outline has to be clear as well; a dark pen would leave a border around the hole.
        EXPECT_EQ(polygons[0].penColor, kWhite);
    }
    {
        SCOPED_TRACE("obround 0.060 x 0.030: a 0.030 line 0.030 long");
        RecordingMetafileScope scope;
        PictureLayer({obround}).Draw();
        const auto strokes = scope.Of(MetafileCall::Stroke);
        ASSERT_EQ(strokes.size(), 1u);
        EXPECT_EQ(strokes[0].penWidth, 300);
        // The pen is as wide as the short side and reaches 15 dots past each end, so the line
        // itself is 60 - 30 = 30 dots long, from -150 to 150 units.
        EXPECT_EQ(strokes[0].points, (std::vector<MetafilePoint>{{-150, 0}, {150, 0}}));
    }
    {
        SCOPED_TRACE("150 vertices are drawn as 100, diameters below a dot as one dot");
        RecordingMetafileScope scope;
        PictureLayer({polygon, tiny}).Draw();
        const auto polygons = scope.Of(MetafileCall::Polygon);
        ASSERT_EQ(polygons.size(), 2u);
        EXPECT_EQ(polygons[0].points.size(), 100u);
        // The corners start on the positive x axis and follow at quarter turns, half a dot or 5
        // units from the centre.
        EXPECT_EQ(polygons[1].points, Units({{0.5, 0}, {0, 0.5}, {-0.5, 0}, {0, -0.5}}));
    }
}

TEST(MetafileDrawing, OutlinesKeepAllTheirPoints) {
    std::vector<double> points;
    const int count = 2000;
    for (int k = 0; k < count; ++k) {
        // Dividing by count - 1 brings the last point, k = 1999, to a full turn and so back to the
        // start.
        const double t = 2 * std::numbers::pi * k / (count - 1);
        points.insert(points.end(), {100 * std::cos(t), 100 * std::sin(t)});
    }
    GerberShape outline = Flash(0, 0, ApertureShapeType::kOutline, 0, 0);
    // A bare pointer into the vector, taken once it is complete because a later insert could move
    // the storage.
    outline.outlinePoints = points.data();
    // Counts x, y pairs: 2,000 for 4,000 doubles.
    outline.outlinePointCount = count;
    RecordingMetafileScope scope;
    PictureLayer({outline}).Draw();
    const auto polygons = scope.Of(MetafileCall::Polygon);
    ASSERT_EQ(polygons.size(), 1u);
    EXPECT_EQ(polygons[0].points.size(), static_cast<size_t>(count));
}

TEST(MetafileDrawing, ArcsKeepTheirPolarity) {
    GerberShape arc{};
    arc.kind = kObjectArc;
    arc.shapeType = ApertureShapeType::kCircle;
    arc.radius = 100;
    arc.c = 0, arc.d = std::numbers::pi / 2;
    arc.width = arc.height = 10;
    arc.interpolation = 1;
    // Differs from the first arc in polarity alone, so a difference in colour can come from
    // nothing else.
    GerberShape clearArc = arc;
    clearArc.clear = 1;
    RecordingMetafileScope scope;
    PictureLayer({arc, clearArc}).Draw();
    const auto strokes = scope.Of(MetafileCall::Stroke);
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_EQ(strokes[0].penColor, kBlack);
    EXPECT_EQ(strokes[1].penColor, kWhite);
    EXPECT_EQ(strokes[1].penWidth, 100);
    // From the end point (0, 100 dots down) counter-clockwise on the board to
    // the start point (100, 0).
    EXPECT_EQ(strokes[0].points.front(), (MetafilePoint{0, -1000}));
    EXPECT_EQ(strokes[0].points.back(), (MetafilePoint{1000, 0}));
}

TEST(MetafileDrawing, InvertedAndMirroredPictures) {
    GerberShape dark = Flash(0, 100, ApertureShapeType::kCircle, 10, 10);
    // Lies away from x = 0, so a picture wrongly flipped in x would show -500 instead of 500.
    GerberShape clear = Flash(50, 100, ApertureShapeType::kCircle, 10, 10);
    clear.clear = 1;
    // Inversion swaps the two colours and mirroring changes the sign of y. The four rows cover
    // every combination, so they also show that neither setting disturbs the other.
    struct Case {
        bool inverted, mirrored;
        uint32_t darkColor, clearColor;
        int32_t y;
    } cases[] = {{false, false, kBlack, kWhite, -1000},
                 {true, false, kWhite, kBlack, -1000},
                 {false, true, kBlack, kWhite, 1000},
                 {true, true, kWhite, kBlack, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "inverted " << c.inverted << " mirrored " << c.mirrored);
        RecordingMetafileScope scope;
        PictureLayer({dark, clear}).Draw(c.inverted, c.mirrored);
        const auto strokes = scope.Of(MetafileCall::Stroke);
        ASSERT_EQ(strokes.size(), 2u);
        EXPECT_EQ(strokes[0].penColor, c.darkColor);
        EXPECT_EQ(strokes[1].penColor, c.clearColor);
        EXPECT_EQ(strokes[0].points[0].y, c.y);
        EXPECT_EQ(strokes[1].points[0], (MetafilePoint{500, c.y}));
    }
}

TEST(MetafileDrawing, ArcPrimitiveDegenerateCases) {
    RecordingMetafileScope scope;
    ASSERT_TRUE(BeginMetafile(nullptr));
    // In inches, 10,000 units each. The primitive keeps the sign of y, so (1, 1) becomes (10000,
    // 10000).
    const BoardPoint c{1, 1};
    // Centre and both ends coincide, leaving no radius; a dot is expected rather than nothing.
    MetafileArc(c, c, c, true);
    const BoardPoint rim{1.1, 1};
    // Equal ends away from the centre mean a whole circle, here with a radius of 0.1 inch or 1,000
    // units.
    MetafileArc(c, rim, rim, true);
    EndMetafile();
    const auto strokes = scope.Of(MetafileCall::Stroke);
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_EQ(strokes[0].points, (std::vector<MetafilePoint>{{10000, 10000}, {10000, 10000}}));
    // The full circle: back at its start after a whole turn.
    EXPECT_EQ(strokes[1].points.front(), (MetafilePoint{11000, 10000}));
    EXPECT_EQ(strokes[1].points.back(), (MetafilePoint{11000, 10000}));
    // Equal end points would also fit a stroke that never left its start. The lowest y relative to
    // the centre must reach a full radius, which shows that the circle was travelled.
    int32_t lowest = 0;
    for (const MetafilePoint& p : strokes[1].points) lowest = std::min(lowest, p.y - 10000);
    EXPECT_EQ(lowest, -1000);
}

TEST(MetafileDrawing, PensAndBrushesAreMadeOnlyOnChange) {
    GerberShape clear = Flash(30, 0, ApertureShapeType::kCircle, 10, 10);
    clear.clear = 1;
    GerberShape square = Flash(0, 0, ApertureShapeType::kRectangle, 10, 10);
    RecordingMetafileScope scope;
    PictureLayer({Flash(0, 0, ApertureShapeType::kCircle, 10, 10), Flash(10, 0, ApertureShapeType::kCircle, 10, 10),
                  Flash(20, 0, ApertureShapeType::kCircle, 20, 20), clear, square, square})
        .Draw();
    std::vector<std::pair<uint32_t, int32_t>> pens;
    std::vector<uint32_t> brushes;
    // The calls are read in recorded order, so a needless pen shows up as well as a missing one.
    for (const MetafileCall& call : scope.calls) {
        if (call.kind == MetafileCall::Pen) pens.emplace_back(call.penColor, call.penWidth);
        if (call.kind == MetafileCall::Brush) brushes.push_back(call.brushColor);
    }
    // Dark (at the width in force, one unit), 10 dots for two dots, 20, clear
    // and back to 10, then dark and one unit for the two squares: a change
    // of colour state keeps the width, a change of width the colour.
    EXPECT_EQ(
        pens,
        (std::vector<std::pair<uint32_t, int32_t>>{
            {kBlack, 1}, {kBlack, 100}, {kBlack, 200}, {kWhite, 200}, {kWhite, 100}, {kBlack, 100}, {kBlack, 1}}));
    // The second square reuses the brush, and the clear flash needs no white one because it is a
    // stroke.
    EXPECT_EQ(brushes, std::vector<uint32_t>{kBlack});
}

TEST(MetafileDrawing, ContoursDrawTheirSegmentsAndPassOverArcs) {
    std::vector<uint8_t> bytes(2 * (kLineElementBytes + kElementHeaderBytes) + kArcElementBytes + kElementHeaderBytes);
    WriteLineElement(bytes.data(), {0, 0, 100, 0, 0});
    // The records lie end to end: a line with its header takes 42 bytes and an arc 90, so the last
    // line starts at 132. These offsets are literals and must follow any change to the size
    // constants used above.
    WriteArcElement(bytes.data() + 42, {100, 0, 200, 0, 150, 0, 0, std::numbers::pi, 1, 0, 0, 0, 50});
    WriteLineElement(bytes.data() + 42 + 90, {200, 0, 200, 100, 0});
    ContourRecord contour{};
    contour.elementCount = 3;
    contour.elements = static_cast<uint8_t*>(TrackedAlloc(static_cast<int>(bytes.size())));
    std::memcpy(contour.elements, bytes.data(), bytes.size());
    contour.byteLength = static_cast<int32_t>(bytes.size());
    contour.state.on = 1;
    // Built without an element list, so whatever is drawn comes from ContourList.
    CNCVector layer(0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0);
    layer.Resolution = 1000;
    layer.PathToolWidth = 8;
    layer.ContourList = new Tarray(sizeof(ContourRecord), 1, 10);
    layer.ContourList->Put(&contour, 1);
    RecordingMetafileScope scope;
    ASSERT_TRUE(BeginMetafile(nullptr));
    // The arc counts among the three elements although only the two lines leave strokes.
    EXPECT_EQ(layer.DrawToMetafile(), 3);
    EndMetafile();
    const auto strokes = scope.Of(MetafileCall::Stroke);
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_EQ(strokes[0].points, Units({{0, 0}, {100, 0}}));
    EXPECT_EQ(strokes[1].points, Units({{200, 0}, {200, 100}}));
    // Contour strokes take their pen from PathToolWidth: 8 dots, or 80 units.
    EXPECT_EQ(strokes[0].penWidth, 80);
}

TEST(MetafileDrawing, LayerWithNothingDrawsNothing) {
    RecordingMetafileScope scope;
    CNCVector layer(0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0);
    ASSERT_TRUE(BeginMetafile(nullptr));
    EXPECT_EQ(layer.DrawToMetafile(), 0);
    EndMetafile();
    // Not even a pen or brush may be recorded, so none is made before something needs it.
    EXPECT_TRUE(scope.calls.empty());
}

}  // namespace
}  // namespace mivra::test
