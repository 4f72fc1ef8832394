// CUPS rasters come from any local user through the printer's queue: any
// bytes read as the backend reads them.  A first page the header check
// passes must have rows of exactly its bytes per line, convert to ink
// within those rows, encode as the print stream, and, when small enough to
// go through here, decode whole as a queued page.
// libcups itself allocates a line buffer of the claimed bytes per line (up
// to 4 GiB, mapped lazily) while it reads a header, before the check can
// refuse it; the options' malloc limit lets that through.

#include <cups/raster.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/virtualprinter/PrinterModes.h"
#include "app/virtualprinter/RasterPageCheck.h"
#include "app/virtualprinter/SpoolDecoder.h"
#include "app/virtualprinter/SpoolPage.h"
#include "app/virtualprinter/SpoolStream.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at;
};

ssize_t ReadInput(void* context, unsigned char* buffer, size_t bytes) {
    Input& input = *static_cast<Input*>(context);
    const size_t n = std::min(bytes, input.size - input.at);
    std::memcpy(buffer, input.data + input.at, n);
    input.at += n;
    return static_cast<ssize_t>(n);
}

// Pages up to this many raster bytes are converted, encoded and decoded.
constexpr uint64_t kWholePageBytes = uint64_t{4} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input{data, size, 0};
    cups_raster_t* raster = cupsRasterOpenIO(ReadInput, &input, CUPS_RASTER_READ);
    if (!raster) return 0;
    cups_page_header2_t header;
    if (!cupsRasterReadHeader2(raster, &header) || !RasterPageRefusal(header).empty()) {
        cupsRasterClose(raster);
        return 0;
    }
    Check(header.cupsBytesPerLine == (uint64_t{header.cupsWidth} * header.cupsBitsPerPixel + 7) / 8);
    const PrinterPagePixels largest = LargestPrinterPage(static_cast<int>(header.HWResolution[0]));
    Check(header.cupsWidth >= 1 && header.cupsWidth <= largest.width);
    Check(header.cupsHeight >= 1 && header.cupsHeight <= largest.height);

    std::string stream, error;
    SpoolStreamEncoder encoder([&stream](const void* bytes, size_t n) {
        stream.append(static_cast<const char*>(bytes), n);
        return true;
    });
    const int width = static_cast<int>(header.cupsWidth), height = static_cast<int>(header.cupsHeight);
    Check(encoder.BeginPage(static_cast<int>(header.HWResolution[0]), width, height, kSpoolSizeA4, error));
    const bool whole = uint64_t{header.cupsBytesPerLine} * header.cupsHeight <= kWholePageBytes;
    // Rows exactly as long as the header says, so that a read past them is caught.
    std::vector<uint8_t> row(header.cupsBytesPerLine), ink(static_cast<size_t>(encoder.RowBytes()));
    bool complete = whole;
    for (int y = 0; whole && y < height; ++y) {
        if (cupsRasterReadPixels(raster, row.data(), header.cupsBytesPerLine) != header.cupsBytesPerLine) {
            complete = false;
            break;
        }
        RasterRowToInk(header, row.data(), ink);
        Check(width % 8 == 0 || (ink.back() & (0xFF >> (width % 8))) == 0);
        bool any = false;
        for (uint8_t byte : ink) any |= byte != 0;
        if (any || y == 0 || y == height - 1) Check(encoder.Row(y, ink.data()));
    }
    cupsRasterClose(raster);
    if (!complete) return 0;
    Check(encoder.EndDocument());
    CreateSpoolList();
    TNTPRNDecode decoder;
    Check(decoder.DecodeBytes(reinterpret_cast<const uint8_t*>(stream.data()), stream.size()));
    SpoolPage page;
    Check(TakeNextSpoolJob(page));
    Check(page.ResolutionX == header.HWResolution[0]);
    FreeSpoolList();
    return 0;
}
