// The metafile drawing state, its primitives, and the layer drawn into it:
// Gerber elements shape by shape, or a layer's traced contours as polylines.

#include "app/writers/LayerMetafile.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/VectorLayerHelpers.h"
#include "app/geometry/VectorLayerRecords.h"
#include "app/gerber/Aperture.h"
#include "app/gerber/GerberObject.h"
#include "app/gerber/GerberShape.h"
#include "app/writers/GerberShapePolygons.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr int32_t kMaxPolygonCorners = 100;
// Below this radius a circle or arc is drawn as a dot or a single line, since its angles would
// carry no meaning.
constexpr double kSmallestRadiusInch = 0.000001;
// Chords of the shapes composed by the writers' polygons (dots).
constexpr double kChordToleranceDots = 0.1;

// Built on first use, so a factory can be set before this unit's own globals would be ready.
// Returned by reference because the setter assigns through it.
MetafileFactory& Factory() {
    static MetafileFactory factory;
    return factory;
}

// Dark is black and clear is white; Inverted swaps the two.
uint32_t StateColor(bool dark) {
    const bool white = dark == MetafileState().Inverted;
    return white ? kWhite : kBlack;
}

// Rounds to the nearest unit and limits the result before the cast, which is undefined for values
// outside the integer range. The range is symmetric, so the y that MetafileUnits negates cannot
// overflow. Not a number gives 0.
int32_t ToUnits(double inches) {
    const double u = std::floor(inches * kMetafileUnitsPerInch + 0.5);
    if (!(u > -2147483647.0)) return u == u ? -2147483647 : 0;
    if (u > 2147483647.0) return 2147483647;
    return static_cast<int32_t>(u);
}

// The value -1 equals no real pen state, brush state or width, so the next setter of each kind
// selects its object again instead of taking it as already current.
void ForgetObjects(MetafileDrawingState& s) {
    s.PenState = -1;
    s.BrushState = -1;
    s.PenWidthDots = -1;
}

// Colour and width are selected together, so a change of either one needs the other from the
// state. With no metafile open only the state is kept.
void NewPen() {
    MetafileDrawingState& s = MetafileState();
    if (s.Open) s.Open->SelectPen(s.PenColor, s.PenWidthUnits);
}

}  // namespace

// ---- the drawing state --------------------------------------------------------

void SetMetafileFactory(MetafileFactory factory) {
    Factory() = std::move(factory);
}

MetafileDrawingState& MetafileState() {
    static MetafileDrawingState state;
    return state;
}

// Starts with forgotten objects, because a new surface has none of the pens and brushes selected
// earlier. A metafile still open is dropped here without reaching Closed. False when no factory is
// set or the factory gives no surface.
bool BeginMetafile(const char* fileName) {
    MetafileDrawingState& s = MetafileState();
    ForgetObjects(s);
    s.PenWidthUnits = 1;
    s.Open.reset();
    if (!Factory()) return false;
    s.Open = Factory()(fileName);
    return s.Open != nullptr;
}

void EndMetafile() {
    MetafileDrawingState& s = MetafileState();
    ForgetObjects(s);
    s.PenColor = s.BrushColor = 0;
    if (!s.Open) return;
    // Closed before it is moved, so TakeMetafile hands out a finished picture.
    s.Open->Close();
    s.Closed = std::move(s.Open);
}

// Passes ownership to the caller; a second call gives null until another metafile has ended.
std::unique_ptr<MetafileSurface> TakeMetafile() {
    return std::move(MetafileState().Closed);
}

// ---- primitives ---------------------------------------------------------------

void MetafileSetPenState(bool dark) {
    MetafileDrawingState& s = MetafileState();
    // Inverted is read only when the state changes, so it has to be set before the drawing starts;
    // a change in between would leave the current colour in force.
    if (s.PenState == (dark ? 1 : 0)) return;
    s.PenState = dark ? 1 : 0;
    s.PenColor = StateColor(dark);
    NewPen();
}

void MetafileSetBrushState(bool dark) {
    MetafileDrawingState& s = MetafileState();
    if (s.BrushState == (dark ? 1 : 0)) return;
    s.BrushState = dark ? 1 : 0;
    s.BrushColor = StateColor(dark);
    if (s.Open) s.Open->SelectBrush(s.BrushColor);
}

void MetafileSetPenWidth(double widthDots) {
    MetafileDrawingState& s = MetafileState();
    // Negative widths and values that are not a number count as 0, which ends up as the one-unit
    // pen below.
    if (!(widthDots > 0)) widthDots = 0;
    if (widthDots == s.PenWidthDots) return;
    s.PenWidthDots = widthDots;
    // Width is remembered in dots: a new PenResolution alone does not select a new pen as long as
    // the width in dots stays the same.
    const double resolution = s.PenResolution > 0 ? s.PenResolution : 1000;
    s.PenWidthUnits = std::max<int32_t>(1, ToUnits(widthDots / resolution));
    NewPen();
}

// Mirroring flips y after rounding, so a mirrored picture uses the same units as the plain one,
// with the sign changed.
MetafilePoint MetafileUnits(BoardPoint point) {
    const int32_t y = ToUnits(point.y);
    return {ToUnits(point.x), MetafileState().Mirrored ? -y : y};
}

void MetafileMoveTo(BoardPoint point) {
    if (MetafileSurface* open = MetafileState().Open.get()) open->MoveTo(MetafileUnits(point));
}

void MetafileLineTo(BoardPoint point) {
    if (MetafileSurface* open = MetafileState().Open.get()) open->LineTo(MetafileUnits(point));
}

void MetafilePolygon(bool clear, const std::vector<BoardPoint>& points) {
    // The outline is drawn in the fill's colour with the thinnest pen. Pen state, brush state and
    // width stay changed afterwards, so each shape drawn next has to set its own.
    MetafileSetPenState(!clear);
    MetafileSetBrushState(!clear);
    MetafileSetPenWidth(0);
    MetafileSurface* open = MetafileState().Open.get();
    if (!open || points.empty()) return;
    std::vector<MetafilePoint> units;
    units.reserve(points.size());
    for (const BoardPoint& p : points) units.push_back(MetafileUnits(p));
    open->Polygon(units.data(), static_cast<int>(units.size()));
}

// Draws a circle or arc as chords. Equal end points mean the full circle; otherwise the sweep runs
// through increasing angles from e to s. That is the reverse of the parameter order because layer
// y is flipped on the board, which turns a rising layer angle into a falling one.
void MetafileArc(BoardPoint c, BoardPoint s, BoardPoint e, bool counterClockwise) {
    double r, a0, a1;
    if (s.x == e.x && s.y == e.y) {
        r = std::hypot(e.x - c.x, e.y - c.y);
        if (r < kSmallestRadiusInch) {
            MetafileMoveTo(c);
            MetafileLineTo(c);
            return;
        }
        a0 = 0;
        a1 = 2 * kPi;
        e = {c.x + r, c.y};
    } else {
        // The mean of both distances, as rounded end points need not lie equally far from the
        // centre.
        r = (std::hypot(e.x - c.x, e.y - c.y) + std::hypot(s.x - c.x, s.y - c.y)) / 2;
        if (r <= kSmallestRadiusInch) {
            MetafileMoveTo(e);
            MetafileLineTo(s);
            return;
        }
        a0 = std::atan2(e.y - c.y, e.x - c.x);
        a1 = std::atan2(s.y - c.y, s.x - c.x);
        // Angles are brought to 0 and above, then a1 is raised past a0 so that the sweep is
        // positive. With e at 270 degrees and s at 0, a1 becomes 360 and the arc spans 90 degrees.
        if (a0 < 0) a0 += 2 * kPi;
        if (a1 < 0) a1 += 2 * kPi;
        if (a1 <= a0) a1 += 2 * kPi;
    }
    const double resolution = MetafileState().PenResolution;
    // The radius is converted to dots for the segment count; at 1000 dots per inch the tolerance
    // passed is 0.01 dot.
    const int32_t m = ArcSegmentCount(499, ArcRadius(r * resolution), ChordTolerance(resolution * 0.00001));
    // The share of the full circle this arc covers. It scales only the number of chords, so a tiny
    // arc that counts as a whole circle here gets more chords, not a longer sweep.
    double f = std::fabs(a1 - a0) / (2 * kPi);
    if (f >= 1.001) f -= 1;
    if (f <= 0.001) f = 1;
    // With 100 segments for the circle, a quarter gives 25 + 3 = 28 chords. The added three keep
    // short arcs from collapsing and the division below from meeting a zero.
    const int n = static_cast<int>(std::floor(m * f + 0.5)) + 3;
    const double step = (a1 - a0) / n;
    auto at = [&](double a) { return BoardPoint{c.x + r * std::cos(a), c.y + r * std::sin(a)}; };
    // Both branches pass through the same points; only the end they start from differs.
    if (counterClockwise) {
        MetafileMoveTo(at(a0));
        for (int k = 1; k <= n; ++k) MetafileLineTo(at(a0 + k * step));
    } else {
        MetafileMoveTo(at(a1));
        for (int k = 1; k <= n; ++k) MetafileLineTo(at(a1 - k * step));
    }
}

// ---- the element in world position -----------------------------------------

void ElementToWorld(const CNCVector& layer, const GerberShape& e, GerberShape& w, std::vector<double>& outlineScratch) {
    // The copy shares the outline array of the source until the scratch replaces it, so the result
    // is valid only while the source and the scratch both live unchanged.
    w = e;
    if (e.shapeType == ApertureShapeType::kRectangle && e.kind != kObjectArc) {
        // A rectangle and its stroke become one box of four corners around the middle of the path,
        // which can be turned like other corners. A width of 10 drawn from x 0 to 20 gives ex = 5
        // + 10 = 15 around 10, thus -5 to 25.
        const double ex = e.width / 2 + std::fabs(e.c - e.a) / 2, ey = e.height / 2 + std::fabs(e.d - e.b) / 2;
        w.a = w.c = (e.a + e.c) / 2;
        w.b = w.d = (e.b + e.d) / 2;
        const double cx[4] = {-ex, ex, ex, -ex}, cy[4] = {-ey, -ey, ey, ey};
        for (int k = 0; k < 4; ++k) w.cornerX[k] = cx[k], w.cornerY[k] = cy[k];
        w.shapeType = ApertureShapeType::kLine;
    }
    if ((w.shapeType == ApertureShapeType::kMacroCircle || w.shapeType == ApertureShapeType::kMacroPolygon) &&
        w.kind == kObjectFlash) {
        // The offset goes into the position and is then zeroed, because the drawing code adds it
        // again for these shapes.
        w.a += w.offsetX, w.b += w.offsetY;
        w.c += w.offsetX, w.d += w.offsetY;
        w.offsetX = w.offsetY = 0;
    }
    if (!layer.Rotated) return;
    const double cosA = layer.RotCos, sinA = layer.RotSin;
    auto turnVector = [&](double* x, double* y) {
        // The new x is held back in u, since the y formula still needs the old x. With an angle of
        // 90 degrees (1, 0) turns to (0, -1), which matches the subtraction of RotAngle from arc
        // angles below.
        const double u = *x * cosA + *y * sinA;
        *y = *y * cosA - *x * sinA;
        *x = u;
    };
    auto turnPoint = [&](double* x, double* y) {
        double dx = *x - layer.RotCentreX, dy = *y - layer.RotCentreY;
        turnVector(&dx, &dy);
        *x = layer.RotCentreX + dx;
        *y = layer.RotCentreY + dy;
    };
    turnPoint(&w.a, &w.b);
    // An arc keeps its start and end angles in c and d, not a point, so they are shifted by the
    // angle instead of being turned.
    if (w.kind == kObjectArc) {
        w.c -= layer.RotAngle;
        w.d -= layer.RotAngle;
    } else {
        turnPoint(&w.c, &w.d);
    }
    // Thermals and moires keep sizes, not a corner, in the first corner.
    if (w.shapeType != ApertureShapeType::kThermal && w.shapeType != ApertureShapeType::kMoire)
        for (int k = 0; k < 4; ++k) turnVector(&w.cornerX[k], &w.cornerY[k]);
    turnVector(&w.offsetX, &w.offsetY);
    if (w.shapeType == ApertureShapeType::kOutline && e.outlinePoints && e.outlinePointCount > 0) {
        // Turned in a copy, since the points belong to the layer's element and must stay as they
        // are for the next drawing.
        outlineScratch.assign(e.outlinePoints, e.outlinePoints + 2 * static_cast<size_t>(e.outlinePointCount));
        for (size_t k = 0; k + 1 < outlineScratch.size(); k += 2)
            turnVector(&outlineScratch[k], &outlineScratch[k + 1]);
        w.outlinePoints = outlineScratch.data();
    }
}

// ---- the layer drawn into the metafile -----------------------------------------

namespace {

// Walks the layer's elements once, in list order, because later clear elements erase earlier dark
// ones. Pieces of a region gather in region_ until it closes; whatever else comes next fills the
// pending region first, so that the order of printing is kept. Source elements hold unturned layer
// dots, and points are turned exactly once, either by ElementToWorld or by Turn.
class MetafileLayerPainter {
public:
    // A negative image (the layer not positive): the image box is dark
    // first, and every element prints with the other polarity.
    explicit MetafileLayerPainter(const CNCVector& layer)
        : layer_(layer), negative_(!layer.ToolFlag && layer.DotsPerInch > 0) {}

    // The result counts the list elements taken, the primitives of a composed macro flash and
    // elements that print nothing included.
    int Run() {
        if (negative_) FillImageBox();
        const Tarray* list = layer_.ArrayVectorInfo;
        const int total = list->Count();
        int drawn = 0;
        GerberShape element{};
        for (int i = 0; i < total; ++i) {
            if (!list->GetAt(i, &element)) break;
            ++drawn;
            if (element.kind == kObjectFlash && element.dCode != -1 && element.regionState == kOutsideRegion) {
                const int used = DrawErasingMacroFlash(*list, i, element);
                if (used > 0) {
                    // The flash took several list entries. With 4 used at index 10, i becomes 13
                    // here and the loop goes on at 14.
                    drawn += used - 1;
                    i += used - 1;
                    continue;
                }
            }
            DrawElement(element);
        }
        // A region that never came back to its first point is filled here as well.
        FlushRegion();
        return drawn;
    }

private:
    // ---- mapping ----------------------------------------------------------
    BoardPoint Board(double x, double y) const {
        // Dots become inches and y is measured down from the layer's height: with 1000 dots per
        // inch, height 2 and no shifts, (500, 500) goes to (0.5, 1.5).
        const double resolution = layer_.Resolution > 0 ? layer_.Resolution : 1000;
        return {(x + layer_.OutputShiftX + layer_.OriginX) / resolution,
                MetafileState().BoardOffsetYInch + layer_.LayerHeight -
                    (y + layer_.OutputShiftY + layer_.OriginY) / resolution};
    }
    // The same turn as in ElementToWorld, for points taken from the source element. Applying it to
    // points that function has already turned would turn them twice.
    void Turn(double* x, double* y) const {
        if (!layer_.Rotated) return;
        const double dx = *x - layer_.RotCentreX, dy = *y - layer_.RotCentreY;
        *x = layer_.RotCentreX + dx * layer_.RotCos + dy * layer_.RotSin;
        *y = layer_.RotCentreY + dy * layer_.RotCos - dx * layer_.RotSin;
    }
    void Line(double x1, double y1, double x2, double y2) {
        MetafileMoveTo(Board(x1, y1));
        MetafileLineTo(Board(x2, y2));
    }
    // A line without length: the width of the pen makes the mark.
    void Dot(double x, double y) { Line(x, y, x, y); }
    // Contours of unturned layer points, turned and joined into one
    // even-odd polygon: contours after the first are reached by a cut-in
    // from the first point and back.
    void FillContours(bool clear, const LayerContours& contours) {
        std::vector<BoardPoint> points;
        for (const LayerContour& contour : contours) {
            // Fewer than three points enclose no area.
            if (contour.size() < 6) continue;
            const size_t start = points.size();
            for (size_t k = 0; k + 1 < contour.size(); k += 2) {
                double x = contour[k], y = contour[k + 1];
                Turn(&x, &y);
                points.push_back(Board(x, y));
            }
            // Repeats the contour's first point to close it, then returns to the very first point,
            // so the bridge is passed both ways and cancels out. Two contours of four points give
            // 5 + 6 = 11 points.
            points.push_back(points[start]);
            if (start > 0) points.push_back(points[0]);
        }
        if (!points.empty()) MetafilePolygon(clear, points);
    }

    // Extents are inches in the order x, x, y, y. The box is turned along with the layer by
    // FillContours and is dark whatever the polarity of the elements.
    void FillImageBox() {
        const double dpi = layer_.DotsPerInch;
        const double x1 = layer_.Extents[0] * dpi, x2 = layer_.Extents[1] * dpi;
        const double y1 = layer_.Extents[2] * dpi, y2 = layer_.Extents[3] * dpi;
        FillContours(false, {{x1, y1, x2, y1, x2, y2, x1, y2}});
    }

    // ---- regions ----------------------------------------------------------
    void FlushRegion() {
        // A single point has no area and is dropped. The polarity is the one noted with the
        // region's first piece.
        if (region_.size() > 1) MetafilePolygon(regionClear_, region_);
        region_.clear();
    }
    // Exact comparison works for shared corners, as equal layer points go through the same
    // mapping; ends that differ at all leave the region open.
    static bool Same(BoardPoint a, BoardPoint b) { return a.x == b.x && a.y == b.y; }
    void RegionPiece(const GerberShape& w) {
        // A first piece starts a new region even when the previous one was not closed.
        if (w.regionState == kRegionFirst && !region_.empty()) FlushRegion();
        if (region_.empty()) regionClear_ = w.clear != 0;
        if (w.kind != kObjectArc) {
            // Straight pieces add only their end; the start is needed once, for the first corner.
            if (region_.empty()) region_.push_back(Board(w.a, w.b));
            region_.push_back(Board(w.c, w.d));
            if (Same(region_.back(), region_.front())) FlushRegion();
            return;
        }
        const int32_t n = ArcSegmentCount(499, ArcRadius(w.radius), ChordTolerance(0.1));
        const double step = (w.d - w.c) / n;
        // An arc without sweep adds nothing, and neither does one whose step is not a number.
        if (step == 0 || step != step) return;
        auto at = [&](double angle) {
            return Board(w.a + w.radius * std::cos(angle), w.b + w.radius * std::sin(angle));
        };
        // With interpolation 1 the outline follows the arc from angle c to d, otherwise from d
        // back to c.
        const bool upwards = w.interpolation == 1;
        BoardPoint previous = at(upwards ? w.c : w.d);
        auto add = [&](double angle) {
            const BoardPoint p = at(angle);
            if (Same(p, previous)) return;
            // Adds both ends of each chord, so the arc's start enters the region even when it is
            // still empty. Inner points appear twice, which adds edges without length and leaves
            // the filled area as it is.
            region_.push_back(previous);
            region_.push_back(p);
            previous = p;
        };
        if (n > 0) {
            for (int32_t k = 1; k < n; ++k) add(upwards ? w.c + k * step : w.d - k * step);
        }
        // Taken from the stored angle rather than from summed steps, so rounding does not keep the
        // arc's end from meeting the next corner.
        add(upwards ? w.d : w.c);
        if (region_.size() > 1 && Same(region_.back(), region_.front())) FlushRegion();
    }

    // ---- macro flashes that erase within themselves ---------------------
    int DrawErasingMacroFlash(const Tarray& list, int first, const GerberShape& flash) {
        std::vector<GerberShape> primitives;
        // A result of 0 makes Run draw the element like the others.
        if (!CollectMacroFlash(list, first, primitives) || primitives.size() < 2) return 0;
        FlushRegion();
        // The flash's own polarity is swapped on a negative layer. This path does not pass through
        // DrawElement, so the swap has to happen here.
        FillContours((flash.clear != 0) != negative_, ComposeMacroFlash(primitives, kChordToleranceDots));
        return static_cast<int>(primitives.size());
    }

    // ---- one element ------------------------------------------------------
    void DrawElement(const GerberShape& e) {
        GerberShape w;
        // Rectangles take this way even on an unturned layer, as it is what gives them their four
        // corners.
        if (layer_.Rotated || e.shapeType == ApertureShapeType::kRectangle) {
            ElementToWorld(layer_, e, w, outline_);
        } else {
            w = e;
        }
        // Swapped on the copy and ahead of the region test, so region pieces get the changed
        // polarity too.
        if (negative_) w.clear = !w.clear;
        if (w.regionState != kOutsideRegion) {
            RegionPiece(w);
            return;
        }
        FlushRegion();
        // The first primitive of a macro flash drawn with exposure off
        // erases nothing of its own.
        if (e.exposureOff && e.kind == kObjectFlash) return;
        const bool dark = !w.clear;
        if (w.kind != kObjectArc && !IsShapeOfItsOwn(w.shapeType)) StrokeOrFlash(e, w, dark);
        if (w.kind == kObjectArc) Arc(w, dark);
        Shape(e, w, dark);
    }

    void StrokeOrFlash(const GerberShape& e, const GerberShape& w, bool dark) {
        MetafileSetPenState(dark);
        if (w.a != w.c || w.b != w.d) {
            // A stroke uses the smaller side as its pen width.
            MetafileSetPenWidth(std::min(w.width, w.height));
            Line(w.a, w.b, w.c, w.d);
            return;
        }
        // A round flash with a smaller round hole is drawn as a ring, so what lies below its hole
        // stays visible instead of being erased.
        const bool ring = w.shapeType == ApertureShapeType::kCircle && w.kind == kObjectFlash && w.innerCount == 1 &&
                          w.inner1 > 0 && w.inner1 < w.width;
        if (w.width == w.height) {
            if (ring) {
                // A width of 60 with a hole of 20 gives a pen of 20 on a radius of 20, which
                // covers 10 to 30 from the centre.
                const double pen = (w.width - w.inner1) / 2, r = (w.width + w.inner1) / 4;
                if (pen > 0 && r > 0) {
                    MetafileSetPenWidth(pen);
                    const BoardPoint rim = Board(w.a + r, w.b);
                    MetafileArc(Board(w.a, w.b), rim, rim, true);
                }
            } else {
                MetafileSetPenWidth(w.width);
                Dot(w.a, w.b);
            }
        } else {
            const bool alongX = w.width > w.height;
            const double half = std::fabs(w.width - w.height) / 2;
            MetafileSetPenWidth(alongX ? w.height : w.width);
            // The ends are spread along the unturned axes from the source element and turned
            // afterwards; spreading the turned points would ignore the layer's angle. A 60 by 20
            // flash runs from -20 to 20 with a pen of 20.
            double x1 = e.a - (alongX ? half : 0), y1 = e.b - (alongX ? 0 : half);
            double x2 = e.c + (alongX ? half : 0), y2 = e.d + (alongX ? 0 : half);
            Turn(&x1, &y1);
            Turn(&x2, &y2);
            Line(x1, y1, x2, y2);
        }
        // A ring already has its hole open.
        if (w.kind == kObjectFlash && !ring) Hole(e, w);
    }

    // A flash's hole, drawn clear over it: round, or a rectangle turned with
    // the layer.
    void Hole(const GerberShape& e, const GerberShape& w) {
        if (w.innerCount == 1 && w.inner1 > 0) {
            // Leaves the pen clear, so whatever is drawn next sets its own state.
            MetafileSetPenState(false);
            MetafileSetPenWidth(w.inner1);
            Dot(w.a, w.b);
        } else if (w.innerCount >= 2 && w.inner1 > 0 && w.inner2 > 0) {
            const double hx = w.inner1 / 2, hy = w.inner2 / 2;
            const double cx[4] = {-hx, hx, hx, -hx}, cy[4] = {-hy, -hy, hy, hy};
            std::vector<BoardPoint> corners;
            for (int k = 0; k < 4; ++k) {
                // Corners come from the source position because Turn is applied to each of them.
                double x = e.a + cx[k], y = e.b + cy[k];
                Turn(&x, &y);
                corners.push_back(Board(x, y));
            }
            MetafilePolygon(true, corners);
        }
    }

    void Arc(const GerberShape& w, bool dark) {
        MetafileSetPenState(dark);
        MetafileSetPenWidth(w.width);
        const BoardPoint centre = Board(w.a, w.b);
        // Start and end follow the layer angles c and d. Board flips y, so MetafileArc's sweep
        // from e to s covers just the span from c to d.
        const BoardPoint s = Board(w.a + w.radius * std::cos(w.c), w.b + w.radius * std::sin(w.c));
        const BoardPoint e = Board(w.a + w.radius * std::cos(w.d), w.b + w.radius * std::sin(w.d));
        MetafileArc(centre, s, e, true);
    }

    void Shape(const GerberShape& e, const GerberShape& w, bool dark) {
        if (w.kind == kObjectArc) return;
        switch (w.shapeType) {
            case ApertureShapeType::kMacroCircle:
                MetafileSetPenState(dark);
                MetafileSetPenWidth(w.width);
                // The offset is already zero when ElementToWorld has moved a flash's position by
                // it.
                Dot(w.a + w.offsetX, w.b + w.offsetY);
                break;
            case ApertureShapeType::kLine: {
                std::vector<BoardPoint> corners;
                // Corners are relative to the element's position; rectangles arrive here as well,
                // converted by ElementToWorld.
                for (int k = 0; k < 4; ++k) corners.push_back(Board(w.a + w.cornerX[k], w.b + w.cornerY[k]));
                MetafilePolygon(!dark, corners);
                if (w.kind == kObjectFlash) Hole(e, w);
                break;
            }
            case ApertureShapeType::kPolygon:
            case ApertureShapeType::kMacroPolygon:
                RegularPolygon(w, dark);
                break;
            case ApertureShapeType::kOutline:
                Outline(w, dark);
                break;
            case ApertureShapeType::kThermal:
                // Four ring sectors: the gaps stay open without clearing
                // what lies under the thermal.
                for (const LayerContours& piece : ShapePieces(e, kChordToleranceDots)) FillContours(!dark, piece);
                break;
            case ApertureShapeType::kMoire:
                Moire(e, w, dark);
                break;
            // Circles and obrounds are left to StrokeOrFlash, and rectangles have become kLine
            // before this point.
            case ApertureShapeType::kNoAperture:
            case ApertureShapeType::kUnknown:
            case ApertureShapeType::kCircle:
            case ApertureShapeType::kObround:
            case ApertureShapeType::kRectangle:
                break;
        }
    }

    void RegularPolygon(const GerberShape& w, bool dark) {
        int32_t n = w.vertices;
        // Counts of 100 and more are drawn with 100 corners.
        if (n > 99) n = kMaxPolygonCorners;
        if (n < 1) return;
        // The radius field is used as the diameter here, hence the halving below, and is at least
        // one dot.
        const double diameter = w.radius < 1 ? 1 : w.radius;
        const double cx = w.a + (w.shapeType == ApertureShapeType::kMacroPolygon ? w.offsetX : 0);
        const double cy = w.b + (w.shapeType == ApertureShapeType::kMacroPolygon ? w.offsetY : 0);
        // ElementToWorld turns positions but leaves the rotation field alone, so the layer's angle
        // is added here.
        const double rotation = w.rotation + (layer_.Rotated ? layer_.RotAngle : 0);
        std::vector<BoardPoint> corners;
        corners.reserve(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            const double t = i * 2 * kPi / n - rotation;
            corners.push_back(Board(cx + diameter / 2 * std::cos(t), cy + diameter / 2 * std::sin(t)));
        }
        MetafilePolygon(!dark, corners);
    }

    // Every point of the outline (it is printed whole).
    void Outline(const GerberShape& w, bool dark) {
        // The points are relative to the element's position; on a turned layer they come from the
        // turned scratch copy.
        if (!w.outlinePoints || w.outlinePointCount < 1) return;
        std::vector<BoardPoint> points;
        points.reserve(static_cast<size_t>(w.outlinePointCount));
        for (int32_t k = 0; k < w.outlinePointCount; ++k)
            points.push_back(Board(w.a + w.outlinePoints[2 * k], w.b + w.outlinePoints[2 * k + 1]));
        MetafilePolygon(!dark, points);
    }

    void Moire(const GerberShape& e, const GerberShape& w, bool dark) {
        const double cx = w.a + w.offsetX, cy = w.b + w.offsetY;
        const double thickness = MoireRingThickness(w), gap = MoireRingGap(w);
        // The radius of the pen's middle line: an outer diameter of 100 with rings 10 thick gives
        // 45, so the ring covers 40 to 50. With a gap of 5 the next one lies at 30.
        double r = (MoireOuterDiameter(w) - thickness) / 2;
        const int32_t rings = std::clamp(MoireRingCount(w), 0, kMaxMoireRings);
        for (int32_t i = 0; i < rings && r >= 0; ++i) {
            MetafileSetPenState(dark);
            MetafileSetPenWidth(thickness);
            const BoardPoint rim = Board(cx + r, cy);
            MetafileArc(Board(cx, cy), rim, rim, true);
            // Without a positive step the radius would not shrink, so one ring is enough.
            if (!(thickness + gap > 0)) break;
            r -= thickness + gap;
        }
        // The cross hairs come from the source element, as FillContours does the turning.
        FillBars(e, dark);
    }
    void FillBars(const GerberShape& e, bool dark) {
        for (const LayerContour& bar : MoireCrossHairs(e)) FillContours(!dark, {bar});
    }

    const CNCVector& layer_;
    bool negative_;
    // Corners of the region being gathered, already in board inches; empty between regions.
    std::vector<BoardPoint> region_;
    bool regionClear_ = false;
    // Holds the turned outline that the current element points into. As a member it outlives
    // ElementToWorld and reuses its memory.
    std::vector<double> outline_;
};

}  // namespace

int CNCVector::DrawToMetafile() const {
    MetafileDrawingState& state = MetafileState();
    // A finished picture that was not taken yet is lost here, so TakeMetafile belongs before the
    // next layer is drawn.
    state.Closed.reset();
    state.PenResolution = Resolution > 0 ? Resolution : 1000;
    // A layer without elements is drawn from its traced contours, if it has some.
    if (!ArrayVectorInfo || ArrayVectorInfo->Count() == 0) return ContourList ? DrawChainsToMetafile() : 0;
    return MetafileLayerPainter(*this).Run();
}

int CNCVector::DrawChainsToMetafile() const {
    Tarray* list = ContourList;
    if (!list) return 0;
    // Set here as well, so the method also works when it is called on its own.
    MetafileState().PenResolution = Resolution > 0 ? Resolution : 1000;
    const double resolution = MetafileState().PenResolution;
    // The same mapping to board inches as for the elements, with the turn included.
    auto board = [&](double x, double y) {
        RotatePoint(&x, &y);
        return BoardPoint{(x + OutputShiftX + OriginX) / resolution,
                          MetafileState().BoardOffsetYInch + LayerHeight - (y + OutputShiftY + OriginY) / resolution};
    };
    int total = 0;
    list->Lock();
    ContourRecord contour{};
    for (int i = 0; i < list->Count(); ++i) {
        if (!list->GetAt(i, &contour)) continue;
        // Counts the elements as recorded in the contour, arcs included, not the lines drawn.
        total += contour.elementCount;
        MetafileSetPenState(true);
        MetafileSetPenWidth(PathToolWidth);
        int offset = 0;
        StreamElement element;
        bool first = true, startsWithLine = false, atEnd = false;
        BoardPoint start{0, 0}, end{0, 0};
        while (NextStreamElement(contour.elements, contour.byteLength, &offset, &element)) {
            // Arc elements are passed over: the picture draws the lines
            // only, each from its own first point.
            if (element.length == kLineElementBytes) {
                const LineRecord line = ReadLineElement(element.body);
                const BoardPoint from = board(line.x1, line.y1);
                // The start is noted only when the contour's first element is a line; otherwise no
                // closing line is drawn below.
                if (first) startsWithLine = true, start = from;
                // Moves only where the line does not continue from the last end, so joined lines
                // form one polyline.
                if (!atEnd || end.x != from.x || end.y != from.y) MetafileMoveTo(from);
                end = board(line.x2, line.y2);
                MetafileLineTo(end);
                atEnd = true;
            } else if (element.length == kArcElementBytes) {
                // The pen is no longer at the current end of the contour, so the next line has to
                // move first.
                atEnd = false;
            } else {
                // An element of another length cannot be read, so the rest of this contour is left
                // out.
                break;
            }
            first = false;
        }
        if (contour.closed && startsWithLine) {
            // After a trailing arc the closing line starts at the end of the last line drawn.
            if (!atEnd) MetafileMoveTo(end);
            MetafileLineTo(start);
        }
    }
    list->Unlock();
    return total;
}
