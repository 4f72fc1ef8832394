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

// The colour `step` of `steps` on the way from `from` to `to`, per channel.
ColorWord BlendColorWords(ColorWord from, ColorWord to, int step, int steps) {
    if (steps <= 0) return from;
    ColorWord out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int a = static_cast<int>((from >> shift) & 0xFF);
        const int b = static_cast<int>((to >> shift) & 0xFF);
        out |= static_cast<ColorWord>(a + (b - a) * step / steps) << shift;
    }
    return out;
}

}  // namespace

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

void CNCVector::DrawRuboutPaths(int pass) {
    const bool bottom = View.PaletteIndex == 1;
    const ColorWord from = MapColor(bottom ? kColorRuboutBottomFrom : kColorRuboutTopFrom);
    const ColorWord to = MapColor(bottom ? kColorRuboutBottomFrom + 1 : kColorRuboutTopFrom + 1);
    int used = 0;
    for (const POLYRUBOUT_STRUCT& slot : PolyVector.Rubout) used += slot.Contours != nullptr;
    int step = 0;
    for (const POLYRUBOUT_STRUCT& slot : PolyVector.Rubout) {
        if (!slot.Contours) continue;
        CanvasSetPenColor(BlendColorWords(from, to, step++, std::max(1, used - 1)));
        const bool thin = pass == 0 || (BoardView.CurrentViewFlags & kViewThinToolPen);
        CanvasSetPenWidth(thin ? 0 : std::max(0, ScreenRound(slot.Diameter * View.ViewPenScale)));
        Tarray& list = *slot.Contours;
        list.Lock();
        PolylineContour record{};
        for (int i = 0; i < list.Count() && list.GetAt(i, &record); ++i) {
            if (!record.points || record.pointCount < 1) continue;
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
        }
        list.Unlock();
        EndCanvasDrawing();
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
