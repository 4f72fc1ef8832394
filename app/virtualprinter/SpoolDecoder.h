#pragma once
// The reader of one spool file (TNTPRNDecode): reads the print stream
// (SpoolStream.h) through a 64 KiB window, builds the first page's raster,
// crops it (CropPageBitmap) and queues it (QueueSpoolPage).  A page larger
// than the printer offers, or taller than the raster, is refused before any
// work (SpoolPageRefusal).  Only the first
// page of a print job becomes a page; the rest of the file is not read.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

struct SpoolPage;

class TNTPRNDecode {
public:
    static constexpr int kWindowBytes = 65536;
    // A page raster above this is refused: the file comes from outside.
    static constexpr uint64_t kMaxRasterBytes = uint64_t{1} << 30;

    TNTPRNDecode();
    ~TNTPRNDecode();
    TNTPRNDecode(const TNTPRNDecode&) = delete;
    TNTPRNDecode& operator=(const TNTPRNDecode&) = delete;

    // Decodes the file; true when the document ended (EndDoc) or a page was
    // queued.  Stops with false as soon as the program is closing.
    bool Decode(const char* path);
    // The same over bytes in memory (tests, fuzzing).
    bool DecodeBytes(const uint8_t* data, size_t size);

    int PageCount = 0;

private:
    enum class State { BeforeDocument, Document, Page };

    bool Run();
    // Moves the unread tail to the front and fills up the window; false on a
    // read error.
    bool Refill();
    // The next command (1..16) with Position past it and its argument, or 0.
    int ReadCommand();
    // The command whose "#" is at window offset at, or 0; reads nothing.
    int CommandAt(uint64_t at) const;
    // The length of a whole cursor command ("#MoveCursorY<digits>") at
    // window offset at, or 0.
    uint64_t CursorLengthAt(uint64_t at) const;
    // Whether the page as the size commands give it is one the printer
    // offers and the raster holds whole (SpoolPageRefusal).
    bool PageFits() const;
    bool ReadDigits(int maxDigits, int& value, bool& any);
    void UpdateLayout();
    bool BeginPage();
    bool StoreRow();
    bool FinishPage();
    bool AtEndPage() const;
    void MeasureRow();

    // Source: a file, or bytes in memory.
    std::FILE* file_ = nullptr;
    const uint8_t* memory_ = nullptr;
    size_t memorySize_ = 0;

    std::unique_ptr<uint8_t[]> Buffer;
    int32_t BufferFill = 0;
    uint32_t Position = 0;
    uint8_t* PageBits = nullptr;  // calloc'd; rows of rasterStride_ bytes
    uint64_t FileSize = 0;
    uint64_t FileRead = 0;
    int32_t ResolutionIndex = -1;
    int32_t Row = 0;
    int32_t RowBytes = 0;
    int32_t CopyBytes = 0;
    int32_t LeftOffset = 0;
    int32_t PageRows = 0;
    int32_t PageWidthDots = 0;
    int32_t PageHeightDots = 0;
    bool FirstRowPending = true;
    int32_t FirstRow = 0;
    int32_t PageStride = 8052;
    int32_t MeasuredRowBytes = 0;
    // The raster as it was allocated at the page's start; later size
    // commands never move a row outside it.
    int32_t rasterStride_ = 0;
    int32_t rasterRows_ = 0;
};

// Decodes a claimed spool file with a fresh decoder.
bool DecodeSpoolFile(const char* path);
