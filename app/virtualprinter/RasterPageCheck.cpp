#include "app/virtualprinter/RasterPageCheck.h"

#include <cstdint>

#include "app/virtualprinter/SpoolStream.h"

std::string RasterPageRefusal(const cups_page_header2_t& header) {
    const bool oneBit = header.cupsBitsPerPixel == 1 && header.cupsBitsPerColor == 1;
    const bool eightBit = header.cupsBitsPerPixel == 8 && header.cupsBitsPerColor == 8;
    const bool gray = header.cupsColorSpace == CUPS_CSPACE_K || header.cupsColorSpace == CUPS_CSPACE_W;
    if (!(oneBit || eightBit) || !gray) return "the raster is not 1- or 8-bit black or white";
    if (header.HWResolution[0] != header.HWResolution[1]) return "the raster's resolutions across and down differ";
    const unsigned dpi = header.HWResolution[0];
    const int index = dpi <= 4000 ? SpoolResolutionIndexOfDpi(static_cast<int>(dpi)) : -2;
    if (index < -1) return "the printer offers no resolution of " + std::to_string(dpi) + " dpi";
    const uint64_t rowBytes = (uint64_t{header.cupsWidth} * header.cupsBitsPerPixel + 7) / 8;
    if (header.cupsBytesPerLine != rowBytes)
        return "the raster's " + std::to_string(header.cupsBytesPerLine) + " bytes per line do not match its width of " +
               std::to_string(header.cupsWidth) + " pixels (" + std::to_string(rowBytes) + " bytes)";
    return SpoolPageRefusal(index, header.cupsWidth, header.cupsHeight);
}
