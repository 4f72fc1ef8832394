// Rectangles between the board and the canvas: a rectangle in inches as the
// closed polygon and the box it covers on the canvas, and a layer rectangle
// turned with the layer rotation.

#include <algorithm>
#include <cmath>

#include "app/geometry/CNCVector.h"
#include "app/geometry/CanvasService.h"

// Writes five x, y pairs, the last repeating the first to close the polygon, so out needs room for
// ten values.
void CNCVector::WorldRectCorners(int32_t out[10], const double rect[4]) const {
    const double xs[4] = {rect[0], rect[2], rect[2], rect[0]};
    const double ys[4] = {rect[1], rect[1], rect[3], rect[3]};
    for (int i = 0; i < 4; ++i) {
        double x = xs[i] * Resolution / ScaleX, y = ys[i] * Resolution / ScaleY;
        if (Rotated) TurnPoint(&x, &y, RotCentre2X, RotCentre2Y);
        // Corners are cut to whole dots towards zero before the view scale: 12.7 becomes 12 and
        // -12.7 becomes -12.
        x = std::trunc(x);
        y = std::trunc(y);
        out[2 * i] = ScreenRound(x * View.ViewScaleX + ScreenOriginX);
        out[2 * i + 1] =
            ScreenRound(Mirrored ? -y * View.ViewScaleY + ScreenOriginYMirrored : y * View.ViewScaleY + ScreenOriginY);
    }
    out[8] = out[0];
    out[9] = out[1];
}

// Replaces the rectangle by the upright box around its four turned corners. With centre (0, 0),
// RotCos 0 and RotSin 1, left 0, top 0, right 10, bottom 4 becomes 0, -10, 4, 0.
void CNCVector::RectToWorld(TRect& rect) const {
    if (!Rotated) return;
    const double xs[4] = {double(rect.left), double(rect.right), double(rect.right), double(rect.left)};
    const double ys[4] = {double(rect.top), double(rect.top), double(rect.bottom), double(rect.bottom)};
    // Start values beyond any coordinate, so the first corner replaces all four.
    double lowX = 1e300, lowY = 1e300, highX = -1e300, highY = -1e300;
    for (int i = 0; i < 4; ++i) {
        const double dx = std::trunc(xs[i] - RotCentre2X), dy = std::trunc(ys[i] - RotCentre2Y);
        const double x = std::floor(dx * RotCos + dy * RotSin + RotCentre2X + 0.5);
        const double y = std::floor(dy * RotCos - dx * RotSin + RotCentre2Y + 0.5);
        lowX = std::min(lowX, x), highX = std::max(highX, x);
        lowY = std::min(lowY, y), highY = std::max(highY, y);
    }
    rect = {ScreenTrunc(lowX), ScreenTrunc(lowY), ScreenTrunc(highX), ScreenTrunc(highY)};
}
