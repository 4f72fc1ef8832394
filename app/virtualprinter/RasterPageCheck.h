#pragma once
// The check the CUPS backend makes of a raster page's header before it
// writes anything: only a page it can turn whole into the print stream, and
// the reader can hold whole, passes.  Needs only the CUPS headers.

#include <cups/raster.h>

#include <string>

// Why the page is refused: not 1- or 8-bit black or white, unequal or
// unoffered resolutions, bytes per line other than (width x bits per pixel
// + 7) / 8, or a page SpoolPageRefusal refuses (larger than the largest the
// printer offers, taller than the reader's raster).  Empty when it passes.
std::string RasterPageRefusal(const cups_page_header2_t& header);
