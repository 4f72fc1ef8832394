// The print stream's reader, the page crop, the word-wise thinning and the
// page list, on streams built here byte by byte.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/core/ImageFiles.h"
#include "app/virtualprinter/SpoolDecoder.h"
#include "app/virtualprinter/SpoolPage.h"
#include "app/virtualprinter/SpoolStream.h"

namespace {

// Ties the global page list to a scope: the decoder queues its pages there, and freeing it at the
// scope's end lets the next case start with an empty one. Without a list, queueing is refused.
struct PageList {
    PageList() { CreateSpoolList(); }
    ~PageList() { FreeSpoolList(); }
};

// Row data stands in the stream as bare bytes with no length before them, so the reader has to
// find out for itself where a row ends.
std::string Row(int bytes, uint8_t value) {
    return std::string(static_cast<size_t>(bytes), static_cast<char>(value));
}

// The number is in the units of the resolution command in force, which are not always rows: after
// #Res_2000 two units make one row.
std::string Cursor(int units) {
    return "#MoveCursorY<" + std::to_string(units) + ">";
}

// Rows of the page (top-down) that hold ink.
std::vector<int> InkRows(const SpoolPage& page) {
    // A row is listed once, at its first byte that is not zero; the break keeps it from being
    // added again.
    std::vector<int> rows;
    for (int y = 0; y < page.Height; ++y)
        for (int x = 0; x < page.RowBytes; ++x)
            if (page.Bits[static_cast<size_t>(y) * page.RowBytes + x]) {
                rows.push_back(y);
                break;
            }
    return rows;
}

// One stream and what must come of it: the result of DecodeBytes, the number of queued pages and,
// where a page is queued, its shape. A height of 0 is not checked either, while inkRows is
// compared for each page taken.
struct StreamCase {
    const char* name;
    std::string stream;
    bool decoded;
    int pages;
    int width;  // of the queued page, 0: not checked
    int height;
    std::vector<int> inkRows;  // rows of the page with ink (after thinning)
};

// A bar of 5 rows x 4 bytes of ink keeps its middle 3 rows after thinning.
std::string Bar(int firstUnits, int stepUnits, int rowBytes) {
    // stepUnits decides whether the five rows stay apart. After #Res_2000, units 2001, 2003, 2005,
    // 2007 and 2009 are rows 1000 to 1004, but 2001 to 2005 fall on rows 1000, 1001, 1001, 1002
    // and 1002, and of those three rows thinning leaves one.
    std::string s;
    for (int i = 0; i < 5; ++i) s += Cursor(firstUnits + i * stepUnits) + Row(rowBytes, 0xFF);
    return s;
}

// Each stream is decoded into a list of its own, then the result, the page count and the cropped,
// thinned page are compared. Failed streams must leave no page queued, even when complete rows
// came before the fault.
TEST(SpoolStream, EdgeCasesOfTheReader) {
    // The size gives the height first and the width second. Cursor units are rows here, since
    // #Res1000 is in force.
    const std::string a4 = "#Res1000#SizeA4<100,64>";  // 64 pixels: rows of 8 bytes, stride 12
    // The crop puts the first inked row at page row 3 when there is room above it, so a bar fills
    // rows 3 to 7 and thinning leaves 4, 5 and 6. Some rows are built to look like commands: 3 +
    // 15 + 7 bytes around #MoveCursorY<5> make exactly the 25 bytes of a 200-pixel row, and
    // #EndPage is as long as an 8-byte row. Such bytes must be taken as a row when a valid command
    // follows them.
    const std::vector<StreamCase> cases = {
        {"an empty document queues nothing", "#BeginDoc#EndDoc", true, 0, 0, 0, {}},
        {"a page before any size is abandoned",
         "#BeginDoc#BeginPage" + Cursor(1) + Row(8, 1) + "#EndPage#EndDoc",
         false,
         0,
         0,
         0,
         {}},
        {"a page without ink spans one row above the first to one below the last, full width",
         a4 + "#BeginDoc#BeginPage" + Cursor(10) + Row(8, 0) + Cursor(20) + Row(8, 0) + "#EndPage#EndDoc",
         true,
         1,
         96,
         17,
         {}},
        {"a two-page job gives its first page",
         a4 + "#BeginDoc#BeginPage" + Bar(10, 1, 8) + "#EndPage#BeginPage" + Bar(40, 1, 8) + Bar(60, 1, 8) +
             "#EndPage#EndDoc",
         true,
         1,
         0,
         0,
         {4, 5, 6}},
        {"a cursor followed by EndPage ends the page without a row",
         a4 + "#BeginDoc#BeginPage" + Bar(10, 1, 8) + Cursor(30) + "#EndPage" + "garbage",
         true,
         1,
         0,
         0,
         {4, 5, 6}},
        {"a row beyond the page is skipped and the next command read",
         "#Res1000#SizeA4<50,64>#BeginDoc#BeginPage" + Cursor(70) + Row(8, 0xFF) + Bar(10, 1, 8) + "#EndPage#EndDoc",
         true,
         1,
         0,
         0,
         {4, 5, 6}},
        {"after Res_2000 a cursor of 2001 is row 1000",
         "#Res_2000#SizeA4<4000,128>#BeginDoc#BeginPage" + Bar(2001, 2, 8) + "#EndPage#EndDoc",
         true,
         1,
         0,
         0,
         {4, 5, 6}},
        {"after Res_2000 consecutive units fall on the same rows",
         "#Res_2000#SizeA4<4000,128>#BeginDoc#BeginPage" + Bar(2001, 1, 8) + "#EndPage#EndDoc",
         true,
         1,
         0,
         0,
         {4}},
        {"after Res_4000 units are pixels",
         "#Res_4000#SizeA4<4000,64>#BeginDoc#BeginPage" + Bar(2001, 1, 8) + "#EndPage#EndDoc",
         true,
         1,
         0,
         0,
         {4, 5, 6}},
        {"the measured row length wins over the width, also after a later size",
         a4 + "#BeginDoc#BeginPage" + Cursor(10) + Row(10, 0xFF) + Cursor(11) + Row(10, 0xFF) + "#SizeA4<100,200>" +
             Cursor(12) + Row(10, 0xFF) + "#EndPage#EndDoc",
         true,
         1,
         0,
         0,
         {4, 5}},  // row 5: the last row's ink in the page's untouched right border
        {"a byte that is no command ends the stream",
         a4 + "#BeginDoc#BeginPage" + Bar(10, 1, 8) + "x",
         false,
         0,
         0,
         0,
         {}},
        {"a row cut by the end of the stream fails",
         a4 + "#BeginDoc#BeginPage" + Cursor(10) + Row(3, 0xFF),
         false,
         0,
         0,
         0,
         {}},
        {"a size without its closing bracket ends the stream", "#SizeA4<100,64#BeginDoc#EndDoc", false, 0, 0, 0, {}},
        {"a page taller than the printer's largest is refused, not cut",
         "#Res_4000#SizeA4<99999,64>#BeginDoc#BeginPage" + Cursor(70000) + Row(8, 0xFF) + Bar(10, 1, 8) +
             "#EndPage#EndDoc",
         false,
         0,
         0,
         0,
         {}},
        {"a page wider than the printer's largest is refused",
         "#Res1000#SizeA4<100,12008>#BeginDoc#BeginPage" + Bar(10, 1, 1501) + "#EndPage#EndDoc",
         false,
         0,
         0,
         0,
         {}},
        {"the printer's largest page decodes",
         "#Res1000#SizeA4<16000,12000>#BeginDoc#BeginPage" + Bar(15990, 1, 1500) + "#EndPage#EndDoc",
         true,
         1,
         0,
         0,
         {4, 5, 6}},
        {"a size inside the page that claims a larger page is refused",
         a4 + "#BeginDoc#BeginPage" + Bar(10, 1, 8) + "#SizeA4<99999,64>" + Bar(20, 1, 8) + "#EndPage#EndDoc",
         false,
         0,
         0,
         0,
         {}},
        {"a one-row page decodes",
         "#Res1000#SizeA4<1,64>#BeginDoc#BeginPage" + Cursor(0) + Row(8, 0xFF) + "#EndPage#EndDoc",
         true,
         1,
         0,
         6,
         {}},
        {"a first row whose bytes read as a cursor command is a row",
         "#Res1000#SizeA4<100,200>#BeginDoc#BeginPage" + Cursor(10) + Row(3, 0xFF) + "#MoveCursorY<5>" + Row(7, 0xFF) +
             Bar(11, 1, 25) + "#EndPage#EndDoc",
         true,
         1,
         0,
         0,
         {4, 5, 6, 7}},
        {"a row whose bytes begin as EndPage is a row",
         a4 + "#BeginDoc#BeginPage" + Bar(10, 1, 8) + Cursor(15) + "#EndPage" + Cursor(16) + Row(8, 0xFF) +
             "#EndPage#EndDoc",
         true,
         1,
         0,
         13,
         {4, 5, 6, 7, 8}},
    };
    for (const StreamCase& c : cases) {
        // Must exist before the decoder runs, and goes at the end of each round together with a
        // page that was not taken.
        const PageList list;
        TNTPRNDecode decoder;
        EXPECT_EQ(decoder.DecodeBytes(reinterpret_cast<const uint8_t*>(c.stream.data()), c.stream.size()), c.decoded)
            << c.name;
        EXPECT_EQ(SpoolJobCount(), c.pages) << c.name;
        SpoolPage page;
        if (c.pages == 0 || !TakeNextSpoolJob(page)) continue;
        // Width counts the padding too, so it can exceed the size the stream gave: rows of 64
        // pixels in a stride of 12 bytes give a width of 96 when the page has no ink to crop to.
        EXPECT_EQ(page.Width, page.RowBytes * 8) << c.name;
        EXPECT_EQ(page.RowBytes % 4, 0) << c.name;
        if (c.width) {
            EXPECT_EQ(page.Width, c.width) << c.name;
        }
        if (c.height) {
            EXPECT_EQ(page.Height, c.height) << c.name;
        }
        EXPECT_EQ(InkRows(page), c.inkRows) << c.name;
        EXPECT_EQ(page.Polarity, -1) << c.name;
    }
}

// The same rows are sent under each command. In units of 4,000 to the inch, a step of 8 is one row
// at 500 dpi and a width of 512 is 64 pixels, the 8 bytes a row really has. At the finer
// resolutions the measured row length replaces the width.
TEST(SpoolStream, ResolutionsOfTheCommands) {
    const std::pair<const char*, double> cases[] = {
        {"#Res1000", 1000}, {"#Res_4000", 4000}, {"#Res_2000", 2000}, {"#Res_1000", 1000}, {"#Res_500", 500}};
    for (const auto& [command, dpi] : cases) {
        const PageList list;
        const std::string stream =
            std::string(command) + "#SizeA4<4000,512>#BeginDoc#BeginPage" + Bar(80, 8, 8) + "#EndPage#EndDoc";
        TNTPRNDecode decoder;
        ASSERT_TRUE(decoder.DecodeBytes(reinterpret_cast<const uint8_t*>(stream.data()), stream.size())) << command;
        SpoolPage page;
        ASSERT_TRUE(TakeNextSpoolJob(page)) << command;
        EXPECT_EQ(page.ResolutionX, dpi) << command;
        EXPECT_EQ(page.ResolutionY, dpi) << command;
    }
    // The ends of the index range: -1 gives 1000 dpi, while 4, one past the index of 500 dpi,
    // gives 0.
    EXPECT_EQ(ResolutionOfIndex(-1), 1000);
    EXPECT_EQ(ResolutionOfIndex(3), 500);
    EXPECT_EQ(ResolutionOfIndex(4), 0);
}

// Crop results worked out by hand from the raster.
TEST(SpoolStream, CropKeepsTheInkWithItsMargins) {
    constexpr int kStride = 16, kRows = 40;
    // firstRow and lastRow are the range handed to the crop, which matters most when there is no
    // ink to go by. An inkRow of -1 means there is no ink to look for.
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> ink;  // (row, byte column) set to 0xFF
        int firstRow, lastRow;
        bool kept;
        int rowBytes, height;
        int inkRow, inkByte;  // where the first ink lands in the page
    };
    // In the first case ink rows 10 to 12 become rows 3 to 5 of 9, and byte columns 5 and 6 become
    // 1 and 2 of 4. Without ink, rows 6 to 9 widen to 5 to 10, which is six rows, and the page has
    // four more, 10 in all.
    const Case cases[] = {
        {"a block in the middle", {{10, 5}, {11, 5}, {12, 6}}, 3, 30, true, 4, 9, 3, 1},
        {"ink at the top left corner", {{0, 0}}, 0, 5, true, 4, 11, 2, 0},
        {"no ink: from one above the first row to one below the last", {}, 6, 9, true, 16, 10, -1, -1},
        {"no ink and nothing between", {}, 1, -1, false, 0, 0, -1, -1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> raster(kStride * kRows, 0);
        for (auto [row, column] : c.ink) raster[row * kStride + column] = 0xFF;
        SpoolPage page;
        // The raster goes in with its full row count as well as the range, so ink near the range's
        // ends can still get margins from the rows around it.
        ASSERT_EQ(CropPageBitmap(raster.data(), c.firstRow, kRows, c.lastRow, kStride, page), c.kept) << c.name;
        if (!c.kept) continue;
        EXPECT_EQ(page.RowBytes, c.rowBytes) << c.name;
        EXPECT_EQ(page.Height, c.height) << c.name;
        EXPECT_EQ(page.Width, c.rowBytes * 8) << c.name;
        if (c.inkRow >= 0) {
            EXPECT_EQ(page.Bits[c.inkRow * page.RowBytes + c.inkByte], 0xFF) << c.name;
        }
        int ink = 0;
        // Counting the bits over the whole page shows that no ink was lost or copied twice: the
        // first case plants three full bytes, so 24 bits must arrive.
        for (uint8_t b : page.Bits) ink += std::popcount(b);
        EXPECT_EQ(ink, static_cast<int>(c.ink.size()) * 8) << c.name;
    }
}

// The thinning as its definition reads, one pixel at a time.
std::vector<uint8_t> ErodeByDefinition(const std::vector<uint8_t>& bits, int width, int height, int stride) {
    // Pixels are packed with the leftmost in the highest bit: x = 10 is bit 5 of byte 1.
    auto at = [&](int x, int y) { return (bits[y * stride + x / 8] >> (7 - x % 8)) & 1; };
    // The neighbours are read from the untouched input and cleared in this copy. Clearing in place
    // would let one lost pixel take the next with it, and solid ink would vanish.
    std::vector<uint8_t> out = bits;
    // The two outermost rows and columns on each side stay as they are. A bitmap less than 5
    // pixels wide or high is therefore unchanged, and one of 5 x 5 can lose just its centre.
    for (int y = 2; y <= height - 3; ++y)
        for (int x = 2; x <= width - 3; ++x)
            if (at(x, y) && !(at(x - 1, y) && at(x + 1, y) && at(x, y - 1) && at(x, y + 1)))
                out[y * stride + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
    return out;
}

TEST(SpoolStream, WordWiseThinningEqualsItsDefinition) {
    std::mt19937 random(7);
    // The widths lie around the ends of bytes and of 32- and 64-bit words, where a neighbour's bit
    // must be carried over from the next word. 1 and 4 have no inner pixel at all.
    const int widths[] = {1, 4, 5, 7, 8, 9, 31, 63, 64, 65, 127, 130, 200, 517};
    for (int width : widths)
        for (int height : {1, 4, 5, 6, 33}) {
            for (int extraBytes : {0, 3}) {
                // The spare bytes hold noise as well, and whole buffers are compared, so thinning
                // that touches the padding after a row fails here.
                const int stride = (width + 7) / 8 + extraBytes;
                std::vector<uint8_t> bits(static_cast<size_t>(stride) * height);
                // Dense noise leaves few pixels; blocks of ink keep their cores.
                for (size_t i = 0; i < bits.size(); ++i)
                    bits[i] = (i / stride) % 7 < 4 ? 0xFF ^ static_cast<uint8_t>(random() & random() & 0xFF)
                                                   : static_cast<uint8_t>(random());
                // This has to come before ErodeMonoBitmap, which thins the same buffer in place.
                const std::vector<uint8_t> expected = ErodeByDefinition(bits, width, height, stride);
                ASSERT_TRUE(ErodeMonoBitmap(width, height, stride, bits.data()));
                EXPECT_EQ(bits, expected) << width << " x " << height << " stride " << stride;
            }
        }
    EXPECT_FALSE(ErodeMonoBitmap(8, 8, 1, nullptr));
}

// Solid rectangles written as a stream come back shrunk by one pixel on
// every side (the thinning), in place relative to each other.
TEST(SpoolStream, EncodedRectanglesComeBackThinned) {
    // 300 pixels need 38 bytes; the stride of 40 makes the encoder step over two padding bytes in
    // each row.
    constexpr int kWidth = 300, kHeight = 120, kStride = 40;
    struct Box {
        int x0, y0, x1, y1;
    };
    // x1 and y1 are exclusive, so the first box covers columns 20 to 59 and rows 10 to 49. It must
    // stay the topmost box, because the search for the offset below relies on it.
    const Box boxes[] = {{20, 10, 60, 50}, {100, 30, 101 + 80, 31 + 40}, {250, 90, 290, 110}};
    std::vector<uint8_t> bits(kStride * kHeight, 0);
    for (const Box& b : boxes)
        for (int y = b.y0; y < b.y1; ++y)
            for (int x = b.x0; x < b.x1; ++x) bits[y * kStride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    for (int dpi : {500, 1000, 2000, 4000}) {
        std::string stream, error;
        ASSERT_TRUE(EncodeSpoolStream(bits.data(), kWidth, kHeight, kStride, dpi, stream, error)) << error;
        const PageList list;
        TNTPRNDecode decoder;
        ASSERT_TRUE(decoder.DecodeBytes(reinterpret_cast<const uint8_t*>(stream.data()), stream.size())) << dpi;
        SpoolPage page;
        ASSERT_TRUE(TakeNextSpoolJob(page)) << dpi;
        EXPECT_EQ(page.ResolutionX, dpi);
        // Outside the page everything reads as white. The comparison needs this, since it walks
        // the whole original raster while the crop has cut the blank margins off.
        auto at = [&](int x, int y) {
            return x >= 0 && y >= 0 && x < page.Width && y < page.Height &&
                   ((page.Bits[y * page.RowBytes + x / 8] >> (7 - x % 8)) & 1);
        };
        // The first box's thinned corner fixes the offset.
        int ox = 0, oy = 0;
        // The scan goes row by row, so the first ink it meets is the left end of the topmost inked
        // row. That is the first box's corner, moved by thinning from (20, 10) to (21, 11).
        bool found = false;
        for (int y = 0; y < page.Height && !found; ++y)
            for (int x = 0; x < page.Width && !found; ++x)
                if (at(x, y)) {
                    ox = x - (boxes[0].x0 + 1);
                    oy = y - (boxes[0].y0 + 1);
                    found = true;
                }
        ASSERT_TRUE(found) << dpi;
        int wrong = 0;
        // Going 5 pixels past the raster on each side also catches stray ink that decoding might
        // leave in the added margins.
        for (int y = -5; y < kHeight + 5; ++y)
            for (int x = -5; x < kWidth + 5; ++x) {
                bool inside = false;
                // The limits leave out the rim: the first box, 40 x 40, must come back as columns
                // 21 to 58 and rows 11 to 48, which is 38 x 38.
                for (const Box& b : boxes) inside |= x > b.x0 && x < b.x1 - 1 && y > b.y0 && y < b.y1 - 1;
                // Counts both lost ink and ink that should not be there.
                wrong += at(x + ox, y + oy) != inside;
            }
        EXPECT_EQ(wrong, 0) << dpi << " offset " << ox << "," << oy << " page " << page.Width << "x" << page.Height;
    }
    std::string stream, error;
    EXPECT_FALSE(EncodeSpoolStream(bits.data(), kWidth, kHeight, kStride, 300, stream, error));
    // 3750 bytes are 30,000 pixels. That has five digits itself, but at 500 dpi a pixel is 8 units
    // of 1/4000 inch, and 240,000 has six.
    std::vector<uint8_t> wide(3750 * 10, 0);
    EXPECT_FALSE(EncodeSpoolStream(wide.data(), 30000, 10, 3750, 500, stream, error)) << "wider than 5 digits";
}

TEST(SpoolStream, ThePageListIsFirstInFirstOutAndRefusesWithoutAList) {
    SpoolPage page;
    page.Width = 32;
    page.Height = 1;
    page.RowBytes = 4;
    // Bits holds RowBytes x Height bytes, here 4 x 1, so the page is well formed and the refusal
    // below comes from the missing list alone.
    page.Bits.assign(4, 0);
    EXPECT_FALSE(QueueSpoolPage(page));
    EXPECT_EQ(SpoolJobCount(), 0);
    // Created after the first checks on purpose: they need a state without a list, which the
    // earlier tests leave because their PageList frees it.
    const PageList list;
    for (int i = 1; i <= 2; ++i) {
        SpoolPage queued = page;
        // The resolution serves as a tag here, to tell the two otherwise equal pages apart when
        // they are taken.
        queued.ResolutionX = i;
        ASSERT_TRUE(QueueSpoolPage(queued));
    }
    EXPECT_EQ(SpoolJobCount(), 2);
    SpoolPage taken;
    ASSERT_TRUE(TakeNextSpoolJob(taken));
    EXPECT_EQ(taken.ResolutionX, 1);
    ASSERT_TRUE(TakeNextSpoolJob(taken));
    EXPECT_EQ(taken.ResolutionX, 2);
    // An empty list gives false, as a caller that takes pages until none is left needs.
    EXPECT_FALSE(TakeNextSpoolJob(taken));
}

}  // namespace
