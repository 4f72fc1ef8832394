/*
 * Draws and tests a round tool footprint on a one-bit raster that the caller owns. SetToolSize
 * comes first: it samples a circle into rim points and row spans, then renders the spans into
 * masks, one per bit phase. Stamp and the two fit tests use a mask where one exists and its rows
 * stay inside the memory, and otherwise walk the spans. StampSegment moves only the rim along the
 * line and fills the two ends from the spans. Until a footprint exists both lists are empty, so
 * stamps write nothing and both fit tests answer true.
 */
#include "app/geometry/TBitmapDraw.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>

#include "app/core/TrackedHeap.h"
#include "app/geometry/Asm_utils.h"
#include "app/geometry/Raster1.h"

namespace {

// Masks above this size per bit phase are not built; stamps and tests then
// take the pixel paths, with the same result.
constexpr int64_t kMaxMaskBytes = 16 << 20;

uint8_t* RowAt(uint8_t* bits, int rowBytes, int64_t y) {
    return bits + y * rowBytes;
}

// Sets pixels left to right, both inclusive; the caller keeps 0 <= left <= right inside the row.
// Pixels 3 to 12 give mask 0x1F for byte 0 and 0xF8 for byte 1, with no whole bytes between them.
void SetRun(uint8_t* row, int left, int right) {
    const int first = left >> 3;
    const int last = right >> 3;
    const uint8_t leftMask = static_cast<uint8_t>(0xFF >> (left & 7));
    const uint8_t rightMask = static_cast<uint8_t>(0xFF << (7 - (right & 7)));
    // A run inside one byte needs both masks combined; the general path below would also compute a
    // length of -1 for memset.
    if (first == last) {
        row[first] |= leftMask & rightMask;
        return;
    }
    row[first] |= leftMask;
    std::memset(row + first + 1, 0xFF, static_cast<size_t>(last - first - 1));
    row[last] |= rightMask;
}

// Both ends are inclusive and unchecked, so callers clip first or prove that the run lies inside
// the row.
bool RunAll(const uint8_t* row, int left, int right, bool set) {
    for (int x = left; x <= right; ++x) {
        bool pixel = (row[x >> 3] & (0x80 >> (x & 7))) != 0;
        if (pixel != set) return false;
    }
    return true;
}

void SetPixelAt(uint8_t* bits, int rowBytes, int64_t x, int64_t y) {
    bits[y * rowBytes + (x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
}

}  // namespace

TBitmapDraw::TBitmapDraw(uint8_t* bits, int width, int height, int rowBytes, int totalBytes)
    : bits_(bits),
      width_(width),
      height_(height),
      rowBytes_(rowBytes),
      totalBytes_(totalBytes),
      lastRow_(height - 1),
      lastColumn_(width - 1) {
    // A raster that cannot be what it claims to be is treated as empty: every
    // stamp and test then touches nothing.
    const bool valid = bits && width > 0 && height > 0 && static_cast<int64_t>(rowBytes) * 8 >= width &&
                       static_cast<int64_t>(rowBytes) * height <= totalBytes;
    if (!valid) {
        width_ = height_ = 0;
        lastRow_ = lastColumn_ = -1;
    }
}

TBitmapDraw::TBitmapDraw(Raster1& raster)
    : TBitmapDraw(raster.Bits(), raster.Width(), raster.Height(), raster.Stride(), raster.TotalBytes()) {}

TBitmapDraw::~TBitmapDraw() {
    FreeFootprint();
    FreeMasks();
}

bool TBitmapDraw::SetToolSize(int sizePixels) {
    if (footprintSize_ != 0 && sizePixels == footprintSize_) return true;
    return BuildFootprint(sizePixels);
}

void TBitmapDraw::FreeFootprint() {
    TrackedFree(&outline_);
    TrackedFree(&spans_);
    outlineCount_ = 0;
    spanCount_ = 0;
    footprintSize_ = 0;
}

void TBitmapDraw::FreeMasks() {
    for (auto*& mask : masks_) TrackedFree(&mask);
    maskBytes_ = 0;
}

// The old footprint goes first, so a failure leaves empty lists and size 0 rather than a mix of
// two tools.
bool TBitmapDraw::BuildFootprint(int size) {
    FreeFootprint();
    FreeMasks();
    const int s = std::max(size, 2);
    if (s > kMaxFootprintSize) return false;
    // The angle step moves a rim sample by roughly an eighth of a pixel, so no row or column of
    // the circle is skipped.
    const double h = std::asin(1.0 / s) / 4;
    // The sampled radius is half a pixel short because rounding adds it back: size 10 gives 4.5,
    // and floor(4.5 + 0.5) reaches 5, which equals radius_.
    double f = s * 0.5 - 0.5;
    if (f < 1.0) f = 1.0;
    radius_ = s / 2;

    const int outlineCapacity = static_cast<int>(std::numbers::pi / h * 4 + 4);
    outline_ = static_cast<FootprintPoint*>(TrackedAlloc(outlineCapacity * static_cast<int>(sizeof(FootprintPoint))));
    if (!outline_) return false;
    for (double a = 0; a <= 2 * std::numbers::pi + h && outlineCount_ < outlineCapacity; a += h) {
        const int x = static_cast<int>(std::floor(std::cos(a) * f + 0.5));
        const int y = static_cast<int>(std::floor(std::sin(a) * f + 0.5));
        // Neighbouring samples often round to the same pixel; dropping the repeats leaves one
        // entry per move of the rim.
        if (outlineCount_ > 0 && outline_[outlineCount_ - 1].dx == x && outline_[outlineCount_ - 1].dy == y) continue;
        outline_[outlineCount_++] = {x, y};
    }

    const int spanCapacity = s + 2;
    spans_ = static_cast<FootprintSpan*>(TrackedAlloc(spanCapacity * static_cast<int>(sizeof(FootprintSpan))));
    if (!spans_) {
        FreeFootprint();
        return false;
    }
    // Runs from 270 to 450 degrees, the right half of the circle, so dy only grows and x is never
    // negative. The first sample in a row fixes its half width, which the stamps mirror to the
    // left.
    for (double a = 4.71238898038469; a <= 7.853981633974483 && spanCount_ < spanCapacity; a += h) {
        const int x = static_cast<int>(std::floor(std::cos(a) * f + 0.5));
        const int y = static_cast<int>(std::floor(std::sin(a) * f + 0.5));
        if (spanCount_ > 0 && spans_[spanCount_ - 1].dy == y) continue;
        spans_[spanCount_++] = {x, y};
    }
    // Set only once both lists exist, and before BuildMasks, which reads it. Masks are optional,
    // so their failure does not fail the build.
    footprintSize_ = s;
    BuildMasks();
    return true;
}

void TBitmapDraw::BuildMasks() {
    FreeMasks();
    const int s = footprintSize_;
    maskWordBits_ = s + 8 <= 16 ? 16 : 32;
    // The rightmost bit used is at most s + 7: a footprint up to s + 1 columns wide, shifted by up
    // to 7. Size 8 just fits one 16-bit word; size 10 takes one 32-bit word.
    maskWordsPerRow_ = (s + 7) / maskWordBits_ + 1;
    maskRowBytes_ = maskWordsPerRow_ * maskWordBits_ / 8;
    half_ = s / 2;
    // Rows -half .. +half: every span lies within the radius, also for the
    // size-2 footprint whose drawing radius is raised to one pixel.
    maskRows_ = 2 * half_ + 1;
    const int64_t bytes = static_cast<int64_t>(maskRows_) * maskRowBytes_;
    if (bytes > kMaxMaskBytes) return;
    maskBytes_ = static_cast<int>(bytes);
    for (int phase = 0; phase < 8; ++phase) {
        // e is the centre's column within the mask. The mask is filed under e & 7 so that MaskAt
        // can look it up by x & 7. With size 10 and phase 3, e is 8 and the slot is 0; a centre at
        // x = 40 then starts at byte (40 - 5) / 8 = 4, and 4 * 8 + 8 is column 40 again.
        const int e = half_ + phase;
        auto* mask = static_cast<uint8_t*>(TrackedAlloc(maskBytes_ + 8));
        // A refused block leaves just this phase without a mask; centres on that phase use the
        // spans.
        if (!mask) continue;
        std::memset(mask, 0, static_cast<size_t>(maskBytes_) + 8);
        for (const FootprintSpan& span : Spans()) {
            uint8_t* row = mask + static_cast<int64_t>(half_ + span.dy) * maskRowBytes_;
            SetRun(row, e - span.halfWidth, e + span.halfWidth);
        }
        masks_[e & 7] = mask;
    }
}

// Strict comparisons keep the footprint off the outermost rows and columns. With radius 5 and
// width 100, x may run from 6 to 93.
bool TBitmapDraw::IsAwayFromBorder(int x, int y) const {
    return radius_ < x && static_cast<int64_t>(x) + radius_ < lastColumn_ && radius_ < y &&
           static_cast<int64_t>(y) + radius_ < lastRow_;
}

const uint8_t* TBitmapDraw::MaskAt(int x, int y, int64_t* offset) const {
    const uint8_t* mask = masks_[x & 7];
    // A centre nearer than half_ to the left or top would give a negative start, which the
    // division by 8 rounds the wrong way.
    if (!mask || x < half_ || y < half_) return nullptr;
    const int64_t first = static_cast<int64_t>(y - half_) * rowBytes_ + (x - half_) / 8;
    // The last byte of the last mask row, counting whole words that may run past the row's end; it
    // has to lie inside totalBytes_.
    const int64_t last = first + static_cast<int64_t>(maskRows_ - 1) * rowBytes_ + maskRowBytes_ - 1;
    if (last >= totalBytes_) return nullptr;
    *offset = first;
    return mask;
}

void TBitmapDraw::Stamp(int x, int y) {
    if (!StampMasked(x, y)) StampClipped(x, y);
}

bool TBitmapDraw::StampMasked(int x, int y) {
    if (!IsAwayFromBorder(x, y)) return false;
    int64_t offset = 0;
    const uint8_t* mask = MaskAt(x, y, &offset);
    if (!mask) return false;
    OrMaskRows(bits_ + offset, mask, rowBytes_, maskRows_, maskWordsPerRow_, maskWordBits_);
    return true;
}

// Clips each span to columns 1 to width_ - 2 and rows 1 to height_ - 2. At width 100, x = 97 with
// half width 5 sets columns 92 to 98. The 64-bit sums keep far-off centres from overflowing.
void TBitmapDraw::StampClipped(int x, int y) {
    for (const FootprintSpan& span : Spans()) {
        const int64_t row = static_cast<int64_t>(y) + span.dy;
        if (row < 1 || row > height_ - 2) continue;
        const int64_t left = std::max<int64_t>(static_cast<int64_t>(x) - span.halfWidth, 1);
        if (left > width_ - 1) continue;
        const int64_t right = std::min<int64_t>(static_cast<int64_t>(x) + span.halfWidth, width_ - 2);
        if (right < left) continue;
        SetRun(RowAt(bits_, rowBytes_, row), static_cast<int>(left), static_cast<int>(right));
    }
}

void TBitmapDraw::StampOutline(int x, int y) {
    const bool unclipped = IsAwayFromBorder(x, y);
    for (const FootprintPoint& point : Outline()) {
        const int64_t px = static_cast<int64_t>(x) + point.dx;
        const int64_t py = static_cast<int64_t>(y) + point.dy;
        if (!unclipped && (px < 1 || px > width_ - 2 || py < 1 || py > height_ - 2)) continue;
        SetPixelAt(bits_, rowBytes_, px, py);
    }
}

// Walks the longer axis one pixel at a time and derives the other from a slope scaled by 32768.
// Stamping the rim is enough between the ends, since any pixel of the band outside both end discs
// is crossed by it.
void TBitmapDraw::StampSegment(int x0, int y0, int x1, int y1) {
    const int64_t dx = static_cast<int64_t>(x1) - x0;
    int64_t dy = static_cast<int64_t>(y1) - y0;
    // Points outside the raster stamp nothing, so only the steps whose major
    // coordinate lies inside it are walked.
    auto walk = [&](int64_t major0, int64_t steps, int direction, int64_t minor0, int64_t slope, int64_t majorLimit,
                    bool majorIsX) {
        int64_t first = 0;
        int64_t last = steps;
        if (direction > 0) {
            // Solves for the steps that land inside the raster: major0 = -20 with a limit of 100
            // leaves steps 20 to 119 at most.
            first = std::max<int64_t>(first, -major0);
            last = std::min<int64_t>(last, majorLimit - 1 - major0);
        } else {
            first = std::max<int64_t>(first, major0 - (majorLimit - 1));
            last = std::min<int64_t>(last, major0);
        }
        auto stampAt = [&](int64_t major, int64_t minor) {
            const int64_t px = majorIsX ? major : minor;
            const int64_t py = majorIsX ? minor : major;
            if (px >= 0 && px < width_ && py >= 0 && py < height_)
                StampOutline(static_cast<int>(px), static_cast<int>(py));
        };
        for (int64_t i = first; i <= last; ++i) {
            const int64_t major = major0 + direction * i;
            const int64_t minor = minor0 + ((i * slope) >> 15);
            // A diagonal step also stamps the corner between the two points:
            // the rim moved diagonally would leave pinholes in the band.
            const int64_t previousMinor = minor0 + (((i - 1) * slope) >> 15);
            if (i > first && previousMinor != minor) stampAt(major, previousMinor);
            stampAt(major, minor);
        }
    };
    if (std::llabs(dx) > std::llabs(dy)) {
        const int64_t slope = (dy * 32768) / std::llabs(dx);
        walk(x0, std::llabs(dx), dx < 0 ? -1 : 1, y0, slope, width_, true);
    } else {
        // Reached with dy == 0 only when both points coincide. The 1 avoids dividing by zero,
        // while the step count below uses the original difference and stays 0.
        if (dy == 0) dy = 1;
        const int64_t slope = (dx * 32768) / std::llabs(dy);
        walk(y0, std::llabs(static_cast<int64_t>(y1) - y0), dy < 0 ? -1 : 1, x0, slope, height_, false);
    }
    // The ends use the exact coordinates because the truncated slope can stop short: dx = 10 and
    // dy = 3 give slope 9830, and step 10 yields a minor offset of 2, not 3.
    StampClipped(x0, y0);
    if (x1 != x0 || y1 != y0) StampClipped(x1, y1);
}

// No clipping here: FitsInside has already shown that the whole footprint lies inside the raster.
bool TBitmapDraw::SpansAllSet(int x, int y) const {
    for (const FootprintSpan& span : Spans()) {
        const uint8_t* row = RowAt(bits_, rowBytes_, static_cast<int64_t>(y) + span.dy);
        if (!RunAll(row, x - span.halfWidth, x + span.halfWidth, true)) return false;
    }
    return true;
}

bool TBitmapDraw::SpansAllClear(int x, int y) const {
    for (const FootprintSpan& span : Spans()) {
        const uint8_t* row = RowAt(bits_, rowBytes_, static_cast<int64_t>(y) + span.dy);
        if (!RunAll(row, x - span.halfWidth, x + span.halfWidth, false)) return false;
    }
    return true;
}

bool TBitmapDraw::FitsInside(int x, int y) const {
    // Only a footprint that crosses the edge is answered without a test. With radius 5 and width
    // 100, x = 94 is still tested and x = 95 returns true.
    if (static_cast<int64_t>(x) + radius_ > lastColumn_ || x < radius_ ||
        static_cast<int64_t>(y) + radius_ > lastRow_ || y < radius_) {
        return true;
    }
    int64_t offset = 0;
    if (const uint8_t* mask = MaskAt(x, y, &offset)) {
        return MaskAllSetRows(bits_ + offset, mask, rowBytes_, maskRows_, maskWordsPerRow_, maskWordBits_);
    }
    return SpansAllSet(x, y);
}

bool TBitmapDraw::FitsOutside(int x, int y) const {
    if (static_cast<int64_t>(x) + radius_ > lastColumn_ || x < radius_ ||
        static_cast<int64_t>(y) + radius_ > lastRow_ || y < radius_) {
        for (const FootprintSpan& span : Spans()) {
            const int64_t row = static_cast<int64_t>(y) + span.dy;
            if (row < 0 || row > lastRow_) continue;
            const int64_t left = static_cast<int64_t>(x) - span.halfWidth;
            const int64_t right = static_cast<int64_t>(x) + span.halfWidth;
            if (left < 0 || right > lastColumn_) return false;
            if (!RunAll(RowAt(bits_, rowBytes_, row), static_cast<int>(left), static_cast<int>(right), false)) {
                return false;
            }
        }
        return true;
    }
    int64_t offset = 0;
    if (const uint8_t* mask = MaskAt(x, y, &offset)) {
        return MaskAllClearRows(bits_ + offset, mask, rowBytes_, maskRows_, maskWordsPerRow_, maskWordBits_);
    }
    return SpansAllClear(x, y);
}

// Computes the chord whose arc rises about half a pixel above it. Size 10 gives r = 5, d = 0.9 and
// a chord of about 4.36, so a factor of 1 returns 4. The minimum r of 0.25 keeps d above -1 and
// the square root defined.
int ChordStep(int toolSizePixels, double factor) {
    const double r = std::max(toolSizePixels / 2.0, 0.25);
    const double d = 1 - 0.499999 / r;
    const double step = std::sqrt(1 - d * d) * 2 * r * factor;
    // Written as a negation so that NaN also gives 1; the next test keeps the cast within int
    // range.
    if (!(step >= 1)) return 1;
    if (step >= INT_MAX) return INT_MAX;
    return static_cast<int>(step);
}
