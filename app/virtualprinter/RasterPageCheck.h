#pragma once
// The check the CUPS backend makes of a raster page's header before it
// writes anything: only a page it can turn whole into the print stream, and
// the reader can hold whole, passes.  Needs only the CUPS headers.

#include <cups/raster.h>

#include <cstdint>
#include <string>
#include <vector>

// Why the page is refused: not 1- or 8-bit black or white, unequal or
// unoffered resolutions, bytes per line other than (width x bits per pixel
// + 7) / 8, or a page SpoolPageRefusal refuses (larger than the largest the
// printer offers, taller than the reader's raster).  Empty when it passes.
std::string RasterPageRefusal(const cups_page_header2_t& header);

// One row of a page RasterPageRefusal passed (bytes per line bytes) as ink
// bits into ink ((width + 7) / 8 bytes): most significant bit first, a set
// bit is ink, bits past the width clear.
void RasterRowToInk(const cups_page_header2_t& header, const uint8_t* row, std::vector<uint8_t>& ink);
