/*
 * Collects line points in a shared buffer and sends them to the drawing device as polylines, while
 * keeping global copies of the pen, brush and mode settings. Lines go in through
 * CanvasStartPolyline and CanvasAddPoint, and EndCanvasDrawing sends them on. Code that changes
 * the pen or brush, or draws a ring or filled rectangle, flushes first, so buffered lines keep
 * their old look and their place in the drawing order. Points are buffered unrotated;
 * ScreenRotation is applied just before the device call.
 */
#include "app/geometry/CanvasService.h"

#include <algorithm>
#include <cmath>
#include <new>

CanvasDevice* BoardCanvas = nullptr;
int32_t ScreenRotation = 0;
int32_t ScreenRotationHeight = 0;
int32_t ScreenRotationWidth = 0;

// Sized two entries beyond CanvasPointCapacity; CanvasPointCount says how many entries from the
// front are in use.
std::vector<CanvasPoint> CanvasPointBuffer;
int32_t CanvasPointCount = 0;
int32_t CanvasPointCapacity = 0;
// Last point added. CanvasStartPolyline compares against it to decide whether a new line continues
// the current one.
CanvasPoint CanvasPenPos = kCanvasNowhere;
ColorWord CanvasPenColor = kNoCanvasColor;
int32_t CanvasPenWidth = 0;
double CanvasPenTrueWidth = 0;
ColorWord CanvasBrushColor = kNoCanvasColor;
CanvasRop CanvasPenMode = CanvasRop::Copy;
uint8_t CanvasMergeMode = 0;

namespace {

constexpr int32_t kInitialCapacity = 10000;
constexpr double kArcSegmentRadiusLimit = 65536.0;

std::vector<CanvasPoint>& ScreenScratch() {
    static std::vector<CanvasPoint> scratch(kScreenScratchPoints);
    return scratch;
}

// CanvasMergeMode takes effect only when this runs: from BeginCanvasDrawing, or from a setter that
// changes something while the flag is nonzero.
void ApplyRop() {
    const CanvasRop rop = CanvasMergeMode ? CanvasRop::Merge : CanvasRop::Copy;
    CanvasPenMode = rop;
    if (BoardCanvas) BoardCanvas->SetRop(rop);
}

// Points to hand to the canvas: the caller's own with no rotation, else a
// turned copy in the scratch.
const CanvasPoint* TurnedPoints(const CanvasPoint* points, int* count) {
    if (ScreenRotation == 0) return points;
    *count = std::min(*count, kScreenScratchPoints);
    std::vector<CanvasPoint>& scratch = ScreenScratch();
    // The scratch is shared, so the returned pointer holds its points only until the next rotated
    // call.
    for (int i = 0; i < *count; ++i) scratch[static_cast<size_t>(i)] = ViewRotatePoint(points[i]);
    return scratch.data();
}

}  // namespace

// Exact inverse of ViewRotatePoint for the same rotation. With rotation 1 and height 100, (10, 20)
// turns into (20, 90), and here x = 100 - 90 = 10 and y = 20.
void ViewUnrotatePoint(double* x, double* y) {
    const double h = ScreenRotationHeight, w = ScreenRotationWidth, u = *x, v = *y;
    switch (ScreenRotation) {
        case 1:
            *x = h - v, *y = u;
            break;
        case 2:
            *x = w - u, *y = h - v;
            break;
        case 3:
            *x = v, *y = w - u;
            break;
        default:
            break;
    }
}

int32_t ScreenTrunc(double v) {
    // std::clamp passes NaN through, and converting NaN to an integer is undefined, so it is
    // caught first.
    if (std::isnan(v)) return 0;
    return static_cast<int32_t>(std::clamp(v, -kScreenCoordinateLimit, kScreenCoordinateLimit));
}

int32_t ScreenRound(double v) {
    if (std::isnan(v)) return 0;
    // Halves go upward for both signs: 2.5 gives 3 and -2.5 gives -2.
    return static_cast<int32_t>(std::floor(std::clamp(v, -kScreenCoordinateLimit, kScreenCoordinateLimit) + 0.5));
}

CanvasPoint ViewRotatePoint(CanvasPoint p) {
    const int32_t h = ScreenRotationHeight;
    const int32_t w = ScreenRotationWidth;
    switch (ScreenRotation) {
        case 1:
            return {p.y, h - p.x};
        case 2:
            return {w - p.x, h - p.y};
        case 3:
            return {w - p.y, p.x};
        default:
            return p;
    }
}

void BeginCanvasDrawing() {
    // Points still buffered are discarded, not drawn.
    CanvasPointBuffer.assign(static_cast<size_t>(kInitialCapacity + 2), CanvasPoint{0, 0});
    CanvasPointCapacity = kInitialCapacity;
    CanvasPointCount = 0;
    if (BoardCanvas) {
        CanvasBrushColor = BoardCanvas->BrushColor();
        CanvasPenColor = BoardCanvas->PenColor();
        CanvasPenWidth = BoardCanvas->PenWidth();
        CanvasPenTrueWidth = BoardCanvas->PenTrueWidth();
    }
    ApplyRop();
    CanvasPenPos = kCanvasNowhere;
}

void CanvasAddPoint(int32_t x, int32_t y) {
    if (CanvasPointCount >= CanvasPointCapacity) {
        // Grows by half plus one, so 10000 becomes 15001; the plus one lets growth start even from
        // capacity 0. The 64-bit sum cannot overflow before the limit check.
        const int64_t grown = static_cast<int64_t>(CanvasPointCapacity) + CanvasPointCapacity / 2 + 1;
        if (grown > INT32_MAX - 2) return;
        try {
            CanvasPointBuffer.resize(static_cast<size_t>(grown + 2));
        } catch (const std::bad_alloc&) {
            // Capacity is raised only after a successful resize, so on failure the point is
            // dropped and the buffer, count and pen position still agree.
            return;
        }
        CanvasPointCapacity = static_cast<int32_t>(grown);
    }
    CanvasPointBuffer[static_cast<size_t>(CanvasPointCount)] = {x, y};
    CanvasPenPos = {x, y};
    ++CanvasPointCount;
}

void EndCanvasDrawing() {
    if (CanvasPointCount <= 0) return;
    if (CanvasPointCount >= 2) CanvasPolyline(CanvasPointBuffer.data(), CanvasPointCount);
    // The last point is kept as the first of the next batch, so a line continued after a flush
    // joins without a gap.
    CanvasPointBuffer[0] = CanvasPenPos;
    CanvasPointCount = 1;
}

void CanvasStartPolyline(int32_t x, int32_t y) {
    const CanvasPoint p{x, y};
    if (p != CanvasPenPos) {
        EndCanvasDrawing();
        // Drops the point EndCanvasDrawing kept; otherwise a stray segment would join the old line
        // to the new start.
        CanvasPointCount = 0;
        CanvasAddPoint(x, y);
    } else if (CanvasPointCount == 0) {
        CanvasAddPoint(x, y);
    }
}

void CanvasPolyline(const CanvasPoint* points, int count) {
    int start = 0;
    while (start < count - 1) {
        const int piece = std::min(count - start, CanvasBatchSize);
        if (piece < 2) break;
        CanvasPolylineScreen(BoardCanvas, points + start, piece);
        // Neighbouring pieces share one point so the line stays unbroken. With 10 points and a
        // batch size of 4, the pieces cover indices 0-3, 3-6 and 6-9.
        start += piece - 1;
    }
}

void CanvasPolylineScreen(CanvasDevice* canvas, const CanvasPoint* points, int count) {
    if (!canvas || count <= 0) return;
    // Kept as its own statement because it may lower count, and argument evaluation order inside
    // the device call is unspecified.
    const CanvasPoint* turned = TurnedPoints(points, &count);
    canvas->Polyline(turned, count);
}

void CanvasPolygonScreen(CanvasDevice* canvas, const CanvasPoint* points, int count) {
    if (!canvas || count <= 0) return;
    const CanvasPoint* turned = TurnedPoints(points, &count);
    canvas->Polygon(turned, count);
}

void CanvasRectangle(const TRect& r) {
    CanvasStartPolyline(r.left, r.top);
    CanvasAddPoint(r.right, r.top);
    CanvasAddPoint(r.right, r.bottom);
    CanvasAddPoint(r.left, r.bottom);
    CanvasAddPoint(r.left, r.top);
    EndCanvasDrawing();
}

void CanvasFillRect(const TRect& r) {
    EndCanvasDrawing();
    if (!BoardCanvas) return;
    const CanvasPoint a = ViewRotatePoint({r.left, r.top});
    const CanvasPoint b = ViewRotatePoint({r.right, r.bottom});
    // Turning can swap the corners, so they are put in order again. With rotation 1 and height
    // 100, (10, 20)-(30, 40) turns to (20, 90) and (40, 70), giving left 20, top 70, right 40,
    // bottom 90.
    BoardCanvas->FillRect({std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)});
}

void CanvasRing(int32_t x, int32_t y, double outerWidth, double innerWidth) {
    if (!BoardCanvas) return;
    EndCanvasDrawing();
    BoardCanvas->Ring(ViewRotatePoint({x, y}), outerWidth, innerWidth);
}

// Adds an arc to the buffer as short chords, without flushing at the end. Forward runs from point
// 1 to point 2 by increasing angle; otherwise the same arc is walked from point 2 back to point 1.
// Equal end points mean a full circle.
void CanvasArc(bool forward, double x1, double y1, double x2, double y2, double cx, double cy) {
    constexpr double kTwoPi = 2 * 3.14159265358979323846;
    double r;
    double a;
    double b;
    if (x2 - x1 == 0 && y2 - y1 == 0) {
        r = std::hypot(x1 - cx, y1 - cy);
        if (r < 1) {
            CanvasStartPolyline(ScreenRound(cx), ScreenRound(cy));
            CanvasAddPoint(ScreenRound(cx), ScreenRound(cy));
            return;
        }
        a = 0;
        b = kTwoPi;
    } else {
        // The end points may lie at slightly different distances from the centre, so the mean is
        // used as radius.
        r = (std::hypot(x1 - cx, y1 - cy) + std::hypot(x2 - cx, y2 - cy)) / 2;
        // Written as a negation so that a NaN radius also falls back to a straight line.
        if (!(r > 1)) {
            CanvasStartPolyline(ScreenRound(x1), ScreenRound(y1));
            CanvasAddPoint(ScreenRound(x2), ScreenRound(y2));
            return;
        }
        a = std::atan2(y1 - cy, x1 - cx);
        b = std::atan2(y2 - cy, x2 - cx);
        if (a < 0) a += kTwoPi;
        if (b < 0) b += kTwoPi;
        // Keeps the sweep positive: from 350 to 10 degrees, b becomes 370 and the sweep is 20.
        if (!(b > a)) b += kTwoPi;
    }
    // Arcs far larger than any screen get no more segments than one of
    // radius kArcSegmentRadiusLimit: the view shows only a sliver of them.
    const int n = ScreenRound(0.2 * std::min(r, kArcSegmentRadiusLimit)) + 11;
    const double step = (b - a) / n;
    double t = forward ? a : b;
    const double signedStep = forward ? step : -step;
    CanvasStartPolyline(ScreenRound(cx + r * std::cos(t)), ScreenRound(cy + r * std::sin(t)));
    for (int i = 0; i < n; ++i) {
        t += signedStep;
        CanvasAddPoint(ScreenRound(cx + r * std::cos(t)), ScreenRound(cy + r * std::sin(t)));
    }
}

void CanvasSetPenColor(ColorWord color) {
    if (CanvasPenColor == color) return;
    EndCanvasDrawing();
    CanvasPenColor = color;
    if (BoardCanvas) BoardCanvas->SetPenColor(color);
    if (CanvasMergeMode) ApplyRop();
}

void CanvasSetPenWidth(int32_t width) {
    // Both widths are compared, since a fractional size such as 2.4 also has whole width 2.
    if (CanvasPenWidth == width && CanvasPenTrueWidth == width) return;
    EndCanvasDrawing();
    if (width < 0) width = 0;
    CanvasPenWidth = width;
    CanvasPenTrueWidth = width;
    if (BoardCanvas) BoardCanvas->SetPenWidth(width);
    if (CanvasMergeMode) ApplyRop();
}

int32_t WholePenWidth(double pixels) {
    const double whole = std::floor(pixels + 0.5);
    return whole > 0 ? ScreenTrunc(whole) : 0;
}

void CanvasSetPenSize(double pixels) {
    // The negated test catches NaN as well as zero and negative sizes; infinity also becomes 0.
    if (!(pixels > 0) || !std::isfinite(pixels)) pixels = 0;
    const int32_t width = WholePenWidth(pixels);
    if (CanvasPenWidth == width && CanvasPenTrueWidth == pixels) return;
    EndCanvasDrawing();
    CanvasPenWidth = width;
    CanvasPenTrueWidth = pixels;
    if (BoardCanvas) {
        BoardCanvas->SetPenWidth(width);
        BoardCanvas->SetPenTrueWidth(pixels);
    }
    if (CanvasMergeMode) ApplyRop();
}

void CanvasSetBrushColor(ColorWord color) {
    if (CanvasBrushColor == color) return;
    EndCanvasDrawing();
    CanvasBrushColor = color;
    if (BoardCanvas) BoardCanvas->SetBrushColor(color);
    if (CanvasMergeMode) ApplyRop();
}

// Copies device settings into the globals, not the other way, so the setters' "unchanged" tests
// compare against what the device holds. Buffered points are left alone.
void SaveCanvasState() {
    if (!BoardCanvas) return;
    CanvasPenWidth = BoardCanvas->PenWidth();
    CanvasPenTrueWidth = BoardCanvas->PenTrueWidth();
    CanvasPenColor = BoardCanvas->PenColor();
    CanvasBrushColor = BoardCanvas->BrushColor();
    CanvasPenMode = BoardCanvas->Rop();
}
