// Where a job layer lies on the desk and how it is drawn: its position, its
// view record handed to every vector layer, the two drawing passes with the
// clip rectangle in layer units, its sizes and path lengths, the rotation,
// and the operator's rub-out regions (board rectangles in inches).
//
// GUI thread: placement and drawing never run while a job of the layer
// builds or releases a vector layer.

#include <algorithm>
#include <cmath>

#include "app/boarddraw/LayerDrawContext.h"
#include "app/boarddraw/RegionMarkers.h"
#include "app/core/TRect.h"
#include "app/gerber/CNCGerber.h"
#include "app/joblayer/CNCObject.h"
#include "app/joblayer/JobCounters.h"
#include "app/joblayer/JobLayerGlobals.h"
#include "app/writers/WriterGlobals.h"

namespace {

constexpr ColorWord kRegionBlue = 0xFF0000;
constexpr ColorWord kRegionGreen = 0x008000;
constexpr int32_t kRegionMarkerSize = 5;

int32_t Trunc(double v) {
    return ScreenTrunc(v);
}

// Runs a drawing of a layer on that layer's canvas (when it has one) as one
// batch, then gives the board canvas back.
template <class Drawing>
void DrawOnCanvasOf(CNCVector& layer, Drawing draw) {
    CanvasDevice* saved = BoardCanvas;
    if (layer.Canvas) BoardCanvas = layer.Canvas;
    BeginCanvasDrawing();
    draw();
    EndCanvasDrawing();
    BoardCanvas = saved;
}

}  // namespace

bool CNCObject::SetOrigin(double x, double y) {
    PositionX = x;
    PositionY = y;
    BottomUp = BoardView.BottomView && LayerGroup == 1 ? 1 : 0;
    return UpdateView(nullptr);
}

bool CNCObject::UpdateView(const ViewRecord* view) {
    if (view) View = *view;
    View.LayerGroup = LayerGroup;
    // Every layer lies at the item's place: the tool width in the view
    // record sizes what is drawn, never where (a margin added here moved
    // the board whenever a view carried another width).
    View.ViewItemX = PositionX;
    View.ViewItemY = PositionY;
    CNCVector* copper = copperVector_.get();
    CNCVector* t1 = toolVector_[0].get();
    for (int t = 0; t < kTools; ++t) {
        CNCVector* layer = toolVector_[t].get();
        if (!layer) continue;
        // The loader keeps a tool layer's Gerber offset as its origin, so the
        // offset against the copper layer holds both differences.
        if (copper) {
            layer->SetRelativeOffset(copper->PositionX - layer->PositionX + copper->BaseOriginX - layer->BaseOriginX,
                                     copper->PositionY - layer->PositionY + copper->BaseOriginY - layer->BaseOriginY);
        } else {
            layer->SetRelativeOffset(0, 0);
        }
        SetupLayerDrawContext(*layer, LayerKind::kUnset, View);
        // A tool layer made from Gerber elements holds its contours and
        // rub-out paths in the elements' frame with the path origin added,
        // not in raster pixels: they lie on the copper when mapped like the
        // elements, without the raster's origin.
        if (layer->ArrayVectorInfo) {
            layer->ScreenOffsetX = layer->ScreenOriginX;
            layer->ScreenOffsetY = layer->ScreenOriginY;
            layer->ScreenOffsetYMirrored = layer->ScreenOriginYMirrored;
        }
    }
    if (copper) {
        if (Kind == LayerKind::kCopper || IsImportedLayerKind(Kind)) {
            if (t1) {
                copper->SetRelativeOffset(copper->BaseOriginX - t1->BaseOriginX + copper->PositionX - t1->PositionX,
                                          copper->BaseOriginY - t1->BaseOriginY + copper->PositionY - t1->PositionY);
            } else {
                copper->SetRelativeOffset(copper->BaseOriginX, copper->BaseOriginY);
            }
        }
        SetupLayerDrawContext(*copper, Kind, View);
    }
    ScreenX = PositionX * View.ViewScaleX + std::trunc(View.ViewScreenOriginX + View.ViewScrollX) + 0.5;
    ScreenY = PositionY * View.ViewScaleY + std::trunc(View.ViewScreenOriginY + View.ViewScrollY) + 0.5;
    ScreenYMirrored = View.ViewScaleY * (View.ViewBoardHeight - PositionY) + View.ViewScreenOriginY - View.ViewScrollY;
    BottomUp = BoardView.BottomView && LayerGroup == 1 ? 1 : 0;
    if (BoardView.PickAndPlaceShowsBottom) BottomUp = 1;
    if (StencilFlag) BottomUp = 0;
    return BoardView.PickAndPlaceShowsBottom;
}

bool CNCObject::RefreshView() {
    UpdateView(nullptr);
    return true;
}

double CNCObject::LayerX() const {
    const CNCVector* t1 = toolVector_[0].get();
    const double shift = t1 ? t1->BaseOriginX - t1->OriginX : 0;
    return std::floor(PositionX + shift + 0.5);
}

double CNCObject::LayerY() const {
    const CNCVector* t1 = toolVector_[0].get();
    const double shift = t1 ? t1->BaseOriginY - t1->OriginY : 0;
    return std::floor(PositionY + shift + 0.5);
}

TRect CNCObject::ClipToLayer(const TRect& clip) const {
    const double LX = std::trunc(LayerX()), LY = std::trunc(LayerY());
    const double sx = std::floor(std::abs(std::trunc(LX - PositionX)) * View.ViewScaleX + 0.5);
    const double sy = std::floor(std::abs(std::trunc(LY - PositionY)) * View.ViewScaleY + 0.5);
    // The widest insulation tool's width: slot 0's, the route width, at least.
    const double toolDots = LargestToolDiameter().Dots(View.ViewResolution);
    const double M = Kind == LayerKind::kMechanical ? View.ViewOutlineWidth : toolDots;
    const double Mx = std::trunc(M * View.ViewScaleX + 2), My = std::trunc(M * View.ViewScaleY + 2);
    const double ox = std::trunc(View.ViewScreenOriginX + View.ViewScrollX);
    const double oy = std::trunc(View.ViewScreenOriginY + View.ViewScrollY);
    const double k = View.ViewInverseScale;
    TRect out;
    out.left = Trunc(k * (clip.left - sx - Mx - ox) - LX + 0.5);
    out.right = Trunc(k * (clip.right + sx + Mx - ox) - LX + 0.5);
    if (!BottomUp) {
        out.top = Trunc(k * (clip.top - sy - My - oy) - LY + 0.5);
        out.bottom = Trunc(k * (clip.bottom + sy + My - oy) - LY + 0.5);
    } else {
        const double H = View.ViewMirrorHeight;
        const double oy2 = View.ViewScreenOriginY + 0.5 - View.ViewScrollY;
        out.bottom = Trunc(H - LY - (clip.top - sy - My - oy2) * k);
        out.top = Trunc(H - LY - (clip.bottom + sy + My - oy2) * k);
    }
    return out;
}

bool CNCObject::Draw(const TRect* clip, int32_t passArgument) {
    RefreshView();
    TRect converted{};
    const TRect* layerClip = nullptr;
    if (clip) {
        converted = ClipToLayer(*clip);
        layerClip = &converted;
    }
    const uint32_t F = View.ViewFlags;
    const bool regionsQuiet = (F >> 16) & 0x4;  // bit 2 of the flag word's third byte
    CNCVector* copper = copperVector_.get();
    CNCVector* t1 = toolVector_[0].get();
    if (copper) {
        const bool side =
            Kind == LayerKind::kCopper && LayerGroup == BoardView.ViewSide && (LayerGroup == 0 || LayerGroup == 1);
        copper->Draw(F | kViewFirstPass, layerClip, passArgument, side ? 1 : 0);
    }
    for (int t = kTools - 1; t >= 1; --t)
        if (toolVector_[t] && BoardView.ToolDisplay[t])
            toolVector_[t]->Draw(F | kViewFirstPass, layerClip, passArgument, 0);
    if (t1) t1->Draw(F | kViewFirstPass, layerClip, passArgument, 0);
    if (RubOutRegionCount > 0 && t1 && (!regionsQuiet || RubOutRegionChangeCount.load() != 0)) {
        for (int i = 0; i < std::min(RubOutRegionCount, kMaxRubOutRegions); ++i)
            DrawRuboutRegionMarker(RubOutRegions[i]);
    }
    const bool rubOutShown = t1 && BoardView.RuboutDisplay;
    if (((F >> 8) & 0x20) && rubOutShown) DrawOnCanvasOf(*t1, [&] { t1->DrawRuboutPaths(1); });
    const bool forced = WriterGlobals.Programs.ForcedInsulation;
    if (BoardView.ForcedInsulationDisplay && copper) {
        if (forced) DrawOnCanvasOf(*copper, [&] { copper->DrawForcedInsulation(layerClip); });
        // The joined result of copper and T1 goes through the T1 layer's mapping.
        if ((forced || BoardView.JoinedCopperDisplay) && t1 && !BoardView.BottomView && !regionsQuiet)
            DrawOnCanvasOf(*t1, [&] { t1->DrawPathList(copper->PolyVector.PolyPaths3, BoardView.JoinedPathColor, 4); });
    }
    if (t1) t1->Draw(F | kViewSecondPass, layerClip, passArgument, 0);
    for (int t = kTools - 1; t >= 1; --t)
        if (toolVector_[t] && BoardView.ToolDisplay[t])
            toolVector_[t]->Draw(F | kViewSecondPass, layerClip, passArgument, 0);
    if (((F >> 8) & 0x80) && rubOutShown) DrawOnCanvasOf(*t1, [&] { t1->DrawRuboutPaths(0); });
    return true;
}

int32_t CNCObject::SizeDots(bool height) const {
    const int32_t stored = height ? HeightDots : WidthDots;
    const CNCVector* t1 = toolVector_[0].get();
    if (SourceKind == kScaledBitmapSource && t1)
        return static_cast<int32_t>(std::floor(stored * (height ? t1->RasterScaleY : t1->RasterScaleX) + 0.5));
    if (ImportTag == 0) return stored;
    // With the import border: the Gerber extent and the routing tool width.
    const CNCGerber* g = toolGerber_[0] ? toolGerber_[0].get() : copperGerber_.get();
    if (!g) return stored;
    const double extent = height ? g->maxY - g->minY : g->maxX - g->minX;
    const double route = OperationTools().insulation[0].Dots(View.ViewResolution);
    return static_cast<int32_t>(std::floor(route + extent + 2.5 + 0.5));
}

int32_t CNCObject::GetWidthDots() const {
    return SizeDots(false);
}

int32_t CNCObject::GetHeightDots() const {
    return SizeDots(true);
}

double CNCObject::GetPathLength(int i, bool recompute) {
    if (i < 0 || i >= kTools) return 0.0;
    const double R = View.ViewResolution > 0 ? View.ViewResolution : 1000;
    CNCVector* t1 = toolVector_[0].get();
    if (!t1) return 0.0;  // a vector-text program has no length of its own yet
    if (PathLengthInch[i] > 0 && !recompute) return PathLengthInch[i];
    if (i == 0) {
        PathLengthInch[0] = t1->TotalPathLength() / R;
        return PathLengthInch[0];
    }
    PathLengthInch[i] = 0;
    const CNCVector* layer = toolVector_[i].get();
    if (layer && ToolTraced[i].load() && OperationTools().enabled[i]) PathLengthInch[i] = layer->TotalPathLength() / R;
    return PathLengthInch[i];
}

bool CNCObject::SetRotation(double angle, double centreX, double centreY) {
    if (copperVector_) copperVector_->SetRotation(angle, centreX, centreY);
    for (auto& layer : toolVector_)
        if (layer) layer->SetRotation(angle, centreX, centreY);
    return true;
}

// ---- rub-out regions -----------------------------------------------------

bool CNCObject::AddRuboutRegion(const RubOutRegion& region) {
    if (RubOutRegionCount >= kMaxRubOutRegions) return false;
    RubOutRegions[RubOutRegionCount++] = region;
    return true;
}

bool CNCObject::GetRuboutRegion(int i, RubOutRegion& out) const {
    if (i < 0 || i >= RubOutRegionCount || !toolVector_[0]) return false;
    out = RubOutRegions[i];
    return true;
}

bool CNCObject::GetRuboutRegionRect(int i, TRect& out) const {
    RubOutRegion region{};
    if (!GetRuboutRegion(i, region)) return false;
    const double r[4] = {region.left, region.top, region.right, region.bottom};
    toolVector_[0]->WorldRectToBitmap(out, r);
    return true;
}

bool CNCObject::DeleteRuboutRegion(int i) {
    if (i < 0 || i >= RubOutRegionCount) return false;
    std::copy(RubOutRegions + i + 1, RubOutRegions + RubOutRegionCount, RubOutRegions + i);
    --RubOutRegionCount;
    RubOutRegions[RubOutRegionCount] = RubOutRegion{};
    if (RubOutRegionCount == 0) ResetRubOutResults();
    return true;
}

bool CNCObject::DeleteAllRuboutRegions() {
    const bool had = RubOutRegionCount > 0;
    ResetRubOutResults();
    RubOutRegionCount = 0;
    return had;
}

int CNCObject::DrawRuboutRegionMarker(const RubOutRegion& region) {
    CNCVector* t1 = toolVector_[0].get();
    if (!t1) return 0;
    const double r[4] = {region.left, region.top, region.right, region.bottom};
    double c[8];
    t1->WorldRectCorners(c, r);
    CanvasPoint corners[4];
    for (int k = 0; k < 4; ++k)
        corners[k] = {ScreenRound(t1->ScreenXOf(c[2 * k])), ScreenRound(t1->ScreenYOf(c[2 * k + 1]))};
    CanvasDevice* saved = BoardCanvas;
    if (t1->Canvas) BoardCanvas = t1->Canvas;
    BeginCanvasDrawing();
    DrawObjectMarker(LayerGroup == 1 ? kRegionBlue : kRegionGreen, corners, kRegionMarkerSize, 1);
    BoardCanvas = saved;
    return 1;
}

int CNCObject::ComputeRubOut(int32_t parameter, const RubOutSiblings& siblings) {
    joblayer::BeginLoad();
    const bool result = BuildRubOut(parameter, siblings);
    joblayer::EndLoad();
    return result ? 1 : 0;
}

int32_t CNCObject::WriteRuboutProgram(int32_t slot, bool mirror, int32_t passArgument) {
    CNCVector* t1 = toolVector_[0].get();
    if (!t1 || slot < 0 || slot >= kRubOutSlots) return 0;
    Tarray* paths = t1->PolyVector.Rubout[slot].Contours;
    if (!paths) return 0;
    // Rub-out points are dots without the path origin, which the layer's
    // contours hold: it is added, so that both are written in one frame.
    return t1->WriteRuboutGCode(paths, mirror, t1->PathOffsetY + RotationParameter1,
                                t1->PathOffsetX + RotationParameter2, slot, passArgument);
}
