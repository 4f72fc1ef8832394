// The V-cut line list: arc sampling, the text of small layers, regions of
// any length, and a corpus outline layer whose list lies on its elements
// and reads back as the same polylines.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/PncProgram.h"
#include "app/gerber/CNCGerber.h"
#include "app/gerber/Gerber.h"
#include "app/toolpath/GerberToolLayer.h"
#include "app/writers/VCutList.h"
#include "tests/support/TestEnvironment.h"
#include "tests/writers/ElementLayer.h"

namespace mivra::test {
namespace {

// Splits at each CR LF and drops the terminators, so empty text gives no lines. A tail without CR
// LF fails the expectation and is left out of the result. The break there is needed: npos + 2
// wraps round to 1, and the loop would start over near the beginning of the text.
std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        EXPECT_NE(end, std::string::npos) << "every line ends with CR LF";
        if (end == std::string::npos) break;
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// The polylines of a vector-program text as the vector-program reader reads
// them (strokes not joined; the reader negates Y, which is undone here): a
// stroke's first start, then every segment's end.
std::vector<std::vector<BoardPoint>> ParsePolylines(const std::string& text) {
    TextLines(text);  // every line ends with CR LF
    std::vector<std::vector<BoardPoint>> polylines;
    TPNCClass program;
    EXPECT_TRUE(program.ReadText(text.data(), text.size()));
    PncStrokeRecord stroke{};
    for (int i = 0; i < program.Paths()->Count(); ++i) {
        program.Paths()->GetAt(i, &stroke);
        std::vector<BoardPoint>& points = polylines.emplace_back();
        // The walk's cursor: NextPncElement takes both by address and is called until it returns
        // false, so they start at zero for each stroke and must live outside the inner loop.
        int32_t offset = 0, index = 0;
        PncElement e;
        while (NextPncElement(stroke, &offset, &index, &e)) {
            // The first segment alone gives its start, so a stroke of n segments becomes n + 1
            // points. Both Y values are negated again to match the sign in the text.
            if (points.empty()) points.push_back({e.line.x1, -e.line.y1});
            points.push_back({e.line.x2, -e.line.y2});
        }
    }
    return polylines;
}

TEST(WriteVCutArc, SamplesByRadiusAndContinuesAtTheLastPoint) {
    // The value in last is the point the output already stands at; -1e20 is a place no arc here
    // starts from, which forces a new polyline. The count in pointLines leaves out the "U" line.
    // The counts fit 200 x radius + 11 chords and one point more than chords: 0.5 inch gives 111
    // chords and 112 points, and the 121 chords of the case from 0.5 to 0.6 fit the mean radius
    // 0.55.
    struct Case {
        const char* name;
        BoardPoint last, start, end, centre;
        int pointLines;
        bool startsPolyline;
    } cases[] = {
        {"full circle of 1 inch: 211 chords", {-1e20, -1e20}, {1, 0}, {1, 0}, {0, 0}, 212, true},
        {"full circle of 0.5 inch: 111 chords", {-1e20, -1e20}, {0.5, 0}, {0.5, 0}, {0, 0}, 112, true},
        {"quarter of 0.5 inch: chords as the circle", {-1e20, -1e20}, {0.5, 0}, {0, 0.5}, {0, 0}, 112, true},
        {"continuing the last point: no U", {0.5, 0}, {0.5, 0}, {0, 0.5}, {0, 0}, 112, false},
        {"a point differing in its last bit starts anew",
         {std::nextafter(0.5, 1.0), 0},
         {0.5, 0},
         {0, 0.5},
         {0, 0},
         112,
         true},
        {"start = end, radius below 0.0001: the centre twice",
         {-1e20, -1e20},
         {1.00005, 2},
         {1.00005, 2},
         {1, 2},
         2,
         true},
        {"radius 0.0001: the two ends", {-1e20, -1e20}, {1.0001, 2}, {0.9999, 2}, {1, 2}, 2, true},
        {"equal angles, radii differing: a full turn", {-1e20, -1e20}, {0.5, 0}, {0.6, 0}, {0, 0}, 122, true},
    };
    for (const Case& c : cases) {
        VCutText out;
        // Setting the last point by hand stands in for an earlier polyline. Whether the arc
        // continues it is decided by exact equality, as the case that is off by one bit shows.
        out.lastX = c.last.x;
        out.lastY = c.last.y;
        WriteVCutArc(out, c.start, c.end, c.centre);
        const std::vector<std::string> lines = TextLines(out.text);
        EXPECT_EQ(out.points, c.pointLines) << c.name;
        EXPECT_EQ(lines.front() == "U", c.startsPolyline) << c.name;
        // A new polyline costs one line more than its points, the "U"; a continued one has point
        // lines alone.
        EXPECT_EQ(static_cast<int>(lines.size()), c.pointLines + (c.startsPolyline ? 1 : 0)) << c.name;
    }
    VCutText circle;
    WriteVCutArc(circle, {3, 1}, {3, 1}, {2, 1});
    const std::vector<std::string> lines = TextLines(circle.text);
    EXPECT_EQ(lines[1], "X3.00000Y1.00000");
    EXPECT_EQ(lines.back(), "X3.00000Y1.00000");
    // One of 211 chords turns by 2 pi / 211 = 0.02978 radians, so the second point is 2 + cos =
    // 2.99956 and 1 + sin = 1.02977. Growing the other way, Y would fall below 1.
    EXPECT_EQ(lines[2], "X2.99956Y1.02977") << "the angle grows from the start";
    VCutText dot;
    WriteVCutArc(dot, {1.00005, 2}, {1.00005, 2}, {1, 2});
    // The start would print as X1.00005, so X1.00000 in both lines proves that the centre is
    // written and not the ends of the arc.
    EXPECT_EQ(dot.text, "U\r\nX1.00000Y2.00000\r\nX1.00000Y2.00000\r\n");
}

constexpr double kMil = 1;  // dots at 1,000 dpi

// Takes the shape by value and marks the copy as an edge of a region. An edge marked first opens a
// new outline, which also ends one that is still unclosed; the others extend the current one.
GerberShape Region(GerberShape e, bool first) {
    e.regionState = first ? kRegionFirst : kRegionFollowing;
    return e;
}

// Compares whole texts, so number format, line ends and order are all fixed here. At 1,000 dots to
// the inch 1000 becomes 1.00000, and Y changes sign. A new polyline is "U" and its start once,
// then the points of the first element, which is why the start shows twice.
TEST(ExtractVCutLines, TextsOfSmallLayers) {
    // The line runs along the longer side and is shorter than it by the other side: 0.2 - 0.05 =
    // 0.15 inch, so from 1 - 0.075 = 0.925 to 1 + 0.075 = 1.075.
    GerberShape rectangleFlash = Flash(1000, -2000, 200 * kMil, ApertureShapeType::kRectangle);
    rectangleFlash.height = 50 * kMil;
    GerberShape deleted = Draw(0, 0, 500, 0, 10);
    deleted.deleted = 1;
    GerberShape thermal = Flash(0, 0, 100, ApertureShapeType::kThermal);
    GerberShape rectangleDraw = Draw(0, 0, 500, 0, 10);
    rectangleDraw.shapeType = ApertureShapeType::kRectangle;
    GerberShape squareHole = Flash(100, 100, 60);
    // With an innerCount of 2 the hole is a rectangle of inner1 by inner2: 20 by 10 dots about
    // (100, 100) gives X 0.09 to 0.11 and Y -0.095 to -0.105. With 1, below, the hole adds just
    // its centre.
    squareHole.innerCount = 2, squareHole.inner1 = 20, squareHole.inner2 = 10;
    GerberShape roundHole = Flash(100, 100, 60);
    roundHole.innerCount = 1, roundHole.inner1 = 20;
    struct Case {
        const char* name;
        std::vector<GerberShape> elements;
        std::string text;
    } cases[] = {
        {"two separate draws, Y negated",
         {Draw(1000, 0, 2000, 0, 10), Draw(0, 500, 0, 1500, 10)},
         "U\r\nX1.00000Y0.00000\r\nX1.00000Y0.00000\r\nX2.00000Y0.00000\r\n"
         "U\r\nX0.00000Y-0.50000\r\nX0.00000Y-0.50000\r\nX0.00000Y-1.50000\r\n"},
        {"a draw continuing the last",
         {Draw(1000, 0, 2000, 0, 10), Draw(2000, 0, 2000, 1000, 10)},
         "U\r\nX1.00000Y0.00000\r\nX1.00000Y0.00000\r\nX2.00000Y0.00000\r\n"
         "X2.00000Y0.00000\r\nX2.00000Y-1.00000\r\n"},
        {"round flash: U and the centre three times",
         {Flash(1000, 1000, 60)},
         "U\r\nX1.00000Y-1.00000\r\nX1.00000Y-1.00000\r\nX1.00000Y-1.00000\r\n"},
        {"0.2 x 0.05 rectangle flash: 0.15 inch across its centre",
         {rectangleFlash},
         "U\r\nX0.92500Y2.00000\r\nX0.92500Y2.00000\r\nX1.07500Y2.00000\r\n"},
        {"rectangle hole: the closed hole after the line",
         {squareHole},
         "U\r\nX0.10000Y-0.10000\r\nX0.10000Y-0.10000\r\nX0.10000Y-0.10000\r\n"
         "U\r\nX0.09000Y-0.09500\r\nX0.09000Y-0.09500\r\nX0.11000Y-0.09500\r\nX0.11000Y-0.10500\r\n"
         "X0.09000Y-0.10500\r\nX0.09000Y-0.09500\r\n"},
        {"round hole: the centre once more, continuing",
         {roundHole},
         "U\r\nX0.10000Y-0.10000\r\nX0.10000Y-0.10000\r\nX0.10000Y-0.10000\r\n"
         "X0.10000Y-0.10000\r\nX0.10000Y-0.10000\r\n"},
        {"closed region of four edges: one run of five points",
         {Region(Draw(0, 0, 1000, 0, 0), true), Region(Draw(1000, 0, 1000, 1000, 0), false),
          Region(Draw(1000, 1000, 0, 1000, 0), false), Region(Draw(0, 1000, 0, 0, 0), false)},
         "U\r\nX0.00000Y0.00000\r\nX0.00000Y0.00000\r\nX1.00000Y0.00000\r\nX1.00000Y-1.00000\r\n"
         "X0.00000Y-1.00000\r\nX0.00000Y0.00000\r\n"},
        {"unclosed regions: each written when the next starts or at the end",
         {Region(Draw(0, 0, 1000, 0, 0), true), Region(Draw(0, 2000, 1000, 2000, 0), true)},
         "U\r\nX0.00000Y0.00000\r\nX0.00000Y0.00000\r\nX1.00000Y0.00000\r\n"
         "U\r\nX0.00000Y-2.00000\r\nX0.00000Y-2.00000\r\nX1.00000Y-2.00000\r\n"},
        {"unclosed region written when a draw follows",
         {Region(Draw(0, 0, 1000, 0, 0), true), Draw(0, 2000, 1000, 2000, 10)},
         "U\r\nX0.00000Y0.00000\r\nX0.00000Y0.00000\r\nX1.00000Y0.00000\r\n"
         "U\r\nX0.00000Y-2.00000\r\nX0.00000Y-2.00000\r\nX1.00000Y-2.00000\r\n"},
        {"deleted records, special shapes and rectangle draws add nothing", {deleted, thermal, rectangleDraw}, ""},
    };
    for (const Case& c : cases) {
        ElementLayer layer(c.elements);
        // A fresh output for each case, because the last point kept in it decides whether the next
        // element starts with "U".
        VCutText out;
        // The result tells whether any line was written, so it must be false exactly for the case
        // with empty text.
        EXPECT_EQ(BuildVCutLines(*layer.layer, out), !c.text.empty()) << c.name;
        EXPECT_EQ(out.text, c.text) << c.name;
    }
    TestEnvironment environment;
    const std::string path = (environment.root() / "nothing.V-Cut").string();
    ElementLayer nothing({deleted});
    // With nothing to write the function reports false and must not leave an empty file behind.
    EXPECT_FALSE(ExtractVCutLines(*nothing.layer, path));
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(ExtractVCutLines, ArcRecordsFollowTheArcInTheirDrawingDirection) {
    constexpr double kPi = 3.141592653589793;
    // A quarter from angle 0 to pi/2 in the y-down frame: (1, 0) to (0, 1)
    // dots x 1000, drawn from its first angle (1) or from its second (2).
    for (int direction : {1, 2}) {
        // Centre (0, 0), radius 1000 dots, angles 0 to pi / 2: a quarter with a radius of one
        // inch. The angles stay the same for both directions; interpolation alone turns the
        // drawing order round.
        GerberShape arc = Arc(0, 0, 1000, 0, kPi / 2, 10);
        arc.interpolation = direction;
        ElementLayer layer({arc});
        VCutText out;
        ASSERT_TRUE(BuildVCutLines(*layer.layer, out));
        const auto polylines = ParsePolylines(out.text);
        ASSERT_EQ(polylines.size(), 1u);
        const std::vector<BoardPoint>& points = polylines[0];
        EXPECT_EQ(points.size(), 212u) << "200 x 1 + 11 chords";
        // The Y sign changes on output, so the layer's (0, 1) is expected as (0, -1), and
        // direction 2 swaps the two ends.
        const BoardPoint first = direction == 1 ? BoardPoint{1, 0} : BoardPoint{0, -1};
        const BoardPoint last = direction == 1 ? BoardPoint{0, -1} : BoardPoint{1, 0};
        EXPECT_NEAR(points.front().x, first.x, 1e-5);
        EXPECT_NEAR(points.front().y, first.y, 1e-5);
        EXPECT_NEAR(points.back().x, last.x, 1e-5);
        EXPECT_NEAR(points.back().y, last.y, 1e-5);
        for (const BoardPoint& p : points) {
            EXPECT_NEAR(std::hypot(p.x, p.y), 1, 1e-5);
            // The rest of the circle has the same ends and the same radius, so the signs of X and
            // Y are what tells the quarter from its complement.
            EXPECT_TRUE(p.x >= -1e-5 && p.y <= 1e-5) << "on the quarter itself, not its complement";
        }
    }
}

TEST(ExtractVCutLines, RegionOutlinesOfAnyLengthAreWrittenWhole) {
    // A zig-zag of 200,000 edges closed back to its start: more points than
    // a fixed buffer of 128,000 would hold.
    constexpr int kEdges = 200000;
    std::vector<GerberShape> region;
    // Edge k runs from (k, k % 2) to the start of edge k + 1, so consecutive edges share their
    // ends exactly. The loop stops one short of kEdges, and the last edge, pushed below, returns
    // from (199999, 1) to (0, 0).
    for (int k = 0; k + 1 < kEdges; ++k) region.push_back(Region(Draw(k, k % 2, k + 1, (k + 1) % 2, 0), k == 0));
    region.push_back(Region(Draw(kEdges - 1, (kEdges - 1) % 2, 0, 0, 0), false));
    ElementLayer layer(region);
    VCutText out;
    ASSERT_TRUE(BuildVCutLines(*layer.layer, out));
    EXPECT_EQ(out.polylines, 1);
    // The start is written twice and then each edge adds its end: 200,000 + 2, just as the square
    // of four edges above takes six point lines.
    EXPECT_EQ(out.points, kEdges + 2);
}

// Distance from p to the segment a-b.
double SegmentDistance(BoardPoint p, BoardPoint a, BoardPoint b) {
    const double dx = b.x - a.x, dy = b.y - a.y, l = dx * dx + dy * dy;
    // t is the place of p's projection along a-b, 0 at a and 1 at b. A segment of no length would
    // divide by zero, so it takes t = 0 and the distance to a.
    double t = l > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l : 0;
    // Without the clamp the distance would be to the endless line, and a point far beyond an end
    // would still seem to lie on the segment.
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

TEST(ExtractVCutLines, CorpusOutlineLiesOnItsElementsAndReadsBack) {
    auto file = CorpusPath("gerbv/example/protel-pnp/SE_SG_IF_V2.GM1");
    if (!file) GTEST_SKIP() << "the corpus (../shared/corpus/gerbv) is not present";
    CNCGerber reader(file->string(), true, false);
    ASSERT_TRUE(reader.Parse(1000, 0, false, false, 0, false));
    const Gerber& gerber = *reader.Layer();
    std::unique_ptr<Tarray> arcSources = NewArcSourceRegistry();
    std::unique_ptr<CNCVector> layer = NewGerberToolLayer(gerber, 0, arcSources.get());
    // The records are in dots, and this value is the divisor that turns them into inches, here and
    // in the checks below, so it is set before the extraction.
    layer->Resolution = gerber.dotsPerInch;
    TestEnvironment environment;
    const std::string path = (environment.root() / "SE_SG_IF_V2.GM1.V-Cut").string();
    VCutText written;
    ASSERT_TRUE(ExtractVCutLines(*layer, path, &written));
    // Opened as binary so that CR LF reaches the comparison unchanged on platforms whose text mode
    // would turn it into LF.
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    ASSERT_EQ(bytes.str(), written.text);

    // Lines and arcs of the source, in view form.
    std::vector<std::pair<BoardPoint, BoardPoint>> draws;
    std::vector<GerberShape> arcs;
    const double r = layer->Resolution;
    for (int i = 0; i < layer->ArrayVectorInfo->Count(); ++i) {
        GerberShape e;
        ASSERT_TRUE(layer->ArrayVectorInfo->GetAt(i, &e));
        // The fields differ by kind: an arc keeps its centre in a, b and its angles in c, d, while
        // the other records keep their start in a, b and their end in c, d. Arcs stay in dots here
        // and are converted where they are measured.
        if (e.kind == kObjectArc)
            arcs.push_back(e);
        else
            draws.push_back({{e.a / r, -e.b / r}, {e.c / r, -e.d / r}});
    }
    // Keeps the loops below from passing on a layer with hardly any draws.
    ASSERT_GT(draws.size(), 10u);
    const auto polylines = ParsePolylines(bytes.str());
    EXPECT_EQ(static_cast<int>(polylines.size()), written.polylines);
    int points = 0;
    for (const auto& line : polylines) {
        for (const BoardPoint& p : line) {
            ++points;
            // Far more than any distance on a board, so a point that no draw or arc comes near
            // fails the limit below.
            double best = 1e9;
            for (const auto& d : draws) best = std::min(best, SegmentDistance(p, d.first, d.second));
            for (const GerberShape& a : arcs) {
                const double cx = a.a / r, cy = -a.b / r;
                // The angles of an arc record are measured with Y down, while p has Y up, so the Y
                // difference is negated before atan2.
                const double angle = std::atan2(-(p.y - cy), p.x - cx);
                double rel = std::fmod(angle - a.c, 2 * 3.141592653589793);
                // fmod keeps the sign of its first argument, so a negative difference gets one
                // turn added. For an arc starting at 4.712 and a point at 0.1, -4.612 becomes
                // 1.671, the way travelled from the start.
                if (rel < 0) rel += 2 * 3.141592653589793;
                if (rel <= a.d - a.c + 1e-9)
                    best = std::min(best, std::abs(std::hypot(p.x - cx, p.y - cy) - a.radius / r));
            }
            // Rounding to five decimals moves a point by up to 0.000005 on each axis, about
            // 0.000007 in all, which stays within the limit.
            ASSERT_LE(best, 1e-5) << "point " << p.x << ", " << p.y;
        }
    }
    // The reader drops a point that repeats the one before (a draw starting
    // where the previous one ended is written with both ends).
    EXPECT_LE(points, written.points);
    EXPECT_GT(points, 0);
    // Every draw's ends are points of the list.
    for (const auto& d : draws) {
        for (const BoardPoint& end : {d.first, d.second}) {
            bool found = false;
            for (const auto& line : polylines)
                for (const BoardPoint& p : line)
                    found = found || (std::abs(p.x - end.x) < 1e-5 && std::abs(p.y - end.y) < 1e-5);
            EXPECT_TRUE(found) << end.x << ", " << end.y;
        }
    }
}

}  // namespace
}  // namespace mivra::test
