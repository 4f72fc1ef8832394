/*
 * Checks what a CNCVector layer copies and derives when it is built, that its memory goes back to
 * the tracked heap, and that the polygon, preview, arc and element-stream code gives fixed
 * results. The memory tests note TrackedBlocksInUse(), do their work and compare again afterwards,
 * so whatever they create has to be destroyed before that comparison. Several other tests start
 * from a ready-made layer and set its state by hand before calling the method under test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "app/core/TrackedHeap.h"
#include "app/geometry/VectorLayerHelpers.h"
#include "tests/geometry/RasterArt.h"

namespace {

std::unique_ptr<Raster1> SquareBitmap() {
    auto raster = std::make_unique<Raster1>(mivra::test::RasterFromArt({
        "........",
        "........",
        "..####..",
        "..####..",
        "..####..",
        "..####..",
        "........",
        "........",
    }));
    return raster;
}

TEST(VectorLayer, ConstructionCopiesTheSourceBitmap) {
    auto bitmap = SquareBitmap();
    // Taken before the move empties bitmap. The memcmp below still reads through it, which relies
    // on the layer keeping the moved raster alive as SourceBitmap.
    const uint8_t* source = bitmap->Bits();
    GerberLayerInfo gerber{100, 2100, -500, 1500, 1000, 0};
    CNCVector layer(1, std::move(bitmap), &gerber, reinterpret_cast<void*>(0x1234), "C:\\boards\\top.gbr", nullptr, 1.5,
                    2.5, 0, 0);
    ASSERT_FALSE(layer.RasterBits.IsNull());
    EXPECT_NE(layer.RasterBits.Bits(), source);
    EXPECT_EQ(std::memcmp(layer.RasterBits.Bits(), source, layer.RasterBytes), 0);
    EXPECT_EQ(layer.RasterWidth, 8);
    EXPECT_EQ(layer.RasterHeight, 8);
    EXPECT_EQ(layer.RasterBytes, layer.RasterStride * 8);
    EXPECT_EQ(layer.WalkPointCapacity, 65536u * 8);
    // The bounds are divided by the fifth value of the record, 1000: 2100 becomes 2.1.
    EXPECT_EQ(layer.Extents[0], 0.1);
    EXPECT_EQ(layer.Extents[1], 2.1);
    EXPECT_EQ(layer.Extents[2], -0.5);
    EXPECT_EQ(layer.Extents[3], 1.5);
    EXPECT_EQ(layer.RenderOption, 0);
    EXPECT_EQ(layer.FileTitle, "top.gbr");
    EXPECT_EQ(layer.PositionX, 1.5);
    EXPECT_EQ(layer.ToolWidth, -0.001);
    EXPECT_EQ(layer.ToolFlag, 1);
    ASSERT_NE(layer.SourceBitmap, nullptr);
    // With the source gone, tracing has to work from the layer's own copy; the one square gives
    // one chain.
    layer.SourceBitmap.reset();
    EXPECT_TRUE(layer.TraceRaster(nullptr));
    EXPECT_EQ(layer.ChainList->Count(), 1);
}

TEST(VectorLayer, LayerWithoutUsableBitmapHasNoRaster) {
    for (bool emptyBitmap : {false, true}) {
        CNCVector layer(2, emptyBitmap ? std::make_unique<Raster1>() : nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                        0, 0, 0);
        EXPECT_TRUE(layer.RasterBits.IsNull());
        EXPECT_EQ(layer.WalkPointBuffer, nullptr);
        EXPECT_FALSE(layer.TraceRaster(nullptr));
        EXPECT_EQ(layer.RenderOption, 1);
        EXPECT_EQ(layer.Extents[0], 0);
        EXPECT_EQ(layer.MarkerScreenX, CNCVector::kNoMarker);
    }
}

// Everything a layer takes from the tracked heap goes back with it, also
// after tracing, vectorising and refused allocations.
TEST(VectorLayer, DestructionReturnsEveryBlock) {
    const int before = TrackedBlocksInUse();
    {
        // Declared before the layer, so it outlives it. The layer must hold its own copy of the
        // list, or both destructors would free the same blocks.
        Tarray elements(16, 1, 10);
        const char record[16] = "element";
        elements.Put(record, 7);
        CNCVector layer(2, SquareBitmap(), nullptr, nullptr, "/tmp/x.gbr", &elements, 0, 0, 0, 0);
        ASSERT_NE(layer.ArrayVectorInfo, nullptr);
        EXPECT_NE(layer.ArrayVectorInfo, &elements);
        EXPECT_EQ(layer.ArrayVectorInfo->Count(), 1);
        layer.Photoplot(nullptr, nullptr);
        layer.BuildContours();
        layer.ResetElements();
        layer.CreateArcList();
        // Shows that blocks were taken at all; without it the equality at the end could hold for a
        // layer that never used the tracked heap.
        EXPECT_GT(TrackedBlocksInUse(), before);
    }
    {
        // The refusals cover construction alone and are lifted before the destructor runs, which
        // must then cope with a layer that did not get all its memory.
        SetTrackedHeapFailuresForTesting(3);
        CNCVector layer(2, SquareBitmap(), nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0);
        SetTrackedHeapFailuresForTesting(0);
    }
    EXPECT_EQ(TrackedBlocksInUse(), before);
}

// A contour record holding a tracked copy of some element bytes.
ContourRecord ContourWithElements(int bytes) {
    ContourRecord record{};
    record.elementCount = 1;
    record.elements = static_cast<uint8_t*>(TrackedAlloc(bytes));
    record.byteLength = bytes;
    return record;
}

Tarray* ContourListOf(int count) {
    auto* list = new Tarray(sizeof(ContourRecord), 1, 10);
    for (int i = 0; i < count; ++i) {
        const ContourRecord record = ContourWithElements(42);
        list->Put(&record, i + 1);
    }
    return list;
}

// Each of the three contour lists is freed with its element blocks, alone;
// freeing a list that is not there does nothing.
TEST(VectorLayer, ContourListsAreFreedWithTheirElements) {
    const int before = TrackedBlocksInUse();
    {
        CNCVector layer(2, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0);
        // Lists of one, two and three records can be told apart in the block counts.
        // FreeIsolationList acts on ContourBackup and FreeRuboutList on IpdContours.
        layer.ContourList = ContourListOf(1);
        layer.ContourBackup = ContourListOf(2);
        layer.IpdContours = ContourListOf(3);
        const int held = TrackedBlocksInUse();
        layer.FreeIsolationList();
        EXPECT_EQ(layer.ContourBackup, nullptr);
        const int afterBackup = TrackedBlocksInUse();
        // At most, not equal: two records free two element blocks, and the list may give back
        // storage of its own as well.
        EXPECT_LE(afterBackup, held - 2);
        layer.FreeRuboutList();
        EXPECT_EQ(layer.IpdContours, nullptr);
        const int afterIpd = TrackedBlocksInUse();
        EXPECT_LE(afterIpd, afterBackup - 3);
        ASSERT_NE(layer.ContourList, nullptr);
        EXPECT_EQ(layer.ContourList->Count(), 1);
        // Both lists are already gone and their pointers null, so the count must stay as it was.
        layer.FreeIsolationList();
        layer.FreeRuboutList();
        EXPECT_EQ(TrackedBlocksInUse(), afterIpd);
        layer.FreeContourList();
        EXPECT_EQ(layer.ContourList, nullptr);
    }
    EXPECT_EQ(TrackedBlocksInUse(), before);
    {
        // The layer frees whatever lists it still holds.
        CNCVector layer(2, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0);
        layer.ContourBackup = ContourListOf(2);
        layer.IpdContours = ContourListOf(2);
    }
    EXPECT_EQ(TrackedBlocksInUse(), before);
}

TEST(VectorLayer, PointBufferIsSizedFromTheRaster) {
    // The expected values are a point count times 8. For these squares the count fits eight points
    // per pixel of side, with 65536 as the least: 8192 x 8 is exactly 65536, 8191 x 8 is 65528 and
    // is raised, 20000 x 8 is 160000.
    struct Case {
        int width, height;
        uint32_t bytes;
    } cases[] = {{10, 10, 65536 * 8}, {20000, 20000, 160000 * 8}, {8191, 8191, 65536 * 8}, {8192, 8192, 65536 * 8}};
    for (const Case& c : cases) {
        auto layer = mivra::test::NewToolpathLayer();
        // The raster size is set by hand, with no pixels behind it, since the sizing works from
        // these two numbers; a real 20000 x 20000 raster would take 50 MB.
        layer->RasterWidth = c.width;
        layer->RasterHeight = c.height;
        ASSERT_TRUE(layer->AllocPointBuffer());
        EXPECT_EQ(layer->WalkPointCapacity, c.bytes) << c.width;
    }
    auto layer = mivra::test::NewToolpathLayer();
    // AllocPointBuffer has not been called on this layer, so there is no buffer to reset; the
    // refusal is also recorded in OutOfMemory.
    EXPECT_FALSE(layer->ResetPointBuffer());
    EXPECT_EQ(layer->OutOfMemory, 1);
}

TEST(VectorLayer, FileNamesAreKeptWithinTheirLimits) {
    // 260 bytes end after the first two-byte character.
    std::string longName = "/boards/" + std::string(250, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9.gbr";
    // The title starts after the last slash, backslash or drive colon. It comes from the name
    // already cut to 260 bytes (8 + 250 + 2), so the last two accented characters and .gbr are
    // missing from it.
    struct Case {
        std::string path;
        std::string name;
        std::string title;
    } cases[] = {
        {"/home/u/top.gbr", "/home/u/top.gbr", "top.gbr"},
        {"C:\\a\\b.GTL", "C:\\a\\b.GTL", "b.GTL"},
        {"D:board.drl", "D:board.drl", "board.drl"},
        {longName, longName.substr(0, 260), std::string(250, 'a') + "\xC3\xA9"},
    };
    for (const Case& c : cases) {
        CNCVector layer(0, nullptr, nullptr, nullptr, c.path.c_str(), nullptr, 0, 0, 0, 0);
        EXPECT_EQ(layer.FileName, c.name);
        EXPECT_EQ(layer.FileTitle, c.title);
    }
}

TEST(VectorLayer, JobContextAndOffsets) {
    auto layer = mivra::test::NewToolpathLayer();
    layer->SetJobContext(0, 21, 1, nullptr, 8.0);
    EXPECT_EQ(layer->ToolWidth, 8.0 - 0.001);
    // The second argument picks a block of 100,000,000 ids: 21 x 100,000,000 up to the next block
    // less one. The last id is above 2147483647, so it does not fit a signed 32-bit integer.
    EXPECT_EQ(layer->ElementIdFirst, 2100000000);
    EXPECT_EQ(layer->ElementIdLast, 2199999999);
    EXPECT_EQ(layer->PenOverride, 1);
    layer->SetRelativeOffset(3, -4);
    EXPECT_EQ(layer->PathOffsetX, 3);
    EXPECT_EQ(layer->RelOffsetY, -4);
}

TEST(VectorLayer, PreviewShowsInkAsGrey) {
    std::vector<std::string> art(8, "####....");
    art[0] = "###.....";  // 31 of the left half's 32 pixels are ink
    CNCVector layer(2, std::make_unique<Raster1>(mivra::test::RasterFromArt(art)), nullptr, nullptr, nullptr, nullptr,
                    0, 0, 0, 0);
    // In a 2 x 1 preview each pixel stands for 4 x 8 source pixels. Multiplying by 0x010101
    // repeats the grey level in three bytes.
    auto preview = layer.MakePreviewBitmap(2, 1);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->pixels, (std::vector<uint32_t>{246 * 0x010101u, 0}));  // trunc(31 x 253.999 / 32)
    auto fine = layer.MakePreviewBitmap(8, 8);
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine->pixels[0], 253 * 0x010101u);
    // The pixel missing from the first art row, which shows that the top row comes first in the
    // preview.
    EXPECT_EQ(fine->pixels[3], 0u);
    EXPECT_FALSE(layer.MakePreviewBitmap(0, 4));
    EXPECT_FALSE(layer.MakePreviewBitmap(4, -1));
}

TEST(VectorLayer, PolygonBlockStartsEmptyWithAWorkingEngine) {
    auto layer = mivra::test::NewToolpathLayer();
    POLYVECTOR_INFO_STRUCT& block = layer->PolyVector;
    for (const POLYRUBOUT_STRUCT& slot : block.Rubout) {
        EXPECT_TRUE(slot.AreaPaths.empty() && slot.RemainderPaths.empty());
        EXPECT_EQ(slot.Diameter, 0);
        EXPECT_EQ(slot.Computed, 0);
        EXPECT_EQ(slot.Contours, nullptr);
    }
    const MvVCalcBIB::Path a = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    const MvVCalcBIB::Path b = {{50, 50}, {150, 50}, {150, 150}, {50, 150}};
    ASSERT_TRUE(block.Engine.AddPath(a, MvVCalcBIB::RoleSubject, true));
    ASSERT_TRUE(block.Engine.AddPath(b, MvVCalcBIB::RoleClip, true));
    ASSERT_TRUE(block.Engine.Execute(MvVCalcBIB::ClipUnion, block.RubOutArea, MvVCalcBIB::FillNonZero,
                                     MvVCalcBIB::FillNonZero));
    EXPECT_EQ(block.RubOutArea.size(), 1u);
}

TEST(VectorLayerHelpers, ArcSegmentCount) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Radius 10 with tolerance 0.01 gives 72 until a maximum of 50 cuts it. Coarse tolerances stop
    // at 6, a zero or NaN tolerance takes the whole maximum, and a NaN radius, or one of 0.11
    // against tolerance 0.1, gives 0.
    struct Case {
        int maximum;
        double radius, tolerance;
        int count;
    } cases[] = {
        {100, 0.11, 0.1, 0}, {100, 10, 0.01, 72}, {50, 10, 0.01, 50}, {100, 10, 19, 6},
        {100, 10, 25, 6},    {100, 10, 0, 100},   {100, nan, 0.1, 0}, {100, 10, nan, 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ArcSegmentCount(c.maximum, ArcRadius(c.radius), ChordTolerance(c.tolerance)), c.count)
            << c.radius << " " << c.tolerance;
}

TEST(VectorLayerHelpers, ArcSegmentCountRefusesSwappedArguments) {
    // Checked while compiling: two distinct wrapper types keep radius and tolerance from being
    // swapped, and bare doubles are refused because they do not convert to the wrappers
    // implicitly.
    static_assert(std::is_invocable_v<decltype(&ArcSegmentCount), int32_t, ArcRadius, ChordTolerance>);
    static_assert(!std::is_invocable_v<decltype(&ArcSegmentCount), int32_t, ChordTolerance, ArcRadius>);
    static_assert(!std::is_invocable_v<decltype(&ArcSegmentCount), int32_t, double, double>);
}

TEST(VectorLayerHelpers, RectsOverlap) {
    struct Case {
        TRect a, b;
        bool overlap;
    } cases[] = {
        {{0, 0, 10, 10}, {5, 5, 15, 15}, true},    // corner inside
        {{0, 0, 10, 10}, {10, 10, 20, 20}, true},  // touching corner, bounds inclusive
        {{0, 0, 10, 10}, {11, 0, 20, 10}, false},
        {{0, 4, 20, 6}, {8, 0, 12, 20}, true},  // a cross: no corner inside the other
        {{2, 2, 4, 4}, {0, 0, 10, 10}, true},   // inside
        {{0, 0, 10, 10}, {0, 20, 10, 30}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RectsOverlap(c.a, c.b), c.overlap);
        EXPECT_EQ(RectsOverlap(c.b, c.a), c.overlap);
    }
}

// Hand-written element bytes: "28 00 ..." as a byte vector.
std::vector<uint8_t> HexBytes(const char* text) {
    std::vector<uint8_t> bytes;
    for (const char* p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        // Two characters are copied out so that strtoul cannot run on into the next pair. Digits
        // therefore have to come in pairs, with spaces between pairs only.
        bytes.push_back(static_cast<uint8_t>(std::strtoul(std::string(p, 2).c_str(), nullptr, 16)));
        p += 2;
    }
    return bytes;
}

// A line and an arc element written one after the other are exactly these
// bytes (doubles little-endian; 1.0 is 3FF0000000000000), and read back whole.
TEST(VectorLayerRecords, ElementStreamBytes) {
    const LineRecord line{1.0, 0.5, 4.0, 2.0, 7};
    // start, end, centre, angles, direction, full circle, straight, large arc, radius
    const ArcRecord arc{4.0, 2.0, 2.0, 4.0, 2.0, 2.0, 0.0, -1.5, 1, 0, 0, 1, 2.0};
    const std::vector<uint8_t> expected = HexBytes(
        // line: length 40; x1 1.0, y1 0.5, x2 4.0, y2 2.0; point count 7; spare
        "28 00"
        " 00 00 00 00 00 00 F0 3F  00 00 00 00 00 00 E0 3F  00 00 00 00 00 00 10 40  00 00 00 00 00 00 00 40"
        " 07 00 00 00  00 00 00 00"
        // arc: length 88; start (4, 2), end (2, 4), centre (2, 2); angles 0 and -1.5
        " 58 00"
        " 00 00 00 00 00 00 10 40  00 00 00 00 00 00 00 40  00 00 00 00 00 00 00 40  00 00 00 00 00 00 10 40"
        " 00 00 00 00 00 00 00 40  00 00 00 00 00 00 00 40  00 00 00 00 00 00 00 00  00 00 00 00 00 00 F8 BF"
        // 64 direction, 65 full circle, 66 straight, spare, 72 large arc, spare; 80 radius 2.0
        " 01 00 00 00 00 00 00 00  01 00 00 00 00 00 00 00  00 00 00 00 00 00 00 40");
    ASSERT_EQ(expected.size(), 42u + 90u);

    // Filled with 0xEE so that a spare byte the writers leave alone would differ from the expected
    // 0.
    std::vector<uint8_t> stream(expected.size(), 0xEE);
    WriteLineElement(stream.data(), line);
    WriteArcElement(stream.data() + kElementHeaderBytes + kLineElementBytes, arc);
    EXPECT_EQ(stream, expected);

    // The offset carries the walk from call to call: 0, then 42 after the line (2 + 40), then 132
    // after the arc (2 + 88), where the next call finds the end and returns false.
    int offset = 0;
    StreamElement element;
    ASSERT_TRUE(NextStreamElement(stream.data(), static_cast<int>(stream.size()), &offset, &element));
    ASSERT_EQ(element.length, kLineElementBytes);
    const LineRecord readLine = ReadLineElement(element.body);
    EXPECT_EQ(std::memcmp(&readLine.x1, &line.x1, 4 * sizeof(double)), 0);
    EXPECT_EQ(readLine.pointCount, 7);
    ASSERT_TRUE(NextStreamElement(stream.data(), static_cast<int>(stream.size()), &offset, &element));
    ASSERT_EQ(element.length, kArcElementBytes);
    const ArcRecord readArc = ReadArcElement(element.body);
    EXPECT_EQ(std::memcmp(&readArc.startX, &arc.startX, 8 * sizeof(double)), 0);
    EXPECT_EQ(readArc.counterClockwise, 1);
    EXPECT_EQ(readArc.fullCircle, 0);
    EXPECT_EQ(readArc.straight, 0);
    EXPECT_EQ(readArc.largeArc, 1);
    EXPECT_EQ(readArc.radius, 2.0);
    EXPECT_EQ(offset, static_cast<int>(stream.size()));
    EXPECT_FALSE(NextStreamElement(stream.data(), static_cast<int>(stream.size()), &offset, &element));
    // A stream cut inside an element ends the walk before it.
    offset = 0;
    // One byte short, 131: the line still fits and is returned, while the arc would need bytes up
    // to 132.
    ASSERT_TRUE(NextStreamElement(stream.data(), static_cast<int>(stream.size()) - 1, &offset, &element));
    EXPECT_FALSE(NextStreamElement(stream.data(), static_cast<int>(stream.size()) - 1, &offset, &element));
}

TEST(VectorLayerHelpers, FreeArrayOfArraysFreesBlocksAndSubLists) {
    const int before = TrackedBlocksInUse();
    auto* list = new Tarray(sizeof(ChainRecord), 1, 10);
    for (int i = 0; i < 3; ++i) {
        ChainRecord record{};
        record.count = 2;
        record.points = static_cast<ChainPoint*>(TrackedAlloc(4 * sizeof(ChainPoint)));
        record.subList = i == 1 ? new Tarray(8, 1, 10) : nullptr;
        list->Put(&record, i);
    }
    // With false the records' blocks and sub lists are freed and the list stays usable, empty.
    // With true the list itself goes as well, so it must not be touched afterwards.
    FreeArrayOfArrays(list, false);
    EXPECT_EQ(list->Count(), 0);
    FreeArrayOfArrays(list, true);
    EXPECT_EQ(TrackedBlocksInUse(), before);
}

}  // namespace
