#pragma once
// What the virtual printer offers, in one table: its resolutions and page
// sizes.  The queue's PPD is made from it, and so is the context record the
// text entry formats onto (the printer's pixels per inch and page in
// pixels).

#include <cstdint>
#include <string>

struct PrinterPageSize {
    const char* name;  // PPD name, e.g. "A4"
    const char* text;  // shown to the user
    int widthPoints;   // 1/72 inch
    int heightPoints;
    int streamCommand;  // the print stream's size command (SpoolStream.h)
};

constexpr int kPrinterResolutions[] = {500, 1000, 2000, 4000};
constexpr int kDefaultPrinterResolution = 1000;
extern const PrinterPageSize kPrinterPageSizes[5];
constexpr int kDefaultPrinterPageSize = 0;  // A4

// The page size whose points are nearest (within 2 points) to the given
// size, else the default.
const PrinterPageSize& NearestPrinterPageSize(double widthPoints, double heightPoints);

// The largest page width and the largest page height the table offers, in
// pixels at dpi (rounded as MakePrinterContext rounds).  No page the
// printer offers is larger in either direction.
struct PrinterPagePixels {
    int64_t width = 0;
    int64_t height = 0;
};
PrinterPagePixels LargestPrinterPage(int dpi);

// An information context of the virtual printer: pixels per inch and the
// page in pixels at that resolution (the whole page is printable).
struct VirtualPrinterContext {
    int dpiX = 0;
    int dpiY = 0;
    int horizontalPixels = 0;
    int verticalPixels = 0;
};
VirtualPrinterContext MakePrinterContext(int dpi, const PrinterPageSize& size);

// The PPD text of the queue: 1-bit black raster at the table's
// resolutions and sizes, handed to the backend as it is.
std::string MakeVirtualPrinterPpd();
