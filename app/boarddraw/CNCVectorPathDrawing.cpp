// Drawing of a layer's own geometry: traced chains (tool-width bands, centre
// lines, simplified outlines), contour element streams (the tool paths and
// their start markers) and arcs.  Layer units are dots; screen points are
// rounded pixels.

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/core/ColorMap.h"
#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/CanvasService.h"
#include "app/geometry/VectorLayerHelpers.h"

namespace {

// Turns a layer's stored geometry into pen strokes. Traced chains are rounded to pixels, cut to
// the visible box and drawn straight on BoardCanvas; simplified outlines, contour streams and arcs
// go through the batched canvas calls. DrawToolOutline picks the passes of DrawToolpaths, which
// sets colour and width for a contour and then has DrawChain walk its element stream, with arcs
// handed on to DrawArc. Two fields tie calls together: DrawChain leaves the start marker's pixel
// in MarkerScreenX/Y for DrawToolpaths, and CurrentChainPoints lends DrawSegment the points of the
// chain being simplified.
constexpr ColorWord kRed = 0x0000FF;
// Colour words keep red in the low byte and green in the next, so 0x00FFFF is red plus green,
// which is yellow.
constexpr ColorWord kYellow = 0x00FFFF;
constexpr ColorWord kLime = 0x00FF00;
constexpr ColorWord kOlive = 0x008080;
constexpr ColorWord kGrey = 0x808080;
// Most points handed to the canvas in one polyline call; DrawClippedPolyline splits longer runs at
// a shared point.
constexpr int kClippedPieceLimit = 15000;
// The value of BoardView.ContourDirection for which DrawChain moves the start marker to the last
// element.
constexpr int32_t kClimbDirection = 2;

// Puts the edges in ascending order, which the overlap tests rely on: (10, 0, 5, 20) becomes (5,
// 0, 10, 20).
TRect Normalised(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return {std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
}

// The edges themselves count as inside.
bool Inside(const CanvasPoint& p, const TRect& r) {
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

// A segment with both ends outside the rectangle that may still cross it.
bool MayCross(const CanvasPoint& a, const CanvasPoint& b, const TRect& r) {
    // Compares bounding boxes only, so it can accept a segment that misses: with a rectangle of 0
    // to 10 both ways, (-8, 4) to (4, -8) passes although it runs by the corner. That costs one
    // extra draw, while a segment that does cross is never dropped.
    return std::max(a.x, b.x) >= r.left && std::min(a.x, b.x) <= r.right && std::max(a.y, b.y) >= r.top &&
           std::min(a.y, b.y) <= r.bottom;
}

}  // namespace

// Draws one chain in the styles that Mode and the view flags ask for. The result is false when the
// key is not found, the chain has no points or its bounds miss the clip rectangle; true means the
// chain got past those tests, even if no flag asked for a stroke. Pass lock as false when the
// caller already holds the list's lock, as DrawChains does.
bool CNCVector::DrawChainPolyline(Tarray* list, bool lock, uint64_t key) {
    ChainRecord chain{};
    if (lock) list->Lock();
    const bool found = list->Get(&chain, key) != 0;
    if (lock) list->Unlock();
    if (!found || chain.count < 1 || !chain.points) return false;
    const TRect clip = Normalised(ClipRect[0], ClipRect[1], ClipRect[2], ClipRect[3]);
    if (ClipValid && !RectsOverlap(Normalised(chain.minX, chain.minY, chain.maxX, chain.maxY), clip)) return false;
    std::vector<CanvasPoint> points;
    points.reserve(static_cast<size_t>(chain.count) + 1);
    auto add = [&](const ChainPoint& p) {
        const CanvasPoint s{ScreenRound(ScreenXOf(p.x)), ScreenRound(ScreenYOf(p.y))};
        // Neighbouring points that round to the same pixel are stored once. A chain zoomed out to
        // a single pixel therefore leaves one point, and DrawClippedPolyline draws nothing for
        // fewer than two.
        if (points.empty() || points.back() != s) points.push_back(s);
    };
    for (int32_t i = 0; i < chain.count; ++i) add(chain.points[i]);
    // Closing repeats the first point, hence the extra place reserved above; if the last point
    // already lies on that pixel, nothing is added.
    if (chain.closed) add(chain.points[0]);
    const int n = static_cast<int>(points.size());
    const uint32_t copy = View.ViewFlags;
    if (Mode != 0 && (copy & kViewToolWidthChains)) {
        const bool thin = BoardView.CurrentViewFlags & kViewThinToolPen;
        // The band is as wide as the tool on the screen; the thin-pen option replaces it by width
        // 0.
        CanvasSetPenWidth(thin ? 0 : ScreenRound(DrawToolDiameter * View.ViewPenScale));
        ColorWord color = MapColor(kColorToolPath3);
        if (copy & kViewDesktopPaths) {
            color = MapColor(kColorDesktop);
        } else if (chain.closed) {
            color = MapColor(kColorToolPath1);
        } else if (chain.oriented) {
            color = MapColor(kColorToolPath2);
        }
        CanvasSetPenColor(color);
        DrawClippedPolyline(points.data(), n);
        // The centre line has to follow the band, which would otherwise cover it. Desktop paths
        // are drawn as the band alone.
        if (!(copy & kViewDesktopPaths)) {
            CanvasSetPenWidth(0);
            CanvasSetPenColor(MapColor(kColorContour3));
            DrawClippedPolyline(points.data(), n);
        }
    } else if (Mode == 0 && (copy & kViewChains)) {
        CanvasSetPenWidth(0);
        CanvasSetPenColor(MapColor(chain.closed ? kColorContour1 : kColorContour2));
        DrawClippedPolyline(points.data(), n);
    }
    if (copy & (Mode != 0 ? kViewPathSimplifiedChains : kViewSimplifiedChains)) {
        CanvasSetPenWidth(0);
        CanvasSetPenColor(MapColor(Mode != 0 ? kColorContour4 : kColorContour5));
        DrawChainSimplified(lock, key);
    }
    return true;
}

void CNCVector::DrawChains() {
    if (!ChainList) return;
    CanvasSetPenColor(Mode != 0 ? kRed : kYellow);
    // One lock covers the count, the keys and every chain drawn, so the calls in the loop pass
    // false for their own locking.
    ChainList->Lock();
    const int count = ChainList->Count();
    for (int i = 0; i < count; ++i) DrawChainPolyline(ChainList, false, ChainList->KeyAt(i));
    ChainList->Unlock();
}

// Cuts a pixel polyline into the pieces that matter for the visible box, so that a long chain seen
// at high zoom costs little. Neighbouring pieces share their end point, so no segment is lost at a
// cut.
void CNCVector::DrawClippedPolyline(const CanvasPoint* points, int count) {
    // The pieces go directly to BoardCanvas, so strokes still waiting in the batch are ended
    // first.
    EndCanvasDrawing();
    if (!BoardCanvas || count < 2) return;
    // The margin keeps lines whose points lie just outside the box but whose stroke reaches into
    // it. With ViewScaleX 0.5 it is floor(2.5) + 2 = 4; outside Mode 0 a tool diameter of 30 adds
    // floor(16.5) = 16, giving 20.
    int32_t a = ScreenTrunc(std::floor(4 * View.ViewScaleX + 0.5)) + 2;
    if (Mode != 0) a = ScreenTrunc(std::floor(DrawToolDiameter * View.ViewScaleX + 1 + 0.5) + a);
    TRect box = BoardCanvas->ClipBox();
    box = {box.left - a, box.top - a, box.right + 2 * a, box.bottom + 2 * a};
    // A piece runs while its points are inside; the outside point that ends
    // it is drawn with it and starts the next piece, so every segment with
    // an end inside is drawn; a segment between two outside points is drawn
    // alone when it may cross the rectangle.
    int start = 0;
    // Draws the points from start to end, both included; a piece needs at least two.
    auto flush = [&](int end) {
        if (end - start >= 1) CanvasPolylineScreen(BoardCanvas, points + start, end - start + 1);
    };
    for (int i = 1; i < count; ++i) {
        const bool inside = Inside(points[i], box);
        if (!inside) {
            // Take points 0 out, 1 and 2 in, 3 and 4 out. At i = 3 the piece 0 to 3 is drawn and
            // start becomes 3; at i = 4 both ends are outside, so segment 3 to 4 is drawn only if
            // MayCross accepts it.
            if (i - start == 1 && !Inside(points[start], box)) {
                if (MayCross(points[start], points[i], box)) flush(i);
            } else {
                flush(i);
            }
            start = i;
        } else if (i - start + 1 >= kClippedPieceLimit) {
            // The piece is full, so it is drawn and the next one starts on this same point,
            // keeping the line unbroken.
            flush(i);
            start = i;
        }
    }
    // Draws the run that ends inside the box. If the last point was outside, start already equals
    // count - 1 and nothing is left.
    if (count - 1 > start) flush(count - 1);
}

// Draws the chain with nearly straight runs merged into single segments. d is the start of the
// current segment, c its end so far and e the point being tried; while d, c and e are nearly in
// line, c moves on to e.
void CNCVector::DrawChainSimplified(bool lock, uint64_t key) {
    if (!ChainList) return;
    ChainRecord chain{};
    if (lock) ChainList->Lock();
    const bool found = ChainList->Get(&chain, key) != 0;
    if (lock) ChainList->Unlock();
    if (!found || chain.count < 2 || !chain.points) return;
    // DrawSegment takes indices and reads the points through this field, so it is set before the
    // first call and cleared after the last.
    CurrentChainPoints = chain.points;
    const int32_t n = chain.count;
    const ChainPoint* p = chain.points;
    int32_t d = 0;
    int32_t c = 1;
    // The index runs past the end and wraps, so that points 0 and 1 are also tried after the last
    // point.
    for (int32_t i = 2; i <= n + 1; ++i) {
        const int32_t e = i % n;
        // Twice the signed area of the triangle d, c, e, zero when they are in line. The 64-bit
        // factors keep the products of large coordinates from overflowing.
        const int64_t area = int64_t{p[e].x} * p[d].y + int64_t{p[e].y} * p[c].x + int64_t{p[d].x} * p[c].y -
                             int64_t{p[d].y} * p[c].x - int64_t{p[e].x} * p[c].y - int64_t{p[d].x} * p[e].y;
        // Weighting by the index span tightens the test as a segment grows: an area of 1 passes
        // over a span of 3 but not of 4. For (0,0), (10,0), (20,0), (20,10), point 2 gives area 0
        // and is merged; point 3 gives 200 with span 2, so h is 400 and segment 0 to 2 is drawn.
        const int64_t h = area * (c - d);
        if (h > -4 && h < 4) {
            c = e;
            continue;
        }
        // After the wrap c is smaller than d, and such a pair is not drawn here.
        if (c - d >= 1) DrawSegment(d, c);
        d = c;
        c = e;
    }
    // A chain of two points is drawn only here: c goes from 1 to 0 and back to 1 with area 0 each
    // time, leaving segment 0 to 1.
    DrawSegment(d, c);
    CurrentChainPoints = nullptr;
}

// Valid only while DrawChainSimplified has CurrentChainPoints set; at other times it does nothing.
// Both indices must lie within that chain.
void CNCVector::DrawSegment(int32_t a, int32_t b) {
    if (!CurrentChainPoints) return;
    const ChainPoint pa = CurrentChainPoints[a];
    const ChainPoint pb = CurrentChainPoints[b];
    CanvasSetPenColor(kRed);
    CanvasStartPolyline(ScreenRound(ScreenXOf(pa.x)), ScreenRound(ScreenYOf(pa.y)));
    CanvasAddPoint(ScreenRound(ScreenXOf(pb.x)), ScreenRound(ScreenYOf(pb.y)));
}

void CNCVector::DrawArcList() {
    if (!ArcList) return;
    // Raised after the null test and lowered at the end, so the early return cannot leave it set.
    DrawingArcList = 1;
    CanvasSetPenColor(kGrey);
    CanvasSetPenWidth(0);
    ArcList->Lock();
    const int count = ArcList->Count();
    ArcRecord arc{};
    for (int i = 0; i < count && ArcList->GetAt(i, &arc); ++i) {
        // The turn is made on the local record, about RotCentreX/Y; contour elements turn about
        // RotCentre2X/Y instead.
        if (Rotated) {
            TurnPoint(&arc.startX, &arc.startY, RotCentreX, RotCentreY);
            TurnPoint(&arc.endX, &arc.endY, RotCentreX, RotCentreY);
            TurnPoint(&arc.centreX, &arc.centreY, RotCentreX, RotCentreY);
            arc.startAngle += RotAngle;
            arc.endAngle += RotAngle;
        }
        DrawArc(arc);
    }
    ArcList->Unlock();
    DrawingArcList = 0;
}

// Expects an arc already turned with the layer, since it applies only the screen mapping. False
// means that the arc was clipped and nothing was drawn, which DrawChain uses to move its pen on.
bool CNCVector::DrawArc(const ArcRecord& arc) {
    if (ClipValid) {
        // Half the side of a square about the centre that holds the whole circle and the tool's
        // width: radius 100 and diameter 20 give floor(121.5) = 121. A short arc may pass this
        // test though its circle alone touches the clip rectangle.
        const int32_t c = ScreenTrunc(std::floor(arc.radius + DrawToolDiameter + 1 + 0.5));
        const int32_t x = ScreenTrunc(arc.centreX), y = ScreenTrunc(arc.centreY);
        if (!RectsOverlap({x - c, y - c, x + c, y + c}, Normalised(ClipRect[0], ClipRect[1], ClipRect[2], ClipRect[3])))
            return false;
    }
    const double sx = ScreenXOf(arc.startX), sy = ScreenYOf(arc.startY);
    const double ex = ScreenXOf(arc.endX), ey = ScreenYOf(arc.endY);
    const double cx = ScreenXOf(arc.centreX), cy = ScreenYOf(arc.centreY);
    if (arc.fullCircle) {
        if (!(View.ViewFlags & kViewToolOutline)) CanvasSetPenColor(kLime);
        // A full circle starts and ends at the same point, so the start is passed for both.
        CanvasArc(true, sx, sy, sx, sy, cx, cy);
        return true;
    }
    if (arc.straight) {
        CanvasStartPolyline(ScreenRound(sx), ScreenRound(sy));
        CanvasAddPoint(ScreenRound(ex), ScreenRound(ey));
        return true;
    }
    // The sense on the screen is the layer's, reversed by the Y mirror.
    if ((arc.counterClockwise != 0) != (Mirrored != 0)) {
        CanvasArc(true, sx, sy, ex, ey, cx, cy);
    } else {
        // The ends are swapped together with the flag. A counter-clockwise arc on a mirrored layer
        // comes here, because both sides of the comparison are true.
        CanvasArc(false, ex, ey, sx, sy, cx, cy);
    }
    return true;
}

// Walks up to count elements of the packed stream and draws them as one path. It stops early when
// the stream ends or an element has neither the line nor the arc length. MarkerScreenX/Y are reset
// on entry and hold the marker's pixel afterwards, or kNoMarker if no element was read.
void CNCVector::DrawChain(const uint8_t* stream, int32_t streamBytes, int32_t count, bool closed) {
    MarkerScreenX = kNoMarker;
    MarkerScreenY = kNoMarker;
    // The index -1 matches no element, so the marker then stays at the start of the first one.
    const int32_t marked = BoardView.ContourDirection == kClimbDirection ? count - 1 : -1;
    auto screen = [&](double x, double y) { return CanvasPoint{ScreenRound(ScreenXOf(x)), ScreenRound(ScreenYOf(y))}; };
    auto mark = [&](double x, double y) {
        const CanvasPoint p = screen(x, y);
        MarkerScreenX = p.x;
        MarkerScreenY = p.y;
    };
    CanvasPoint first{};
    int offset = 0;
    StreamElement element{};
    int32_t index = 0;
    for (; index < count && NextStreamElement(stream, streamBytes, &offset, &element); ++index) {
        double x1, y1, x2, y2;
        ArcRecord arc{};
        const bool isArc = element.length == kArcElementBytes;
        if (element.length == kLineElementBytes) {
            const LineRecord line = ReadLineElement(element.body);
            x1 = line.x1, y1 = line.y1, x2 = line.x2, y2 = line.y2;
        } else if (isArc) {
            arc = ReadArcElement(element.body);
            x1 = arc.startX, y1 = arc.startY, x2 = arc.endX, y2 = arc.endY;
        } else {
            break;
        }
        if (Rotated) {
            TurnPoint(&x1, &y1, RotCentre2X, RotCentre2Y);
            TurnPoint(&x2, &y2, RotCentre2X, RotCentre2Y);
            if (isArc) {
                // DrawArc does not turn anything, so the turned ends go back into the record and
                // the centre is turned with them.
                arc.startX = x1, arc.startY = y1, arc.endX = x2, arc.endY = y2;
                TurnPoint(&arc.centreX, &arc.centreY, RotCentre2X, RotCentre2Y);
            }
        }
        const CanvasPoint start = screen(x1, y1);
        if (index == 0) {
            first = start;
            CanvasStartPolyline(start.x, start.y);
            MarkerScreenX = start.x;
            MarkerScreenY = start.y;
        }
        if (isArc) {
            if (!DrawArc(arc)) {
                const CanvasPoint end = screen(x2, y2);
                // A clipped arc drew nothing, so the pen is set at its end and the next element
                // carries on from there.
                CanvasStartPolyline(end.x, end.y);
            }
        } else {
            CanvasStartPolyline(start.x, start.y);
            const CanvasPoint end = screen(x2, y2);
            CanvasAddPoint(end.x, end.y);
        }
        if (index == marked) {
            if (isArc && Mirrored) {
                mark(x1, y1);
            } else {
                mark(x2, y2);
            }
        }
    }
    // A single element gets no closing line; for a lone arc that would add a chord from its end to
    // its start.
    if (closed && index > 1) CanvasAddPoint(first.x, first.y);
    EndCanvasDrawing();
}

// Chooses the passes from the tool's width in pixels. With ViewScaleX 0.25 a width of 12 gives 3,
// enough for a band with centre lines on top if they are switched on; a width of 8 gives 2, and
// the outline pass alone is drawn.
void CNCVector::DrawToolOutline() {
    const double width = PenOverride ? View.ViewPenWidthOverride : ToolWidth;
    const int32_t w = ScreenTrunc(std::floor(View.ViewScaleX * width + 0.5));
    if (!(View.ViewFlags & kViewThinToolPen) && w > 2) {
        DrawToolpaths(true);
        if (View.ViewFlags & kViewCentreLines) DrawToolpaths(false);
    } else {
        DrawToolpaths(true);
    }
}

// Draws the contours in one style: the outline pass with the tool's width, the other with pen
// width 0. Colours depend on Mode, the view flags and the contour's state.
void CNCVector::DrawToolpaths(bool outlinePass) {
    if (!ContourList) return;
    const uint32_t copy = View.ViewFlags;
    const bool selection = copy & kViewSelection;
    const TRect clip = Normalised(ClipRect[0], ClipRect[1], ClipRect[2], ClipRect[3]);
    // Held over the whole loop, because DrawChain reads contour.elements long after GetAt has
    // returned.
    ContourList->Lock();
    const int count = ContourList->Count();
    ContourRecord contour{};
    for (int i = 0; i < count && ContourList->GetAt(i, &contour); ++i) {
        if (ClipValid) {
            // All four corners are turned and scaled, and the bounds are taken again from the
            // results, because a turned rectangle no longer has its extremes at two fixed corners.
            double x[4] = {double(contour.minX), double(contour.maxX), double(contour.maxX), double(contour.minX)};
            double y[4] = {double(contour.minY), double(contour.minY), double(contour.maxY), double(contour.maxY)};
            for (int k = 0; k < 4; ++k) {
                if (Rotated) TurnPoint(&x[k], &y[k], RotCentre2X, RotCentre2Y);
                if (RasterScaled == 1) {
                    x[k] = std::floor(x[k] * RasterScaleX + 0.5);
                    y[k] = std::floor(y[k] * RasterScaleY + 0.5);
                }
            }
            const TRect bounds{ScreenTrunc(*std::min_element(x, x + 4)), ScreenTrunc(*std::min_element(y, y + 4)),
                               ScreenTrunc(*std::max_element(x, x + 4)), ScreenTrunc(*std::max_element(y, y + 4))};
            if (!RectsOverlap(bounds, clip)) continue;
        }
        const bool closed = contour.closed != 0;
        const bool bottom = View.PaletteIndex != 0;
        const ColorWord sideColor = MapColor(bottom ? kColorToolPathBottom : kColorToolPathTop);
        const ColorWord highlight = contour.state.selected ? MapColor(kColorRuboutSelection) : sideColor;
        // In Mode 2 a contour that is switched off is left out unless all contours are to be
        // shown.
        if (Mode == 2 && !contour.state.on && !BoardView.ShowAllContours) continue;
        if (outlinePass) {
            ColorWord color;
            int32_t width;
            if (Mode == 2) {
                color = highlight;
                if (selection && !BoardView.ShowAllContours) {
                    const bool kind9 = contour.state.toolCode == 9;
                    color = RasterScaled == 1 && !kind9 ? kOlive : MapColor(kColorDesktop);
                }
                // One pixel narrower than the tool; the limit of 0 matters when the width itself
                // rounds to 0.
                width = std::max(0, ScreenRound(View.ViewPenScale * DrawToolDiameter) - 1);
            } else {
                // The order sets the priority: selection first, then desktop paths, then closed
                // contours of tools from number 3 up, and last the colour of the side.
                if (selection) {
                    color = PenOverride ? MapColor(kColorDesktop) : kOlive;
                } else if (copy & kViewDesktopPaths) {
                    color = MapColor(kColorDesktop);
                } else if (closed && ToolNumber >= 3) {
                    color = MapColor(bottom ? kColorRuboutBottomFrom : kColorRuboutTopFrom);
                } else {
                    color = sideColor;
                }
                width = ScreenRound(View.ViewScaleX * (PenOverride ? View.ViewPenWidthOverride : ToolWidth));
            }
            CanvasSetPenColor(color);
            CanvasSetPenWidth(width);
        } else {
            ColorWord color;
            if (Mode == 2) {
                color = highlight;
            } else if (selection) {
                color = kOlive;
            } else if ((copy & (kViewDesktopPaths | kViewToolOutline | kViewCentreLines)) ==
                       (kViewDesktopPaths | kViewToolOutline | kViewCentreLines)) {
                color = MapColor(closed ? kColorToolPathTop : kColorToolPathBottom);
            } else {
                color = MapColor(closed ? kColorToolPath4 : kColorToolPath5);
            }
            CanvasSetPenColor(color);
            CanvasSetPenWidth(0);
        }
        // Must come before the marker code below, which reads the pixel this call leaves.
        DrawChain(contour.elements, contour.byteLength, contour.elementCount, closed);
        if (Mode == 2 && BoardView.PathStartOption && !BoardView.CncModeActive && MarkerScreenX != kNoMarker) {
            // The size is in pixels: 0.05 inch at ViewPenScale 0.2 gives 10, with cross arms of h
            // = 5 on each side.
            const int32_t s = ScreenRound(BoardView.PathStartSizeInch * 1000 * View.ViewPenScale);
            const int32_t h = s / 2;
            if (copy & kViewToolOutline) {
                CanvasSetPenWidth(BoardView.CurrentViewFlags & kViewThinToolPen ? 0 : s);
                CanvasSetPenColor(selection ? kOlive : MapColor(kColorDrillPoint));
                // A stroke from the point to itself, which shows as a dot of the pen's width.
                CanvasStartPolyline(MarkerScreenX, MarkerScreenY);
                CanvasAddPoint(MarkerScreenX, MarkerScreenY);
            }
            if (copy & kViewCentreLines) {
                CanvasSetPenWidth(0);
                CanvasSetPenColor(MapColor(kColorDrillPoint));
                CanvasStartPolyline(MarkerScreenX - h, MarkerScreenY);
                CanvasAddPoint(MarkerScreenX + h, MarkerScreenY);
                CanvasStartPolyline(MarkerScreenX, MarkerScreenY - h);
                CanvasAddPoint(MarkerScreenX, MarkerScreenY + h);
            }
            EndCanvasDrawing();
        }
        // A selected contour is traced once more with a thin line, after its band so that the band
        // does not hide it.
        if (outlinePass && RasterScaled == 1 && contour.state.selected && BoardView.ShowAllContours) {
            CanvasSetPenColor(MapColor(kColorRuboutSelection));
            CanvasSetPenWidth(0);
            DrawChain(contour.elements, contour.byteLength, contour.elementCount, closed);
        }
    }
    ContourList->Unlock();
}
