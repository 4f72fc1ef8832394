// The frames of rectangles dragged on one item (the rub-out rectangle of
// "Select Rubout region" and the contour rectangle of the mechanical edit
// mode), drawn through the item's own mapping as XOR outlines, and the
// mechanical edit mode on the canvas: a press toggles the contour under it
// or starts a contour rectangle, whose drag selects the contours inside.

#define QT_NO_KEYWORDS

#include <QPolygon>
#include <algorithm>

#include "app/boarddraw/qt/TFormPaint.h"
#include "app/core/ColorMap.h"
#include "app/core/TRect.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/CanvasService.h"
#include "app/joblayer/CNCObject.h"
#include "app/mainwindow/MechanicalContours.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"

namespace {

void StartRect(PendingRegionRect& pending, int x, int y, CNCObj* item) {
    pending = PendingRegionRect{x, y, {x, y, x, y}, item};
}

void SpanRect(PendingRegionRect& pending, int x, int y) {
    pending.rect[0] = pending.startX;
    pending.rect[1] = pending.startY;
    pending.rect[2] = x;
    pending.rect[3] = y;
}

}  // namespace

// ---- the frames ----------------------------------------------------------------------

// The pending rectangle taken to the item's board rectangle and drawn back
// through the item's layer: the frame lies where the item will take the
// region, clamped to its raster.
std::vector<OverlayShape> TFormCNC::RegionFrameShapes(const PendingRegionRect& pending) {
    double board[4];
    if (!ScreenRectToBoardRect(pending.item, pending.rect, board)) return {};
    ScreenRotation = view_.rotation;
    ScreenRotationHeight = view_.rotationA;
    ScreenRotationWidth = view_.rotationB;
    const CNCVector& layer = *pending.item->Layer()->CopperLayer();
    const double dpi = view_.dotsPerInch;
    const double xs[4] = {board[0], board[2], board[2], board[0]};
    const double ys[4] = {board[1], board[1], board[3], board[3]};
    QPolygon outline;
    for (int k = 0; k < 4; ++k) {
        double x = xs[k] * dpi, y = ys[k] * dpi;
        layer.WorldToScreen(&x, &y);
        outline << QPoint(static_cast<int>(x), static_cast<int>(y));
    }
    OverlayShape shape;
    shape.isRect = false;
    shape.polygon = outline;
    shape.color = MapColor(kColorSelectionRectangle);
    return {shape};
}

// Draws the frame of a pending rectangle, or erases it when it is shown;
// false while no rectangle is pending or the table is empty.
bool TFormCNC::ToggleRegionFrame(const PendingRegionRect& pending, XorOverlay& frame) {
    if (!pending.item || ObjectCount == 0) return false;
    if (frame.shown)
        HideOverlay(frame);
    else
        ShowOverlay(frame, RegionFrameShapes(pending));
    return true;
}

bool TFormCNC::DrawRuboutRegionFrame() {
    return ToggleRegionFrame(input_.ruboutRect, overlays_.ruboutFrame);
}

bool TFormCNC::DrawSelectionRegionFrame() {
    return ToggleRegionFrame(input_.contourRect, overlays_.contourFrame);
}

// ---- the rub-out rectangle ------------------------------------------------------------

// The copper item under the press, else a raster image item, takes
// the rectangle; elsewhere no rectangle starts.
bool TFormCNC::BeginRegionDrag(int x, int y, int vx, int vy) {
    CNCObj* item = ObjectAtViewPoint(vx, vy, LayerKind::kCopper, false);
    if (!item) item = ObjectAtViewPoint(vx, vy, LayerKind::kRasterImage, false);
    if (!item) return false;
    regionDrag_ = true;
    input_.bandStartX = vx;
    input_.bandStartY = vy;
    input_.band[0] = input_.band[2] = vx;
    input_.band[1] = input_.band[3] = vy;
    StartRect(input_.ruboutRect, x, y, item);
    if (canvas_) canvas_->setCursor(Qt::SizeAllCursor);
    return true;
}

void TFormCNC::MoveRegionDrag(int x, int y) {
    HideOverlay(overlays_.ruboutFrame);
    SpanBandTo(x, y);
    SpanRect(input_.ruboutRect, x, y);
    DrawRuboutRegionFrame();
}

void TFormCNC::ForgetRegionDrag() {
    HideOverlay(overlays_.ruboutFrame);
    input_.ruboutRect = PendingRegionRect{};
    regionDrag_ = false;
}

// ---- the mechanical edit mode on the canvas ------------------------------------------------

void TFormCNC::MechanicalMouseDown(Qt::KeyboardModifiers shift, int x, int y, int vx, int vy) {
    CNCObj* item = ObjectAtViewPoint(vx, vy, LayerKind::kMechanical, false);
    CNCVector* contours = MechanicalLayer(item);
    if (!contours) return;
    RefreshCurrentViewRecord();
    item->UpdateView(nullptr);
    if (contours->ClickContourAt(x, y, true)) {
        RedrawSharingItems(item, false);
        if (ProgramMainSettings().mro && !IsLongOperationRunning()) RecomputeAllToolpaths();
        return;
    }
    StartRect(input_.contourRect, x, y, item);
    if (canvas_) canvas_->setCursor(Qt::SizeAllCursor);
    if (!(shift & Qt::ControlModifier)) SelectMechanicalContours(true, false, false);
}

void TFormCNC::MechanicalMouseMove(int x, int y) {
    if (!input_.contourRect.item) return;
    HideOverlay(overlays_.contourFrame);
    SpanRect(input_.contourRect, x, y);
    const int32_t* r = input_.contourRect.rect;
    const bool changed = HighlightMechanicalContourAt(r[0], r[1], r[2], r[3]);
    if (changed) RepaintAll();
    DrawSelectionRegionFrame();
}

void TFormCNC::MechanicalMouseUp() {
    HideOverlay(overlays_.contourFrame);
    input_.contourRect = PendingRegionRect{};
}

// Every outline item selects the contours inside the canvas rectangle; once
// one changed, the first shared layer from there on is redrawn in each of
// its items.
bool TFormCNC::HighlightMechanicalContourAt(int x0, int y0, int x1, int y1) {
    if (!mechanicalEdit_) return false;
    RefreshCurrentViewRecord();
    const TRect rect{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
    int total = 0;
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        CNCVector* contours = MechanicalLayer(item);
        if (!contours) continue;
        item->UpdateView(nullptr);
        total += contours->SelectContoursInRect(rect, false);
        if (total != 0 && SharedLayer(item)) {
            RedrawSharingItems(item, false);
            break;
        }
    }
    return total != 0;
}
