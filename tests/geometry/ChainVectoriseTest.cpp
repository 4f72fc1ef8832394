/*
 * Checks how a layer turns chains of pixel points into contours, each a byte stream of line
 * elements. Chains are either put together by hand with PutChain or traced from a raster;
 * BuildContours then fills ContourList, where a contour is found under the key of its chain, and
 * LinesOf decodes the stream for comparison. One test passes lines straight to AddLineElement to
 * see merging on its own. Open chains are written in visiting order and must go through Stored
 * first, since the stream runs through the stored points backwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "app/core/TrackedHeap.h"
#include "tests/geometry/RasterArt.h"

namespace {

using mivra::test::KeyOf;

using Points = std::vector<ChainPoint>;

// One decoded line element. The defaulted comparison is exact, which suits doubles here because
// the expected coordinates are whole numbers.
struct Line {
    double x1, y1, x2, y2;
    int points;
    bool operator==(const Line&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Line; a
// failed comparison then prints readable lines.
void PrintTo(const Line& l, std::ostream* out) {
    *out << "(" << l.x1 << "," << l.y1 << ")-(" << l.x2 << "," << l.y2 << ")x" << l.points;
}

// Stores a chain as the tracer would, under the key of its first point.
void PutChain(CNCVector& layer, const Points& points, bool closed) {
    ChainRecord chain{};
    chain.count = static_cast<int32_t>(points.size());
    // Room is made for two points more than the count; only the first count points are filled.
    chain.points = static_cast<ChainPoint*>(TrackedAlloc(static_cast<int>((points.size() + 2) * sizeof(ChainPoint))));
    std::memcpy(chain.points, points.data(), points.size() * sizeof(ChainPoint));
    // The box is a fixed 0 to 100, not worked out from the points.
    chain.minX = chain.minY = 0;
    chain.maxX = chain.maxY = 100;
    chain.closed = closed;
    chain.oriented = 1;
    layer.ChainList->Put(&chain, ChainKeyOf(points[0]));
}

std::vector<Line> LinesOf(const ContourRecord& contour) {
    std::vector<Line> lines;
    int offset = 0;
    StreamElement element;
    // NextStreamElement moves offset on to the following element, so the loop ends with the
    // stream.
    while (NextStreamElement(contour.elements, contour.byteLength, &offset, &element)) {
        EXPECT_EQ(element.length, kLineElementBytes);
        LineRecord l = ReadLineElement(element.body);
        lines.push_back({l.x1, l.y1, l.x2, l.y2, l.pointCount});
    }
    // The count is kept apart from the bytes, so a walk that stops early or a count that was not
    // kept in step shows up here.
    EXPECT_EQ(static_cast<int>(lines.size()), contour.elementCount);
    return lines;
}

// Needs at least one point, as the first one gives the key. An absent contour comes back as no
// lines. The layer lives only for this call, so a caller that passes out should read the record's
// plain fields, not follow its elements pointer.
std::vector<Line> Vectorise(const Points& points, bool closed, ContourRecord* out = nullptr) {
    auto layer = mivra::test::NewToolpathLayer();
    PutChain(*layer, points, closed);
    layer->BuildContours();
    ContourRecord contour{};
    if (!layer->ContourList->Get(&contour, ChainKeyOf(points[0]))) return {};
    if (out) *out = contour;
    return LinesOf(contour);
}

// Points given in the order the stream visits them, stored reversed as the
// tracer's open chains are.
Points Stored(Points visit) {
    // After the reversal the chain's key is that of the last point visited, which is why lookups
    // for open chains use visit.back().
    return Points(visit.rbegin(), visit.rend());
}

// Each repeat adds two level steps and one diagonal step, so Staircase(3) has 10 points and ends
// at (9,2 + 1).
Points Staircase(int repeats) {
    Points points{{0, 0}};
    for (int i = 0; i < repeats; ++i) {
        ChainPoint p = points.back();
        points.push_back({p.x + 1, p.y});
        points.push_back({p.x + 2, p.y});
        points.push_back({p.x + 3, p.y + 1});
    }
    return points;
}

TEST(ChainVectorise, ChainsBecomeTheirLineElements) {
    Points straight;
    for (int x = 0; x < 100; ++x) straight.push_back({x, 5});
    struct Case {
        const char* name;
        Points visit;
        std::vector<Line> lines;
    } cases[] = {
        {"straight", straight, {{0, 5, 99, 5, 100}}},
        {"L shape",
         {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {4, 1}, {4, 2}, {4, 3}},
         {{0, 0, 4, 0, 5}, {4, 0, 4, 3, 4}}},
        {"jog after three points", {{0, 0}, {1, 0}, {2, 0}, {2, 1}}, {{0, 0, 2, 1, 3}}},
        {"no jog after four points", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}}, {{0, 0, 3, 0, 4}, {3, 0, 3, 1, 2}}},
        {"staircase",
         Staircase(3),
         {{0, 0, 2, 0, 3}, {2, 0, 3, 1, 2}, {3, 1, 5, 1, 3}, {5, 1, 6, 2, 2}, {6, 2, 8, 2, 3}, {8, 2, 9, 3, 2}}},
        {"single step", {{3, 3}, {4, 4}}, {{3, 3, 4, 4, 2}}},
    };
    // A corner counts in both lines that meet there: the 8 points of the L give 5 and 4. A single
    // sideways step after a run of three points is taken into that line, whose count stays 3,
    // while after a run of four it becomes a line of its own.
    for (const Case& c : cases) EXPECT_EQ(Vectorise(Stored(c.visit), false), c.lines) << c.name;
}

TEST(ChainVectorise, ClosedChainStreamEndsOnePointBeforeItsStart) {
    ContourRecord contour{};
    // Edge of a 4 x 4 block as the tracer stores it.
    Points edge{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3}, {3, 3}, {3, 2}, {3, 1}, {3, 0}, {2, 0}, {1, 0}};
    // The stream starts at the stored first point (0,0), then goes backwards from the stored end:
    // (1,0), (2,0) and so on to (0,1). The last side therefore has 3 points, and no line closes
    // the gap.
    auto lines = Vectorise(edge, true, &contour);
    EXPECT_EQ(lines, (std::vector<Line>{{0, 0, 3, 0, 4}, {3, 0, 3, 3, 4}, {3, 3, 0, 3, 4}, {0, 3, 0, 1, 3}}));
    EXPECT_EQ(contour.closed, 1);
    EXPECT_EQ(contour.oriented, 1);
    EXPECT_EQ(contour.state.on, 1);
    // Three elements of 42 bytes precede the fourth, so it starts at offset 126.
    EXPECT_EQ(contour.lastElementOffset, 3 * (kElementHeaderBytes + kLineElementBytes));
}

// The stream of an L-shaped chain is exactly two line elements: length 40,
// the end points as doubles (4.0 is 4010000000000000), the point count and
// four zero bytes.  Of the state only `on` is set.
TEST(ChainVectorise, StreamBytesOfAnLShape) {
    auto layer = mivra::test::NewToolpathLayer();
    const Points visit{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {4, 1}, {4, 2}, {4, 3}};
    PutChain(*layer, Stored(visit), false);
    layer->BuildContours();
    ContourRecord contour{};
    ASSERT_TRUE(layer->ContourList->Get(&contour, ChainKeyOf(visit.back())));
    // The two-byte length leaves itself out: 4 doubles, the count and the spare bytes make 40, so
    // an element takes 42 bytes and the stream 84.
    const uint8_t expected[] = {
        0x28, 0x00,                          //
        0,    0,    0, 0, 0, 0, 0x00, 0x00,  // x1 0.0
        0,    0,    0, 0, 0, 0, 0x00, 0x00,  // y1 0.0
        0,    0,    0, 0, 0, 0, 0x10, 0x40,  // x2 4.0
        0,    0,    0, 0, 0, 0, 0x00, 0x00,  // y2 0.0
        0x05, 0,    0, 0, 0, 0, 0,    0,     // 5 points, spare
        0x28, 0x00,                          //
        0,    0,    0, 0, 0, 0, 0x10, 0x40,  // x1 4.0
        0,    0,    0, 0, 0, 0, 0x00, 0x00,  // y1 0.0
        0,    0,    0, 0, 0, 0, 0x10, 0x40,  // x2 4.0
        0,    0,    0, 0, 0, 0, 0x08, 0x40,  // y2 3.0
        0x04, 0,    0, 0, 0, 0, 0,    0,     // 4 points, spare
    };
    // Must stop the test on a mismatch, or memcmp could read past a shorter stream.
    ASSERT_EQ(contour.byteLength, static_cast<int32_t>(sizeof expected));
    EXPECT_EQ(std::memcmp(contour.elements, expected, sizeof expected), 0);
    EXPECT_EQ(contour.elementCount, 2);
    EXPECT_EQ(contour.lastElementOffset, 42);
    EXPECT_EQ(contour.state.on, 1);
    EXPECT_EQ(contour.state.toolCode, 0);
    EXPECT_EQ(contour.state.selected, 0);
    EXPECT_EQ(contour.state.nestingDepth, 0);
    EXPECT_EQ(contour.state.backupIndex, 0);
    EXPECT_EQ(contour.state.pathIndex, 0);
    EXPECT_EQ(contour.state.reversed, 0);
}

// Straight horizontal or vertical lines are merged only when the second
// goes on in the direction of the first.
TEST(ChainVectorise, LinesMergeOnlyWhenTheyGoStraightOn) {
    struct Case {
        const char* name;
        std::vector<LineRecord> added;
        std::vector<Line> lines;
    } cases[] = {
        {"vertical on", {{5, 0, 5, 4, 5}, {5, 4, 5, 9, 6}}, {{5, 0, 5, 9, 11}}},
        {"horizontal on", {{0, 2, 3, 2, 4}, {3, 2, 1000, 2, 2}}, {{0, 2, 1000, 2, 6}}},
        {"vertical back", {{5, 0, 5, 10, 11}, {5, 10, 5, 3, 8}}, {{5, 0, 5, 10, 11}, {5, 10, 5, 3, 8}}},
        {"turning", {{0, 0, 4, 0, 5}, {4, 0, 4, 4, 5}}, {{0, 0, 4, 0, 5}, {4, 0, 4, 4, 5}}},
        {"zero length dropped", {{1, 1, 1, 1, 1}, {1, 1, 2, 2, 2}}, {{1, 1, 2, 2, 2}}},
    };
    // A merged line adds up both counts without taking off the shared point: 5 and 6 give 11.
    for (const Case& c : cases) {
        auto layer = mivra::test::NewToolpathLayer();
        ASSERT_TRUE(layer->ResetElements());
        for (const LineRecord& l : c.added) ASSERT_TRUE(layer->AddLineElement(l));
        // This record only borrows the layer's scratch buffer so that LinesOf can read it before
        // any contour is built.
        ContourRecord contour{};
        contour.elements = layer->ElementBuffer;
        contour.byteLength = static_cast<int32_t>(layer->ElementBytesUsed);
        contour.elementCount = layer->ElementCount;
        EXPECT_EQ(LinesOf(contour), c.lines) << c.name;
    }
}

TEST(ChainVectorise, ContoursAreBuiltOnceInChainKeyOrder) {
    auto layer = mivra::test::TracedLayer(mivra::test::ThreeBlocks());
    layer->BuildContours();
    ASSERT_EQ(layer->ContourList->Count(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(layer->ContourList->KeyAt(i), layer->ChainList->KeyAt(i));
    EXPECT_EQ(layer->ElementBuffer, nullptr);  // the scratch buffer is gone
    // The same pointer after a second call shows that an existing list is kept, not built again.
    Tarray* built = layer->ContourList;
    layer->BuildContours();
    EXPECT_EQ(layer->ContourList, built);
    layer->FreeContourList();
    EXPECT_EQ(layer->ContourList, nullptr);
}

TEST(ChainVectorise, MissingChainKeyDoesNothing) {
    auto layer = mivra::test::NewToolpathLayer();
    // With no chains this still creates an empty list, which the count below needs.
    layer->BuildContours();
    layer->ChainToElements(true, KeyOf(3, 3));
    EXPECT_EQ(layer->ContourList->Count(), 0);
}

double DistanceToSegment(ChainPoint p, const Line& l) {
    const double vx = l.x2 - l.x1, vy = l.y2 - l.y1, len2 = vx * vx + vy * vy;
    // t is the place of the nearest point along the line, held to 0 to 1 so that it stays between
    // the ends; a line of no length uses its start. For (2,0) and the line (0,0)-(2,1), t is 4/5,
    // the nearest point (1.6,0.8) and the distance about 0.89.
    const double t = len2 ? std::clamp(((p.x - l.x1) * vx + (p.y - l.y1) * vy) / len2, 0.0, 1.0) : 0.0;
    return std::hypot(p.x - (l.x1 + t * vx), p.y - (l.y1 + t * vy));
}

// Traced outlines of random shapes: every chain point lies within a pixel of
// its contour's lines, and consecutive lines join end to start.
TEST(ChainVectorise, LinesFollowTheirChainsWithinOnePixel) {
    // The fixed seed gives the same shapes on every run, so a reported trial can be repeated.
    std::mt19937 random(99);
    for (int trial = 0; trial < 40; ++trial) {
        Raster1 raster;
        ASSERT_TRUE(raster.Create(90, 70));
        raster.Fill(true);
        for (int blob = 0; blob < 6; ++blob) {
            const int cx = 10 + random() % 70, cy = 10 + random() % 50, r = 3 + random() % 9;
            for (int y = cy - r; y <= cy + r; ++y)
                for (int x = cx - r; x <= cx + r; ++x)
                    if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) raster.SetPixel(x, y, false);
        }
        auto layer = mivra::test::TracedLayer(std::move(raster));
        layer->BuildContours();
        for (const auto& chain : mivra::test::ChainsOf(*layer)) {
            ContourRecord contour{};
            ASSERT_TRUE(layer->ContourList->Get(&contour, chain.key));
            auto lines = LinesOf(contour);
            ASSERT_FALSE(lines.empty());
            for (size_t i = 1; i < lines.size(); ++i) {
                EXPECT_EQ(lines[i].x1, lines[i - 1].x2);
                EXPECT_EQ(lines[i].y1, lines[i - 1].y2);
            }
            for (const ChainPoint& p : chain.points) {
                // Starts far above any distance in a 90 x 70 raster, so the first line always
                // replaces it.
                double best = 1e9;
                for (const Line& l : lines) best = std::min(best, DistanceToSegment(p, l));
                ASSERT_LE(best, 1.0) << "trial " << trial << " point " << p.x << "," << p.y;
            }
        }
    }
}

}  // namespace
