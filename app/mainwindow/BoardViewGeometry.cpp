/*
 * Converts between board inches, view pixels and canvas pixels, and works out zoom, scrolling and
 * placement for the board view. SetScale derives the origin and desk pixel sizes that the
 * conversions and the panorama click read, so it must run again after a change of scale, margins
 * or desk size. SetRotationExtents must likewise follow a change of rotation or canvas size before
 * points are rotated. A canvas point reaches the board through RotateViewPoint and then
 * ViewToBoard; the way back is BoardToView and then ViewToCanvasPoint.
 */
#include "app/mainwindow/BoardViewGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// The entries must stay in ascending order, because LastOfferedZoomIndex stops at the first one
// above its limit.
const std::array<double, kZoomTableSize> ZoomTable = {12,   25,   33,   50,   75,   100,   150,   200,   300,   400,
                                                      500,  600,  700,  800,  900,  1000,  1500,  2000,  3000,  4000,
                                                      5000, 6000, 7000, 8000, 9000, 10000, 12000, 15000, 17000, 20000};

// A limit of 1200 gives index 15, the entry 1000. A limit below the first entry still gives 0, so
// the result is a valid index in either case.
int LastOfferedZoomIndex(double maxZoom) {
    int last = 0;
    for (int i = 0; i < kZoomTableSize && ZoomTable[i] <= maxZoom; ++i) last = i;
    return last;
}

std::string FormatZoomText(double zoomPercent) {
    char text[32];
    std::snprintf(text, sizeof text, "%5.0f%%", zoomPercent);
    return text;
}

double ReadZoomNumber(const std::string& text) {
    // The program's numeric locale is "C", so strtod reads a '.' decimal.
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // An unmoved end pointer means no number was found; infinities and NaN also become 0. Text
    // after the number is ignored, so "  150%" reads as 150.
    return end == text.c_str() || !std::isfinite(value) ? 0.0 : value;
}

bool ZoomTextDiffers(const std::string& current, const std::string& wanted) {
    // This test must come first: it keeps the loop from indexing past the end of a shorter current
    // text.
    if (current.size() < wanted.size()) return true;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (size_t i = 0; i < wanted.size(); ++i)
        if (lower(current[i]) != lower(wanted[i])) return true;
    return false;
}

// Takes the first match, so the offered values must ascend. The current zoom need not be among
// them: from 120, with 100 and 150 offered, this gives 150 and ZoomOutTarget gives 100.
std::optional<double> ZoomInTarget(const std::vector<double>& offered, double current) {
    for (double value : offered)
        if (value > current) return value;
    return std::nullopt;
}

std::optional<double> ZoomOutTarget(const std::vector<double>& offered, double current) {
    for (auto it = offered.rbegin(); it != offered.rend(); ++it)
        if (*it < current) return *it;
    return std::nullopt;
}

std::optional<double> WheelZoomTarget(int delta, int threshold, double zoomPercent, double lastOffered) {
    // At least 1, so that a delta of 0 falls inside the dead zone below and does not count as a
    // step.
    const int t = std::max(1, std::abs(threshold));
    // The cast restores the sign of a delta that arrives as an unsigned 16-bit word: 65416 becomes
    // -120.
    const int d = static_cast<int16_t>(delta);
    if (d > -t && d < t) return std::nullopt;
    if (d >= t) {
        // The step is cut at the last offered entry: 800 with a limit of 1000 gives 1000, not
        // 1200. A zoom already at or above the limit yields nothing, so zooming in cannot lower
        // it.
        const double next = std::min(zoomPercent * kWheelZoomStep, lastOffered);
        if (next <= zoomPercent) return std::nullopt;
        return next;
    }
    const double next = std::max(zoomPercent / kWheelZoomStep, kMinZoomPercent);
    if (next >= zoomPercent) return std::nullopt;
    return next;
}

std::optional<double> ZoomToFitPercent(double deskWidthIn, double deskHeightIn, int w, int h, double screenDpi,
                                       int rotation) {
    if (w <= 0 || h <= 0 || screenDpi <= 0) return std::nullopt;
    if (rotation == 1 || rotation == 3) std::swap(w, h);
    // Desk inches per screen inch of the room; the tighter side decides. A 20 x 10 inch desk in
    // 960 x 960 pixels at 96 dpi gives max(2, 1) = 2, so 50 percent.
    const double ratio = std::max(deskWidthIn / (w / screenDpi), deskHeightIn / (h / screenDpi));
    // Written as a negation so that NaN is turned away as well as 0.
    if (!(ratio > 0)) return std::nullopt;
    return 100.0 / ratio;
}

// The scale must not be 0. The inverse is set before the origins, which multiply by it. At 1000
// dots per inch and scale 10, a left margin of 1.5 inches puts originX at 150 pixels.
void SetScale(BoardViewState& view, double s) {
    view.scale = s;
    view.inverseScale = 1.0 / s;
    view.deskWidthPixels = static_cast<int>(std::floor(view.DeskWidthDots() / s + 0.5));
    view.deskHeightPixels = static_cast<int>(std::floor(view.ShownHeightIn() * view.dotsPerInch / s + 0.5));
    view.originX = view.deskMarginXIn * view.dotsPerInch * view.inverseScale;
    // The extended desk lies above the desk's top edge.
    view.originY = -view.ShownTopDots() * view.inverseScale;
    ++view.changeCounter;
}

// At 100 percent a board inch covers a screen inch: 1000 dots per inch on a 96 dpi screen gives
// about 10.42 dots per pixel. GetZoomPercent solves the same equation for the percentage.
void SetScaleFromZoom(BoardViewState& view, double zoomPercent) {
    SetScale(view, view.dotsPerInch / (view.screenDpi * zoomPercent * 0.01));
}

double GetZoomPercent(const BoardViewState& view) {
    return view.dotsPerInch / (view.screenDpi * view.scale * 0.01);
}

void SetRotationExtents(BoardViewState& view, int canvasWidth, int canvasHeight) {
    // The tables match the terms of the point rotations: A is used in turns 1 and 2, B in turns 2
    // and 3.
    static const int kUsesHeight[4] = {0, 1, 1, 0};
    static const int kUsesWidth[4] = {0, 0, 1, 1};
    const int r = view.rotation & 3;
    view.rotationA = kUsesHeight[r] ? canvasHeight : 0;
    view.rotationB = kUsesWidth[r] ? canvasWidth : 0;
}

// Y is turned over here, since board Y runs up and view Y down. With a 10 inch desk, a bottom
// margin of 0.75, no extended height and no scroll, board Y 9.25 lands on row 0 at any scale: the
// 0.75 inch below the desk's top cancels originY.
void BoardToView(const BoardViewState& view, double x, double y, int& px, int& py) {
    px = static_cast<int>(std::floor(x * view.dotsPerInch / view.scale + view.offsetX + view.originX + 0.5));
    py = static_cast<int>(
        std::floor((view.deskHeightIn - y) * view.dotsPerInch / view.scale + view.offsetY + view.originY + 0.5));
}

void MachineToView(const BoardViewState& view, double xSteps, double ySteps, double stepsPerInch, int& px, int& py) {
    BoardToView(view, xSteps / stepsPerInch, ySteps / stepsPerInch, px, py);
}

// Solves BoardToView without its rounding, so a round trip from board to pixel and back can be off
// by up to half a pixel.
void ViewToBoard(const BoardViewState& view, int px, int py, double& x, double& y) {
    x = (px - view.offsetX - view.originX) * view.scale / view.dotsPerInch;
    y = view.deskHeightIn - (py - view.offsetY - view.originY) * view.scale / view.dotsPerInch;
}

// With a canvas 600 high and rotation 1, canvas point (100, 50) becomes view point (550, 100), and
// ViewToCanvasPoint takes it back. The old coordinates are copied first because x is overwritten
// before y is computed.
void RotateViewPoint(const BoardViewState& view, int& x, int& y) {
    const int a = view.rotationA, b = view.rotationB, x0 = x, y0 = y;
    switch (view.rotation & 3) {
        case 1:
            x = a - y0, y = x0;
            break;
        case 2:
            x = b - x0, y = a - y0;
            break;
        case 3:
            x = y0, y = b - x0;
            break;
        default:
            break;
    }
}

void ViewToCanvasPoint(const BoardViewState& view, int& x, int& y) {
    const int a = view.rotationA, b = view.rotationB, x0 = x, y0 = y;
    switch (view.rotation & 3) {
        case 1:
            x = y0, y = a - x0;
            break;
        case 2:
            x = b - x0, y = a - y0;
            break;
        case 3:
            x = b - y0, y = x0;
            break;
        default:
            break;
    }
}

// Turns a shift in the direction of ViewToCanvasPoint, from view axes to canvas axes. A shift has
// no position, so the extents A and B drop out.
void RotateScreenDelta(int rotation, int& dx, int& dy) {
    const int x = dx, y = dy;
    switch (rotation & 3) {
        case 1:
            dx = y, dy = -x;
            break;
        case 2:
            dx = -x, dy = -y;
            break;
        case 3:
            dx = -y, dy = x;
            break;
        default:
            break;
    }
}

void UnrotateScreenPoint(int rotation, int& dx, int& dy) {
    // The inverse of RotateScreenDelta.
    RotateScreenDelta((4 - (rotation & 3)) & 3, dx, dy);
}

// Makes the same turns as UnrotateScreenPoint, but in doubles, so fractions of a unit are kept.
void UnrotateBoardDelta(int rotation, double& dx, double& dy) {
    const double x = dx, y = dy;
    switch (rotation & 3) {
        case 1:
            dx = -y, dy = x;
            break;
        case 2:
            dx = -x, dy = -y;
            break;
        case 3:
            dx = y, dy = -x;
            break;
        default:
            break;
    }
}

void AdjustScrollSteps(ScrollBarNumbers& bar) {
    const int p = bar.position, m = bar.max, g = bar.pageSize;
    // Takes the largest step that leaves the position more than one step from 0 and from the
    // maximum. Position 10 of 100 with a page of 40 fails 16, passes 8, and gets a large step of
    // min(92, 19) = 19.
    for (int s : {16, 8, 4, 2, 1}) {
        if (s < p && p < m - s) {
            bar.smallChange = s;
            bar.largeChange = std::max(s, std::min(m - s, g / 2 - 1));
            return;
        }
    }
    bar.smallChange = 1;
    bar.largeChange = p >= m - 1 ? 1 : std::max(1, g / 2 - 1);
}

void SetScrollBarRange(ScrollBarNumbers& bar, int position, int max, int min) {
    max = std::max(max, 1);
    // The page only shrinks here; a caller whose range grows again must set pageSize anew before
    // the call.
    bar.pageSize = std::min(bar.pageSize, max);
    bar.largeChange = std::max(bar.pageSize / 2, 1);
    bar.smallChange = 1;
    bar.position = position;
    bar.min = min;
    bar.max = max;
    AdjustScrollSteps(bar);
}

ScrollLayout LayoutScrollBars(const ScrollLayoutInput& in) {
    ScrollLayout out;
    out.showHorz = !(in.contentWidth < in.roomWidth);
    out.showVert = !(in.contentHeight < in.roomHeight);
    // Each bar takes room from the other axis, so this has to run again whenever a bar is switched
    // on.
    auto compute = [&] {
        out.visibleWidth = std::min(in.contentWidth, in.roomWidth - (out.showVert ? in.barWidth : 0));
        out.visibleHeight = std::min(in.contentHeight, in.roomHeight - (out.showHorz ? in.barHeight : 0));
    };
    compute();
    if (in.contentWidth > 0 && in.contentHeight > 0) {
        bool fitsWidth = in.contentWidth < in.roomWidth;
        bool fitsHeight = in.contentHeight < in.roomHeight;
        if (fitsWidth && fitsHeight) {
            out.showHorz = out.showVert = false;
            out.visibleWidth = in.contentWidth;
            out.visibleHeight = in.contentHeight;
        } else {
            if (fitsWidth && !fitsHeight) {
                out.showVert = true;
                compute();
                // The vertical bar may have taken the width the content needed. Content of 790 x
                // 700 in an 800 x 600 room with bars of 20 fits in width at first, but only 780
                // remain, so both bars are shown and the visible part is 780 x 580.
                fitsWidth = out.visibleWidth == in.contentWidth;
            }
            if (fitsHeight && !fitsWidth) {
                out.showHorz = true;
                compute();
                fitsHeight = out.visibleHeight == in.contentHeight;
            }
            if (!fitsWidth && !fitsHeight) {
                out.showHorz = out.showVert = true;
                compute();
            }
        }
    }
    // A room narrower than a bar's panel would otherwise give a negative size.
    out.visibleWidth = std::max(out.visibleWidth, 0);
    out.visibleHeight = std::max(out.visibleHeight, 0);
    const int roomWidth = in.roomWidth - (out.showVert ? in.barWidth : 0);
    const int roomHeight = in.roomHeight - (out.showHorz ? in.barHeight : 0);
    out.canvasLeft = std::max(0, (roomWidth - out.visibleWidth) / 2);
    out.canvasTop = std::max(0, (roomHeight - out.visibleHeight) / 2);
    return out;
}

void PanoramaClickShift(const BoardViewState& view, const PanoramaClick& click, int& dx, int& dy) {
    dx = dy = 0;
    if (click.boxWidth <= 0 || click.boxHeight <= 0) return;
    const int x = std::clamp(click.boxX, 0, click.boxWidth);
    const int y = std::clamp(click.boxY, 0, click.boxHeight);
    int ex = click.canvasWidth, ey = click.canvasHeight;
    // The canvas size comes in screen axes, while the desk pixels and offsets are in view axes;
    // odd quarter turns exchange them.
    if (view.rotation == 1 || view.rotation == 3) std::swap(ex, ey);
    const int fx = static_cast<int>(static_cast<double>(view.deskWidthPixels) * x / click.boxWidth);
    const int fy = static_cast<int>(static_cast<double>(view.deskHeightPixels) * y / click.boxHeight);
    // The offset that brings the clicked point to the middle of the canvas, held at 0 or below. A
    // click halfway along a 2000 pixel desk with an 800 pixel canvas gives -(1000 - 400) = -600,
    // within the lower limit of -1200.
    int nx = std::min(0, -static_cast<int>(std::floor(fx - ex / 2.0 + 0.5)));
    nx = std::max(nx, ex - view.deskWidthPixels);
    int ny = std::min(0, -static_cast<int>(std::floor(fy - ey / 2.0 + 0.5)));
    ny = std::max(ny, ey - view.deskHeightPixels);
    int sx = view.offsetX - nx, sy = view.offsetY - ny;
    // The difference is in view axes, but the scroll takes a canvas shift, so it is turned before
    // the sign is changed.
    if (view.rotation != 0) RotateScreenDelta(view.rotation, sx, sy);
    dx = -sx;
    dy = -sy;
}

double UsableTopDots(const BoardViewState& view) {
    return (view.deskHeightIn - view.UsableHeightIn()) * view.dotsPerInch;
}

void FitToDesk(const BoardViewState& view, double w, double h, double& x, double& y) {
    x = (view.UsableWidthIn() * view.dotsPerInch - w) / 2;
    // Y counts from the desk's top, so the strip above the usable area is added; X already counts
    // from the usable corner. With 8.5 usable of 10 inches, a 4500 dot extent lands at 2000 + 1500
    // = 3500.
    y = (view.UsableHeightIn() * view.dotsPerInch - h) / 2 + UsableTopDots(view);
    ClampToNonNegative(x, y);
}

void UniteExtent(double united[4], const double box[4], bool& any) {
    // The first two entries are minima and the last two maxima. While any is false the old
    // contents of united are not read, so they may be uninitialised.
    for (int k = 0; k < 4; ++k)
        united[k] = !any ? box[k] : k < 2 ? std::min(united[k], box[k]) : std::max(united[k], box[k]);
    any = true;
}

std::string DeskOversizeNote(const BoardViewState& view, double widthIn, double heightIn, bool mm) {
    const double usableWidth = view.UsableWidthIn(), usableHeight = view.UsableHeightIn();
    // The small tolerance keeps rounding noise from reporting a board that exactly fills the desk.
    // The comparison is in inches; the unit factor serves the printed numbers alone.
    if (widthIn <= usableWidth + 1e-9 && heightIn <= usableHeight + 1e-9) return "";
    const double unit = mm ? 25.4 : 1;
    const char* name = mm ? "mm" : "in";
    char text[320];
    std::snprintf(text, sizeof text,
                  "The board (%.2f x %.2f %s) is larger than the desk's usable area (%.2f x %.2f %s): the machine "
                  "cannot reach all of it.",
                  widthIn * unit, heightIn * unit, name, usableWidth * unit, usableHeight * unit, name);
    return text;
}

void ClampToNonNegative(double& x, double& y) {
    x = std::max(0.0, x);
    y = std::max(0.0, y);
}

double GetDeskTop(const BoardViewState& view, double centralLineOffsetIn) {
    return view.UsableHeightIn() / 2 - centralLineOffsetIn;
}

// With a 10 inch desk and the line at 4, the offset is -2. Dot Y 7000 is then 3 inches on the top
// side and 5 on the bottom, equally far from the line.
double BottomSideOffsetIn(const BoardViewState& view, double lineYIn) {
    return 2 * lineYIn - view.deskHeightIn;
}

// Must agree with BottomSideOffsetIn, or the view and the programs would differ. For the same desk
// and line the base is 12000, so dot Y 7000 is drawn at 5000, which is again board Y 5.
double BottomSideMirrorBaseDots(const BoardViewState& view, double lineYIn) {
    return 2 * (view.deskHeightIn - lineYIn) * view.dotsPerInch;
}
