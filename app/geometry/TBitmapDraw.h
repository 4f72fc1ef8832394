#pragma once
// A drawing and testing view over a one-bit raster that the caller owns
// (layout as Raster1: MSB first, a set bit is a set pixel).  It stamps the
// round footprint of a tool `FootprintSize()` pixels wide, sweeps it along a
// segment, and tests whether it fits wholly on set or wholly on clear pixels.
//
// The footprint is a list of spans, one per row dy, each covering columns
// -halfWidth .. +halfWidth; every span lies within `radius` = size / 2 of the
// centre in both axes.  Eight masks hold the footprint pre-shifted to every
// bit phase, so a stamp away from the border is a few whole-word ORs per row.
// Stamps never write the outermost row or column of the raster, and no
// operation touches a byte outside the caller's `totalBytes`.

#include <cstdint>
#include <span>

class Raster1;

struct FootprintPoint {
    int32_t dx;
    int32_t dy;
};

struct FootprintSpan {
    int32_t halfWidth;
    int32_t dy;
};

class TBitmapDraw {
public:
    // Larger footprints are refused by SetToolSize.
    static constexpr int kMaxFootprintSize = 65535;

    // bits: rows of rowBytes bytes, height rows; totalBytes: how many bytes
    // from bits may be read and written (the rows plus any slack after them).
    TBitmapDraw(uint8_t* bits, int width, int height, int rowBytes, int totalBytes);
    explicit TBitmapDraw(Raster1& raster);
    ~TBitmapDraw();
    TBitmapDraw(const TBitmapDraw&) = delete;
    TBitmapDraw& operator=(const TBitmapDraw&) = delete;

    // Builds the footprint for a tool of `sizePixels` (0 and 1 give 2); at
    // once true when the size is the one built.  False, with no footprint
    // left, when memory is refused or the size is above kMaxFootprintSize.
    bool SetToolSize(int sizePixels);

    // ORs the footprint centred on (x, y) into the raster.
    void Stamp(int x, int y);
    // Stamps the footprint swept from (x0, y0) to (x1, y1), with round ends.
    void StampSegment(int x0, int y0, int x1, int y1);
    // True when every footprint pixel centred on (x, y) is set; true without
    // a test when the footprint reaches the outermost row or column.
    bool FitsInside(int x, int y) const;
    // True when no footprint pixel centred on (x, y) is set; near the border
    // rows beyond the top or bottom are ignored, while a span crossing the
    // left or right edge fails.
    bool FitsOutside(int x, int y) const;

    // The two ways of Stamp.  The masked stamp applies only away from the
    // border and where the mask rows stay inside totalBytes; it answers false
    // (nothing written) elsewhere.  The clipped stamp works anywhere.
    bool StampMasked(int x, int y);
    void StampClipped(int x, int y);

    int FootprintSize() const { return footprintSize_; }
    int Radius() const { return radius_; }
    std::span<const FootprintSpan> Spans() const { return {spans_, static_cast<size_t>(spanCount_)}; }
    std::span<const FootprintPoint> Outline() const { return {outline_, static_cast<size_t>(outlineCount_)}; }
    int MaskWordBits() const { return maskWordBits_; }
    int MaskWordsPerRow() const { return maskWordsPerRow_; }

private:
    bool BuildFootprint(int size);
    void BuildMasks();
    void FreeFootprint();
    void FreeMasks();
    bool IsAwayFromBorder(int x, int y) const;
    // The mask for centre (x, y) and the raster offset of its first byte; null
    // when the mask is missing or its rows would leave totalBytes.
    const uint8_t* MaskAt(int x, int y, int64_t* offset) const;
    void StampOutline(int x, int y);
    bool SpansAllSet(int x, int y) const;
    bool SpansAllClear(int x, int y) const;

    uint8_t* bits_;
    int width_;
    int height_;
    int rowBytes_;
    int totalBytes_;
    int footprintSize_ = 0;
    FootprintPoint* outline_ = nullptr;
    int outlineCount_ = 0;
    FootprintSpan* spans_ = nullptr;
    int spanCount_ = 0;
    int lastRow_;
    int lastColumn_;
    int radius_ = 0;
    int maskWordsPerRow_ = 0;
    int maskBytes_ = 0;
    uint8_t* masks_[8] = {};
    int maskWordBits_ = 0;
    int half_ = 0;
    int maskRows_ = 0;
    int maskRowBytes_ = 0;
};

// The step along a path at which round footprints of `toolSizePixels` overlap
// so that the scallop between them is at most half a pixel, times `factor`;
// at least 1.
int ChordStep(int toolSizePixels, double factor);
