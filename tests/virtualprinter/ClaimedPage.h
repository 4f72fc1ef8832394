#pragma once
// A CUPS raster page (header and data, for a stream of sync "RaS2" in this
// machine's byte order) whose header claims any size: an 8-bit white page
// of `bytesPerLine` x `height` pixels at 500 dpi, whose data is one line of
// white runs repeated 256 times (about bytesPerLine / 64 bytes).  libcups
// reads such a header as it stands.  For the printer's tests and
// benchmarks.

#include <cups/raster.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace mivra::test {

// Hands the page's bytes to put(const uint8_t* bytes, size_t size) in
// pieces of at most 64 KiB; false as soon as put is.
template <typename Put>
bool PutClaimedPage(unsigned bytesPerLine, unsigned height, Put&& put) {
    cups_page_header2_t header{};
    header.HWResolution[0] = header.HWResolution[1] = 500;
    header.cupsWidth = bytesPerLine;
    header.cupsHeight = height;
    header.cupsBitsPerColor = header.cupsBitsPerPixel = 8;
    header.cupsBytesPerLine = bytesPerLine;
    header.cupsColorOrder = CUPS_ORDER_CHUNKED;
    header.cupsColorSpace = CUPS_CSPACE_W;
    header.cupsNumColors = 1;
    std::vector<uint8_t> piece(reinterpret_cast<const uint8_t*>(&header),
                               reinterpret_cast<const uint8_t*>(&header) + sizeof header);
    piece.push_back(255);  // the line 256 times
    for (uint64_t left = bytesPerLine; left > 0;) {
        const unsigned run = static_cast<unsigned>(std::min<uint64_t>(left, 128));
        piece.push_back(static_cast<uint8_t>(run - 1));  // one pixel, run times
        piece.push_back(0xFF);
        left -= run;
        if (piece.size() >= 65536 || left == 0) {
            if (!put(piece.data(), piece.size())) return false;
            piece.clear();
        }
    }
    return true;
}

}  // namespace mivra::test
