/*
 * Turns a run of canonical records into strokes on the board canvas, and draws the axes of the
 * user coordinate system. A point in inches goes first through that system and then through the
 * view's scale, offsets and upward Y, so both must be set before drawing. While it walks the
 * records, the path drawing carries the polyline's end in pixels, which decides whether a stroke
 * joins the last one, and the last move's end in inches, which arcs outside the XY plane need. The
 * record list is shared with a writer and is therefore read under its lock.
 */
#include "app/boarddraw/GCodePathDrawing.h"

#include <algorithm>
#include <cmath>

#include "app/core/ColorMap.h"
#include "app/geometry/CanvasService.h"
#include "app/machine/ArcPoints.h"
#include "app/machine/CanonRecord.h"
#include "app/machine/CanonRecordList.h"

namespace {

constexpr int kTraverseGray = 6;
constexpr int kFeedGray = 7;
constexpr int kFeedArc = 8;
constexpr int kFeedArcGray = 9;
// Unlike the indices above, these are finished colour words that go to the pen without MapColor.
// Red is the low byte, so 0x00FFFF is red plus green.
constexpr ColorWord kGreen = 0x008000;
constexpr ColorWord kYellow = 0x00FFFF;

}  // namespace

// Sine and cosine are kept here so that Apply needs no trigonometry per point; an angle changed
// without Set would leave them stale.
void UserCoordinateSystem::Set(double angleRad, double ox, double oy, double tx, double ty) {
    active = true;
    angle = angleRad;
    originX = ox, originY = oy;
    translateX = tx, translateY = ty;
    sinA = std::sin(angleRad);
    cosA = std::cos(angleRad);
}

// Both differences are taken before x is overwritten. A positive angle turns the axes, so points
// turn the other way: with 90 degrees about (1, 0) and no translation, (1, 2) becomes (2, 0).
void UserCoordinateSystem::Apply(double& x, double& y) const {
    if (!active) return;
    const double dx = x - originX, dy = y - originY;
    x = dx * cosA + dy * sinA + translateX;
    y = dy * cosA - dx * sinA + translateY;
}

int GCodePathView::PixelX(double x) const {
    return ScreenRound(x * dotsPerInch * pixelsPerDot + offsetX + originX);
}

// Subtracting from the desk height turns the upward board Y into the downward pixel Y. With height
// 10, 1000 dots per inch, 0.1 pixels per dot and no offsets, y = 10 gives 0 and y = 8 gives 200.
int GCodePathView::PixelY(double y) const {
    return ScreenRound((deskHeightIn - y) * dotsPerInch * pixelsPerDot + offsetY + originY);
}

int DrawGCodePath(CanonRecordList* records, int first, int colourSet, int end, const GCodePathView& view) {
    if (!records) return first - 1;
    records->Lock();
    const int count = records->Count();
    records->Unlock();
    // The count is fixed here, so records appended while this call draws are left for a later one.
    end = std::min(end, count);
    const bool grey = colourSet == 1;
    const ColorWord traverse = MapColor(grey ? kTraverseGray : kColorTraverse);
    const ColorWord feed = MapColor(grey ? kFeedGray : kColorFeed);
    const ColorWord arc = MapColor(grey ? kFeedArcGray : kFeedArc);
    auto pixel = [&](double x, double y, int& px, int& py) {
        view.ucs.Apply(x, y);
        px = view.PixelX(x);
        py = view.PixelY(y);
    };
    BeginCanvasDrawing();
    CanvasSetPenWidth(0);
    // Stays at first - 1 until a record has been read, so the returned value plus one is the next
    // index to draw even when there was nothing to do.
    int last = first - 1;
    bool started = false;
    int endX = 0, endY = 0;  // the polyline's present end
    // Where the last move ended (inches): arcs outside the XY plane start
    // their third axis there.
    double atX = 0, atY = 0, atZ = 0;
    // Inches per pixel, the measure for the arc tolerance; a scale that is not positive falls back
    // to 0.001 instead of dividing by zero.
    const double pixelInches =
        view.dotsPerInch * view.pixelsPerDot > 0 ? 1 / (view.dotsPerInch * view.pixelsPerDot) : 0.001;
    auto lineTo = [&](int x, int y, ColorWord colour) {
        CanvasSetPenColor(colour);
        if (!started) {
            CanvasStartPolyline(x, y);
            started = true;
        } else {
            CanvasAddPoint(x, y);
        }
        endX = x, endY = y;
    };
    // Records are read under the array's lock, taken for blocks of records
    // so that a writer (the run thread) waits at most one block.
    constexpr int kLockBlock = 4096;
    bool locked = false;
    for (int i = first; i < end; ++i) {
        if (!locked) {
            records->Lock();
            locked = true;
        }
        CanonRecord r;
        const bool read = records->GetAt(i, &r);
        // Lets go after records first to first + 4095, and likewise after each further block. A
        // failed read also unlocks, so the break below leaves nothing held.
        if ((i - first) % kLockBlock == kLockBlock - 1 || !read) {
            records->Unlock();
            locked = false;
        }
        if (!read) break;
        last = i;
        switch (r.Code) {
            case CANON_STRAIGHT_RAPID:
            case CANON_STRAIGHT_FEED: {
                atX = r.D0, atY = r.D1, atZ = r.D2;
                int x, y;
                pixel(r.D0, r.D1, x, y);
                // The first record of a call starts the polyline at its end.
                lineTo(x, y, r.Code == CANON_STRAIGHT_RAPID ? traverse : feed);
                break;
            }
            case CANON_ARC_FEED_LINE: {
                atX = r.D2, atY = r.D3, atZ = r.D4;
                int sx, sy, ex, ey;
                pixel(r.D0, r.D1, sx, sy);
                pixel(r.D2, r.D3, ex, ey);
                CanvasSetPenColor(feed);
                // This record brings its own start point. It goes on with the polyline when that
                // point falls on the same pixel as the present end, and otherwise starts a new
                // one.
                if (!started || sx != endX || sy != endY) CanvasStartPolyline(sx, sy);
                CanvasAddPoint(ex, ey);
                started = true;
                endX = ex, endY = ey;
                break;
            }
            case CANON_ARC_FEED_ZX:
            case CANON_ARC_FEED_YZ: {
                // Seen from above: the arc's points, half a pixel apart at most.
                double first, second, third;
                // Only the third coordinate is used, as the arc's starting position along its
                // axis. The local first hides the function's parameter of that name within this
                // case.
                XyzToArcPlane(r.Code, atX, atY, atZ, &first, &second, &third);
                for (const ArcPoint& p : ArcPoints(r, third, pixelInches / 2)) {
                    int x, y;
                    pixel(p.x, p.y, x, y);
                    lineTo(x, y, arc);
                }
                // The end is turned back from plane coordinates to X, Y, Z, so that a following
                // arc in another plane finds its start.
                ArcPlaneToXyz(r.Code, r.D2, r.D3, r.D6, &atX, &atY, &atZ);
                break;
            }
            case CANON_ARC_FEED: {
                atX = r.D2, atY = r.D3, atZ = r.D6;
                double sx = r.D0, sy = r.D1, ex = r.D2, ey = r.D3, cx = r.D4, cy = r.D5;
                view.ucs.Apply(sx, sy);
                view.ucs.Apply(ex, ey);
                view.ucs.Apply(cx, cy);
                // The same mapping as PixelX and PixelY but not rounded, so the arc keeps its
                // exact centre and ends; rounding is left to the polyline's end below.
                auto fx = [&](double x) {
                    return x * view.dotsPerInch * view.pixelsPerDot + view.offsetX + view.originX;
                };
                auto fy = [&](double y) {
                    return (view.deskHeightIn - y) * view.dotsPerInch * view.pixelsPerDot + view.offsetY + view.originY;
                };
                CanvasSetPenColor(arc);
                // The view's Y runs down, so a counter-clockwise arc (turn
                // not negative) sweeps from its end to its start there; the
                // polyline still starts at the record's start point.
                if (r.I1 >= 0)
                    CanvasArc(false, fx(ex), fy(ey), fx(sx), fy(sy), fx(cx), fy(cy));
                else
                    CanvasArc(true, fx(sx), fy(sy), fx(ex), fy(ey), fx(cx), fy(cy));
                started = true;
                endX = ScreenRound(fx(ex)), endY = ScreenRound(fy(ey));
                if (view.fiducialCrosses) {
                    const double radius = std::hypot(fx(sx) - fx(cx), fy(sy) - fy(cy));
                    // The arms are at most 6 pixels and shrink with small arcs: radius 40 gives 6,
                    // radius 3.2 gives 3.
                    const int h = std::min(6, ScreenRound(radius));
                    const int x = ScreenRound(fx(cx)), y = ScreenRound(fy(cy));
                    CanvasSetPenColor(kYellow);
                    CanvasStartPolyline(x - h, y);
                    CanvasAddPoint(x + h, y);
                    CanvasStartPolyline(x, y - h);
                    CanvasAddPoint(x, y + h);
                    CanvasSetPenColor(arc);
                    // The cross has moved the polyline away, so it is started again at the arc's
                    // end for the next move to continue from there.
                    CanvasStartPolyline(endX, endY);
                }
                break;
            }
            default:
                break;
        }
    }
    // Still held when the loop ran out in the middle of a block.
    if (locked) records->Unlock();
    EndCanvasDrawing();
    return last;
}

void DrawUserCoordinateAxes(const GCodePathView& view, double usableWidthIn, double usableHeightIn) {
    auto point = [&](double x, double y, double& px, double& py) {
        view.ucs.Apply(x, y);
        px = view.PixelX(x);
        py = view.PixelY(y);
    };
    double ox, oy, xx, xy, yx, yy;
    point(0, 0, ox, oy);
    point(usableWidthIn, 0, xx, xy);
    point(0, usableHeightIn, yx, yy);
    // Direction for the arrow heads, which are 12 pixels long and 6 wide. At angle 0, c is 0 and s
    // is -1: the Y head's corners lie 12 pixels below its tip and 3 to either side, the X head's
    // 12 pixels left of its tip and 3 above and below.
    const double a = -view.ucs.angle - 3.14159265358979323846 / 2;
    const double c = std::cos(a), s = std::sin(a);
    auto at = [](double x, double y) { return CanvasPoint{ScreenRound(x), ScreenRound(y)}; };
    BeginCanvasDrawing();
    CanvasSetPenWidth(0);
    CanvasSetPenColor(kGreen);
    // The two axes are one polyline, from the Y tip through the origin to the X tip.
    const CanvasPoint Y = at(yx, yy), O = at(ox, oy), X = at(xx, xy);
    CanvasStartPolyline(Y.x, Y.y);
    CanvasAddPoint(O.x, O.y);
    CanvasAddPoint(X.x, X.y);
    const CanvasPoint y1 = at(yx + 12 * c + 3 * s, yy + 3 * c - 12 * s),
                      y2 = at(yx + 12 * c - 3 * s, yy - 3 * c - 12 * s);
    CanvasStartPolyline(Y.x, Y.y);
    CanvasAddPoint(y1.x, y1.y);
    CanvasAddPoint(y2.x, y2.y);
    CanvasAddPoint(Y.x, Y.y);
    const CanvasPoint x1 = at(xx + 3 * c + 12 * s, xy + 12 * c - 3 * s),
                      x2 = at(xx - 3 * c + 12 * s, xy + 12 * c + 3 * s);
    CanvasStartPolyline(X.x, X.y);
    CanvasAddPoint(x1.x, x1.y);
    CanvasAddPoint(x2.x, x2.y);
    CanvasAddPoint(X.x, X.y);
    EndCanvasDrawing();
}
