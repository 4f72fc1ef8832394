/*
 * Builds the bytes of a print stream from a 1-bit page and holds the table that ties each command
 * to its resolution index. BeginPage comes first: it tests the page with SpoolPageRefusal and sets
 * the shift, row length and height that Row works with; EndDocument closes the stream. All output
 * goes through the encoder's sink, so the same sequence serves any target, and EncodeSpoolStream
 * runs it over a raster in memory with a sink that appends to a string.
 */
#include "app/virtualprinter/SpoolStream.h"

#include <cstring>

#include "app/virtualprinter/PrinterModes.h"

namespace {

struct CommandEntry {
    const char* name;
    int resolutionIndex;  // -2: not a resolution command
};

// Entry i belongs to command i + 1, so the order must match SpoolCommand. A name ending in "<" is
// followed by numbers and a closing ">". Two commands mean 1000 dpi: Res1000 has index -1 and
// counts in whole pixels, Res_1000 has index 2 and counts in quarter pixels.
constexpr CommandEntry kCommands[kSpoolCommandCount] = {
    {"MoveCursorY<", -2},     {"BeginDoc", -2},         {"EndDoc", -2},           {"BeginPage", -2},
    {"EndPage", -2},          {"Res1000", -1},          {"Res_4000", 0},          {"Res_2000", 1},
    {"Res_1000", 2},          {"Res_500", 3},           {"SizeA4<", -2},          {"SizeLetter<", -2},
    {"SizeTolvikBrenn<", -2}, {"SizeTolvikGemra<", -2}, {"SizeTolvikHulvo<", -2}, {"StartJob", -2},
};

// Works as a range test because the five size commands stand next to each other in the enum, 11 to
// 15.
bool IsSizeCommand(int command) {
    return command >= kSpoolSizeA4 && command <= kSpoolSizeTolvikHulvo;
}

// The resolution command the writer uses for dpi, 0 for none.
int ResolutionCommandOfDpi(int dpi) {
    switch (dpi) {
        case 4000:
            return kSpoolRes4000;
        case 2000:
            return kSpoolRes2000;
        case 1000:
            // Of the two 1000 dpi commands the writer takes the one with index -1, so the page is
            // not shifted and may use all 64401 raster rows; index 2 would leave 16100.
            return kSpoolRes1000;
        case 500:
            return kSpoolRes500;
        default:
            return 0;
    }
}

}  // namespace

const char* SpoolCommandName(int command) {
    return command >= 1 && command <= kSpoolCommandCount ? kCommands[command - 1].name : nullptr;
}

int SpoolCommandResolutionIndex(int command) {
    return command >= 1 && command <= kSpoolCommandCount ? kCommands[command - 1].resolutionIndex : -2;
}

int ResolutionOfIndex(int index) {
    switch (index) {
        case -1:
            return 1000;
        case 0:
            return 4000;
        case 1:
            return 2000;
        case 2:
            return 1000;
        case 3:
            return 500;
        default:
            return 0;
    }
}

// Index 1 gives 32200 rows, index 2 gives 16100 and index 3 gives 8050. Index -1 must not reach
// the shift, whose count may not be negative.
int SpoolRasterRows(int resolutionIndex) {
    return resolutionIndex > 0 ? kSpoolRasterRows >> resolutionIndex : kSpoolRasterRows;
}

// The failure value is -2 because 0 and -1 are real indices, for 4000 and 1000 dpi.
int SpoolResolutionIndexOfDpi(int dpi) {
    const int command = ResolutionCommandOfDpi(dpi);
    return command ? SpoolCommandResolutionIndex(command) : -2;
}

// The checks run from the resolution to the stream's digits, and the first that fails gives the
// text. The resolution must come first, since the largest page is looked up by its dpi.
std::string SpoolPageRefusal(int resolutionIndex, int64_t widthPixels, int64_t heightPixels) {
    const int dpi = ResolutionOfIndex(resolutionIndex);
    if (dpi == 0) return "no resolution for the page";
    if (widthPixels < 1 || heightPixels < 1) return "the page is empty";
    const PrinterPagePixels largest = LargestPrinterPage(dpi);
    if (widthPixels > largest.width || heightPixels > largest.height)
        return "the page of " + std::to_string(widthPixels) + " x " + std::to_string(heightPixels) +
               " pixels is larger than the largest page the printer offers at " + std::to_string(dpi) + " dpi (" +
               std::to_string(largest.width) + " x " + std::to_string(largest.height) + ")";
    if (heightPixels > SpoolRasterRows(resolutionIndex))
        return "the page of " + std::to_string(heightPixels) + " rows is taller than the " +
               std::to_string(SpoolRasterRows(resolutionIndex)) + " rows the page raster holds";
    // The limit holds for stream units, not pixels: at 500 dpi the shift is 3, so 12499 pixels
    // become 99992 units and fit, while 12500 become 100000 and are refused.
    const int shift = resolutionIndex > 0 ? resolutionIndex : 0;
    if ((widthPixels << shift) > kSpoolMaxSizeUnits || (heightPixels << shift) > kSpoolMaxSizeUnits)
        return "the page is larger than the print stream can describe";
    return {};
}

uint64_t SpoolStreamLargestBytes(int widthPixels, int heightPixels) {
    // The head and the end with their numbers, and each row's cursor command
    // ("#MoveCursorY<", at most 7 digits, ">"); row 0 comes blank first.
    constexpr uint64_t kHeadAndEndBytes = 160;
    // 13 characters up to the "<", 7 digits and the ">" make 21.
    constexpr uint64_t kCursorBytes = 21;
    const uint64_t rowBytes = (static_cast<uint64_t>(widthPixels) + 7) / 8;
    // The extra row is the blank row 0 from BeginPage. A page of 100 x 10 pixels has 13 bytes a
    // row, so the bound is 160 + 11 x 34 = 534.
    return kHeadAndEndBytes + (static_cast<uint64_t>(heightPixels) + 1) * (kCursorBytes + rowBytes);
}

// Until this has run, height_ is 0 and Row refuses each y.
bool SpoolStreamEncoder::BeginPage(int dpi, int widthPixels, int heightPixels, int sizeCommand, std::string& error) {
    const int resolutionCommand = ResolutionCommandOfDpi(dpi);
    if (!resolutionCommand) {
        error = "no resolution command for " + std::to_string(dpi) + " dpi";
        return false;
    }
    const int index = SpoolCommandResolutionIndex(resolutionCommand);
    // An unknown size command becomes A4 instead of an error; the page's real measures follow it
    // as numbers.
    if (!IsSizeCommand(sizeCommand)) sizeCommand = kSpoolSizeA4;
    shift_ = index > 0 ? index : 0;
    error = SpoolPageRefusal(index, widthPixels, heightPixels);
    if (!error.empty()) return false;
    const int64_t widthUnits = int64_t{widthPixels} << shift_;
    const int64_t heightUnits = int64_t{heightPixels} << shift_;
    rowBytes_ = (widthPixels + 7) / 8;
    height_ = heightPixels;
    std::string head = "#StartJob#";
    head += SpoolCommandName(resolutionCommand);
    head += '#';
    head += SpoolCommandName(sizeCommand);
    // The height goes before the width, both in units: 4000 rows at 500 dpi are written as 32000.
    head += std::to_string(heightUnits) + "," + std::to_string(widthUnits) + ">#BeginDoc#BeginPage";
    // A blank first row: the reader measures the row length at the first
    // row, and a blank one holds no bytes that read as a command.
    const std::string blank(static_cast<size_t>(rowBytes_), '\0');
    return Put(head) && Row(0, reinterpret_cast<const uint8_t*>(blank.data()));
}

// The caller's buffer must hold RowBytes() bytes, which are sent as they are. When the sink fails
// after the cursor command, the stream ends without its row, so a false result must end the
// writing.
bool SpoolStreamEncoder::Row(int y, const uint8_t* bytes) {
    if (y < 0 || y >= height_) return false;
    const std::string cursor = "#MoveCursorY<" + std::to_string(int64_t{y} << shift_) + ">";
    return Put(cursor) && sink_(bytes, static_cast<size_t>(rowBytes_));
}

bool SpoolStreamEncoder::EndDocument() {
    return Put("#EndPage#EndDoc");
}

bool EncodeSpoolStream(const uint8_t* bits, int width, int height, int stride, int dpi, std::string& out,
                       std::string& error) {
    out.clear();
    if (!bits || stride < (width + 7) / 8) {
        error = "no raster";
        return false;
    }
    SpoolStreamEncoder encoder([&out](const void* data, size_t bytes) {
        out.append(static_cast<const char*>(data), bytes);
        return true;
    });
    if (!encoder.BeginPage(dpi, width, height, kSpoolSizeA4, error)) return false;
    const int rowBytes = encoder.RowBytes();
    // Bits past the width in the last byte are not the page's.
    const uint8_t lastMask = static_cast<uint8_t>(0xFF00 >> (width - (rowBytes - 1) * 8));
    std::string row(static_cast<size_t>(rowBytes), '\0');
    for (int y = 0; y < height; ++y) {
        const uint8_t* source = bits + static_cast<size_t>(y) * stride;
        std::memcpy(row.data(), source, static_cast<size_t>(rowBytes));
        // A width of 10 has 2 bytes a row and the mask 0xFF00 >> 2, cut to 0xC0, which keeps the
        // first two pixels of the last byte. A width of 16 gives 0xFF and keeps them all.
        row.back() = static_cast<char>(static_cast<uint8_t>(row.back()) & lastMask);
        bool ink = false;
        for (char c : row) ink |= c != 0;
        // The first and the last row give a page without ink its extent.
        if (!ink && y != 0 && y != height - 1) continue;
        // Row 0 goes out a second time here, now with the page's own bytes after the blank one
        // from BeginPage.
        if (!encoder.Row(y, reinterpret_cast<const uint8_t*>(row.data()))) return false;
    }
    return encoder.EndDocument();
}
