// Program bodies of a layer: contour ends and direction, entry points,
// window clipping, the nearest-next order, the cut and isolation programs,
// saved contour states, drill keys and raster borders.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "app/core/CNCProjectClass.h"
#include "app/core/Tarray.h"
#include "app/core/TrackedHeap.h"
#include "app/geometry/CanvasService.h"
#include "app/geometry/Raster1.h"
#include "app/toolpath/PolylineContour.h"
#include "app/writers/ContourStateBlocks.h"
#include "app/writers/DrillData.h"
#include "app/writers/DrillHits.h"
#include "app/writers/NearestNextOrder.h"
#include "app/writers/OutputTransform.h"
#include "app/writers/WindowClipping.h"
#include "app/writers/WorkAreaSelection.h"
#include "tests/writers/WriterFixture.h"

namespace {

using mivra::test::WriterTest;
constexpr double kPi = std::numbers::pi;

// Either a line or an arc. The flag tells which of the two records MakeContour reads, and the
// other one stays zero.
struct Piece {
    bool arc;
    LineRecord line;
    ArcRecord arcRecord;
};

Piece Line(double x1, double y1, double x2, double y2) {
    return {false, {x1, y1, x2, y2, 0}, {}};
}

// An arc about (cx, cy) from angle a1 to a2 (element angles, growing).
Piece Arc(double cx, double cy, double r, double a1, double a2, bool full = false) {
    ArcRecord a{};
    a.centreX = cx;
    a.centreY = cy;
    a.radius = r;
    a.startAngle = a1;
    a.endAngle = a2;
    a.startX = cx + r * std::cos(a1);
    // Y grows downwards while angles grow the other way, hence the minus. On a circle of radius 10
    // about (10, 10), angle 3*pi/2 lies at (10, 20) and 2*pi at (20, 10).
    a.startY = cy - r * std::sin(a1);
    a.endX = cx + r * std::cos(a2);
    a.endY = cy - r * std::sin(a2);
    a.fullCircle = full;
    // Large means a sweep of more than half a turn, taken straight from the angles. An arc given
    // across zero, such as 6.2 to 0.1, has a negative difference here and counts as small, which
    // fits its true sweep of about 0.18.
    a.largeArc = a2 - a1 > kPi;
    return {true, {}, a};
}

// Packs the pieces into one element stream, as the layer keeps it: a first pass adds up the bytes,
// a second one writes the elements and gathers the bounds. The caller owns the stream and releases
// it with TrackedFree, unless the record is handed to the layer's list.
ContourRecord MakeContour(const std::vector<Piece>& pieces, bool closed, int32_t depth = 0) {
    int bytes = 0;
    for (const Piece& p : pieces) bytes += kElementHeaderBytes + (p.arc ? kArcElementBytes : kLineElementBytes);
    ContourRecord record{};
    record.elements = static_cast<uint8_t*>(TrackedAlloc(static_cast<size_t>(bytes)));
    record.byteLength = bytes;
    record.elementCount = static_cast<int32_t>(pieces.size());
    record.closed = closed;
    record.state.on = 1;
    record.state.nestingDepth = depth;
    // Start values beyond the coordinates used here, so the first piece replaces them. They still
    // fit into the 32-bit bounds if there are no pieces.
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
    int at = 0;
    for (const Piece& p : pieces) {
        // Set before each element is written, so after the loop it points at the header of the
        // last one, not at the end of the stream.
        record.lastElementOffset = at;
        if (p.arc) {
            WriteArcElement(record.elements + at, p.arcRecord);
            at += kElementHeaderBytes + kArcElementBytes;
            const ArcRecord& a = p.arcRecord;
            // The whole circle is taken, even for a short arc. The box may be larger than the arc
            // but can't cut any of it off.
            minX = std::min(minX, a.centreX - a.radius), maxX = std::max(maxX, a.centreX + a.radius);
            minY = std::min(minY, a.centreY - a.radius), maxY = std::max(maxY, a.centreY + a.radius);
        } else {
            WriteLineElement(record.elements + at, p.line);
            at += kElementHeaderBytes + kLineElementBytes;
            minX = std::min({minX, p.line.x1, p.line.x2}), maxX = std::max({maxX, p.line.x1, p.line.x2});
            minY = std::min({minY, p.line.y1, p.line.y2}), maxY = std::max({maxY, p.line.y1, p.line.y2});
        }
    }
    // The bounds are integers, so they are rounded outwards: 0.1 gives a minimum of 0 and a
    // maximum of 1, and the contour stays inside its box.
    record.minX = static_cast<int32_t>(std::floor(minX));
    record.minY = static_cast<int32_t>(std::floor(minY));
    record.maxX = static_cast<int32_t>(std::ceil(maxX));
    record.maxY = static_cast<int32_t>(std::ceil(maxY));
    return record;
}

// Starts at (x, y) and runs along +X first, then +Y, -X and back to the start. Many tests below
// rely on that first line and on the start corner.
std::vector<Piece> SquarePieces(double x, double y, double size) {
    return {Line(x, y, x + size, y), Line(x + size, y, x + size, y + size), Line(x + size, y + size, x, y + size),
            Line(x, y + size, x, y)};
}

class ProgramBodies : public WriterTest {
protected:
    void AddContour(const ContourRecord& record) {
        if (!layer.ContourList) layer.ContourList = new Tarray(sizeof(ContourRecord), 1, 16);
        // Keys count from 1, while ContourAt reads by an index that counts from 0.
        layer.ContourList->Put(&record, static_cast<uint64_t>(layer.ContourList->Count()) + 1);
    }
    // Returns a copy of the record that still points to the list's own elements. Changed fields
    // need SetAt to reach the list, and the elements must not be freed through the copy.
    ContourRecord ContourAt(int i) {
        ContourRecord record{};
        layer.ContourList->GetAt(i, &record);
        return record;
    }
    // X and Y of every line that plunges (G1 with a Z word below 0 after a
    // rapid), in machine inches.
    static std::vector<std::pair<double, double>> Plunges(const std::string& text) {
        std::vector<std::pair<double, double>> points;
        // Position words may be left out when they don't change, so the last X and Y seen are
        // carried from line to line.
        double x = 0, y = 0;
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            std::string line = text.substr(at, end - at);
            // A last line without a line break ends the loop, because npos + 1 would wrap round to
            // 0 and start again from the top.
            at = end == std::string::npos ? text.size() : end + 1;
            if (auto p = line.find('X'); p != std::string::npos) x = std::strtod(line.c_str() + p + 1, nullptr);
            if (auto p = line.find('Y'); p != std::string::npos) y = std::strtod(line.c_str() + p + 1, nullptr);
            if (line.find("Z-") != std::string::npos && line.find("G1") != std::string::npos) points.push_back({x, y});
        }
        return points;
    }
};

TEST_F(ProgramBodies, ElementEndsAndLengths) {
    ContourRecord square = MakeContour(SquarePieces(0, 0, 10), true);
    double x, y;
    ASSERT_TRUE(CNCVector::GetFirstElementStart(square, &x, &y));
    EXPECT_EQ(x, 0);
    ASSERT_TRUE(CNCVector::GetLastElementEnd(square, &x, &y));
    // The end of the last line is the start of the square, so no gap is left to close.
    EXPECT_EQ(y, 0);
    ContourRecord empty{};
    EXPECT_FALSE(CNCVector::GetFirstElementStart(empty, &x, &y));
    struct Case {
        std::vector<Piece> pieces;
        bool closed;
        double length;
    } cases[] = {
        {{Arc(0, 0, 10, 6.2, 0.1)}, false, 10 * (0.1 - 6.2 + 2 * kPi)},
        {{Arc(0, 0, 10, 0, 0, true)}, true, 20 * kPi},
        {{Line(0, 0, 3, 4)}, true, 5},  // one element: no closing segment
        {{Line(0, 0, 3, 0), Line(3, 0, 3, 4)}, true, 12},
    };
    // A closed list counts the gap between its last and first point: lines of 3 and 4 at a right
    // angle get 5 more, 12 in all. The arc from 6.2 to 0.1 wraps past zero and is about 1.83 long,
    // and the circle has equal angles, so only its flag makes it a full turn.
    for (const Case& c : cases) {
        ContourRecord r = MakeContour(c.pieces, c.closed);
        EXPECT_NEAR(CNCVector::ElementListLength(r.elementCount, r.elements, r.byteLength, c.closed), c.length, 1e-9);
        TrackedFree(&r.elements);
    }
    TrackedFree(&square.elements);
}

TEST_F(ProgramBodies, RotationStoresAPositiveAngleAndRoundsTheCentreOfALoadedProgram) {
    // A negative angle is stored as the same direction within one positive turn: -pi/2 becomes
    // 3*pi/2. The centre keeps its fraction as long as no program is loaded.
    layer.UpdateRotation(-kPi / 2, 10.5, 20.6);
    EXPECT_NEAR(layer.RotAngle, 3 * kPi / 2, 1e-12);
    EXPECT_EQ(layer.RotCentre2X, 10.5);
    layer.ProgramLoaded = 1;
    layer.UpdateRotation(0, 10.5, 20.6);
    // An angle of zero switches the rotation off, yet the centre is still stored. The 10.5 comes
    // out as 10, so a half isn't rounded away from zero here.
    EXPECT_FALSE(layer.Rotated);
    EXPECT_EQ(layer.RotCentre2X, 10);
    EXPECT_EQ(layer.RotCentre2Y, 21);
}

TEST_F(ProgramBodies, ReversingTwiceRestoresTheContour) {
    ContourRecord original =
        MakeContour({Line(0, 0, 10, 0), Arc(10, 10, 10, kPi / 2 * 3, 2 * kPi), Line(20, 10, 0, 0)}, true);
    // This copy shares the elements of the original. ReverseChain puts a new buffer into the
    // record and leaves the old one alone, otherwise the original could not be compared at the
    // end.
    ContourRecord twice = original;
    ASSERT_TRUE(CNCVector::ReverseChain(twice));
    // The second reversal replaces this pointer in the record, so it is kept aside and freed once
    // that reversal has read from it.
    uint8_t* once = twice.elements;
    double x, y;
    // The last line, (20, 10) to (0, 0), now comes first with its ends exchanged.
    LineRecord first = ReadLineElement(twice.elements + kElementHeaderBytes);
    EXPECT_EQ(first.x2, 20);
    EXPECT_EQ(first.y2, 10);
    ASSERT_TRUE(CNCVector::GetLastElementEnd(twice, &x, &y));
    EXPECT_EQ(x, 0);
    ASSERT_TRUE(CNCVector::ReverseChain(twice));
    TrackedFree(&once);
    ASSERT_EQ(twice.byteLength, original.byteLength);
    EXPECT_EQ(twice.lastElementOffset, original.lastElementOffset);
    int a = 0, b = 0;
    StreamElement ea, eb;
    while (NextStreamElement(original.elements, original.byteLength, &a, &ea)) {
        ASSERT_TRUE(NextStreamElement(twice.elements, twice.byteLength, &b, &eb));
        ASSERT_EQ(ea.length, eb.length);
        if (ea.length == kArcElementBytes) {
            ArcRecord p = ReadArcElement(ea.body), q = ReadArcElement(eb.body);
            EXPECT_EQ(p.startX, q.startX);
            EXPECT_EQ(p.endY, q.endY);
            EXPECT_EQ(p.counterClockwise, q.counterClockwise);
            // Reversing may leave an angle whole turns away from where it was, which is still the
            // same direction, so only the remainder is compared.
            EXPECT_NEAR(std::fmod(q.endAngle - p.endAngle, 2 * kPi), 0, 1e-12);
        } else {
            // Compares the bytes of the whole line body, so its other fields must survive both
            // reversals as well as the ends.
            EXPECT_EQ(std::memcmp(ea.body, eb.body, kLineElementBytes), 0);
        }
    }
    TrackedFree(&twice.elements);
    TrackedFree(&original.elements);
}

TEST_F(ProgramBodies, EntryPickedOnTheCanvas) {
    AddContour(MakeContour(SquarePieces(100, 100, 100), true));
    AddContour(MakeContour(SquarePieces(300, 100, 50), true));
    // The end of the first line tells which corner is the entry: (200, 100) while the square
    // starts at (100, 100), and (200, 200) once it starts at (200, 100).
    auto firstEnd = [&](int i) {
        const LineRecord line = ReadLineElement(ContourAt(i).elements + kElementHeaderBytes);
        return std::make_pair(line.x2, line.y2);
    };
    EXPECT_EQ(firstEnd(0), std::make_pair(200.0, 100.0));

    // The canvas shows the layer at half scale from (10, 20).
    layer.CutToolWidth = 10;
    // Canvas position is layer position times 0.5 plus the offset, so the canvas point (110, 71)
    // goes back to (100 / 0.5, 51 / 0.5) = (200, 102), two dots from the corner.
    layer.ScreenOffsetX = 10, layer.ScreenOffsetY = 20;
    layer.ViewScaleX = layer.ViewScaleY = 0.5;
    double x = 0, y = 0;
    EXPECT_FALSE(layer.FindContourAt(85, 95, &x, &y, false));  // (150, 150): no start there
    EXPECT_TRUE(layer.FindContourAt(110, 71, &x, &y, false));  // (200, 102)
    EXPECT_EQ(firstEnd(0), std::make_pair(200.0, 100.0));
    // The last argument decides whether the entry is really moved. With false the call above found
    // the same corner but left the contour as it was.
    EXPECT_TRUE(layer.FindContourAt(110, 71, &x, &y, true));
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(200.0, 100.0));
    EXPECT_EQ(firstEnd(0), std::make_pair(200.0, 200.0));
}

// Away from every element start, the nearest point of a line in reach is
// the entry: the line is split there and the contour keeps its path.
TEST_F(ProgramBodies, EntryOnTheMiddleOfALineSplitsIt) {
    layer.CutToolWidth = 10;
    AddContour(MakeContour(SquarePieces(100, 100, 100), true));
    AddContour(MakeContour({Line(300, 100, 400, 100), Line(400, 100, 400, 200)}, false));
    double x = 0, y = 0;
    EXPECT_TRUE(layer.SetEntryPointAt(false, 150, 203, &x, &y)) << "3 dots beside the top line";
    EXPECT_FALSE(layer.SetEntryPointAt(false, 150, 150, &x, &y)) << "the middle of the square";
    EXPECT_FALSE(layer.SetEntryPointAt(true, 350, 102, &x, &y)) << "an open contour gets no entry";
    ASSERT_TRUE(layer.SetEntryPointAt(true, 150, 203, &x, &y));
    // The entry is the nearest point on the line, not the clicked point, so the 3 dots in Y are
    // dropped.
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(150.0, 200.0));
    const ContourRecord split = ContourAt(0);
    ASSERT_EQ(split.elementCount, 5);
    std::vector<LineRecord> lines;
    int at = 0;
    StreamElement e;
    while (NextStreamElement(split.elements, split.byteLength, &at, &e)) lines.push_back(ReadLineElement(e.body));
    ASSERT_EQ(lines.size(), 5u);
    // Splitting adds an element, so the offset of the last one has to move along: four elements
    // lie before it now.
    EXPECT_EQ(split.lastElementOffset, 4 * (kElementHeaderBytes + kLineElementBytes));
    // The second half of the split line comes first and its first half last. The path and its
    // direction stay the same, and it starts and ends at the entry.
    const double expected[5][4] = {
        {150, 200, 100, 200}, {100, 200, 100, 100}, {100, 100, 200, 100}, {200, 100, 200, 200}, {200, 200, 150, 200}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(lines[i].x1, expected[i][0]) << i;
        EXPECT_EQ(lines[i].y1, expected[i][1]) << i;
        EXPECT_EQ(lines[i].x2, expected[i][2]) << i;
        EXPECT_EQ(lines[i].y2, expected[i][3]) << i;
    }
    EXPECT_EQ(lines[0].pointCount, 50) << "the two pieces carry their lengths";
    EXPECT_EQ(lines[4].pointCount, 50);
    // The entry is a start now: the same click changes nothing more.
    EXPECT_FALSE(layer.SetEntryPointAt(true, 150, 203, &x, &y));
    EXPECT_EQ(ContourAt(0).elementCount, 5);
}

TEST_F(ProgramBodies, AutomaticEntryHeadsWithinOneDegreeOfPlusY) {
    // A square whose third line heads +Y (layer coordinates grow downwards
    // here, so +Y is the line from (10, 0) to (10, 10)).
    struct Case {
        std::vector<Piece> pieces;
        double startX, startY;  // the entry afterwards
    } cases[] = {
        {{Line(0, 10, 0, 0), Line(0, 0, 10, 0), Line(10, 0, 10, 10), Line(10, 10, 0, 10)}, 10, 0},
        {{Line(0, 0, 0.1, 10), Line(0.1, 10, 10, 10), Line(10, 10, 10, 0), Line(10, 0, 0, 0)}, 0, 0},
        {{Line(10, 0, 10, 10), Line(10, 10, 0, 10), Line(0, 10, 0, 0), Line(0, 0, 10, 0)}, 10, 0},
    };
    for (const Case& c : cases) {
        ContourRecord r = MakeContour(c.pieces, true);
        // The entry moves to the start of a line heading +Y, in the first case from (0, 10) to
        // (10, 0). In the second case the first line leans by atan(0.1 / 10), about 0.57 degrees,
        // which is within the limit, so the start stays.
        layer.AutoEntryPoints(r);
        double x, y;
        CNCVector::GetFirstElementStart(r, &x, &y);
        EXPECT_EQ(x, c.startX);
        EXPECT_EQ(y, c.startY);
        TrackedFree(&r.elements);
    }
}

TEST_F(ProgramBodies, ClippingTable) {
    MachiningWindow w{2, 2, 0, 0, true};  // corners in any order
    struct Case {
        double x1, y1, x2, y2;
        bool kept;
        double cx1, cy1, cx2, cy2;
    } cases[] = {
        {0.5, 0.5, 1.5, 1.5, true, 0.5, 0.5, 1.5, 1.5},  // inside
        {1, 1, 3, 1, true, 1, 1, 2, 1},                  // inside to outside
        {-1, 1, 3, 1, true, 2, 1, 0, 1},                 // across, reversed by edge order
        {0, -1, 0, 3, true, 0, 0, 0, 2},                 // on the left edge
        {-1, -1, 3, 3, true, 0, 0, 2, 2},                // through two corners
        {-1, 1, 1, 3, false, 0, 0, 0, 0},                // touches a corner only: nothing to cut
        {3, 3, 4, 4, false, 0, 0, 0, 0},                 // outside
    };
    for (const Case& c : cases) {
        double x1 = c.x1, y1 = c.y1, x2 = c.x2, y2 = c.y2;
        ASSERT_EQ(ClipSegmentToWindow(w, x1, y1, x2, y2), c.kept) << c.x1 << "," << c.y1;
        if (!c.kept) continue;
        // Clipping may hand the ends back in exchanged order, as in the third case, so the checks
        // use the smallest X and the largest Y instead of first and last point.
        EXPECT_NEAR(std::min(x1, x2), std::min(c.cx1, c.cx2), 1e-12);
        EXPECT_NEAR(std::max(y1, y2), std::max(c.cy1, c.cy2), 1e-12);
    }
    // A circle round a corner: one piece, the shorter arc between the crossings.
    std::vector<ArcPiece> pieces;
    // The circle crosses the edges at (1, 2) and (2, 1). These angles grow towards +Y, unlike
    // those of Arc above, so the crossings are at pi and 1.5*pi and the quarter between them is
    // inside.
    ASSERT_EQ(ClipArcToWindow(w, 2, 2, 1, 0, 2 * kPi, pieces), 1);
    EXPECT_NEAR(pieces[0].start, kPi, 1e-12);
    EXPECT_NEAR(pieces[0].end, 1.5 * kPi, 1e-12);
    // Only the part within the arc's own range.
    ASSERT_EQ(ClipArcToWindow(w, 2, 2, 1, 1.25 * kPi, 3 * kPi, pieces), 1);
    EXPECT_NEAR(pieces[0].start, 1.25 * kPi, 1e-12);
    // Tangent to an edge from outside: no crossing, no piece.
    EXPECT_EQ(ClipArcToWindow(w, 1, 3, 1, 0, 2 * kPi, pieces), 0);
}

TEST_F(ProgramBodies, NearestNextOrderEqualsThePlainScanOnSetsFullOfTies) {
    // A fixed seed repeats the same sets in each run, so a difference can be reproduced.
    std::mt19937 random(20261214);
    for (int n : {1, 2, 7, 100, 1000, 3000}) {
        // A spread of 3 leaves only 16 possible points, so larger sets are full of equal distances
        // and the tie rule decides. A spread of 50 mixes ties with clear winners.
        for (int spread : {3, 50}) {
            std::uniform_int_distribution<int> coordinate(0, spread);
            std::vector<OrderItem> items(static_cast<size_t>(n));
            for (OrderItem& item : items) {
                item = {double(coordinate(random)), double(coordinate(random)), double(coordinate(random)),
                        double(coordinate(random))};
                // About a third of the items end where they start, like closed contours, so both
                // ends are equally near.
                if (random() % 3 == 0) item.endX = item.startX, item.endY = item.startY;
            }
            EXPECT_EQ(NearestNextOrder(items, 0, 0), NearestNextOrderNaive(items, 0, 0)) << n << " " << spread;
        }
    }
}

// Far clusters of paths whose ends jump between them, and items without
// ordered coordinates or beyond the plain scan's reach.
TEST_F(ProgramBodies, NearestNextOrderEqualsThePlainScanOnClustersAndOddItems) {
    std::mt19937 random(80);
    std::uniform_int_distribution<int> offset(0, 20), cluster(0, 3);
    std::vector<OrderItem> clusters(2000);
    for (OrderItem& item : clusters) {
        // Start and end pick their clusters separately, so one path can carry the tool up to 30000
        // away and the next search begins far from where the last one ended.
        const double from = cluster(random) * 10000.0, to = cluster(random) * 10000.0;
        item = {from + offset(random), from + offset(random), to + offset(random), to - offset(random)};
    }
    EXPECT_EQ(NearestNextOrder(clusters, 0, 0), NearestNextOrderNaive(clusters, 0, 0));
    // Starts well outside the data, where all items are far from the first search position.
    EXPECT_EQ(NearestNextOrder(clusters, 5e5, -5e5), NearestNextOrderNaive(clusters, 5e5, -5e5));
    // No particular order is expected, only the same one as the plain scan. Comparisons with NaN
    // are false, so the quick search has to treat such items just as the scan's comparisons do.
    const std::vector<std::vector<OrderItem>> odd = {
        {{1, 1, 2, 2}, {NAN, 0, 0, 0}, {3, 3, 1, 1}},
        {{1, 1, INFINITY, 2}, {3, 3, 1, 1}, {0, 0, 0, 0}},
        {{1, 1, 2, 2}, {1e46, 0, 0, 0}, {3, 3, 1, 1}},
    };
    for (const std::vector<OrderItem>& items : odd)
        EXPECT_EQ(NearestNextOrder(items, 0, 0), NearestNextOrderNaive(items, 0, 0)) << items[1].startX;
}

TEST_F(ProgramBodies, CutProgramCutsHolesBeforeTheOutlineNearestFirst) {
    // Operation 2 is the one cut programs are built under.
    WriterGlobals.Profile.CurrentOperation = 2;
    AddContour(MakeContour(SquarePieces(0, 0, 1000), true, 0));
    AddContour(MakeContour(SquarePieces(700, 700, 100), true, 1));
    AddContour(MakeContour(SquarePieces(100, 100, 100), true, 1));
    ASSERT_TRUE(layer.WriteCutGCode(false, 0, 9));
    auto plunges = Plunges(Written());
    // The outline starts at the origin and would win by distance, but its nesting depth of 0 puts
    // it after the contours of depth 1. Of these, the one at 100 dots (0.1 inch) goes before the
    // one at 700, although it was added later.
    ASSERT_EQ(plunges.size(), 3u);
    EXPECT_NEAR(plunges[0].first, 0.1, 1e-9);
    EXPECT_NEAR(plunges[1].first, 0.7, 1e-9);
    EXPECT_NEAR(plunges[2].first, 0.0, 1e-9);
}

TEST_F(ProgramBodies, EqualDistancesGoToTheLaterContour) {
    // Both squares start 100 dots from the origin, one along X and one along Y. The second one is
    // the later in the list, so the first plunge is at X 0.
    AddContour(MakeContour(SquarePieces(100, 0, 10), true));
    AddContour(MakeContour(SquarePieces(0, 100, 10), true));
    ASSERT_TRUE(layer.WriteIsolationGCode(false, 0, 0, nullptr));
    auto plunges = Plunges(Written());
    ASSERT_EQ(plunges.size(), 2u);
    EXPECT_NEAR(plunges[0].first, 0.0, 1e-9);
}

TEST_F(ProgramBodies, ClimbSideAndStencilDecideTheDirection) {
    // The first feed after the plunge goes along the first line (+X) unless
    // the contour is reversed (then along the last one reversed: +Y in dots).
    struct Case {
        int direction;
        bool swapped;
        int stencil;
        bool reversed;
    } cases[] = {
        {1, false, 0, false}, {2, false, 0, true}, {2, true, 0, false}, {2, true, 1, true}, {1, false, 2, true}};
    // In these cases direction 2, a swapped side and a stencil side other than 0 each turn the
    // contour round once. An odd number of them reverses it: direction 2 on a swapped side cancels
    // out, and stencil side 1 on top of both reverses it again.
    for (const Case& c : cases) {
        ResetWriterGlobals();
        ClearGcodeBuffer();
        layer.FreeContourList();
        AddContour(MakeContour(SquarePieces(100, 100, 100), true));
        WriterGlobals.Programs.CuttingDirection = c.direction;
        WriterGlobals.StencilSide = c.stencil;
        layer.SideSwapped = c.swapped;
        ASSERT_TRUE(layer.WriteIsolationGCode(false, 0, 0, nullptr));
        std::string text = Written();
        size_t plunge = text.find("Z-");
        // The line after the first plunge is the first feed. Along the first side it changes X.
        // Reversed, it runs from (100, 100) to (100, 200), X stays the same and its word is left
        // out.
        size_t next = text.find('\n', plunge) + 1;
        std::string first = text.substr(next, text.find('\n', next) - next);
        EXPECT_EQ(first.find('X') == std::string::npos, c.reversed) << first;
    }
}

TEST_F(ProgramBodies, AutomaticEntriesReachTheLayerOnlyWhenTheDirectionIsKept) {
    // The square's line heading +Y is its second line.
    const std::vector<Piece> square = {Line(10, 10, 0, 10), Line(10, 0, 10, 10), Line(0, 0, 10, 0), Line(0, 10, 0, 0)};
    for (int direction : {1, 2}) {
        ResetWriterGlobals();
        ClearGcodeBuffer();
        layer.FreeContourList();
        AddContour(MakeContour(square, true));
        WriterGlobals.Programs.AutoEntryPoints = true;
        WriterGlobals.Programs.CuttingDirection = direction;
        ASSERT_TRUE(layer.WriteIsolationGCode(false, 0, 0, nullptr));
        double x, y;
        // Reads the contour stored in the layer, not the written program. With direction 2 the
        // stored one still begins at (10, 10), as it was added.
        CNCVector::GetFirstElementStart(ContourAt(0), &x, &y);
        EXPECT_EQ(x, 10);
        EXPECT_EQ(y, direction == 1 ? 0 : 10) << "kept direction: the layer starts at the +Y line";
    }
}

TEST_F(ProgramBodies, WorkAreaTakesOnlyWhatLiesWhollyInIt) {
    // The selection: the output box of the layer square (0, 0)-(200, 200).
    double box[4];
    // The selection holds output inches while contours are in layer dots, so the square is
    // converted in the same way as the output before it is added.
    OutputBoxInch(layer, 0, 0, 200, 200, box);
    TCNCSelect area;
    area.AddRect(box[0], box[1], box[2], box[3]);
    WriterGlobals.WorkArea = &area;
    struct Case {
        const char* name;
        double x, y, size, angle, cx, cy;
        bool inside;
    } cases[] = {
        {"inside", 50, 50, 100, 0, 0, 0, true},
        {"a corner out", 150, 150, 100, 0, 0, 0, false},
        {"centre in, a corner out", -20, 50, 100, 0, 0, 0, false},
        {"turned into the area", 250, 50, 40, kPi, 200, 100, true},
        {"turned out of the area", 50, 50, 40, kPi / 2, 300, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The test applies to the rotated contour. Turned by half a turn about (200, 100), the
        // square at X 250 to 290 lands on 110 to 150, inside. The last case starts inside, and its
        // quarter turn about X 300 carries it beyond 200.
        layer.UpdateRotation(c.angle, c.cx, c.cy);
        ContourRecord contour = MakeContour(SquarePieces(c.x, c.y, c.size), true);
        EXPECT_EQ(layer.ContourInWorkArea(contour), c.inside);
        // A refused contour makes the writer return false and write nothing at all, not even a
        // rapid move.
        EXPECT_EQ(layer.WriteContour(contour, 10, 5), c.inside);
        EXPECT_EQ(Written().empty(), !c.inside);
        TrackedFree(&contour.elements);
    }
    // The selection is a local object, so the global pointer must be cleared before it goes out of
    // scope.
    WriterGlobals.WorkArea = nullptr;
}

TEST_F(ProgramBodies, WorkAreaTestsArcCentresOfFullCirclesAndRefusesEmptyPaths) {
    double box[4];
    OutputBoxInch(layer, 0, 0, 200, 200, box);
    TCNCSelect area;
    area.AddRect(box[0], box[1], box[2], box[3]);
    WriterGlobals.WorkArea = &area;
    // Ends inside, centre outside: inside as an arc, outside as a full circle.
    for (bool full : {false, true}) {
        // The ends lie at X 220 - 47.6 = 172.4, inside the limit of 200, while the centre at 220
        // is outside.
        ContourRecord contour = MakeContour({Arc(220, 100, 50, kPi * 0.9, kPi * 1.1, full)}, false);
        EXPECT_EQ(layer.ContourInWorkArea(contour), !full) << full;
        TrackedFree(&contour.elements);
    }
    // Without any point there is nothing that lies outside, so an empty path would pass unless it
    // is refused on its own.
    EXPECT_FALSE(layer.ContourInWorkArea(ContourRecord{}));
    ForcedInsulationPath path;
    EXPECT_FALSE(layer.ForcedPathInWorkArea(path));
    path.points = {{10, 10}, {190, 190}};
    EXPECT_TRUE(layer.ForcedPathInWorkArea(path));
    // One point beyond the area is enough to refuse the whole path.
    path.points.push_back({210, 190});
    EXPECT_FALSE(layer.ForcedPathInWorkArea(path));
    WriterGlobals.WorkArea = nullptr;
}

TEST_F(ProgramBodies, ScreenToWorldUndoesTheViewOrientationScaleFlipAndRotation) {
    layer.ScreenOffsetX = 40, layer.ScreenOffsetY = 30;
    layer.ViewScaleX = layer.ViewScaleY = 0.5;
    ScreenRotationWidth = 800, ScreenRotationHeight = 600;
    // Each quarter turn of the view is tried with and without the flip, and with a different layer
    // angle (0, 0.3, 0.6 and 0.9), so a step undone in the wrong order shows up.
    for (int turns = 0; turns < 4; ++turns) {
        for (bool flipped : {false, true}) {
            SCOPED_TRACE(std::to_string(turns) + (flipped ? " flipped" : ""));
            ScreenRotation = turns;
            layer.ViewFlipped = flipped;
            layer.UpdateRotation(turns * 0.3, 120, -80);
            // Where the drawing puts the layer point (300, 200).
            double x = 300, y = 200;
            // Drawing order: layer rotation, flip, scale and offset, then the turn of the view.
            // ScreenToWorld has to undo these from the last to the first.
            layer.RotatePoint(&x, &y);
            if (flipped) y = -y;
            const CanvasPoint drawn = ViewRotatePoint({ScreenRound(x * 0.5 + 40), ScreenRound(y * 0.5 + 30)});
            double cx = drawn.x, cy = drawn.y;
            layer.ScreenToWorld(&cx, &cy);
            // Half a pixel of rounding in X and Y is at most 1.42 dots.
            EXPECT_LT(std::hypot(cx - 300, cy - 200), 1.42) << cx << ", " << cy;
        }
    }
    // The view orientation is global, and a turn left over here would move the canvas points of
    // later tests.
    ScreenRotation = 0;
}

TEST_F(ProgramBodies, ClickOnARotatedLayerPicksTheContourDrawnThere) {
    layer.CutToolWidth = 10;
    AddContour(MakeContour(SquarePieces(100, 100, 100), true));
    layer.UpdateRotation(kPi / 2, 500, 300);
    // The left edge's middle (100, 150) is drawn here:
    double x = 100, y = 150;
    layer.RotatePoint(&x, &y);
    // The place where the edge would lie without rotation must miss, which shows that the click is
    // turned back into layer coordinates before the search.
    EXPECT_FALSE(layer.ClickContourAt(100, 150));
    EXPECT_EQ(ContourAt(0).state.on, 1);
    EXPECT_TRUE(layer.ClickContourAt(x, y));
    // A click toggles the contour, here from on to off.
    EXPECT_EQ(ContourAt(0).state.on, 0);
}

TEST_F(ProgramBodies, SavedStatesFollowRecomputedContoursAndForgedBlocksRestoreNothing) {
    layer.CutToolWidth = 16;
    AddContour(MakeContour(SquarePieces(0, 0, 100), true));
    AddContour(MakeContour(SquarePieces(300, 0, 100), true));
    ContourRecord second = ContourAt(1);
    // Only the second contour gets a state of its own, so it can be recognised after the order has
    // changed.
    second.state.on = 0;
    second.state.toolCode = 9;
    layer.ContourList->SetAt(1, &second);
    layer.AddBreakoutTab(50, 0);
    CNCProjectClass project;
    ASSERT_TRUE(layer.SaveContourStates(project));

    // Recomputed: the same squares in the other order, starts moved along
    // their first edges.
    layer.FreeContourList();
    layer.BreakoutTabs.clear();
    // The same square as before with its start moved by 3 dots, which also splits its first line
    // and makes five elements. Neither list index, start point nor element count can therefore
    // identify it.
    AddContour(MakeContour({Line(303, 0, 400, 0), Line(400, 0, 400, 100), Line(400, 100, 300, 100),
                            Line(300, 100, 300, 0), Line(300, 0, 303, 0)},
                           true));
    AddContour(MakeContour(SquarePieces(0, 0, 100), true));
    ASSERT_TRUE(layer.LoadContourStates(project));
    // The square at X 300 is now the first contour and still gets the state saved for it as the
    // second one.
    EXPECT_EQ(ContourAt(0).state.on, 0);
    EXPECT_EQ(ContourAt(0).state.toolCode, 9);
    EXPECT_EQ(ContourAt(1).state.on, 1);
    ASSERT_EQ(layer.BreakoutTabs.size(), 1u);
    // Tabs are kept in inches: 50 dots at 1000 dots per inch.
    EXPECT_EQ(layer.BreakoutTabs[0].tabX, 0.05);

    // Counts that do not fit the block: nothing is read.
    std::vector<uint8_t> block = EncodeContourStates({{1, 0, 0, 0}, {0, 9, 5, 5}});
    // The block holds two states, so other counts are refused. 1 << 32 | 2 would look like a valid
    // 2 if it were cut to 32 bits, and 0x10000001 is large enough for a 32-bit byte count to wrap
    // round to a small one.
    for (int64_t count : {int64_t{0}, int64_t{-1}, int64_t{3}, int64_t{1} << 32 | 2, int64_t{0x10000001}})
        EXPECT_FALSE(DecodeContourStates(block.data(), static_cast<int64_t>(block.size()), count)) << count;
    EXPECT_TRUE(DecodeContourStates(block.data(), static_cast<int64_t>(block.size()), 2));
    // A block of contour states isn't taken for one of breakout tabs, even with a plausible count.
    EXPECT_FALSE(DecodeBreakoutTabs(block.data(), static_cast<int64_t>(block.size()), 1));
}

TEST_F(ProgramBodies, DrillToolKeysAndHitsInMachineCoordinates) {
    // The key is the diameter in ten-thousandths of an inch, rounded: 0.03154 gives 315.4 and so
    // 315, while 0.03155 gives 316. Tools with the same key are treated as one.
    EXPECT_EQ(DrillToolKey(0.03150), 315);
    EXPECT_EQ(DrillToolKey(0.03154), 315);
    EXPECT_EQ(DrillToolKey(0.03155), 316);
    TDrill drill;
    unsigned char bytes[kDrillToolEntrySize];
    int key = 1;
    for (double d : {0.03150, 0.03154, 0.03155}) {
        DrillToolEntry entry{};
        entry.HoleDiameter = d;
        // The table stores tools in a packed byte form, so the entry is converted before it is put
        // in.
        StoreDrillToolEntry(entry, bytes);
        drill.Tools()->Put(bytes, static_cast<uint64_t>(key++));
    }
    DrillHole hole{0.0315, 1, 0.5, 7, 7, 0, 0, 0, 0, 0};
    drill.Holes()->Put(&hole, 1);
    Tarray tools(sizeof(DrillToolEntry), 1, 4);
    EXPECT_EQ(CollectDrillTools(layer, &drill, tools), 3);
    // Three tools go in, but the first two share key 315, so the list holds the keys 315 and 316.
    ASSERT_EQ(tools.Count(), 2);
    DrillToolEntry merged{};
    tools.Get(&merged, 315);
    // Merging adds up: the entry counts one for each of the two tools that fell together.
    EXPECT_EQ(merged.HoleCount, 2);
    Tarray hits(sizeof(DrillHole), 1, 4);
    ASSERT_EQ(CollectDrillHits(layer, &drill, false, hits, true), 1);
    DrillHole hit{};
    hits.Get(&hit, 1);
    EXPECT_DOUBLE_EQ(hit.X, 1);
    EXPECT_DOUBLE_EQ(hit.Y, 1.5);  // 2 inches high, flipped
    EXPECT_EQ(hit.EndX, hit.X);
}

}  // namespace
