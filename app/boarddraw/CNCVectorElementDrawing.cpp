// Drawing of an imported layer's elements (the Gerber draws, flashes, arcs
// and region outlines of ArrayVectorInfo): the filled copper picture and the
// thin picture of the drawing commands.  Points reach the canvas service as
// screen pixels; layer units are dots.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "app/core/ColorMap.h"
#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/CanvasService.h"
#include "app/geometry/VectorLayerHelpers.h"
#include "app/gerber/Aperture.h"
#include "app/gerber/ApertureShapeType.h"
#include "app/gerber/ExactFill.h"
#include "app/gerber/GerberObject.h"
#include "app/gerber/GerberShape.h"
#include "app/writers/GerberShapePolygons.h"
#include "app/writers/LayerMetafile.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int32_t kFillMode = 0x10000;
constexpr uint32_t kHideLayerFlag = 0x40000;
constexpr uint32_t kWidePenExtraFlag = 0x2000;
constexpr int32_t kMaxMoireRings = 1000;
// Chords of composed macro flashes stay within this of their arcs (dots).
constexpr double kMacroChordToleranceDots = 0.1;
constexpr int32_t kMaxPolygonCorners = 100;
constexpr int32_t kMaxCanvasOutlinePoints = 1024;

// One call of DrawElements: the layer, its mode and colours, the region
// being collected.
class ElementPainter {
public:
    ElementPainter(CNCVector& layer, bool fill) : layer_(layer), fill_(fill) {
        const int32_t palette = std::clamp(layer.View.PaletteIndex, 0, 3);
        trace_ = LayerTracePalette[palette];
        flash_ = LayerFlashPalette[palette];
        background_ = MapColor(kColorDesktop);
        extra_ = fill && (BoardView.CurrentViewFlags & kWidePenExtraFlag) ? 0.1 : 0.0;
        // A negative image: copper everywhere in the image box except where
        // dark elements expose; clear elements give copper back.
        negative_ = fill && !layer.ToolFlag && layer.DotsPerInch > 0;
        holeColor_ = negative_ ? flash_ : background_;
    }

    void Run() {
        if (negative_) FillImageBox();
        const Tarray* list = layer_.ArrayVectorInfo;
        const int count = list->Count();
        GerberShape stored{};
        for (int i = 0; i < count; ++i) {
            if (!list->GetAt(i, &stored)) break;
            if (fill_ && stored.kind == kObjectFlash && stored.dCode != -1 && stored.regionState == kOutsideRegion) {
                const int used = DrawErasingMacroFlash(*list, i, stored);
                if (used > 0) {
                    i += used - 1;
                    continue;
                }
            }
            DrawElement(stored);
        }
        CloseRegion();
    }

private:
    // ---- mapping ------------------------------------------------------
    // Rounded to the nearest pixel, as CanvasArc rounds the points of arcs
    // and rings: one layer point lands on one pixel whichever shape it ends.
    CanvasPoint Screen(double x, double y) const {
        return {ScreenTrunc(std::ceil(layer_.ElementScreenX(x) + flashShiftX_ - 0.5)),
                ScreenTrunc(std::ceil(layer_.ElementScreenY(y) + flashShiftY_ - 0.5))};
    }
    // Places the flashed shape of these layer points (x, y pairs) as the
    // board raster places it: the flash point on its whole pixel, the
    // middle of the shape's extent on the nearest pixel corner or centre by
    // the parity of its size (GridPhase), so that a polygon pad sits where
    // a round pad of its size would.  Until EndFlashPlacement.
    void PlaceFlash(double fx, double fy, const std::vector<double>& xy) {
        if (xy.size() < 2) return;
        const double sx = layer_.ElementScreenX(fx), sy = layer_.ElementScreenY(fy);
        double lowX = INFINITY, highX = -INFINITY, lowY = INFINITY, highY = -INFINITY;
        for (size_t k = 0; k + 1 < xy.size(); k += 2) {
            const double px = layer_.ElementScreenX(xy[k]) - sx, py = layer_.ElementScreenY(xy[k + 1]) - sy;
            lowX = std::min(lowX, px), highX = std::max(highX, px);
            lowY = std::min(lowY, py), highY = std::max(highY, py);
        }
        // The raster's flash pixel is ceil(s - 1.5) (its dot centres lie half
        // a pixel before the screen's, which round half a pixel on); the
        // screen point that rounds onto a target t on average is t + 0.5.
        auto axis = [](double screen, double low, double high) {
            const double middle = (low + high) / 2;
            const double shift = std::floor(middle + 0.5) - middle + GridPhase(high - low);
            const double offset = std::ceil(screen - 1.5) + shift + 0.5 - screen;
            return std::isfinite(offset) ? offset : 0.0;
        };
        flashShiftX_ = axis(sx, lowX, highX);
        flashShiftY_ = axis(sy, lowY, highY);
    }
    void EndFlashPlacement() { flashShiftX_ = flashShiftY_ = 0; }
    // The true width in pixels of a pen of `size` dots; the canvas fills
    // by it where it can, as the board raster does.
    double PenSize(double size) const { return (size + extra_) * layer_.View.ViewPenScale; }
    void Turn(double* x, double* y) const {
        if (layer_.Rotated) layer_.TurnPoint(x, y, layer_.RotCentreX, layer_.RotCentreY);
    }
    void Line(double x1, double y1, double x2, double y2) {
        const CanvasPoint a = Screen(x1, y1);
        const CanvasPoint b = Screen(x2, y2);
        CanvasStartPolyline(a.x, a.y);
        CanvasAddPoint(b.x, b.y);
    }
    void Dot(double x, double y) { Line(x, y, x, y); }
    void FillImageBox() {
        const double dpi = layer_.DotsPerInch;
        const double x1 = layer_.Extents[0] * dpi, x2 = layer_.Extents[1] * dpi;
        const double y1 = layer_.Extents[2] * dpi, y2 = layer_.Extents[3] * dpi;
        FillPolygon({x1, y1, x2, y1, x2, y2, x1, y2, x1, y1}, flash_, false);
    }

    // ---- colours ------------------------------------------------------
    ColorWord LineColor(const GerberShape& e) const {
        if (e.clear) return background_;
        return e.kind == kObjectFlash ? flash_ : trace_;
    }
    void FillColors(ColorWord color, bool clear) {
        if (!clear) {
            CanvasSetBrushColor(color);
            CanvasSetPenWidth(0);
            CanvasSetPenColor(color);
        } else if (!CanvasMergeMode) {
            CanvasSetBrushColor(background_);
            CanvasSetPenColor(background_);
            CanvasSetPenWidth(0);
        } else {
            CanvasSetBrushColor(color);
            CanvasSetPenWidth(0);
            CanvasSetPenColor(background_);
            // The shape is XORed into the merged picture; the next request
            // of a pen or brush restores the merge.
            CanvasPenColor = kNoCanvasColor;
            CanvasBrushColor = kNoCanvasColor;
            CanvasPenMode = CanvasRop::Xor;
            if (BoardCanvas) BoardCanvas->SetRop(CanvasRop::Xor);
        }
    }
    // A filled polygon of layer points, in the colour rule of filled shapes.
    void FillPolygon(const std::vector<double>& xy, ColorWord color, bool clear) {
        if (xy.size() < 4) return;
        FillColors(color, clear);
        EndCanvasDrawing();
        screen_.clear();
        for (size_t k = 0; k + 1 < xy.size(); k += 2) screen_.push_back(Screen(xy[k], xy[k + 1]));
        CanvasPolygonScreen(BoardCanvas, screen_.data(), static_cast<int>(screen_.size()));
    }

    // A macro flash with a primitive of exposure off (the primitives follow
    // the flash with D code -1): composed, so that the primitive erases only
    // what its own flash drew, and filled as one even-odd polygon whose
    // contours after the first are joined to it by cut-ins walked there and
    // back.  The elements used, or 0 when the flash erases nothing.
    int DrawErasingMacroFlash(const Tarray& list, int first, const GerberShape& flash) {
        std::vector<GerberShape> primitives;
        if (!CollectMacroFlash(list, first, primitives)) return 0;
        CloseRegion();
        const LayerContours contours = ComposeMacroFlash(primitives, kMacroChordToleranceDots);
        std::vector<double> xy;
        for (const LayerContour& contour : contours) {
            if (contour.size() < 6) continue;
            const size_t start = xy.size();
            for (size_t k = 0; k + 1 < contour.size(); k += 2) {
                double x = contour[k], y = contour[k + 1];
                Turn(&x, &y);
                xy.insert(xy.end(), {x, y});
            }
            xy.insert(xy.end(), {xy[start], xy[start + 1]});
            if (start > 0) xy.insert(xy.end(), {xy[0], xy[1]});
        }
        bool clear = flash.clear != 0;
        if (negative_) clear = !clear;
        FillPolygon(xy, flash_, clear);
        return static_cast<int>(primitives.size());
    }

    // ---- regions ------------------------------------------------------
    void CloseRegion() {
        if (region_.size() > 1) {
            FillColors(trace_, regionClear_);
            EndCanvasDrawing();
            CanvasPolygonScreen(BoardCanvas, region_.data(), static_cast<int>(region_.size()));
        }
        region_.clear();
    }
    void CollectRegionPiece(const GerberShape& w) {
        if (w.regionState == kRegionFirst) CloseRegion();
        const bool first = region_.empty();
        if (first) regionClear_ = w.clear;
        if (w.kind != kObjectArc) {
            if (first) region_.push_back(Screen(w.a, w.b));
            region_.push_back(Screen(w.c, w.d));
            return;
        }
        const int32_t n =
            ArcSegmentCount(499, ArcRadius(w.radius), ChordTolerance(ArcTolerance.load(std::memory_order_relaxed)));
        if (n < 1) return;
        const double step = (w.d - w.c) / n;
        if (step == 0) return;
        CanvasPoint previous = Screen(w.a + w.radius * std::cos(w.interpolation == 1 ? w.c : w.d),
                                      w.b + w.radius * std::sin(w.interpolation == 1 ? w.c : w.d));
        auto add = [&](double angle) {
            const CanvasPoint p = Screen(w.a + w.radius * std::cos(angle), w.b + w.radius * std::sin(angle));
            if (p != previous) {
                region_.push_back(previous);
                region_.push_back(p);
                previous = p;
            }
        };
        if (w.interpolation == 1) {
            for (int32_t k = 1; k < n; ++k) add(w.c + k * step);
            add(w.d);
        } else {
            for (int32_t k = 1; k < n; ++k) add(w.d - k * step);
            add(w.c);
        }
    }

    // ---- culling ------------------------------------------------------
    bool Culled(const GerberShape& w) const {
        if (!layer_.ClipValid || IsShapeOfItsOwn(w.shapeType)) return false;
        double hw = w.width / 2, hh = w.height / 2;
        double x1, y1, x2, y2;
        if (w.kind == kObjectArc) {
            hw += 2 * w.width + w.radius;
            hh += 2 * w.width + w.radius;
            if (layer_.Rotated) hw *= 2, hh *= 2;
            x1 = w.a - hw, y1 = w.b - hh, x2 = w.a + hw, y2 = w.b + hh;
        } else {
            if (layer_.Rotated) hw *= 2, hh *= 2;
            x1 = w.a - hw, y1 = w.b - hh, x2 = w.c + hw, y2 = w.d + hh;
        }
        const double grow = fill_ ? std::floor(std::max(w.width, w.height) + 0.5) + 1 : 0;
        auto edge = [&](double v) { return ScreenTrunc(std::ceil(v - 0.5)); };
        TRect box{edge(x1 + layer_.PositionX - grow), edge(y1 + layer_.PositionY - grow),
                  edge(x2 + layer_.PositionX + grow), edge(y2 + layer_.PositionY + grow)};
        if (box.left > box.right) std::swap(box.left, box.right);
        if (box.top > box.bottom) std::swap(box.top, box.bottom);
        TRect clip{layer_.ClipRect[0], layer_.ClipRect[1], layer_.ClipRect[2], layer_.ClipRect[3]};
        if (clip.left > clip.right) std::swap(clip.left, clip.right);
        if (clip.top > clip.bottom) std::swap(clip.top, clip.bottom);
        return box.right < clip.left || box.left > clip.right || box.bottom < clip.top || box.top > clip.bottom;
    }

    // ---- steps --------------------------------------------------------
    void DrawElement(const GerberShape& e) {
        GerberShape w{};
        if (layer_.Rotated || e.shapeType == ApertureShapeType::kRectangle) {
            ElementToWorld(layer_, e, w, outline_);
        } else {
            w = e;
        }
        if (negative_) w.clear = !w.clear;
        const bool regionPiece = w.regionState != kOutsideRegion;
        if (fill_) {
            if (!regionPiece) {
                CloseRegion();
            } else {
                CollectRegionPiece(w);
                return;
            }
        }
        if (Culled(w)) return;
        const bool stroke = StrokesWithRoundEnds(w.shapeType);
        if (w.kind != kObjectArc && stroke) StrokeStep(e, w, regionPiece);
        if (w.kind == kObjectArc) ArcStep(e, w);
        ShapeStep(e, w, regionPiece);
    }

    void StrokeStep(const GerberShape& e, const GerberShape& w, bool regionPiece) {
        if (!fill_) {
            CanvasSetPenWidth(0);
            CanvasSetPenColor(MapColor(regionPiece ? kColorPolygonFill : kColorNonPolygonFill));
            Line(w.a, w.b, w.c, w.d);
            return;
        }
        CanvasSetPenColor(LineColor(w));
        if (w.a != w.c || w.b != w.d) {
            CanvasSetPenSize(PenSize(std::min(w.width, w.height)));
            Line(w.a, w.b, w.c, w.d);
            return;
        }
        const bool ring =
            w.shapeType == ApertureShapeType::kCircle && w.innerCount == 1 && w.inner1 > 0 && w.width > w.inner1;
        if (ring && w.width == w.height) {
            // The hole shows what lies under it, as the raster leaves it.
            const CanvasPoint c = Screen(w.a, w.b);
            CanvasRing(c.x, c.y, PenSize(w.width), PenSize(w.inner1 - 2 * extra_));
        } else if (w.width == w.height) {
            CanvasSetPenSize(PenSize(w.width));
            Dot(w.a, w.b);
        } else {
            const bool alongX = w.width > w.height;
            const double pen = PenSize(alongX ? w.height : w.width);
            CanvasSetPenSize(pen);
            const double half = std::fabs(w.width - w.height) / 2;
            if (!layer_.Rotated) {
                ObroundOnGrid(w, alongX, half, pen);
            } else {
                double x1 = e.a - (alongX ? half : 0), y1 = e.b - (alongX ? 0 : half);
                double x2 = e.a + (alongX ? half : 0), y2 = e.b + (alongX ? 0 : half);
                Turn(&x1, &y1);
                Turn(&x2, &y2);
                Line(x1, y1, x2, y2);
            }
        }
        if (ring) return;
        DrawHole(w);
    }

    // An upright obround as the raster places it: its ends about the flash's
    // own pixel, the middle of its length on the pixel grid by the parity
    // of the whole length (GridPhase), each end to the nearest place a dot
    // of the pen can take.
    void ObroundOnGrid(const GerberShape& w, bool alongX, double half, double pen) {
        const CanvasPoint centre = Screen(w.a, w.b);
        const double reach = alongX ? std::fabs(layer_.ElementScreenX(w.a + half) - layer_.ElementScreenX(w.a))
                                    : std::fabs(layer_.ElementScreenY(w.b + half) - layer_.ElementScreenY(w.b));
        // A dot of an even pen centres on its point's corner, half a pixel
        // after the centre of an odd one.
        const double phase = GridPhase(2 * reach + pen) - (WholePenWidth(pen) % 2 ? 0.0 : 0.5);
        const int32_t low = ScreenRound(phase - reach), high = ScreenRound(phase + reach);
        CanvasStartPolyline(centre.x + (alongX ? low : 0), centre.y + (alongX ? 0 : low));
        CanvasAddPoint(centre.x + (alongX ? high : 0), centre.y + (alongX ? 0 : high));
    }

    void DrawHole(const GerberShape& w) {
        if (w.innerCount == 1) {
            CanvasSetPenColor(holeColor_);
            CanvasSetPenSize(PenSize(w.inner1));
            Dot(w.a, w.b);
        } else if (w.innerCount == 2) {
            const double hx = w.inner1 / 2, hy = w.inner2 / 2;
            FillPolygon(
                {w.a - hx, w.b - hy, w.a + hx, w.b - hy, w.a + hx, w.b + hy, w.a - hx, w.b + hy, w.a - hx, w.b - hy},
                holeColor_, false);
        }
    }

    void ArcStep(const GerberShape& e, const GerberShape& w) {
        double sx = e.a + e.radius * std::cos(e.c), sy = e.b + e.radius * std::sin(e.c);
        double ex = e.a + e.radius * std::cos(e.d), ey = e.b + e.radius * std::sin(e.d);
        Turn(&sx, &sy);
        Turn(&ex, &ey);
        CanvasSetPenColor(fill_ ? LineColor(w) : MapColor(kColorGerberVector));
        if (fill_) CanvasSetPenSize(PenSize(w.width)); else CanvasSetPenWidth(0);
        const double cx = layer_.ElementScreenX(w.a), cy = layer_.ElementScreenY(w.b);
        const double x1 = layer_.ElementScreenX(sx), y1 = layer_.ElementScreenY(sy);
        const double x2 = layer_.ElementScreenX(ex), y2 = layer_.ElementScreenY(ey);
        if (!layer_.Mirrored) {
            CanvasArc(false, x1, y1, x2, y2, cx, cy);
        } else {
            CanvasArc(true, x2, y2, x1, y1, cx, cy);
        }
    }

    void ShapeStep(const GerberShape& e, const GerberShape& w, bool regionPiece) {
        if (!fill_) {
            if (regionPiece) return;
            const bool known =
                w.shapeType != ApertureShapeType::kNoAperture && w.shapeType != ApertureShapeType::kUnknown;
            CanvasSetPenColor(MapColor(known ? kColorGerberVector : kColorToolPathTop2));
            if (w.shapeType == ApertureShapeType::kLine && layer_.Rotated) return;
            CanvasSetPenWidth(0);
            Cross(e, e.a, e.b);
            if (w.kind == kObjectDraw && (e.a != e.c || e.b != e.d)) Cross(e, e.c, e.d);
            return;
        }
        if (regionPiece || w.kind == kObjectArc) return;
        CanvasSetPenColor(LineColor(w));
        switch (w.shapeType) {
            case ApertureShapeType::kMacroCircle:
                CanvasSetPenSize(PenSize(w.width));
                Dot(w.a + w.offsetX, w.b + w.offsetY);
                break;
            case ApertureShapeType::kLine: {
                std::vector<double> xy;
                for (int k = 0; k <= 4; ++k) xy.insert(xy.end(), {w.a + w.cornerX[k % 4], w.b + w.cornerY[k % 4]});
                PlaceFlash(w.a, w.b, xy);
                FillPolygon(xy, flash_, w.clear);
                EndFlashPlacement();
                if (w.innerCount == 1) {
                    CanvasSetPenColor(holeColor_);
                    CanvasSetPenSize(PenSize(w.inner1));
                    Dot(w.a, w.b);
                }
                break;
            }
            case ApertureShapeType::kPolygon:
            case ApertureShapeType::kMacroPolygon:
                DrawRegularPolygon(w);
                break;
            case ApertureShapeType::kOutline:
                DrawPointList(w);
                break;
            case ApertureShapeType::kMoire:
                DrawMoire(w);
                break;
            case ApertureShapeType::kThermal:
                DrawThermal(w);
                break;
            case ApertureShapeType::kNoAperture:
            case ApertureShapeType::kUnknown:
            case ApertureShapeType::kCircle:
            case ApertureShapeType::kObround:
            case ApertureShapeType::kRectangle:
                break;
        }
    }

    void Cross(const GerberShape& e, double x, double y) {
        const double hw = e.width / 2, hh = e.height / 2;
        double ax = x - hw, ay = y, bx = x + hw, by = y;
        double cx = x, cy = y - hh, dx = x, dy = y + hh;
        Turn(&ax, &ay);
        Turn(&bx, &by);
        Turn(&cx, &cy);
        Turn(&dx, &dy);
        Line(ax, ay, bx, by);
        Line(cx, cy, dx, dy);
    }

    // ---- the aperture shapes ---------------------------------------------
    // A regular polygon about the flash position, plus the flash offset for
    // a macro polygon (folded into the position on a turned layer).
    void DrawRegularPolygon(const GerberShape& w) {
        const int32_t n = std::min(w.vertices, kMaxPolygonCorners);
        if (n < 3) return;
        const double r = std::max(w.radius, 1.0) / 2;
        const bool offset = w.shapeType == ApertureShapeType::kMacroPolygon;
        const double cx = w.a + (offset ? w.offsetX : 0), cy = w.b + (offset ? w.offsetY : 0);
        std::vector<double> xy;
        for (int32_t k = 0; k <= n; ++k) {
            const double t = (k % n) * 2 * kPi / n - w.rotation;
            xy.insert(xy.end(), {cx + r * std::cos(t), cy + r * std::sin(t)});
        }
        PlaceFlash(w.a, w.b, xy);
        FillPolygon(xy, flash_, w.clear);
        EndFlashPlacement();
    }

    // The outline through its first kMaxCanvasOutlinePoints points (the
    // printed picture keeps them all).
    void DrawPointList(const GerberShape& w) {
        if (!w.outlinePoints || w.outlinePointCount < 2) return;
        const int32_t count = std::min(w.outlinePointCount, kMaxCanvasOutlinePoints);
        std::vector<double> xy;
        xy.reserve(2 * static_cast<size_t>(count) + 2);
        for (int32_t k = 0; k < count; ++k)
            xy.insert(xy.end(), {w.a + w.outlinePoints[2 * k], w.b + w.outlinePoints[2 * k + 1]});
        xy.insert(xy.end(), {xy[0], xy[1]});
        PlaceFlash(w.a, w.b, xy);
        FillPolygon(xy, flash_, w.clear);
        EndFlashPlacement();
    }

    // A flash's rotation on the board: its own, plus the layer's when the
    // layer is turned.
    double FlashAngle(double degrees) const { return degrees * kPi / 180 + (layer_.Rotated ? layer_.RotAngle : 0.0); }
    // Points (u, v) about the centre, turned by `a` as the layer turns its
    // points, filled in the colour rule of filled shapes.
    void FillTurned(double cx, double cy, double a, const std::vector<double>& uv, bool clear) {
        std::vector<double> xy;
        xy.reserve(uv.size() + 2);
        const double c = std::cos(a), s = std::sin(a);
        for (size_t k = 0; k <= uv.size(); k += 2) {
            const double u = uv[k % uv.size()], v = uv[k % uv.size() + 1];
            xy.insert(xy.end(), {cx + u * c + v * s, cy + v * c - u * s});
        }
        FillPolygon(xy, flash_, clear);
    }
    // A full circle of radius rho (dots) about the centre with the present pen.
    void Circle(double cx, double cy, double rho) {
        const double sx = layer_.ElementScreenX(cx + rho), sy = layer_.ElementScreenY(cy);
        CanvasArc(false, sx, sy, sx, sy, layer_.ElementScreenX(cx), sy);
    }

    // Rings as circles drawn with a pen of the ring's thickness, from the
    // outside in while the radius is not negative, then the two cross-hair
    // bars.  A thickness plus gap that is not positive gives one ring; the
    // count is bounded whatever the file says.
    void DrawMoire(const GerberShape& w) {
        const double cx = w.a + w.offsetX, cy = w.b + w.offsetY;
        const double thickness = MoireRingThickness(w), gap = MoireRingGap(w);
        double rho = (MoireOuterDiameter(w) - thickness) / 2;
        const int32_t rings = std::clamp(MoireRingCount(w), 0, kMaxMoireRings);
        CanvasSetPenColor(w.clear ? background_ : flash_);
        CanvasSetPenSize(PenSize(thickness));
        for (int32_t i = 0; i < rings && rho >= 0; ++i) {
            Circle(cx, cy, rho);
            if (!(thickness + gap > 0)) break;
            rho -= thickness + gap;
        }
        const double L = MoireCrossHairLength(w) / 2, T = MoireCrossHairThickness(w) / 2;
        for (int j = 0; j < 2; ++j)
            FillTurned(cx, cy, FlashAngle(MoireRotationDegrees(w)) + j * kPi / 2, {-L, -T, L, -T, L, T, -L, T},
                       w.clear);
    }

    // Four ring sectors between the gaps, filled exactly, so that the gaps
    // keep whatever lies under them (copper drawn before the flash stays,
    // as in the raster).  Gaps along the axes at rotation 0.
    void DrawThermal(const GerberShape& w) {
        const double cx = w.a + w.offsetX, cy = w.b + w.offsetY;
        const double ringWidth = ThermalRingWidth(w);
        const double outer = ThermalOuterDiameter(w) / 2, inner = outer - ringWidth;
        const double gap = std::max(ThermalGapWidth(w), 0.0);
        if (!(inner > 0) || !(outer > inner) || 2 * inner <= gap) return;
        const double rotation = -FlashAngle(ThermalRotationDegrees(w)) + kPi / 4;
        const double outerHalf = (kPi / 2 - 2 * std::asin(gap / (2 * outer))) / 2;
        const double innerHalf = (kPi / 2 - 2 * std::asin(gap / (2 * inner))) / 2;
        const int32_t steps = 24;
        std::vector<double> sectors[4], all;
        for (int q = 0; q < 4; ++q) {
            const double c = q * kPi / 2 + rotation;
            std::vector<double>& xy = sectors[q];
            for (int32_t k = 0; k <= steps; ++k) {
                const double t = c - outerHalf + k * 2 * outerHalf / steps;
                xy.insert(xy.end(), {cx + outer * std::cos(t), cy + outer * std::sin(t)});
            }
            for (int32_t k = 0; k <= steps; ++k) {
                const double t = c + innerHalf - k * 2 * innerHalf / steps;
                xy.insert(xy.end(), {cx + inner * std::cos(t), cy + inner * std::sin(t)});
            }
            xy.insert(xy.end(), {xy[0], xy[1]});
            all.insert(all.end(), xy.begin(), xy.end());
        }
        PlaceFlash(w.a, w.b, all);
        for (const std::vector<double>& xy : sectors) FillPolygon(xy, flash_, w.clear);
        EndFlashPlacement();
    }

    CNCVector& layer_;
    bool fill_;
    ColorWord trace_ = 0;
    ColorWord flash_ = 0;
    ColorWord background_ = 0;
    double extra_ = 0;
    double flashShiftX_ = 0, flashShiftY_ = 0;  // screen pixels, of a flash being placed
    bool negative_ = false;
    ColorWord holeColor_ = 0;  // of aperture holes: what lies under the flash
    // Screen points of the region being collected; grows as needed.
    std::vector<CanvasPoint> region_;
    uint8_t regionClear_ = 0;
    std::vector<CanvasPoint> screen_;
    std::vector<double> outline_;
};

}  // namespace

void CNCVector::DrawElements(int32_t mode) {
    if (!ArrayVectorInfo || (View.ViewFlags & kHideLayerFlag)) return;
    const bool fill = mode == kFillMode;
    const uint32_t savedFlags = BoardView.CurrentViewFlags;
    if (fill) {
        BoardView.CurrentViewFlags &= ~static_cast<uint32_t>(kViewThinToolPen);
    } else {
        CanvasSetPenColor(MapColor(kColorGerberVector));
    }
    ElementPainter(*this, fill).Run();
    BoardView.CurrentViewFlags = savedFlags;
}
