/*
 * Loads one Gerber layer from a file and renders it to a one-bit raster. Parse reads the file into
 * layer_ and fixes resolution and growth; Render then takes the extent from that layer, sizes the
 * bitmap, draws and measures the copper. LoadAndRender runs the two in that order. Failures leave
 * their reason in failureText, while the border setting is shared by all instances.
 */
#include "app/gerber/CNCGerber.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "app/core/DebugLog.h"
#include "app/core/Utf8Files.h"
#include "app/core/Utf8Text.h"
#include "app/geometry/Asm_utils.h"
#include "app/gerber/CircleFootprintCache.h"
#include "app/gerber/Gerber.h"

namespace {

// Atomic because it is one process-wide value that may be set while another thread renders.
std::atomic<double> gerberBorderInches{0.15};

double SecondsSince(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

int64_t CountSetBits(const uint8_t* bytes, int64_t count) {
    int64_t bits = 0;
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        // memcpy reads the word without needing the bytes to be aligned; 20 bytes are counted as
        // two words and four single bytes.
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        bits += std::popcount(word);
    }
    for (; i < count; ++i) bits += std::popcount(static_cast<unsigned>(bytes[i]));
    return bits;
}

// The offset (dots) that puts a layer's extent (min .. max, its margin
// included) on the raster: centred on the whole dots of its span, past the
// raster's first dot.
double RasterOffset(double min, double max) {
    const double span = max - min;
    // An extent of 10.2 to 20.5 spans 10.3, rounded to 10 dots, so the offset is -0.15 - 10.2 + 1
    // = -9.35. The ends land at 0.85 and 11.15, evenly around dots 1 to 11.
    return (std::floor(span + 0.5) - span) * 0.5 - min + 1;
}

}  // namespace

void SetGerberBorderInches(double inches) {
    // Tested before the clamp, because std::clamp would let NaN through.
    if (!std::isfinite(inches)) inches = 0.15;
    gerberBorderInches.store(std::clamp(inches, 0.0, 0.5));
}

double GerberBorderInches() {
    return gerberBorderInches.load();
}

void GerberLogError(const char* text) {
    DebugPrintf("error: %s\n", text);
}

CNCGerber::CNCGerber(const std::string& fileName, bool noMargin, bool singleDot)
    : noMargin_(noMargin), singleDot_(singleDot), constructed_(std::chrono::steady_clock::now()) {
    InitFootprintCache();
    // The fixed buffer limits the stored name to kMaxFileNameBytes bytes.
    char checked[kMaxFileNameBytes + 1];
    CopyUtf8Text(checked, fileName.c_str(), sizeof checked);
    fileName_ = checked;
}

CNCGerber::~CNCGerber() = default;

bool CNCGerber::LoadAndRender(double resolution, double growth, Raster1& bitmap, bool fixedSize, bool invertedStamping,
                              int mirrorBits, bool negativeImage) {
    // Emptied first, so that a failed parse cannot leave an earlier picture in the caller's
    // bitmap.
    bitmap.Reset();
    if (!Parse(resolution, growth, fixedSize, invertedStamping, mirrorBits, negativeImage)) return false;
    bitmap = Render(fixedSize, invertedStamping);
    return !bitmap.IsNull();
}

bool CNCGerber::Parse(double resolution, double growth, bool fixedSize, bool invertedStamping, int mirrorBits,
                      bool negativeImage) {
    negative = negativeImage;
    failureText.clear();
    // Growth in whole hundredths of a dot, a little less so that rounding
    // never adds a dot.
    double g = std::floor(100 * growth) * 0.01 - 0.0053333;
    // A growth of 1.5 becomes 1.4946667. Anything below a hundredth of a dot, negative or not
    // finite ends as 0.
    growthDots = std::isfinite(g) && g > 0 ? g : 0.0;
    resolutionDpi = resolution;
    // The negated comparison also refuses NaN; infinity needs the second test.
    if (!(resolution >= 1) || !std::isfinite(resolution)) {
        GerberLogError("DPI setting must be >= +1.000");
        failureText = "DPI setting must be >= +1.000";
        return false;
    }
    std::FILE* file = Utf8FOpen(fileName_.c_str(), "rb");
    if (!file) {
        DebugPrintf("cannot open input file '%s'\n", fileName_.c_str());
        failureText = "cannot open input file '" + fileName_ + "'";
        return false;
    }
    // The old layer is freed before the new one is built, so the two never share memory.
    layer_.reset();
    try {
        layer_ = std::make_unique<Gerber>(file, resolution, growthDots, negativeImage, fixedSize, invertedStamping,
                                          mirrorBits, singleDot_);
    } catch (const std::bad_alloc&) {
        layer_.reset();
    }
    DebugPrintf("  rendering: '%s' [%f dpi]\n", fileName_.c_str(), resolution);
    // The file is closed before any drawing, so the Gerber constructor must have read all that
    // Draw needs. An out-of-memory failure passes here as well, which is why layer_ is tested only
    // afterwards.
    std::fclose(file);
    if (!layer_) {
        DebugPrintf("Fatal error: out of memory\n");
        failureText = "out of memory";
        return false;
    }
    for (const std::string& warning : layer_->warnings) DebugPrintf("Warning: %s\n", warning.c_str());
    if (layer_->failed) {
        DebugPrintf("gerber(%s) %s\n", fileName_.c_str(), layer_->errorText.c_str());
        failureText = "not a readable Gerber layer" + (layer_->errorText.empty() ? "" : ": " + layer_->errorText);
        return false;
    }
    return true;
}

Raster1 CNCGerber::Render(bool fixedSize, bool invertedStamping) {
    const auto renderStart = std::chrono::steady_clock::now();
    Raster1 raster;
    failureText.clear();
    if (!layer_) {
        failureText = "no layer parsed";
        return raster;
    }
    // Copied into members so that the margin widens this object's extent and leaves the layer's
    // own untouched.
    maxX = layer_->maxX;
    minX = layer_->minX;
    maxY = layer_->maxY;
    minY = layer_->minY;
    if (!fixedSize && !invertedStamping && !noMargin_) {
        // Inches to dots on each side: 0.15 inch at 600 dpi adds 90 dots.
        const double margin = GerberBorderInches() * resolutionDpi;
        maxX += margin;
        minX -= margin;
        maxY += margin;
        minY -= margin;
    }
    // Sizes in doubles: a wild extent must fail here, not overflow.
    const double spanX = maxX - minX;
    const double spanY = maxY - minY;
    // The width is rounded up to a multiple of 32 dots, so a row is a whole number of four-byte
    // groups: a span of 100.4 gives 104, then 128 dots or 16 bytes.
    const double bitmapWidth = std::ceil(std::floor(spanX + 4 + 0.5) / 32) * 32;
    const double bitmapHeight = std::floor(spanY + 4 + 0.5);
    if (!std::isfinite(bitmapWidth) || !std::isfinite(bitmapHeight) || !(spanX >= 0) || !(spanY >= 0) ||
        bitmapWidth < 32 || bitmapHeight < 1) {
        DebugPrintf("error: bitmap size is not usable (%g x %g dots)\n", bitmapWidth, bitmapHeight);
        failureText = "the layer's extent gives no usable bitmap size";
        return raster;
    }
    DebugPrintf(" size [in]: %.3f x %.3f\n size [dts]: %.0f x %.0f\n", bitmapWidth / resolutionDpi,
                bitmapHeight / resolutionDpi, bitmapWidth, bitmapHeight);
    const double bytes = bitmapHeight * (bitmapWidth / 8);
    // Checked in doubles before the casts to int below, which could not hold larger values.
    if (bytes > static_cast<double>(kMaxBitmapBytes) || bitmapWidth > INT_MAX - 32 || bitmapHeight > INT_MAX) {
        GerberLogError("Error: bitmap memory size > 2.0 GB ");
        failureText = "bitmap memory size > 2.0 GB";
        return raster;
    }
    width = static_cast<int>(bitmapWidth);
    height = static_cast<int>(bitmapHeight);
    stride = width / 8;
    byteSize = static_cast<int64_t>(height) * stride;
    if (!raster.Create(width, height, stride)) {
        DebugPrintf("error: no memory for a bitmap of %d x %d dots\n", width, height);
        failureText = "no memory for the bitmap";
        return raster;
    }
    // During drawing a set bit is copper, so a negative image starts completely filled.
    raster.Fill(!layer_->imagePositive);
    offsetX = RasterOffset(minX, maxX);
    offsetY = RasterOffset(minY, maxY);
    layer_->Draw(raster.Bits(), stride, offsetX, offsetY, width, height, byteSize);
    // The draw list is gone after this, so another Render should follow a new Parse.
    layer_->FreeDrawList();
    if (layer_->failed) {
        DebugPrintf("gerber: %s\n", layer_->errorText.c_str());
        failureText = "drawing failed" + (layer_->errorText.empty() ? "" : ": " + layer_->errorText);
        // A null raster is how LoadAndRender recognises the failure.
        raster.Reset();
        return raster;
    }
    // Must run before the inversion below, while copper is still the set bits.
    copperDots = CountSetBits(raster.Bits(), byteSize);
    // A dot is 2.54 / dpi centimetres wide: 360000 dots at 600 dpi are one square inch, 6.4516
    // cm2.
    const double area = static_cast<double>(copperDots) * 2.54 * 2.54 / (resolutionDpi * resolutionDpi);
    // Adds up over every successful Render of this object.
    totalAreaCm2 += area;
    DebugPrintf("  total area [cm2]:    %.8f\n", totalAreaCm2);
    DebugPrintf("Time taken [s]: %5.3f, draw [s]: %5.3f\n", SecondsSince(constructed_), SecondsSince(renderStart));
    // Handed out with copper as clear bits.
    InvertBytes(raster.Bits(), static_cast<int>(byteSize));
    return raster;
}

// Recomputes from the layer's own extent, so it works before Render. It matches Render's offsets
// when the border equals the setting and neither fixedSize nor invertedStamping is on, since those
// two drop the margin there.
bool CNCGerber::OffsetsWithBorder(double borderInches, double& x, double& y) const {
    if (!layer_) return false;
    // As the setting is held: 0 .. 0.5 inch (a value that is no number: 0).
    const double border = borderInches > 0 ? std::min(borderInches, 0.5) : 0.0;
    const double margin = noMargin_ ? 0.0 : border * resolutionDpi;
    x = RasterOffset(layer_->minX - margin, layer_->maxX + margin);
    y = RasterOffset(layer_->minY - margin, layer_->maxY + margin);
    return true;
}

bool CNCGerber::GetRenderOption() const {
    // Without a layer the image counts as positive.
    return layer_ ? layer_->imagePositive != 0 : true;
}
