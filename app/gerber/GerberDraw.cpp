// The layer rasteriser: every object drawn once, in file order, at whole-dot
// positions.  Draws and arcs of round apertures sweep the aperture's disc,
// flashes fill their shape's geometry, region contours are filled and grown
// by a disc of the growth; apertures with holes and draws of other apertures
// stamp their prepared footprint.  Outline primitives are stroked afterwards
// when the copper grows.

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <exception>
#include <new>
#include <vector>

#include "app/core/DebugLog.h"
#include "app/geometry/TBitmapDraw.h"
#include "app/gerber/ExactFill.h"
#include "app/gerber/Gerber.h"
#include "app/gerber/LayerMirror.h"
#include "app/gerber/ScanlineFill.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

int ElapsedMs(std::chrono::steady_clock::time_point since) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

// The dot of a coordinate, halves rounded down (straight objects) or up
// (arcs and outlines), as the objects were always placed.
int32_t DotAtCeil(double value) {
    return TruncToInt(std::ceil(value - 0.5));
}
int32_t DotAtFloor(double value) {
    return TruncToInt(std::floor(value + 0.5));
}

}  // namespace

void Gerber::Draw(uint8_t* bitmap, int rowBytes, double offsetX, double offsetY, int width, int height,
                  int64_t byteSize) {
    bitmapWidth = width;
    bitmapHeight = height;
    bitmapBytes = byteSize;
    const auto start = std::chrono::steady_clock::now();
    DebugPrintf("Gerber::Draw START\r\n");
    if (!bitmap || width <= 0 || height <= 0 || rowBytes <= 0 || static_cast<int64_t>(rowBytes) * 8 < width ||
        static_cast<int64_t>(rowBytes) * height > byteSize || byteSize > INT_MAX) {
        DebugPrintf("Gerber::Draw END (BAD BITMAP %d x %d, %d bytes a row)\r\n", width, height, rowBytes);
        failed = 1;
        return;
    }
    bitmapDraw.reset(new (std::nothrow) TBitmapDraw(bitmap, width, height, rowBytes, static_cast<int>(byteSize)));
    if (!bitmapDraw) {
        DebugPrintf("Gerber::Draw END (OUT OF MEMORY)\r\n");
        return;
    }
    // Apertures prepared by an earlier draw stamp into this bitmap now, from
    // scratch; stamp lists built for other row bytes are built again.
    for (const std::unique_ptr<Aperture>& aperture : apertures_) {
        if (aperture->prepared && aperture->targetRowBytes != rowBytes) aperture->prepared = 0;
        aperture->targetBits = bitmap;
        aperture->targetWidth = width;
        aperture->targetHeight = height;
        aperture->lastStampX = aperture->lastStampY = -10;
        aperture->lastStampPolarity = 0;
    }
    // Footprints are built only for apertures that something will stamp.
    for (const GerberObject* object = objectHead; object; object = object->next)
        if (object->aperture && object->kind != kObjectFlash) object->aperture->drawnAlong = 1;
    try {
        DrawPass(true, bitmap, rowBytes, offsetX, offsetY);
        // With inverted stamping and a growth of a dot or more, every object
        // is stamped once more, over the region fills.
        if (growth >= 1 && invertedStamping) DrawPass(false, bitmap, rowBytes, offsetX, offsetY);
    } catch (const std::exception&) {
        failed = 1;
        errorText.clear();
        regionEdges_ = {};
        contourOpen_ = false;
    }
    StrokeOutlines(offsetX, offsetY);
    DebugPrintf("Gerber::Draw %i ms\r\n", ElapsedMs(start));
}

void Gerber::DrawPass(bool collectRegions, uint8_t* bitmap, int rowBytes, double offsetX, double offsetY) {
    regionEdges_.clear();
    contourOpen_ = false;
    ForgetLastStamp();
    const BitRaster target{bitmap, rowBytes, bitmapWidth, bitmapHeight};
    for (GerberObject* object = objectHead; object; object = object->next) {
        Aperture* aperture = object->aperture;
        if (!aperture) continue;
        PrepareAperture(*aperture, bitmap, rowBytes);
        // True sets bits.
        const bool polarity = (object->clear != 0) != (imagePositive != 0);
        const bool stampPolarity = polarity != (invertedStamping != 0);
        const bool inRegion = object->regionState != kOutsideRegion;
        // Region outlines are drawn only where they add copper.
        const bool stamp = !inRegion || stampPolarity;
        if (GerberObject* last = ComposedFlashEnd(*object, bitmap, rowBytes)) {
            const int32_t x = DotAtCeil(object->a + offsetX);
            const int32_t y = DotAtCeil(object->b + offsetY);
            for (GerberObject* part = object;; part = part->next) {
                if (collectRegions) {
                    TrackRegion(*part, bitmap, rowBytes);
                    if (part->regionState != kOutsideRegion) AddRegionEdge(x, y, x, y, polarity);
                }
                if (part == last) break;
            }
            if (stamp) DrawComposedFlash(*object, *last, target, x, y, stampPolarity);
            ForgetLastStamp();
            object = last;
            continue;
        }
        if (aperture->renderState != 0) continue;
        // Positions are rounded to whole dots.  Round apertures then sweep
        // their disc along draws and arcs, and plain shapes are flashed,
        // from their geometry; the region aperture's disc is the growth
        // alone, so that a region grows as every other shape does.
        const double sweep = aperture == regionAperture ? growth : aperture->sweepDiameter;
        const bool sweeps = sweep > 0 || aperture == regionAperture;
        const double sweepShift = GridPhase(sweep);
        const bool geometrySets = stampPolarity != (aperture->invert != 0);
        if (object->kind == kObjectDraw || object->kind == kObjectFlash) {
            const int32_t x0 = DotAtCeil(object->a + offsetX);
            const int32_t y0 = DotAtCeil(object->b + offsetY);
            const int32_t x1 = DotAtCeil(object->c + offsetX);
            const int32_t y1 = DotAtCeil(object->d + offsetY);
            if (collectRegions) {
                TrackRegion(*object, bitmap, rowBytes);
                if (inRegion) AddRegionEdge(x0, y0, x1, y1, polarity);
            }
            if (!stamp) continue;
            if (object->kind == kObjectDraw && sweeps) {
                FillSweptDisc(target, x0 + sweepShift, y0 + sweepShift, x1 + sweepShift, y1 + sweepShift, sweep,
                              geometrySets);
                ForgetLastStamp();
            } else if (object->kind == kObjectFlash && aperture->exactShape.kind != ExactShape::Kind::kNone) {
                FillExactShape(target, aperture->exactShape, x0, y0, geometrySets);
                ForgetLastStamp();
            } else {
                StartStamping(*aperture);
                StampSegment(*aperture, x0, y0, x1, y1, stampPolarity);
            }
        } else if (object->kind == kObjectArc) {
            // An arc too small to draw still ends or starts a contour, so
            // that two regions never run into one.
            if (collectRegions) TrackRegion(*object, bitmap, rowBytes);
            const double cx = std::floor(object->a + offsetX + 0.5);
            const double cy = std::floor(object->b + offsetY + 0.5);
            const double r = std::floor(object->radius + 0.5);
            double from = object->c;
            double to = object->d;
            if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(r) || !std::isfinite(from) ||
                !std::isfinite(to))
                continue;
            if (from >= to) to += 2 * kPi;
            // Never more than a full turn, whatever the angles say.
            to = std::min(to, from + 2 * kPi);
            if (collectRegions && inRegion) AddRegionArc(*object, cx, cy, r, from, to, polarity);
            if (!stamp) continue;
            if (sweeps) {
                FillSweptArc(target, cx + sweepShift, cy + sweepShift, r, from, to, sweep, geometrySets);
                ForgetLastStamp();
            } else {
                StartStamping(*aperture);
                StampArc(*aperture, cx, cy, r, from, to, stampPolarity);
            }
        } else {
            failed = 1;
            break;
        }
    }
    if (collectRegions && contourOpen_) FillRegion(bitmap, rowBytes);
    regionEdges_ = {};
    contourOpen_ = false;
}

void Gerber::PrepareAperture(Aperture& aperture, uint8_t* bitmap, int rowBytes) {
    if (aperture.prepared) return;
    aperture.targetBits = bitmap;
    aperture.targetRowBytes = rowBytes;
    aperture.targetWidth = bitmapWidth;
    aperture.targetHeight = bitmapHeight;
    aperture.exactShape = ExactShape{};
    aperture.Render(false);
    // Shapes are built as in an unmirrored layer; the footprint was mirrored
    // as it was finished.
    LayerMirror::Of(aperture).Apply(aperture.exactShape);
    aperture.prepared = 1;
}

GerberObject* Gerber::ComposedFlashEnd(GerberObject& first, uint8_t* bitmap, int rowBytes) {
    // A flash of a macro instance starts at its first primitive, which
    // carries the instance's D code; the others follow it in chain order.
    if (first.kind != kObjectFlash || !first.aperture || first.aperture->primitiveCode == 0 ||
        first.aperture->dCode == -1)
        return nullptr;
    bool anyClear = false;
    GerberObject* part = &first;
    for (;;) {
        Aperture& primitive = *part->aperture;
        // Primitives are prepared in object order, as the exposure toggle
        // of each one depends on the one rendered before.
        PrepareAperture(primitive, bitmap, rowBytes);
        if (primitive.renderState == 0) {
            // A primitive without geometry of its own stamps its footprint;
            // such a flash is drawn primitive by primitive.
            if (primitive.exactShape.kind == ExactShape::Kind::kNone && primitive.spanList) return nullptr;
            anyClear = anyClear || primitive.DrawnClear();
        }
        GerberObject* following = part->next;
        if (!following || following->kind != kObjectFlash || !primitive.nextPrimitive ||
            following->aperture != primitive.nextPrimitive)
            break;
        part = following;
    }
    return anyClear ? part : nullptr;
}

void Gerber::DrawComposedFlash(const GerberObject& first, const GerberObject& last, const BitRaster& target, int32_t x,
                               int32_t y, bool set) {
    // The box of the flash's shapes in layer dots, a dot wider each way and
    // cut to the layer; its left edge on a whole byte, so that the composed
    // rows go into the layer byte by byte.
    DotPoint low{0, 0};
    DotPoint high{0, 0};
    bool any = false;
    for (const GerberObject* part = &first;; part = part->next) {
        DotPoint partLow;
        DotPoint partHigh;
        if (part->aperture->renderState == 0 && ExactShapeBounds(part->aperture->exactShape, partLow, partHigh)) {
            low = any ? DotPoint{std::min(low.x, partLow.x), std::min(low.y, partLow.y)} : partLow;
            high = any ? DotPoint{std::max(high.x, partHigh.x), std::max(high.y, partHigh.y)} : partHigh;
            any = true;
        }
        if (part == &last) break;
    }
    if (!any) return;
    auto clamp = [](double value, int limit) {
        return static_cast<int>(std::clamp(value, 0.0, static_cast<double>(limit)));
    };
    const int left = clamp(std::floor(x + low.x) - 1, target.width) / 8 * 8;
    const int right = clamp(std::ceil(x + high.x) + 2, target.width);
    const int top = clamp(std::floor(y + low.y) - 1, target.height);
    const int bottom = clamp(std::ceil(y + high.y) + 2, target.height);
    if (right <= left || bottom <= top) return;
    BitRaster scratch{nullptr, (right - left + 7) / 8, right - left, bottom - top};
    flashScratch_.assign(static_cast<size_t>(scratch.rowBytes) * static_cast<size_t>(scratch.height), 0);
    scratch.bits = flashScratch_.data();
    // Dark primitives add to the flash and clear ones erase from it, in
    // order; the layer beneath is not touched by either.
    for (const GerberObject* part = &first;; part = part->next) {
        const Aperture& primitive = *part->aperture;
        if (primitive.renderState == 0)
            FillExactShape(scratch, primitive.exactShape, x - left, y - top, !primitive.DrawnClear());
        if (part == &last) break;
    }
    for (int row = 0; row < scratch.height; ++row) {
        const uint8_t* from = scratch.bits + static_cast<size_t>(row) * scratch.rowBytes;
        uint8_t* to = target.bits + static_cast<int64_t>(top + row) * target.rowBytes + left / 8;
        for (int k = 0; k < scratch.rowBytes; ++k) to[k] = set ? (to[k] | from[k]) : (to[k] & ~from[k]);
    }
}

void Gerber::StampArc(Aperture& aperture, double cx, double cy, double r, double from, double to, int polarity) {
    if (!(r > 1)) return;
    double step = std::atan2(0.5, r);
    if (step == 0) return;
    const int32_t turnSteps = std::max(TruncToInt(std::floor(2 * kPi / step + 8 + 0.5)) / 8 * 8, 8);
    step = 2 * kPi / turnSteps;
    // Nothing to stamp, or a circle that cannot reach the bitmap: the walk
    // round it is left out.
    const double reach = aperture.scratch ? aperture.scratch->half + 1.0 : 1.0;
    const bool reachesBitmap =
        cx + r + reach >= 0 && cx - r - reach < bitmapWidth && cy + r + reach >= 0 && cy - r - reach < bitmapHeight;
    if (!aperture.spanList || !reachesBitmap) return;
    // The end point itself is not stamped.
    for (int k = 0; k < turnSteps && from + k * step < to; ++k) {
        const double angle = from + k * step;
        aperture.Stamp(DotAtFloor(std::cos(angle) * r + cx), DotAtFloor(std::sin(angle) * r + cy), polarity);
    }
}

void Gerber::StartStamping(Aperture& aperture) {
    if (lastStamper_ != &aperture) {
        aperture.lastStampX = aperture.lastStampY = -10;
        aperture.lastStampPolarity = 0;
    }
    lastStamper_ = &aperture;
}

void Gerber::AddRegionArc(const GerberObject& arc, double cx, double cy, double r, double from, double to,
                          bool polarity) {
    // The contour runs the way the arc was drawn.
    const bool upward = arc.interpolation == 1;
    std::vector<DotPoint> points;
    AppendArcPoints(points, {cx, cy}, r, upward ? from : to, upward ? to : from,
                    TruncToInt(std::floor(r * 0.2 + 0.5)) + 10);
    for (size_t k = 1; k < points.size(); ++k)
        AddRegionEdge(points[k - 1].x, points[k - 1].y, points[k].x, points[k].y, polarity);
}

void Gerber::TrackRegion(const GerberObject& object, uint8_t* bitmap, int rowBytes) {
    if (object.regionState == kOutsideRegion) {
        if (contourOpen_) {
            FillRegion(bitmap, rowBytes);
            contourOpen_ = false;
            regionEdges_.clear();
        }
    } else if (!contourOpen_) {
        contourOpen_ = true;
    } else if (object.regionState == kRegionFirst) {
        FillRegion(bitmap, rowBytes);
        regionEdges_.clear();
    }
}

void Gerber::AddRegionEdge(double x0, double y0, double x1, double y1, bool polarity) {
    try {
        regionEdges_.push_back({x0, y0, x1, y1, polarity ? 1 : 0});
    } catch (const std::bad_alloc&) {
        // The edge is dropped; drawing goes on.
    }
}

bool Gerber::FillRegion(uint8_t* bitmap, int rowBytes) {
    if (regionEdges_.size() < 2) return false;
    std::vector<DotPoint> points;
    try {
        points.reserve(regionEdges_.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (const RegionEdge& edge : regionEdges_) points.push_back({edge.x0, edge.y0});
    ForgetLastStamp();
    // The whole contour takes its first edge's polarity.
    return FillContour(BitRaster{bitmap, rowBytes, bitmapWidth, bitmapHeight}, points.data(),
                       static_cast<int>(points.size()), regionEdges_.front().polarity != 0);
}

void Gerber::StampSegment(Aperture& aperture, int x0, int y0, int x1, int y1, int polarity) {
    const int64_t dx = static_cast<int64_t>(x1) - x0;
    const int64_t dy = static_cast<int64_t>(y1) - y0;
    const bool alongY = std::llabs(dy) >= std::llabs(dx);
    const int64_t major0 = alongY ? y0 : x0;
    const int64_t minor0 = alongY ? x0 : y0;
    const int64_t majorDelta = alongY ? dy : dx;
    const int64_t minorDelta = alongY ? dx : dy;
    const int64_t steps = std::llabs(majorDelta);
    const int64_t direction = majorDelta < 0 ? -1 : 1;
    const int64_t slope = minorDelta * 32768 / std::max<int64_t>(steps, 1);
    // Only steps whose stamp can reach the bitmap are walked.
    const int64_t reach = (aperture.scratch ? aperture.scratch->half : 0) + 1;
    const int64_t limit = alongY ? bitmapHeight : bitmapWidth;
    int64_t first = 0;
    int64_t last = steps;
    if (direction > 0) {
        first = std::max<int64_t>(first, -reach - major0);
        last = std::min<int64_t>(last, limit - 1 + reach - major0);
    } else {
        first = std::max<int64_t>(first, major0 - (limit - 1 + reach));
        last = std::min<int64_t>(last, major0 + reach);
    }
    for (int64_t k = first; k <= last; ++k) {
        const int64_t major = major0 + direction * k;
        const int64_t minor = minor0 + ((k * slope) >> 15);
        const int64_t x = alongY ? minor : major;
        const int64_t y = alongY ? major : minor;
        if (x < INT_MIN || x > INT_MAX || y < INT_MIN || y > INT_MAX) continue;
        aperture.Stamp(static_cast<int>(x), static_cast<int>(y), polarity);
    }
}

void Gerber::StrokeOutlines(double offsetX, double offsetY) {
    if (!(growth > 1.5) || !bitmapDraw) return;
    const auto start = std::chrono::steady_clock::now();
    if (!bitmapDraw->SetToolSize(TruncToInt(std::floor(growth - 0.5 + 0.5)))) return;
    int stroked = 0;
    GerberShape record;
    for (int i = 0; i < ShapeCount(); ++i) {
        if (!GetShape(i, &record) || record.shapeType != ApertureShapeType::kOutline || !record.outlinePoints) continue;
        const int count = record.outlinePointCount;
        if (count < 1) continue;
        auto pointAt = [&](int k) {
            return PolygonPoint{DotAtFloor(record.outlinePoints[2 * k] + record.a + offsetX),
                                DotAtFloor(record.outlinePoints[2 * k + 1] + record.b + offsetY)};
        };
        // Whatever the outline's polarity, the stroke adds copper.
        for (int k = 0; k < count; ++k) {
            PolygonPoint from = pointAt(k);
            PolygonPoint to = pointAt((k + 1) % count);
            bitmapDraw->StampSegment(from.x, from.y, to.x, to.y);
        }
        ++stroked;
    }
    if (stroked > 0) DebugPrintf("AMSO %i items (%ims)\n", stroked, ElapsedMs(start));
}

void Gerber::FreeDrawList() {
    objects_.Clear();
    objectHead = objectTail = nullptr;
    standardList = {};
    macroList = {};
    regionAperture = nullptr;
    firstByDCode_.clear();
    apertures_.clear();
    std::deque<ApertureEdgeNode>().swap(edgeNodePool_);
    std::deque<ApertureSpanNode>().swap(spanNodePool_);
}
