#pragma once
// CUPS rasters for the printer's tests: a page written with libcups, with
// whatever header the test gives, bytes per line included; and a further
// page whose header claims any size, written as bytes, with one
// compressed line that repeats to fill its claim.

#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

namespace mivra::test {

struct RasterPage {
    unsigned dpi, width, height, bitsPerPixel, bytesPerLine;
    unsigned space;  // a cups_cspace_t, or any number the header may hold
};

// Writes one page; rows 0 to 9 and the last ten rows are black, the rest
// white.  Each row is bytesPerLine bytes, whatever the width says.
inline void WriteRaster(const std::filesystem::path& path, const RasterPage& page,
                        cups_mode_t mode = CUPS_RASTER_WRITE) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    cups_raster_t* raster = cupsRasterOpen(fd, mode);
    ASSERT_NE(raster, nullptr);
    cups_page_header2_t header{};
    header.HWResolution[0] = header.HWResolution[1] = page.dpi;
    header.PageSize[0] = page.width * 72 / page.dpi;
    header.PageSize[1] = page.height * 72 / page.dpi;
    header.cupsWidth = page.width;
    header.cupsHeight = page.height;
    header.cupsBitsPerColor = page.bitsPerPixel;
    header.cupsBitsPerPixel = page.bitsPerPixel;
    header.cupsBytesPerLine = page.bytesPerLine;
    header.cupsColorOrder = CUPS_ORDER_CHUNKED;
    std::memcpy(&header.cupsColorSpace, &page.space, sizeof page.space);
    header.cupsNumColors = 1;
    ASSERT_TRUE(cupsRasterWriteHeader2(raster, &header));
    const uint8_t white = page.space == CUPS_CSPACE_K ? 0x00 : 0xFF;
    std::vector<uint8_t> blank(page.bytesPerLine, white), black(page.bytesPerLine, static_cast<uint8_t>(~white));
    for (unsigned y = 0; y < page.height; ++y) {
        const bool ink = y < 10 || y + 10 >= page.height;
        ASSERT_EQ(cupsRasterWritePixels(raster, (ink ? black : blank).data(), page.bytesPerLine), page.bytesPerLine);
    }
    cupsRasterClose(raster);
    close(fd);
}

// Appends a page to a raster WriteRaster wrote with
// CUPS_RASTER_WRITE_COMPRESSED: an 8-bit white page of `bytesPerLine` x
// `height` pixels at 500 dpi, whose data is one line of white runs repeated
// 256 times (about bytesPerLine / 64 bytes).  libcups reads such a header
// as it stands.
inline void AppendClaimedPage(const std::filesystem::path& path, unsigned bytesPerLine, unsigned height) {
    cups_page_header2_t header{};
    header.HWResolution[0] = header.HWResolution[1] = 500;
    header.cupsWidth = bytesPerLine;
    header.cupsHeight = height;
    header.cupsBitsPerColor = header.cupsBitsPerPixel = 8;
    header.cupsBytesPerLine = bytesPerLine;
    header.cupsColorOrder = CUPS_ORDER_CHUNKED;
    header.cupsColorSpace = CUPS_CSPACE_W;
    header.cupsNumColors = 1;
    std::vector<uint8_t> data(reinterpret_cast<const uint8_t*>(&header),
                              reinterpret_cast<const uint8_t*>(&header) + sizeof header);
    data.push_back(255);  // the line 256 times
    for (uint64_t left = bytesPerLine; left > 0;) {
        const unsigned run = static_cast<unsigned>(std::min<uint64_t>(left, 128));
        data.push_back(static_cast<uint8_t>(run - 1));  // one pixel, run times
        data.push_back(0xFF);
        left -= run;
    }
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    close(fd);
}

}  // namespace mivra::test
