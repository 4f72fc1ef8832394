#pragma once
// The virtual printer's print stream: commands "#Name" one after the other,
// the cursor command "#MoveCursorY<n>" followed by one raw raster row (most
// significant bit first, a set bit is ink).  Sizes and cursor rows are in
// stream units: with resolution index k > 0 a unit is 2^k pixels smaller
// than a pixel; with k <= 0 a unit is a pixel.  The printer's backend writes
// the stream with SpoolStreamEncoder, the spool watcher reads it
// (SpoolDecoder.h).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// The commands in the order the reader compares them (numbers 1 to 16).
enum SpoolCommand {
    kSpoolNone = 0,
    kSpoolMoveCursorY = 1,
    kSpoolBeginDoc,
    kSpoolEndDoc,
    kSpoolBeginPage,
    kSpoolEndPage,
    kSpoolRes1000,
    kSpoolRes4000,
    kSpoolRes2000,
    kSpoolRes1000Quarter,
    kSpoolRes500,
    kSpoolSizeA4,
    kSpoolSizeLetter,
    kSpoolSizeTolvikBrenn,
    kSpoolSizeTolvikGemra,
    kSpoolSizeTolvikHulvo,
    kSpoolStartJob,
};
constexpr int kSpoolCommandCount = 16;

// The name of command 1..16 (without "#"), null otherwise.
const char* SpoolCommandName(int command);
// The resolution index a resolution command sets (-1 to 3), or -2 when the
// command is none.
int SpoolCommandResolutionIndex(int command);
// Pixels per inch of a resolution index: -1 gives 1000, 0 to 3 give 4000,
// 2000, 1000 and 500; anything else 0.
int ResolutionOfIndex(int index);

// The largest values the stream can carry: 5 digits of size, 6 of cursor row.
constexpr int kSpoolMaxSizeUnits = 99999;
constexpr int kSpoolMaxCursorUnits = 999999;

// The rows of the reader's page raster at resolution index 0 or below; each
// index step above 0 halves them.
constexpr int kSpoolRasterRows = 64401;
int SpoolRasterRows(int resolutionIndex);
// The resolution index the stream uses for dpi (4000, 2000, 1000 or 500),
// or -2 when it has no command for it.
int SpoolResolutionIndexOfDpi(int dpi);

// Why a page of width x height pixels at resolution index k cannot travel
// whole through the stream: empty, larger than the largest page the printer
// offers at that resolution, taller than the reader's raster or beyond the
// stream's digits.  Empty when it can.
std::string SpoolPageRefusal(int resolutionIndex, int64_t widthPixels, int64_t heightPixels);

// The most bytes SpoolStreamEncoder writes for a page of width x height
// pixels that SpoolPageRefusal accepts: every row with ink.
uint64_t SpoolStreamLargestBytes(int widthPixels, int heightPixels);

// Writes one page as a print stream through a sink.  Rows may come in any
// order; only rows with ink need to be written (the reader's raster starts
// blank), but at least one row must be written for the page to have an
// extent.  The sink returns false to stop the writing.
class SpoolStreamEncoder {
public:
    using Sink = std::function<bool(const void* data, size_t bytes)>;

    explicit SpoolStreamEncoder(Sink sink) : sink_(std::move(sink)) {}

    // Document header and page start at dpi (4000, 2000, 1000 or 500) for a
    // page of width x height pixels; sizeCommand is one of the five size
    // commands, and a blank row 0.  False, with the reason, for a resolution
    // the stream has no command for, or a page SpoolPageRefusal refuses.
    bool BeginPage(int dpi, int widthPixels, int heightPixels, int sizeCommand, std::string& error);
    // One row of RowBytes() bytes at row y (0 <= y < height).
    bool Row(int y, const uint8_t* bytes);
    // Page end and document end.
    bool EndDocument();

    int RowBytes() const { return rowBytes_; }

private:
    bool Put(const std::string& text) { return sink_(text.data(), text.size()); }

    Sink sink_;
    int shift_ = 0;
    int rowBytes_ = 0;
    int height_ = 0;
};

// The whole stream of a 1-bit raster (rows of stride bytes, MSB first, set
// bit = ink) in memory; false with the reason when it cannot be written.
bool EncodeSpoolStream(const uint8_t* bits, int width, int height, int stride, int dpi, std::string& out,
                       std::string& error);
