// The offset step of the tool-path jobs and the path-list operations they
// share: short paths, list lengths, and the release of the rub-out slots.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <regex>
#include <string>
#include <vector>

#include "app/core/Tarray.h"
#include "app/core/TrackedHeap.h"
#include "app/geometry/CNCVector.h"
#include "app/toolpath/OffsetPasses.h"
#include "app/toolpath/PathLists.h"
#include "app/toolpath/PolyVector.h"
#include "app/toolpath/PolylineContour.h"
#include "tests/core/LogCapture.h"
#include "tests/support/TestEnvironment.h"
#include "tests/toolpath/ClipShapes.h"

using namespace mivra::test;
using namespace MvVCalcBIB;

namespace {

// Each test takes a fresh layer, so slots filled in one test cannot reach another.
std::unique_ptr<CNCVector> NewLayer() {
    return std::make_unique<CNCVector>(2, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0);
}

// A square of `side` units at the origin, every point tagged `tag`.
Path TaggedSquare(int32_t side, uint32_t tag = 0) {
    return {{0, 0, tag}, {side, 0, tag}, {side, side, tag}, {0, side, tag}};
}

// Areas are summed with their signs, so a hole ring would reduce the total. Dividing by the square
// of the units per dot turns square path units into square dots.
double AreaDots(const Paths& paths) {
    double area = 0;
    for (const Path& path : paths) area += PathArea(path);
    return area / (kUnitsPerDot * kUnitsPerDot);
}

TEST(OffsetPolyVector, HalfADotIsTwelveThousandSevenHundredUnitsEitherWay) {
    EXPECT_EQ(DotsToPathUnits(0.5), 12700);
    EXPECT_EQ(DotsToPathUnits(-0.5), -12700);
    // An offset of 0.49 of a single path unit comes to zero.
    EXPECT_EQ(DotsToPathUnits(1.0 / 25400 * 0.49), 0);

    auto layer = NewLayer();
    // The side is 2540000 units, or 100 dots. An offset of half a dot moves both opposite sides,
    // giving 101 dots grown and 99 shrunk.
    const Paths square = {TaggedSquare(100 * 25400)};
    Paths grown, shrunk;
    ASSERT_TRUE(OffsetPolyVector(*layer, 0, square, 0.5, grown));
    ASSERT_TRUE(OffsetPolyVector(*layer, 0, square, -0.5, shrunk));
    ASSERT_EQ(grown.size(), 1u);
    ASSERT_EQ(shrunk.size(), 1u);
    // Grown: a 101-dot square with corners of radius 0.5, drawn with chords
    // inside the arcs (they lose a few percent of the corner circle's area).
    const double rounded = 101.0 * 101.0 - (4 - std::numbers::pi) * 0.25;
    // The exact rounded shape measures about 10200.785 square dots and is the upper limit, as
    // chords cut inside the arcs. The lower limit allows a loss of about 0.039. Shrinking keeps
    // the corners sharp, so that result is compared almost exactly with 9801.
    EXPECT_LE(AreaDots(grown), rounded + 1e-9);
    EXPECT_GE(AreaDots(grown), rounded - 0.05 * std::numbers::pi * 0.25);
    EXPECT_NEAR(AreaDots(shrunk), 99.0 * 99.0, 1e-9);
    EXPECT_GT(PathArea(grown[0]), 0) << "united under the positive rule: outer rings positive";
}

TEST(OffsetPolyVector, EmptyInputGivesEmptyOutputAndTheLogLine) {
    TestEnvironment env;
    LogCapture log;
    auto layer = NewLayer();
    // Filled beforehand to show that an empty input still clears the previous result.
    Paths output = {TaggedSquare(10)};
    EXPECT_FALSE(OffsetPolyVector(*layer, 0, {}, 0.5, output));
    EXPECT_TRUE(output.empty());
    EXPECT_TRUE(
        std::regex_search(log.Text(), std::regex("PolyVectorOffset3\\[pass0\\]-offset: \\[\\d+ ms\\] \\(0\\)\n")))
        << log.Text();
}

TEST(PathLists, ShortPathsByClosedPerimeter) {
    // Clip path i carries the tag base + i + 1, so these two stand for clip paths 3 and 4.
    const uint32_t clip3 = kClipListTagBase + 4, clip4 = kClipListTagBase + 5;
    Path bridging = TaggedSquare(10, clip3);
    bridging[2].Tag1 = clip4;
    // The limit is inclusive: a perimeter of 400 is short at 400 but not at 399. For two points
    // the segment of 50 is counted out and back, giving 100. Paths with fewer than two points are
    // not short, and neither are the two clip-tagged squares, although their perimeter of 40 is
    // far below 1000.
    struct Case {
        const char* name;
        Path path;
        double length;
        bool isShort;
    } cases[] = {
        {"square 100, perimeter above 399", TaggedSquare(100), 399, false},
        {"square 100, perimeter 400", TaggedSquare(100), 400, true},
        {"two points count their segment twice", {{0, 0}, {30, 40}}, 100, true},
        {"two points, 99", {{0, 0}, {30, 40}}, 99, false},
        {"one point", {{5, 5}}, 1000, false},
        {"empty", {}, 1000, false},
        {"wholly on one clip path", TaggedSquare(10, clip3), 1000, false},
        {"bridging two clip paths", bridging, 1000, false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsShortPath(c.path, c.length), c.isShort) << c.name;
}

TEST(PathLists, FilterKeepsLongAndClipBridgingPathsAfterWhatWasThere) {
    const uint32_t clip3 = kClipListTagBase + 4;
    Path bridging = TaggedSquare(10, clip3);
    bridging[0].Tag1 = clip3 + 1;
    // The perimeters are 40, 4000, 40, 40 and 80 against a limit of 100. The first and last are
    // dropped, the second is long enough, and the two clip-tagged ones stay despite their length.
    const Paths input = {TaggedSquare(10), TaggedSquare(1000), TaggedSquare(10, clip3), bridging, TaggedSquare(20)};
    Paths output = {TaggedSquare(7)};
    EXPECT_FALSE(FilterShortPaths(input, output, 100));
    ASSERT_EQ(output.size(), 4u);
    EXPECT_EQ(output[0], TaggedSquare(7));
    EXPECT_EQ(output[1], TaggedSquare(1000));
    // The two clip-tagged squares have equal coordinates and equality ignores tags, so only the
    // tag of the first point shows that both were kept in input order.
    EXPECT_EQ(output[2][0].Tag1, clip3);
    EXPECT_EQ(output[3][0].Tag1, clip3 + 1);

    Paths none;
    // The result is true here, where nothing passes the filter, and false above, where some paths
    // do.
    EXPECT_TRUE(FilterShortPaths({TaggedSquare(10), TaggedSquare(20)}, none, 100));
    EXPECT_TRUE(none.empty());

    Paths list = {TaggedSquare(1), TaggedSquare(2)};
    // The list is appended to itself, so the call must neither lose its source when the storage
    // grows nor go on copying the points it has just added.
    AppendPathList(list, list);
    EXPECT_EQ(list, (Paths{TaggedSquare(1), TaggedSquare(2), TaggedSquare(1), TaggedSquare(2)}));
}

// A contour table as the rub-out passes make it: records keyed 1, 2, ... that
// own tracked point blocks.
Tarray* NewContourTable(const std::vector<std::vector<double>>& polylines) {
    auto* table = new Tarray(sizeof(PolylineContour), 1, 10);
    uint64_t key = 0;
    for (const auto& xy : polylines) {
        PolylineContour record{};
        record.pointCount = static_cast<int32_t>(xy.size() / 2);
        // The block comes from the tracked heap so that the block counters reveal a leak. The
        // coordinates are stored as x, y pairs, hence half as many points as doubles.
        record.points = static_cast<double*>(TrackedAlloc(static_cast<int>(xy.size() * sizeof(double))));
        std::copy(xy.begin(), xy.end(), record.points);
        table->Put(&record, ++key);
    }
    return table;
}

TEST(PathLists, ContourListLengthSumsTheRecordsOwnSegments) {
    auto layer = NewLayer();
    // Taken after the layer exists, so that the count covers just the table and its point blocks.
    const int blocks = TrackedBlocksInUse();
    Tarray* table = NewContourTable({{0, 0, 10, 0, 10, 10, 0, 10, 0, 0}, {3, 4}});
    // The square repeats its first point at the end, so its four stored segments give 40. The
    // single point adds nothing.
    EXPECT_DOUBLE_EQ(ContourListLength(table), 40.0);
    EXPECT_EQ(ContourListLength(nullptr), 0.0);
    // Putting the table into a slot hands it to the layer; FreeRuboutData then has to release the
    // table together with the point blocks of its records.
    layer->PolyVector.Rubout[16].Contours = table;
    FreeRuboutData(*layer);
    EXPECT_EQ(TrackedBlocksInUse(), blocks);
}

TEST(PathLists, RuboutPathsGoFirstAndTheSlotDataWithFreeRuboutData) {
    auto layer = NewLayer();
    POLYVECTOR_INFO_STRUCT& block = layer->PolyVector;
    const int bytes = TrackedBytesInUse(), blocks = TrackedBlocksInUse();
    block.RubOutArea = {TaggedSquare(5)};
    for (int s = 0; s < POLYVECTOR_INFO_STRUCT::kRuboutSlots; ++s) {
        POLYRUBOUT_STRUCT& slot = block.Rubout[s];
        slot.AreaPaths = {TaggedSquare(5)};
        slot.RemainderPaths = {TaggedSquare(6), TaggedSquare(7)};
        slot.Diameter = 8 + s;
        slot.InUse = 1;
        slot.Computed = 1;
        slot.PathLength = 12.5;
        slot.ContourCount = 2;
        // Just every third slot gets a table, so the later checks cover slots with and without
        // one.
        if (s % 3 == 0) slot.Contours = NewContourTable({{0, 0, 1, 1}, {2, 2, 3, 3, 4, 4}});
    }
    // Kept to prove that FreeRuboutPaths leaves the very same table in place, not merely an equal
    // one.
    Tarray* kept = block.Rubout[3].Contours;

    FreeRuboutPaths(*layer);
    EXPECT_TRUE(block.RubOutArea.empty());
    for (int s = 0; s < POLYVECTOR_INFO_STRUCT::kRuboutSlots; ++s) {
        const POLYRUBOUT_STRUCT& slot = block.Rubout[s];
        EXPECT_TRUE(slot.AreaPaths.empty() && slot.RemainderPaths.empty()) << "slot " << s;
        EXPECT_EQ(slot.Computed, 1);  // the slot's result stays with its table
        EXPECT_EQ(slot.InUse, 1);
        EXPECT_EQ(slot.Diameter, 8 + s);
        EXPECT_EQ(slot.PathLength, 12.5);
    }
    EXPECT_EQ(block.Rubout[3].Contours, kept);
    // The records measure one and two diagonals of length sqrt(2). No closing segment is added,
    // which would have doubled the sum.
    EXPECT_DOUBLE_EQ(ContourListLength(kept), std::sqrt(2.0) * 3);

    // The first call emptied these lists, so they are filled again to show that FreeRuboutData
    // clears paths as well as tables.
    block.RubOutArea = {TaggedSquare(5)};
    block.Rubout[1].AreaPaths = {TaggedSquare(5)};
    FreeRuboutData(*layer);
    EXPECT_TRUE(block.RubOutArea.empty());
    // Slot 3 had a table and ends with length 0, while slot 4 had none and keeps its 12.5. A
    // length therefore means something only while its slot holds a table.
    for (int s = 0; s < POLYVECTOR_INFO_STRUCT::kRuboutSlots; ++s) {
        const POLYRUBOUT_STRUCT& slot = block.Rubout[s];
        EXPECT_TRUE(slot.AreaPaths.empty() && slot.RemainderPaths.empty()) << "slot " << s;
        EXPECT_EQ(slot.Diameter, 0);
        EXPECT_EQ(slot.InUse, 0);
        EXPECT_EQ(slot.Computed, 0);
        EXPECT_EQ(slot.Contours, nullptr);
        // The length and count go with the table they describe.
        EXPECT_EQ(slot.PathLength, s % 3 == 0 ? 0.0 : 12.5);
    }
    EXPECT_EQ(TrackedBytesInUse(), bytes);
    EXPECT_EQ(TrackedBlocksInUse(), blocks);
    FreeRuboutData(*layer);  // twice is harmless
}

}  // namespace
