/*
 * Decides from a CUPS raster header whether a page can be taken, and packs each row of an accepted
 * page into ink bits. The check has to come first: the row conversion trusts the header's width,
 * depth and colour space without testing them again.
 */
#include "app/virtualprinter/RasterPageCheck.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "app/virtualprinter/SpoolStream.h"

namespace {

// The colour space as the header's bytes hold it: libcups copies the header
// as read, so the enumeration may hold any number.
unsigned ColorSpaceOf(const cups_page_header2_t& header) {
    unsigned space = 0;
    static_assert(sizeof space == sizeof header.cupsColorSpace);
    std::memcpy(&space, &header.cupsColorSpace, sizeof space);
    return space;
}

}  // namespace

std::string RasterPageRefusal(const cups_page_header2_t& header) {
    const bool oneBit = header.cupsBitsPerPixel == 1 && header.cupsBitsPerColor == 1;
    const bool eightBit = header.cupsBitsPerPixel == 8 && header.cupsBitsPerColor == 8;
    const unsigned space = ColorSpaceOf(header);
    const bool gray = space == CUPS_CSPACE_K || space == CUPS_CSPACE_W;
    if (!(oneBit || eightBit) || !gray) return "the raster is not 1- or 8-bit black or white";
    if (header.HWResolution[0] != header.HWResolution[1]) return "the raster's resolutions across and down differ";
    const unsigned dpi = header.HWResolution[0];
    // Values above 4000 are sorted out before the cast to int, which could not hold every unsigned
    // number. An index of -1 is accepted; anything lower is refused.
    const int index = dpi <= 4000 ? SpoolResolutionIndexOfDpi(static_cast<int>(dpi)) : -2;
    if (index < -1) return "the printer offers no resolution of " + std::to_string(dpi) + " dpi";
    // Computed in 64 bits so that a huge claimed width cannot wrap round to a matching count. 4250
    // one-bit pixels give 4257 / 8 = 532 bytes.
    const uint64_t rowBytes = (uint64_t{header.cupsWidth} * header.cupsBitsPerPixel + 7) / 8;
    if (header.cupsBytesPerLine != rowBytes)
        return "the raster's " + std::to_string(header.cupsBytesPerLine) +
               " bytes per line do not match its width of " + std::to_string(header.cupsWidth) + " pixels (" +
               std::to_string(rowBytes) + " bytes)";
    return SpoolPageRefusal(index, header.cupsWidth, header.cupsHeight);
}

void RasterRowToInk(const cups_page_header2_t& header, const uint8_t* row, std::vector<uint8_t>& ink) {
    const bool blackIsSet = ColorSpaceOf(header) == CUPS_CSPACE_K;
    std::fill(ink.begin(), ink.end(), 0);
    if (header.cupsBitsPerPixel == 1) {
        for (size_t i = 0; i < ink.size(); ++i) ink[i] = blackIsSet ? row[i] : static_cast<uint8_t>(~row[i]);
        const unsigned tail = header.cupsWidth % 8;
        // Inverting a white row turns its padding bits into ink, so they are cleared here. A width
        // of 4250 leaves a tail of 2 and the mask 0xC0, which keeps the top two bits.
        if (tail) ink.back() &= static_cast<uint8_t>(0xFF00 >> tail);
        return;
    }
    for (unsigned x = 0; x < header.cupsWidth; ++x) {
        // Gray is cut at the middle: 128 in black and 127 in white both become ink.
        const bool set = blackIsSet ? row[x] >= 128 : row[x] < 128;
        if (set) ink[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
}
