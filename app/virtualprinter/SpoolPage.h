#pragma once
// Pages of the virtual printer: a cropped 1-bit page (SpoolPage) and the one
// first-in first-out list of such pages that the spool watcher and the text
// entry fill and the main window's timer empties.  Rows run top-down, most
// significant bit first, a set bit is ink; RowBytes is a multiple of 4 and
// Width is RowBytes x 8.

#include <cstdint>
#include <vector>

struct SpoolPage {
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t RowBytes = 0;
    std::vector<uint8_t> Bits;  // Height x RowBytes
    // How the page becomes a board item: 1 positive Gerber, 2 negative
    // Gerber, 0 engraving bitmap, -1 as the bitmap-import polarity "PDI"
    // says when the page is imported.
    int32_t Polarity = -1;
    double ResolutionX = 0;
    double ResolutionY = 0;
};

// The list exists between CreateSpoolList and FreeSpoolList (which drops the
// queued pages); without it pages are refused.
void CreateSpoolList();
void FreeSpoolList();

// Thins the page's ink (ErodeMonoBitmap) and appends it; false, leaving the
// page with the caller, when there is no list.
bool QueueSpoolPage(SpoolPage& page);
// The oldest page; false when there is no list or it is empty.
bool TakeNextSpoolJob(SpoolPage& page);
// The number of queued pages (0 without a list).
int SpoolJobCount();

// Crops a page raster (rows of stride bytes) to its inked byte columns and
// rows with a blank margin: two blank rows above the ink and at least two
// below, a byte column either side where the raster has it.  A raster
// without ink keeps the rows from firstRow - 1 to lastRow + 1 at its full
// width.  Only rows 0 .. rows - 1 are read.  False when nothing is left to
// keep or memory is refused.
bool CropPageBitmap(const uint8_t* raster, int firstRow, int rows, int lastRow, int stride, SpoolPage& out);
