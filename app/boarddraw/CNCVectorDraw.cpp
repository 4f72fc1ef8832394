// The view mapping of a layer and the entry of its drawing: the layer's copy
// of the pass's view record, its screen mapping, the clip rectangle, and
// what CNCVector::Draw draws for the view flags.

#include <cmath>

#include "app/boarddraw/LayerDrawContext.h"
#include "app/boarddraw/PncTextDrawing.h"
#include "app/core/ColorMap.h"
#include "app/core/TRect.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/CanvasService.h"
#include "app/geometry/DeskMargins.h"
#include "app/geometry/MirroredView.h"

// One record for the whole program: Draw and the breakout tab drawing read their options from it,
// whichever layer they draw.
BoardViewOptions BoardView;

namespace {

// Colour words hold red in the lowest byte: here red is FF, green D7 and blue 00.
constexpr ColorWord kGold = 0x00D7FF;
// In screen pixels, added after the mapping, so the marker keeps its size at every zoom.
constexpr int32_t kMarkerArm = 12;

}  // namespace

// Gives 0 for a kind that is not imported. The table is indexed by the distance from
// kTopRubOutRegions, so the imported kinds must stay consecutive from there and number no more
// than its 14 entries. A kind two places after the first gets entry 2, 0x000080.
uint32_t ObjectKindColor(LayerKind kind) {
    // The imported kinds in their order; the spare kind in the colour of
    // the other region layers.
    static const uint32_t kColors[] = {0x0080FF, 0x800000, 0x000080, 0x0080DF, 0xDF8000, 0xFFFFEF, 0xEFFFFF,
                                       0x0080BF, 0xBF8000, 0x0080FF, 0x0080FF, 0x0080FF, 0x00A0FF, 0x0080FF};
    if (!IsImportedLayerKind(kind)) return 0;
    return kColors[LayerKindNumber(kind) - LayerKindNumber(LayerKind::kTopRubOutRegions)];
}

// Must run before Draw, which takes its scales and screen offsets from the fields set here. The
// trace and flash palettes are shared, not part of the layer, so a layer should be drawn before
// the next one is set up.
void SetupLayerDrawContext(CNCVector& layer, LayerKind kind, const ViewRecord& view) {
    layer.ObjectKind = kind;
    if (IsImportedLayerKind(kind)) {
        const uint32_t color = ObjectKindColor(kind);
        LayerTracePalette[0] = LayerTracePalette[1] = color;
        LayerFlashPalette[0] = LayerFlashPalette[1] = color;
    } else {
        UpdateLayerPalettes();
    }
    // A copy: the shifts and scales applied to it below leave the caller's record as it was, ready
    // for the next layer.
    layer.View = view;
    layer.Canvas = view.ViewCanvas;
    layer.ViewOriginX = view.ViewScreenOriginX;
    layer.ViewOriginY = view.ViewScreenOriginY;
    layer.ViewScrolledX = ScreenTrunc(view.ViewScreenOriginX + view.ViewScrollX);
    layer.ViewScrolledY = ScreenTrunc(view.ViewScreenOriginY + view.ViewScrollY);
    layer.OriginX = layer.BaseOriginX;
    layer.OriginY = layer.BaseOriginY;
    layer.RelOffsetDrawnX = layer.RelOffsetX;
    layer.RelOffsetDrawnY = layer.RelOffsetY;
    ViewRecord& copy = layer.View;
    if (!layer.Rotated) {
        copy.ViewItemX += layer.OriginX;
        copy.ViewItemY += layer.OriginY;
    } else {
        // Turns a vector about zero. With RotCos 0 and RotSin 1, (3, 0) becomes (0, -3).
        auto turn = [&](double x, double y, double* outX, double* outY) {
            *outX = y * layer.RotSin + x * layer.RotCos;
            *outY = y * layer.RotCos - x * layer.RotSin;
        };
        double ox, oy;
        turn(layer.OriginX, layer.OriginY, &ox, &oy);
        turn(layer.RelOffsetX, layer.RelOffsetY, &layer.RelOffsetDrawnX, &layer.RelOffsetDrawnY);
        copy.ViewItemX += ox;
        copy.ViewItemY += oy;
    }
    // The view gives a width of its own only as an override; the layers
    // draw their route-width pens thin otherwise.
    layer.DrawToolDiameter = layer.PenOverride ? view.ViewPenWidthOverride : 0;

    // A mirrored layer turns Y over about the mirror base; the scroll offset
    // moves it with the rest of the view.
    const double mirrorBase = MirroredViewBase(copy);
    // Screen position of the layer's origin. With a scrolled origin of 100, an item position of 2
    // and a scale of 50 it is 200.5.
    layer.ScreenOriginX = layer.ViewScrolledX + copy.ViewItemX * copy.ViewScaleX + 0.5;
    layer.ScreenOriginY = layer.ViewScrolledY + copy.ViewItemY * copy.ViewScaleY + 0.5;
    layer.ScreenOriginYMirrored =
        copy.ViewScreenOriginY + (mirrorBase - copy.ViewItemY) * copy.ViewScaleY + 0.5 + copy.ViewScrollY;
    // Both the plain and the mirrored Y values are computed; this flag picks between them in the
    // mapping functions.
    layer.Mirrored = DrawnMirrored(copy.PaletteIndex) ? 1 : 0;
    const double dx = layer.RelOffsetDrawnX - layer.OriginX;
    const double dy = layer.RelOffsetDrawnY - layer.OriginY;
    // Moves from the origin to the relative offset. On a layer that is not rotated OriginX cancels
    // out, because it was added to ViewItemX above and is subtracted in dx.
    layer.ScreenOffsetX = dx * copy.ViewScaleX + layer.ScreenOriginX;
    layer.ScreenOffsetY = dy * copy.ViewScaleY + layer.ScreenOriginY;
    layer.ScreenOffsetYMirrored =
        copy.ViewScreenOriginY + (mirrorBase - (dy + copy.ViewItemY)) * copy.ViewScaleY + copy.ViewScrollY + 0.5;
    // Comes after the screen origins and offsets, so the raster scale stretches the layer's own
    // coordinates without moving its place on the screen. Done earlier, it would shift the layer
    // as well.
    if (layer.RasterScaled == 1) {
        copy.ViewScaleX *= layer.RasterScaleX;
        copy.ViewScaleY *= layer.RasterScaleY;
    }
    // The scale a canvas point is mapped back with (ScreenToWorld).
    layer.ViewScaleX = copy.ViewScaleX;
    layer.ViewScaleY = copy.ViewScaleY;
}

// Maps a layer coordinate through the relative offset. With a scale of 0.1 and an offset of 20.5,
// x = 300 lands at 50.5.
double CNCVector::ScreenXOf(double x) const {
    return x * View.ViewScaleX + ScreenOffsetX;
}

// A mirrored layer counts Y the other way: with a scale of 0.1 and a mirrored offset of 400, y =
// 300 lands at 370.
double CNCVector::ScreenYOf(double y) const {
    return Mirrored ? -y * View.ViewScaleY + ScreenOffsetYMirrored : y * View.ViewScaleY + ScreenOffsetY;
}

// Unlike ScreenXOf this adds the layer's position and starts from the screen origin, which leaves
// out the relative offset. The two are not interchangeable.
double CNCVector::ElementScreenX(double x) const {
    return (x + PositionX) * View.ViewScaleX + ScreenOriginX;
}

double CNCVector::ElementScreenY(double y) const {
    return Mirrored ? -(y + PositionY) * View.ViewScaleY + ScreenOriginYMirrored
                    : (y + PositionY) * View.ViewScaleY + ScreenOriginY;
}

// Turns the point in place about (cx, cy). With RotCos 0 and RotSin 1, (13, 10) about (10, 10)
// becomes (10, 7). The new X waits in u because the Y formula still needs the old one.
void CNCVector::TurnPoint(double* x, double* y, double cx, double cy) const {
    const double u = (*x - cx) * RotCos + (*y - cy) * RotSin + cx;
    *y = (*y - cy) * RotCos - (*x - cx) * RotSin + cy;
    *x = u;
}

// Widens the rectangle by a margin that grows with the zoom; null turns clipping off. At a scale
// of 0.25 the margin is 1 + 2 = 3. With Mode set and a resolution of 1000 another 34 is added,
// which makes 37.
void CNCVector::SetClipRect(const TRect* rect) {
    if (!rect) {
        ClipValid = 0;
        return;
    }
    int32_t m = ScreenTrunc(std::floor(2 * View.ViewScaleX + 0.5)) + 2;
    if (Mode != 0) m = ScreenTrunc(std::floor((0.125 * View.ViewResolution + 1) * View.ViewScaleX + 2 + 0.5) + m);
    ClipRect[0] = rect->left - m;
    ClipRect[1] = rect->top - m;
    ClipRect[2] = rect->right + m;
    ClipRect[3] = rect->bottom + m;
    // With an extended desk the rectangle is filled in but marked as not valid, so test ClipValid
    // before using ClipRect.
    ClipValid = ExtendedDeskHeight != 0 ? 0 : 1;
}

// A layer whose ToolNumber is 0 draws both passes in one call; others draw the passes named in
// flags. Later steps paint over earlier ones, so the order below decides what stays visible.
bool CNCVector::Draw(uint32_t flags, const TRect* clip, int32_t componentArgument, uint8_t mergeArgument) {
    const bool allPasses = ToolNumber == 0;
    const bool pass1 = allPasses || (flags & kViewFirstPass);
    const bool pass2 = allPasses || (flags & kViewSecondPass);
    const bool pathLayer = Mode != 0;
    SetClipRect(clip);
    // BoardCanvas is shared by all drawing, so the layer's own canvas is put in for this call and
    // the former one is restored at the end.
    CanvasDevice* savedCanvas = BoardCanvas;
    if (Canvas) BoardCanvas = Canvas;
    BeginCanvasDrawing();
    if (pass1) {
        if (pathLayer) {
            const bool thin = BoardView.CurrentViewFlags & kViewThinToolPen;
            // A pen of width 0 is the thin one. Otherwise a diameter of 20 at a pen scale of 0.25
            // gives a width of 5.
            CanvasSetPenWidth(thin ? 0 : std::max(0, ScreenRound(DrawToolDiameter * View.ViewPenScale)));
        }
        // Either of the two bits in the mask is enough.
        if (flags & (pathLayer ? 0x140u : 0x5u)) DrawChains();
        CanvasSetPenWidth(0);
        if (pathLayer) {
            if (flags & kViewPathElements) DrawElements(1024);
        } else if (View.ViewFlags & kViewFilled) {
            // The merge mode is a global setting. It covers the fill alone and goes back to 0
            // before the vectors are drawn over it.
            CanvasMergeMode = BoardView.LayerMergeOption ? mergeArgument : 0;
            BeginCanvasDrawing();
            DrawElements(IsHoleLayerKind(ObjectKind) ? 16 : 0x10000);
            EndCanvasDrawing();
            CanvasMergeMode = 0;
            BeginCanvasDrawing();
            if (flags & kViewElementVectors) DrawElements(16);
        } else if (flags & kViewElementVectors) {
            DrawElements(16);
        }
    }
    if (pathLayer) {
        // Outline and centre lines exclude each other: when one call asks for both in both passes,
        // the outline is drawn.
        if (pass1 && (flags & kViewToolOutline)) {
            DrawToolOutline();
        } else if (pass2 && (flags & kViewCentreLines)) {
            DrawToolpaths(false);
        }
    }
    // Components belong to the first pass: the board item draws its copper
    // layer in that pass only.
    if (pass1 && PickAndPlaceList) DrawComponents(componentArgument);
    if (pass1 && LoadedProgram) DrawGCodeRecords();
    if (pass1 && (flags & (pathLayer ? 0x800u : 0x20u))) DrawArcList();
    if (pass2 && ForcedInsulationPaths) DrawForcedInsulation(clip);
    if (pass2 && HasPncProgram()) {
        BeginCanvasDrawing();
        DrawPncProgram(*this);
        EndCanvasDrawing();
    }
    // A negative index asks for all tabs; with 0 or more DrawBreakoutTabs returns without drawing.
    if (pass2 && !BreakoutTabs.empty()) DrawBreakoutTabs(-1);
    // A path layer with ToolNumber 2 qualifies when the first-pass flag is set, and a board layer
    // when its ToolNumber is 0. Kinds after kCopper and the unset kind qualify in every call.
    const bool markerKind = (pathLayer && (flags & kViewFirstPass) && ToolNumber == 2) ||
                            ObjectKind > LayerKind::kCopper || ObjectKind == LayerKind::kUnset ||
                            (!pathLayer && ToolNumber == 0);
    if (BoardView.OriginMarkerOption && !BoardView.CncModeActive && markerKind) {
        double x = PositionX, y = PositionY;
        // The marker follows a rotated layer: its position is turned before it is mapped to the
        // screen.
        if (Rotated) TurnPoint(&x, &y, RotCentre2X, RotCentre2Y);
        const int32_t e = ScreenRound(ScreenXOf(x));
        const int32_t g = ScreenRound(ScreenYOf(y));
        CanvasSetPenColor(kGold);
        CanvasSetPenWidth(0);
        CanvasStartPolyline(e - kMarkerArm, g);
        CanvasAddPoint(e + kMarkerArm, g);
        CanvasStartPolyline(e, g - kMarkerArm);
        CanvasAddPoint(e, g + kMarkerArm);
        // Joins the four ends of the cross into a diamond and returns to the start to close it.
        // For a centre of (100, 50) it runs (100, 62), (88, 50), (100, 38), (112, 50), (100, 62).
        CanvasStartPolyline(e, g + kMarkerArm);
        CanvasAddPoint(e - kMarkerArm, g);
        CanvasAddPoint(e, g - kMarkerArm);
        CanvasAddPoint(e + kMarkerArm, g);
        CanvasAddPoint(e, g + kMarkerArm);
    }
    EndCanvasDrawing();
    BoardCanvas = savedCanvas;
    return true;
}
