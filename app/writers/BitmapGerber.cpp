/*
 * Turns the closed contours of a traced bitmap layer into the text of an RS-274X file and writes
 * it. BitmapToGerber runs the chain: contours become integer paths, the nesting depth of each path
 * becomes its level, and the regions are appended level by level to one string, which then
 * replaces the file. The frame carries the scale from dots to Gerber integers and is shared by the
 * coordinate functions. NewTracedBitmapLayer stands at the other end and makes such a layer from a
 * raster. Failures travel up as false, null or an empty string.
 */
#include "app/writers/BitmapGerber.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/core/DebugLog.h"
#include "app/core/ProgramVersion.h"
#include "app/core/Tarray.h"
#include "app/core/TrackedHeap.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/Raster1.h"
#include "app/geometry/VectorLayerRecords.h"
#include "app/toolpath/PathNesting.h"
#include "app/writers/GcodeNumbers.h"
#include "platform/AtomicFileWrite.h"

namespace {

using MvVCalcBIB::IntPoint;
using MvVCalcBIB::Path;
using MvVCalcBIB::Paths;

// Compared with a layer's Mode and passed to the constructor of a new bitmap layer, so both uses
// must keep the same value.
constexpr int32_t kBitmapLayerKind = 2;

// Truncated towards zero and held inside the int32 range.
int32_t TruncatedDots(double v) {
    // Written as a negated comparison so that NaN lands here too: v == v is false for NaN and
    // gives 0, while a value too low gives INT32_MIN. A plain cast of either would be undefined
    // behaviour.
    if (!(v > -2147483648.0)) return v == v ? INT32_MIN : 0;
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// Rounds halves upwards, not away from zero: 2.5 becomes 3 and -2.5 becomes -2.
int32_t GerberInteger(double value) {
    const double r = std::floor(value + 0.5);
    if (!(r > -2147483648.0)) return r == r ? INT32_MIN : 0;
    if (r > 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(r);
}

// "X%05i" and the like.
void AppendCoordinate(std::string& text, char axis, int32_t value) {
    text += axis;
    AppendZeroPadded(text, value, 5);
}

}  // namespace

// A path with nothing around it has depth 0 and gets level 1. When the records are refused,
// `levels` is left as it was; otherwise the record array belongs to this function and is freed
// after the copy.
bool BitmapGerberLevels(const Paths& paths, std::vector<int32_t>& levels) {
    NestingRecord* records = nullptr;
    int32_t deepest = 0;
    if (!ComputeNestingDepths(paths, &records, &deepest)) return false;
    levels.resize(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) levels[i] = records[i].depth + 1;
    TrackedFree(&records);
    return true;
}

// With Resolution 1000 and a 600 dpi bitmap the scale is 0.001 x 1000 / 600 = 1/600 inch a dot, so
// dot 300 is written as 50000. Both RasterScaleBase values must be non-zero.
BitmapGerberFrame MakeBitmapGerberFrame(const CNCVector& layer, bool mirrorY) {
    BitmapGerberFrame frame;
    frame.scaleX = 0.001 * layer.Resolution / layer.RasterScaleBaseX;
    frame.scaleY = 0.001 * layer.Resolution / layer.RasterScaleBaseY;
    if (mirrorY) frame.scaleY = -frame.scaleY;
    return frame;
}

bool ChainToPath(const CNCVector& layer, const ContourRecord& chain, Path& path) {
    if (layer.Mode == kBitmapLayerKind && !chain.state.on) return false;
    int offset = 0;
    StreamElement element;
    bool first = true, any = false;
    for (int32_t k = 0;
         k < chain.elementCount && NextStreamElement(chain.elements, chain.byteLength, &offset, &element); ++k) {
        any = true;
        if (element.length != kLineElementBytes) {
            first = false;
            continue;
        }
        const LineRecord line = ReadLineElement(element.body);
        double x1 = line.x1, y1 = line.y1, x2 = line.x2, y2 = line.y2;
        // The turn works on the untruncated ends; truncating first would carry an error of up to a
        // dot into the rotation.
        layer.RotatePoint(&x1, &y1);
        layer.RotatePoint(&x2, &y2);
        if (first) path.emplace_back(TruncatedDots(x1), TruncatedDots(y1), 0u, -1);
        first = false;
        path.emplace_back(TruncatedDots(x2), TruncatedDots(y2), 0u, -1);
    }
    if (chain.closed && !path.empty()) path.push_back(path.front());
    return any;
}

bool CollectClosedChains(const CNCVector& layer, Paths& paths) {
    Tarray* list = layer.ContourList;
    if (!list) return false;
    bool any = false;
    list->Lock();
    for (int i = list->Count() - 1; i >= 0; --i) {
        ContourRecord chain;
        if (!list->GetAt(i, &chain) || !chain.closed) continue;
        Path path;
        // One element is enough for a true result, but a path needs three points. The closing
        // repeat counts, so a single closed line passes with start, end, start.
        if (ChainToPath(layer, chain, path)) any = true;
        if (path.size() > 2) paths.push_back(std::move(path));
    }
    list->Unlock();
    return any;
}

int32_t BitmapGerberUnitX(const BitmapGerberFrame& frame, double x) {
    return GerberInteger((x - frame.originX) * frame.scaleX * 100000);
}

int32_t BitmapGerberUnitY(const BitmapGerberFrame& frame, double y) {
    return GerberInteger((y - frame.originY) * frame.scaleY * 100000);
}

bool BitmapGerberRegion(const BitmapGerberFrame& frame, const Path& path, bool dark, std::string& text) {
    if (path.size() < 3) return false;
    text += dark ? "%LPD*%\r\n" : "%LPC*%\r\n";
    text += "G36*\r\n";
    int32_t lastX = BitmapGerberUnitX(frame, path[0].X), lastY = BitmapGerberUnitY(frame, path[0].Y);
    AppendCoordinate(text, 'X', lastX);
    AppendCoordinate(text, 'Y', lastY);
    text += "D02*\r\n";
    for (size_t k = 1; k < path.size(); ++k) {
        const int32_t x = BitmapGerberUnitX(frame, path[k].X), y = BitmapGerberUnitY(frame, path[k].Y);
        // Points are compared after rounding to Gerber integers, so neighbours that fall on the
        // same integer add no zero-length draw.
        if (x == lastX && y == lastY) continue;
        // Coordinates are modal: an axis left out keeps its last value, so a step from (100, 200)
        // to (100, 300) is written as Y00300D01*.
        if (x != lastX) AppendCoordinate(text, 'X', x);
        if (y != lastY) AppendCoordinate(text, 'Y', y);
        text += "D01*\r\n";
        lastX = x;
        lastY = y;
    }
    text += "D02*\r\nG37*\r\n";
    return true;
}

std::string BitmapGerberText(const Paths& paths, const BitmapGerberFrame& frame, bool positive,
                             BitmapGerberCounts* counts) {
    BitmapGerberCounts local;
    BitmapGerberCounts& c = counts ? *counts : local;
    c = {};
    c.paths = static_cast<int32_t>(paths.size());
    const auto started = std::chrono::steady_clock::now();
    std::vector<int32_t> levels;
    if (!BitmapGerberLevels(paths, levels)) return {};
    // An empty set of paths still counts as one level, and max_element is not dereferenced for it.
    c.levels = levels.empty() ? 1 : std::max(1, *std::max_element(levels.begin(), levels.end()));
    DebugPrintf("Bitmap2gerber: [%i ms] (%i) z_max=%i\n",
                static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - started)
                                     .count()),
                c.paths, c.levels);
    std::string text = "G04 Mivra v";
    text += FileVersionTextOrDefault();
    text += " 'Bitmap to Gerber' *\r\n";
    text += "%FSLAX25Y25*%\r\n%MOIN*%\r\n";
    text += positive ? "%IPPOS*%\r\n" : "%IPNEG*%\r\n";
    text += "%ASAXBY*%\r\nG70*\r\nG75*\r\nG90*\r\nG01*\r\n%ADD10C,0.001*%\r\nG54D10*\r\n";
    // The order makes the holes work, since a clear region erases only what is already drawn. For
    // an outline with a hole and an island in it, the passes write level 1 dark, level 2 clear and
    // level 3 dark.
    for (int32_t level = 1; level <= c.levels; ++level) {
        const bool dark = level % 2 == 1;
        for (size_t i = 0; i < paths.size(); ++i) {
            if (levels[i] != level) continue;
            if (BitmapGerberRegion(frame, paths[i], dark, text)) ++(dark ? c.dark : c.clear);
        }
    }
    text += "M02*\r\n";
    c.bytes = static_cast<int64_t>(text.size());
    return text;
}

bool BitmapToGerber(const CNCVector& layer, const std::string& fileName, bool positive, bool mirrorY,
                    BitmapGerberCounts* counts) {
    Paths paths;
    if (!CollectClosedChains(layer, paths)) return false;
    const std::string text = BitmapGerberText(paths, MakeBitmapGerberFrame(layer, mirrorY), positive, counts);
    // The whole text exists before the file is touched; an empty one, the sign of refused nesting
    // records, leaves an existing file alone.
    if (text.empty()) return false;
    return mivra::platform::ReplaceFileContents(fileName, text.data(), text.size(),
                                                mivra::platform::TargetLink::Follow) ==
           mivra::platform::ReplaceResult::Replaced;
}

std::unique_ptr<CNCVector> NewTracedBitmapLayer(Raster1 ink, double dpiX, double dpiY) {
    auto layer =
        std::make_unique<CNCVector>(kBitmapLayerKind, nullptr, nullptr, nullptr, nullptr, nullptr, 0.0, 0.0, 0.0, 0.0);
    if (!layer->AttachRaster(std::move(ink)) || !layer->AllocPointBuffer()) return nullptr;
    layer->RasterScaleBaseX = dpiX;
    layer->RasterScaleBaseY = dpiY;
    // Neither call is checked by itself: OutOfMemory is read once after both, and the layer is
    // dropped when it is set.
    layer->Photoplot(nullptr, nullptr);
    layer->BuildContours();
    if (layer->OutOfMemory) return nullptr;
    return layer;
}
