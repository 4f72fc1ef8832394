/*
 * Turns the paths of a cut-outs history into view pixels and draws them on BoardCanvas. The view
 * is first reduced to scales, offsets and colours, so that converting the points needs nothing
 * else of the board's state. Each path is then converted and drawn at once, either as a polygon
 * or, while no material area is placed, as dashes. The dashes are cut here into single two-point
 * lines.
 */
#include "app/mainwindow/CutoutsDrawing.h"

#include <algorithm>
#include <cmath>

#include "app/mainwindow/BoardViewGeometry.h"
#include "app/writers/CutoutsHistory.h"

namespace {

constexpr double kUnitsPerInch = 25400.0;
// The dashes of a thin dashed pen: 18 pixels drawn, 6 left out.
constexpr double kDashOn = 18;
constexpr double kDashPeriod = 24;

// Clamps before the cast, because converting a double beyond the int32_t range is undefined. It
// rounds down, so callers add 0.5 to reach the nearest pixel: 7.6 + 0.5 gives 8.
int32_t ScreenCoordinate(double v) {
    return static_cast<int32_t>(std::clamp(std::floor(v), -kScreenCoordinateLimit, kScreenCoordinateLimit));
}

}  // namespace

// The phase carries the place in the pattern from edge to edge. A first edge of 30 pixels draws 0
// to 18 and 24 to 30 and leaves phase 6, so the next edge starts with the remaining 12 drawn
// pixels.
void DrawDashedOutline(const std::vector<CanvasPoint>& points) {
    double phase = 0;
    const size_t n = points.size();
    for (size_t i = 0; i < n; ++i) {
        const CanvasPoint a = points[i], b = points[(i + 1) % n];
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double length = std::hypot(dx, dy);
        double at = 0;
        // An edge of length zero skips the loop, which also keeps the divisions by length away
        // from zero.
        while (at < length) {
            const double inPeriod = std::fmod(phase + at, kDashPeriod);
            const double pieceEnd = std::min(length, at + (inPeriod < kDashOn ? kDashOn : kDashPeriod) - inPeriod);
            if (inPeriod < kDashOn) {
                const CanvasPoint piece[2] = {
                    {ScreenCoordinate(a.x + dx * at / length + 0.5), ScreenCoordinate(a.y + dy * at / length + 0.5)},
                    {ScreenCoordinate(a.x + dx * pieceEnd / length + 0.5),
                     ScreenCoordinate(a.y + dy * pieceEnd / length + 0.5)}};
                CanvasPolylineScreen(BoardCanvas, piece, 2);
            }
            at = pieceEnd;
        }
        phase = std::fmod(phase + length, kDashPeriod);
    }
}

CutoutsView MakeCutoutsView(const BoardViewState& view, ColorWord materialColor, ColorWord backgroundColor,
                            bool materialAreaPlaced) {
    CutoutsView v;
    const double pixelsPerInch = view.dotsPerInch * view.inverseScale;
    v.pixelsPerUnitX = v.pixelsPerUnitY = pixelsPerInch / kUnitsPerInch;
    // With 100 dots per inch and an inverseScale of 2, a 10-inch desk is 2,000 pixels high.
    v.flippedHeight = view.deskHeightIn * pixelsPerInch;
    v.originX = view.originX;
    v.originY = view.originY;
    v.offsetX = view.offsetX;
    v.offsetY = view.offsetY;
    v.materialColor = materialColor;
    v.backgroundColor = backgroundColor;
    v.materialAreaPlaced = materialAreaPlaced;
    return v;
}

std::vector<CanvasPoint> CutoutViewPoints(const MvVCalcBIB::Path& path, const CutoutsView& view) {
    const size_t n = std::min(path.size(), static_cast<size_t>(kMaxCutoutPathPoints));
    std::vector<CanvasPoint> points(n);
    for (size_t i = 0; i < n; ++i) {
        const MvVCalcBIB::IntPoint& p = path[i];
        points[i].x = ScreenCoordinate(view.originX + p.X * view.pixelsPerUnitX + view.offsetX + 0.5);
        points[i].y =
            ScreenCoordinate(view.originY + (view.flippedHeight - p.Y * view.pixelsPerUnitY) + view.offsetY + 0.5);
    }
    return points;
}

bool DrawCutoutPaths(const TCutoutsHistory* history, const CutoutsView& view) {
    if (IsPathListEmpty(history) || !BoardCanvas) return false;
    EndCanvasDrawing();
    const ColorWord brush = CanvasBrushColor;
    CanvasSetPenWidth(0);
    CanvasSetPenColor(view.materialColor);
    CanvasSetBrushColor(view.backgroundColor);
    const bool dashed = !view.materialAreaPlaced;
    for (const MvVCalcBIB::Path& path : history->Paths()) {
        const std::vector<CanvasPoint> points = CutoutViewPoints(path, view);
        if (points.empty()) continue;
        if (dashed)
            DrawDashedOutline(points);
        else
            CanvasPolygonScreen(BoardCanvas, points.data(), static_cast<int>(points.size()));
    }
    // The brush colour found on entry is put back for later drawing.
    CanvasSetBrushColor(brush);
    return true;
}
