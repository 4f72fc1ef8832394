#pragma once
// CUPS rasters for the printer's tests: a page written with libcups, with
// whatever header the test gives, bytes per line included; a page black all
// over; and a further page whose header claims any size (ClaimedPage.h).

#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "tests/virtualprinter/ClaimedPage.h"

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

// One 1-bit page black all over, compressed: libcups packs its equal rows
// into a few kilobytes, whatever the page's size.
inline void WriteBlackRaster(const std::filesystem::path& path, unsigned dpi, unsigned width, unsigned height) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_WRITE_COMPRESSED);
    ASSERT_NE(raster, nullptr);
    cups_page_header2_t header{};
    header.HWResolution[0] = header.HWResolution[1] = dpi;
    header.PageSize[0] = width * 72 / dpi;
    header.PageSize[1] = height * 72 / dpi;
    header.cupsWidth = width;
    header.cupsHeight = height;
    header.cupsBitsPerColor = header.cupsBitsPerPixel = 1;
    header.cupsBytesPerLine = (width + 7) / 8;
    header.cupsColorOrder = CUPS_ORDER_CHUNKED;
    header.cupsColorSpace = CUPS_CSPACE_K;
    header.cupsNumColors = 1;
    ASSERT_TRUE(cupsRasterWriteHeader2(raster, &header));
    std::vector<uint8_t> black(header.cupsBytesPerLine, 0xFF);
    for (unsigned y = 0; y < height; ++y)
        ASSERT_EQ(cupsRasterWritePixels(raster, black.data(), header.cupsBytesPerLine), header.cupsBytesPerLine);
    cupsRasterClose(raster);
    close(fd);
}

// Appends PutClaimedPage's page to a raster WriteRaster wrote with
// CUPS_RASTER_WRITE_COMPRESSED.
inline void AppendClaimedPage(const std::filesystem::path& path, unsigned bytesPerLine, unsigned height) {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(PutClaimedPage(bytesPerLine, height, [fd](const uint8_t* bytes, size_t size) {
        return write(fd, bytes, size) == static_cast<ssize_t>(size);
    }));
    close(fd);
}

}  // namespace mivra::test
