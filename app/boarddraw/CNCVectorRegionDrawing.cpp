// Rub-out regions, rub-out paths and path lists of a layer on the board
// canvas.  Regions are board rectangles in inches; the layer's drawing frame
// is dots with the path origin (PathOffsetX/Y) added, the frame of its
// chains and element streams, turned by the layer rotation.

#include <algorithm>
#include <cmath>

#include "app/boarddraw/RegionMarkers.h"
#include "app/core/ColorMap.h"
#include "app/core/TRect.h"
#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/CanvasService.h"
#include "app/toolpath/PolylineContour.h"

namespace {

constexpr double kUnitsPerDot = 25400.0;

constexpr ColorWord kOliveWord = 0x008080;
constexpr int kRuboutSlotCount = POLYVECTOR_INFO_STRUCT::kRuboutSlots;

// The centre lines of rub-out paths: each channel 32 darker, never below 0.
ColorWord Darker(ColorWord color) {
    ColorWord out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const ColorWord c = (color >> shift) & 0xFF;
        out |= (c < 33 ? 0 : c - 32) << shift;
    }
    return out;
}

// Closed rectangles, each in any corner order.
bool RectsOverlap(TRect a, TRect b) {
    auto order = [](TRect& r) {
        if (r.left > r.right) std::swap(r.left, r.right);
        if (r.top > r.bottom) std::swap(r.top, r.bottom);
    };
    order(a);
    order(b);
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

}  // namespace

ColorWord BlendColor(ColorWord c1, ColorWord c2, int32_t k, int32_t n) {
    if (n == 0) return c1 & 0xFFFFFF;
    ColorWord out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const double a = (c1 >> shift) & 0xFF, b = (c2 >> shift) & 0xFF;
        const auto v = static_cast<int64_t>(std::floor(a - k * ((a - b) / n) + 0.5));
        out |= (static_cast<ColorWord>(v) & 0xFF) << shift;
    }
    return out;
}

void DrawObjectMarker(ColorWord color, const CanvasPoint corners[4], int32_t size, int mode) {
    EndCanvasDrawing();
    CanvasDevice* canvas = BoardCanvas;
    const CanvasRop saved = canvas ? canvas->Rop() : CanvasRop::Copy;
    if (canvas) canvas->SetRop(mode == 1 ? CanvasRop::Xor : CanvasRop::Copy);
    CanvasSetPenColor(color);
    CanvasSetPenWidth(0);
    CanvasStartPolyline(corners[0].x, corners[0].y);
    for (int i = 1; i <= 4; ++i) CanvasAddPoint(corners[i % 4].x, corners[i % 4].y);
    EndCanvasDrawing();
    for (int i = 0; i < 4; ++i) {
        const CanvasPoint c = corners[i];
        CanvasStartPolyline(c.x - size, c.y - size);
        CanvasAddPoint(c.x + size, c.y - size);
        CanvasAddPoint(c.x + size, c.y + size);
        CanvasAddPoint(c.x - size, c.y + size);
        CanvasAddPoint(c.x - size, c.y - size);
        EndCanvasDrawing();
    }
    // The next drawing must not join the marker's last point.
    CanvasPenPos = kCanvasNowhere;
    CanvasPointCount = 0;
    if (canvas) canvas->SetRop(saved);
}

void CNCVector::WorldRectCorners(double corners[8], const double region[4]) const {
    const double R = View.ViewResolution;
    // As the rub-out area takes them: dots less the layer's position, turned,
    // then the path origin added.
    const double left = region[0] * R - PositionX, top = region[1] * R - PositionY;
    const double right = region[2] * R - PositionX, bottom = region[3] * R - PositionY;
    const double xs[4] = {left, right, right, left};
    const double ys[4] = {top, top, bottom, bottom};
    for (int i = 0; i < 4; ++i) {
        double x = xs[i], y = ys[i];
        if (Rotated) TurnPoint(&x, &y, RotCentre2X, RotCentre2Y);
        corners[2 * i] = x + PathOffsetX;
        corners[2 * i + 1] = y + PathOffsetY;
    }
}

void CNCVector::WorldRectToBitmap(TRect& out, const double region[4]) const {
    double c[8];
    WorldRectCorners(c, region);
    const double minX = std::min({c[0], c[2], c[4], c[6]}), maxX = std::max({c[0], c[2], c[4], c[6]});
    const double minY = std::min({c[1], c[3], c[5], c[7]}), maxY = std::max({c[1], c[3], c[5], c[7]});
    out = TRect{ScreenTrunc(std::floor(minX)), ScreenTrunc(std::floor(minY)), ScreenTrunc(std::ceil(maxX)),
                ScreenTrunc(std::ceil(maxY))};
}

// The slots in use from slot 0 on, n of them, shade from the side's "from"
// colour towards its "to" colour in n + 1 steps: the tool-width pass
// (pass 1) gives slot j step j + 1, the centre-line pass (pass 0) step
// n - j - 1, 32 darker.  Points are dots without the path origin.
void CNCVector::DrawRuboutPaths(int pass) {
    const bool toolWidthPass = pass != 0;
    const bool bottom = View.PaletteIndex == 1;
    ColorWord from = MapColor(bottom ? kColorRuboutBottomFrom : kColorRuboutTopFrom);
    ColorWord to = MapColor((bottom ? kColorRuboutBottomFrom : kColorRuboutTopFrom) + 1);
    if (View.ViewFlags & kViewSelection) from = to = kOliveWord;
    int inUse = 0;
    while (inUse < kRuboutSlotCount && PolyVector.Rubout[inUse].InUse) ++inUse;
    const int32_t n = inUse + 1;
    const bool thin = BoardView.CurrentViewFlags & kViewThinToolPen;
    for (int j = 0; j < inUse; ++j) {
        const POLYRUBOUT_STRUCT& slot = PolyVector.Rubout[j];
        if (!slot.Contours) continue;
        if (toolWidthPass) {
            CanvasSetPenWidth(thin ? 0 : std::max(0, ScreenTrunc(std::floor(slot.Diameter * View.ViewPenScale + 0.5))));
            CanvasSetPenColor(BlendColor(from, to, j + 1, n));
        } else {
            CanvasSetPenWidth(0);
            CanvasSetPenColor(Darker(BlendColor(from, to, n - j - 1, n)));
        }
        Tarray& list = *slot.Contours;
        list.Lock();
        PolylineContour record{};
        for (int i = 0; i < list.Count() && list.GetAt(i, &record); ++i) {
            if (!record.points || record.pointCount < 1) continue;
            if (ClipValid) {
                TRect bounds{record.left, record.bottom, record.right, record.top};
                if (Rotated) RectToWorld(bounds);
                if (!RectsOverlap(bounds, TRect{ClipRect[0], ClipRect[1], ClipRect[2], ClipRect[3]})) continue;
            }
            for (int k = 0; k < record.pointCount; ++k) {
                double x = record.points[2 * k], y = record.points[2 * k + 1];
                if (Rotated) TurnPoint(&x, &y, RotCentre2X, RotCentre2Y);
                const int32_t sx = ScreenTrunc(ScreenXOf(x + PathOffsetX)),
                              sy = ScreenTrunc(ScreenYOf(y + PathOffsetY));
                if (k == 0) {
                    CanvasStartPolyline(sx, sy);
                    if (record.pointCount == 1) CanvasAddPoint(sx, sy);
                } else {
                    CanvasAddPoint(sx, sy);
                }
            }
            EndCanvasDrawing();
        }
        list.Unlock();
    }
}

void CNCVector::DrawPath(const MvVCalcBIB::Path& path, uint32_t colorWord, int32_t penWidth) {
    if (path.empty()) return;
    if (colorWord != CanvasPenColor) {
        CanvasSetPenColor(colorWord);
        if (BoardView.MergePenOption) {
            EndCanvasDrawing();
            if (BoardCanvas) BoardCanvas->SetRop(CanvasRop::Merge);
        }
    }
    if (penWidth != 0 && (BoardView.CurrentViewFlags & kViewToolWidthChains)) penWidth = 0;
    if (penWidth != CanvasPenWidth) {
        CanvasSetPenWidth(std::max(0, penWidth));
        if (BoardView.MergePenOption) {
            EndCanvasDrawing();
            if (BoardCanvas) BoardCanvas->SetRop(CanvasRop::Merge);
        }
    }
    auto canvasPoint = [&](const MvVCalcBIB::IntPoint& p) {
        double v = p.X / kUnitsPerDot, w = p.Y / kUnitsPerDot;
        if (Rotated) TurnPoint(&v, &w, RotCentre2X, RotCentre2Y);
        return CanvasPoint{ScreenTrunc(ScreenXOf(v + PathOffsetX)), ScreenTrunc(ScreenYOf(w + PathOffsetY))};
    };
    // A path that starts where the batch ends continues it.
    const CanvasPoint first = canvasPoint(path.front());
    CanvasStartPolyline(first.x, first.y);
    for (const MvVCalcBIB::IntPoint& p : path) {
        const CanvasPoint c = canvasPoint(p);
        CanvasAddPoint(c.x, c.y);
    }
    CanvasAddPoint(first.x, first.y);
    EndCanvasDrawing();
}

void CNCVector::DrawPathList(const MvVCalcBIB::Paths& paths, uint32_t colorWord, int32_t penWidth) {
    for (const MvVCalcBIB::Path& path : paths) DrawPath(path, colorWord, penWidth);
}
