// The selection of board items, the XOR overlays that mark it (item and
// group frames, the desk frame, the rubber band) and the editing commands of
// the objects menu: delete, group, ungroup, clone, side and drawing order.
//
// Every overlay keeps the shapes it drew; erasing draws exactly those shapes
// again, so a hide and a show always leave the frame buffer as it was.  The
// frame buffer's paint and scroll erase the shown overlays first and draw
// them again from the present state afterwards.

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/boarddraw/qt/TFormPaint.h"
#include "app/core/JobToolWidths.h"
#include "app/geometry/DeskMargins.h"
#include "app/mainwindow/BoardItemDrawing.h"
#include "app/mainwindow/BoardSelection.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/ServiceStandIns.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/CNCObjGroup.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"
#include "app/project/UndoJournal.h"

namespace {

// Maintains which board items are selected, marks them with frames drawn into the frame buffer,
// and carries out the editing commands on them. A command typically takes the frames down, changes
// the flags or the order in ObjectTable, and puts the frames back, which computes them afresh from
// the new state. Bounds and hit tests depend on the shared CurrentViewRecord, so it is refreshed
// before they are read. Commands that record an undo step do so before they change the table, and
// captions, tree and menus are brought up to date last.
constexpr int kColorBorder = 11;
// Shared by the clone command and its menu entry: with 4095 objects cloning is still offered, with
// 4096 it is not.
constexpr int kCloneLimit = 4096;

// One bit per overlay, so that a set of them fits in an int: desk frame and band together are 4 +
// 8 = 12. SuspendOverlays returns such a mask and ResumeOverlays takes it.
enum OverlayBit {
    kItemFramesBit = 1,
    kGroupFramesBit = 2,
    kDeskFrameBit = 4,
    kBandBit = 8,
    kRuboutFrameBit = 16,
    kContourFrameBit = 32,
};

}  // namespace

// ---- view record and hit test ------------------------------------------------

// Outside a paint there is no canvas to draw on.
void TFormCNC::RefreshCurrentViewRecord() {
    const ViewRecord record = PaintViewRecord(view_, nullptr, drawMode_, CentralLineY());
    // The items are given the address of the shared record, not of the local one, whose life ends
    // with this call.
    CurrentViewRecord = record;
    for (int i = 0; i < ObjectCount; ++i)
        if (CNCObj* item = ObjectTable[i]) item->UpdateView(&CurrentViewRecord);
}

int TFormCNC::PickMarginPixels() const {
    // The insulation width is converted to dots first, and PickMargin then gets the scale as well,
    // so the margin in pixels follows both the job's setting and the zoom.
    const double routeDots = JobInsulationWidth().Dots(view_.dotsPerInch);
    return PickMargin(routeDots, view_.scale);
}

CNCObj* TFormCNC::ObjectAtViewPoint(int x, int y, LayerKind kind, bool includeHidden) {
    // The items' view places must match the present scroll and zoom before the point is compared
    // with them.
    RefreshCurrentViewRecord();
    return FindObjectAtPoint(x, y, kind, includeHidden, PickMarginPixels());
}

void TFormCNC::CanvasToView(int& x, int& y) const {
    RotateViewPoint(view_, x, y);
}

// ---- XOR drawing -----------------------------------------------------------------

// The canvas rectangle of a view rectangle: its outline covers the pixels
// left .. right − 1 and top .. bottom − 1 of the view, turned with the screen.
OverlayShape TFormCNC::ViewRectShape(const int32_t rect[4], ColorWord color, bool dashed) const {
    auto toCanvas = [](int x, int y) {
        const CanvasPoint p = ViewRotatePoint({x, y});
        return QPoint(p.x, p.y);
    };
    // ViewRotatePoint receives no view, just a point; the rotation reaches it through these three
    // globals, so they must be set before the first toCanvas call.
    ScreenRotation = view_.rotation;
    ScreenRotationHeight = view_.rotationA;
    ScreenRotationWidth = view_.rotationB;
    const QPoint a = toCanvas(rect[0], rect[1]);
    // Right and bottom are exclusive, so the last covered pixel is taken before turning;
    // afterwards it would no longer be clear which side to shorten.
    const QPoint b = toCanvas(rect[2] - 1, rect[3] - 1);
    OverlayShape shape;
    shape.isRect = true;
    // A turn can swap the corners' sides, so the rectangle is sorted again: a = (10, 50) and b =
    // (40, 20) give low (10, 20) and high (40, 50).
    const QPoint low(std::min(a.x(), b.x()), std::min(a.y(), b.y()));
    const QPoint high(std::max(a.x(), b.x()), std::max(a.y(), b.y()));
    // The size has no + 1 because drawRect with a one-pixel pen strokes one pixel past the width:
    // columns 10 to 40 need a width of 30.
    shape.rect = QRect(low, QSize(high.x() - low.x(), high.y() - low.y()));
    shape.color = color;
    shape.dashed = dashed;
    return shape;
}

// R2_NOTXORPEN: the pixel becomes NOT (pen XOR pixel); drawing a shape twice
// restores every pixel.
void TFormCNC::DrawOverlayShapes(const std::vector<OverlayShape>& shapes) {
    if (shapes.empty() || frame_.isNull()) return;
    QRect touched;
    {
        // The painter has a block of its own, so it has finished with the frame before the canvas
        // is asked to show it.
        QPainter painter(&frame_);
        for (const OverlayShape& shape : shapes) {
            // Both modes undo themselves when repeated. With pen F0 and pixel 0F in hex, the
            // inverted mode gives NOT(FF) = 00, and the second time NOT(F0) = 0F again. A shape
            // must therefore keep its mode, colour and place between drawing and erasing.
            painter.setCompositionMode(shape.xorPen || !shape.image.isNull()
                                           ? QPainter::RasterOp_SourceXorDestination
                                           : QPainter::RasterOp_NotSourceXorDestination);
            if (!shape.image.isNull()) {
                painter.drawImage(shape.imageAt, shape.image);
                touched |= QRect(shape.imageAt, shape.image.size()).adjusted(-1, -1, 1, 1);
                continue;
            }
            QPen pen(QColorFromColorWord(shape.color));
            // Width 0 together with the cosmetic flag keeps the line one pixel thick.
            pen.setWidth(0);
            pen.setCosmetic(true);
            pen.setStyle(shape.dashed ? Qt::DashLine : Qt::SolidLine);
            painter.setPen(pen);
            if (!shape.polygon.isEmpty()) {
                painter.setBrush(Qt::NoBrush);
                painter.drawPolygon(shape.polygon);
                touched |= shape.polygon.boundingRect().adjusted(-1, -1, 2, 2);
            } else if (shape.isRect) {
                painter.drawRect(shape.rect);
                // A QRect of width 30 at column 10 ends at column 39, but its outline also touches
                // column 40; the wider margin on the right and bottom covers that.
                touched |= shape.rect.adjusted(-1, -1, 2, 2);
            } else {
                painter.drawLine(shape.line);
                touched |= QRect(shape.line.p1(), shape.line.p2()).normalized().adjusted(-1, -1, 2, 2);
            }
        }
    }
    // During a paint no update is requested, as that would schedule another paint from inside the
    // present one.
    if (canvas_ && !overlays_.painting) canvas_->update(touched);
}

void TFormCNC::ShowOverlay(XorOverlay& overlay, std::vector<OverlayShape> shapes) {
    // Drawing a second time would erase the frame, so a shown overlay is left as it is. New shapes
    // take effect after a HideOverlay.
    if (overlay.shown) return;
    overlay.shapes = std::move(shapes);
    DrawOverlayShapes(overlay.shapes);
    overlay.shown = true;
}

void TFormCNC::HideOverlay(XorOverlay& overlay) {
    if (!overlay.shown) return;
    DrawOverlayShapes(overlay.shapes);
    overlay.shapes.clear();
    overlay.shown = false;
}

std::vector<OverlayShape> TFormCNC::ItemFrameShapes() {
    std::vector<OverlayShape> shapes;
    RefreshCurrentViewRecord();
    const ColorWord color = MapColor(kColorSelectionRectangle);
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        // Members of a group are passed over here because GroupFrameShapes puts one frame round
        // the whole group. Disabled items get no frame even while selected.
        if (!item || !item->selected || !item->enabled || FindGroupOf(item)) continue;
        int32_t rect[4];
        if (item->GetBoundsRect(rect, 0, false, 0)) shapes.push_back(ViewRectShape(rect, color, false));
    }
    return shapes;
}

std::vector<OverlayShape> TFormCNC::GroupFrameShapes() {
    std::vector<OverlayShape> shapes;
    RefreshCurrentViewRecord();
    const ColorWord color = MapColor(kColorSelectionRectangle);
    for (CNCObjGroup* group : RegisteredGroups()) {
        // Groups at another depth than 0 are left out, so a nested group adds no frame inside that
        // of its outer group.
        if (group->depth != 0 || !group->selected) continue;
        int32_t rect[4];
        int count = 0;
        if (group->GetBoundsRect(rect, 0, count, 0)) shapes.push_back(ViewRectShape(rect, color, false));
    }
    return shapes;
}

// The usable desk, its central line and the corner mark, in "Border".
std::vector<OverlayShape> TFormCNC::DeskFrameShapes() const {
    // View pixels per inch: 1000 dots per inch at an inverse scale of 0.1 give 100, which makes
    // the 0.2 inch corner mark 20 pixels long.
    const double d = view_.dotsPerInch * view_.inverseScale;
    const int ox = static_cast<int>(std::lround(view_.offsetX + view_.originX));
    const int oy = static_cast<int>(std::lround(view_.offsetY + view_.originY));
    const int y0 = static_cast<int>(std::floor(UsableTopDots(view_) * view_.inverseScale + 0.5));
    const int y1 = static_cast<int>(std::floor(view_.deskHeightIn * d + 0.5));
    const int x1 = static_cast<int>((view_.deskWidthIn - DeskMarginRight - DeskMarginLeft) * d);
    const int x0 = 0;
    // The central line is the middle of the usable height moved by the desk's Y margin: with y0 =
    // 0, y1 = 800, a margin of 0.5 inch and 100 pixels per inch it lies at 450.
    const int yc = static_cast<int>(std::floor((y0 + y1) / 2.0 + GetDeskMarginY() * d + 0.5));
    const int mark = static_cast<int>(0.2 * d);
    const int points[][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
    std::vector<OverlayShape> shapes;
    ScreenRotation = view_.rotation;
    ScreenRotationHeight = view_.rotationA;
    ScreenRotationWidth = view_.rotationB;
    auto line = [&](int ax, int ay, int bx, int by) {
        // The scroll offset and origin are added before the turn, because the rotation applies to
        // view points, not to distances from the desk's corner.
        const CanvasPoint a = ViewRotatePoint({ax + ox, ay + oy});
        const CanvasPoint b = ViewRotatePoint({bx + ox, by + oy});
        OverlayShape shape;
        shape.isRect = false;
        shape.line = QLine(a.x, a.y, b.x, b.y);
        shape.color = MapColor(kColorBorder);
        shapes.push_back(shape);
    };
    // The fifth point repeats the first, so four steps close the rectangle.
    for (int i = 0; i < 4; ++i) line(points[i][0], points[i][1], points[i + 1][0], points[i + 1][1]);
    line(x0, yc, x1, yc);
    line(x0, y1 - mark, mark, y1 - mark);
    line(mark, y1 - mark, mark, y1);
    return shapes;
}

void TFormCNC::ShowItemFrames() {
    // ShowOverlay has the same test, but its arguments are evaluated before the call; testing here
    // saves refreshing each item's view just to discard the shapes.
    if (!overlays_.itemFrames.shown) ShowOverlay(overlays_.itemFrames, ItemFrameShapes());
}

void TFormCNC::HideItemFrames() {
    HideOverlay(overlays_.itemFrames);
}

void TFormCNC::ShowSelectedGroupFrames() {
    if (!overlays_.groupFrames.shown) ShowOverlay(overlays_.groupFrames, GroupFrameShapes());
}

void TFormCNC::HideSelectedGroupFrames() {
    HideOverlay(overlays_.groupFrames);
}

void TFormCNC::ShowSelectionFrame() {
    // Despite the method's name this is the frame of the usable desk and does not depend on the
    // selection.
    if (!overlays_.deskFrame.shown) ShowOverlay(overlays_.deskFrame, DeskFrameShapes());
}

void TFormCNC::HideSelectionFrame() {
    HideOverlay(overlays_.deskFrame);
}

void TFormCNC::ShowBand() {
    if (!input_.bandActive) return;
    // A band that is already shown stays where it was drawn. To follow the mouse it has to be
    // hidden first; input_.band may change before that, since hiding uses the stored shapes.
    ShowOverlay(overlays_.band, {ViewRectShape(input_.band, MapColor(kColorSelectionRectangle), true)});
}

void TFormCNC::HideBand() {
    HideOverlay(overlays_.band);
}

// The rubout and contour region frames stay up here; SuspendOverlays is the call that can take
// those down too.
void TFormCNC::HideOverlays() {
    HideBand();
    HideItemFrames();
    HideSelectedGroupFrames();
    HideSelectionFrame();
}

void TFormCNC::ShowOverlays() {
    ShowSelectionFrame();
    ShowItemFrames();
    ShowSelectedGroupFrames();
    ShowBand();
}

// Hides the shown overlays named in `which` and returns the bits of those it really hid, so that
// the matching ResumeOverlays brings back no more than was there. With item frames and band shown
// the full mask gives 1 + 8 = 9; an overlay outside `which` is neither touched nor reported.
int TFormCNC::SuspendOverlays(int which) {
    int shown = 0;
    auto suspend = [&](XorOverlay& overlay, int bit) {
        if (!(which & bit) || !overlay.shown) return;
        HideOverlay(overlay);
        shown |= bit;
    };
    suspend(overlays_.band, kBandBit);
    suspend(overlays_.itemFrames, kItemFramesBit);
    suspend(overlays_.groupFrames, kGroupFramesBit);
    suspend(overlays_.deskFrame, kDeskFrameBit);
    suspend(overlays_.ruboutFrame, kRuboutFrameBit);
    suspend(overlays_.contourFrame, kContourFrameBit);
    return shown;
}

// The frames are built anew, not restored from their old shapes, so whatever changed in selection,
// position or zoom since the suspension shows at once. A mask of 0 draws nothing.
void TFormCNC::ResumeOverlays(int shown) {
    if (shown & kDeskFrameBit) ShowSelectionFrame();
    if (shown & kItemFramesBit) ShowItemFrames();
    if (shown & kGroupFramesBit) ShowSelectedGroupFrames();
    if (shown & kBandBit) ShowBand();
    if (shown & kRuboutFrameBit) DrawRuboutRegionFrame();
    if (shown & kContourFrameBit) DrawSelectionRegionFrame();
}

// ---- selection -----------------------------------------------------------------

int TFormCNC::CountSelected() const {
    // Disabled items count as well, and a group counts by its members: a selected group of three
    // adds 3 here but a single unit in BuildObjectsPopupMenu when its members are adjacent.
    int count = 0;
    for (int i = 0; i < ObjectCount; ++i)
        if (ObjectTable[i] && ObjectTable[i]->selected) ++count;
    return count;
}

void TFormCNC::DeselectAll(bool withFrames) {
    if (CountSelected() == 0) return;
    // Without `withFrames` the shown frames keep marking the old selection until the caller hides
    // them.
    const int shown = withFrames ? SuspendFrames() : 0;
    for (int i = 0; i < ObjectCount; ++i)
        if (ObjectTable[i]) ObjectTable[i]->selected = 0;
    // Groups carry a selected flag of their own, which GroupFrameShapes reads, so clearing the
    // items alone would not be enough.
    DeselectAllGroups();
    if (withFrames) ResumeOverlays(shown);
}

void TFormCNC::SelectAll(bool withFrames) {
    const int shown = withFrames ? SuspendFrames() : 0;
    for (int i = ObjectCount; i-- > 0;) {
        CNCObj* item = ObjectTable[i];
        if (!item || !item->enabled) continue;
        // One enabled member is enough to select through its group, so a group is not left half
        // selected by the test above.
        if (CNCObjGroup* group = FindGroupOf(item))
            group->SelectMembers(true);
        else
            item->selected = 1;
    }
    if (withFrames) ResumeOverlays(shown);
    BuildObjectsPopupMenu(false);
}

// Returns the item's group when it has one, and null for a lone item or a null argument. A lone
// item that was not yet selected is also raised in the drawing order, whereas a group is selected
// where it stands. Raising reorders ObjectTable, so an index held across this call can name
// another item afterwards.
CNCObjGroup* TFormCNC::SelectItem(CNCObj* item) {
    if (!item) return nullptr;
    if (CNCObjGroup* group = FindGroupOf(item)) {
        if (!group->selected) {
            const bool shown = overlays_.groupFrames.shown;
            HideSelectedGroupFrames();
            group->SelectMembers(true);
            if (shown) ShowSelectedGroupFrames();
        }
        return group;
    }
    if (!item->selected) {
        const bool shown = overlays_.itemFrames.shown;
        HideItemFrames();
        BringItemToTop(item, true);
        item->selected = 1;
        if (shown) ShowItemFrames();
    }
    return nullptr;
}

bool TFormCNC::BringItemToTop(CNCObj* item, bool repaint) {
    // A refused move counts no change and rebuilds no tree.
    if (!MoveItemToTop(item)) return false;
    CountObjectChange();
    if (repaint && !IsLongOperationRunning()) InvalidateItemRect(item);
    RebuildObjectTree();
    return true;
}

// Gives no centre but the selection's bounds in two forms: `rect` in view pixels, widened by the
// pick margin, and the low corner with rounded size in board dots. The outputs come in the order
// width, minY, minX, height, which is easy to mix up as all four are doubles. With nothing
// measurable selected it returns false and leaves them all zero.
bool TFormCNC::GetSelectionCentre(int32_t rect[4], double& width, double& minY, double& minX, double& height) {
    std::fill(rect, rect + 4, 0);
    width = height = minX = minY = 0;
    RefreshCurrentViewRecord();
    const int margin = PickMarginPixels();
    bool any = false;
    double extent[4] = {0, 0, 0, 0};
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        if (!item || !item->selected) continue;
        int32_t r[4];
        double e[4];
        // An item must deliver both measures to take part, so rectangle and extent describe the
        // same set of items.
        if (!item->GetBoundsRect(r, margin, false, margin) || !item->ComputeExtent(e[0], e[1], e[2], e[3], false))
            continue;
        // The first item sets the bounds instead of being merged with the zeros: extents 100 to
        // 200 and 300 to 400 give a low edge of 100, not 0.
        if (!any) {
            std::copy(r, r + 4, rect);
            std::copy(e, e + 4, extent);
            any = true;
            continue;
        }
        rect[0] = std::min(rect[0], r[0]), rect[1] = std::min(rect[1], r[1]);
        rect[2] = std::max(rect[2], r[2]), rect[3] = std::max(rect[3], r[3]);
        extent[0] = std::min(extent[0], e[0]), extent[1] = std::min(extent[1], e[1]);
        extent[2] = std::max(extent[2], e[2]), extent[3] = std::max(extent[3], e[3]);
    }
    if (!any) return false;
    minX = extent[0];
    minY = extent[1];
    // Rounded to whole dots: an extent from 100.2 to 200.9 gives floor(101.2) = 101.
    width = std::floor(extent[2] - extent[0] + 0.5);
    height = std::floor(extent[3] - extent[1] + 0.5);
    return true;
}

// The frame buffer is always used, so a moved selection is always repainted;
// the test of the unselected items stays for a canvas without one.
bool TFormCNC::SelectionNeedsRedraw(const int32_t rect[4]) const {
    if (frameBufferOn_) return true;
    const int margin = PickMarginPixels();
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        int32_t r[4];
        if (item && item->enabled && !item->selected && item->GetBoundsRect(r, margin, false, margin) &&
            RectsMeet(r, rect))
            return true;
    }
    return false;
}

void TFormCNC::InvalidateViewRect(const int32_t rect[4], int widen) {
    if (!canvas_) return;
    // The widening is done in view coordinates, before ViewRectShape turns the rectangle, so it is
    // the same on all sides at any rotation.
    int32_t r[4] = {rect[0] - widen, rect[1] - widen, rect[2] + widen, rect[3] + widen};
    const OverlayShape shape = ViewRectShape(r, 0, false);
    // The shape's size stops short of its last outline pixel, so two pixels are added at the right
    // and bottom. Clipping to the canvas lets a rectangle wholly outside it end at the next test.
    const QRect area = shape.rect.adjusted(0, 0, 2, 2) & canvas_->rect();
    if (area.isEmpty()) return;
    // The area is kept in pending_ as well as passed to Qt, because other drawing code, such as
    // DrawRunPathIncrement, consults pending_ to see what is still due.
    pending_ += area;
    canvas_->update(area);
}

void TFormCNC::InvalidateItemRect(CNCObj* item) {
    if (!item || IsLongOperationRunning() || IsProgramClosing()) return;
    RefreshCurrentViewRecord();
    int32_t rect[4];
    // The bounds are taken without a margin and widened once here, by the pick margin and one more
    // pixel.
    if (item->GetBoundsRect(rect, 0, false, 0)) InvalidateViewRect(rect, PickMarginPixels() + 1);
}

// Moves the selected items by a mouse step and returns 3, or 0 when nothing is moved. The step
// counts against the movement: on an unturned screen dx = -5 at scale 10 shifts the items by +50
// dots in X, before the desk limits apply.
int TFormCNC::DragSelection(CNCObj* item, int dx, int dy) {
    if (dx == 0 && dy == 0) return 0;
    int32_t rect[4];
    double width, minY, minX, height;
    if (!GetSelectionCentre(rect, width, minY, minX, height)) return 0;
    CountObjectChange();
    const bool redraw = SelectionNeedsRedraw(rect);
    double bx = -dx * view_.scale, by = -dy * view_.scale;
    const int ix = static_cast<int>(std::floor(bx / view_.scale + 0.5));
    const int iy = static_cast<int>(std::floor(by / view_.scale + 0.5));
    // The step was measured along the screen, while positions and desk limits follow the board's
    // axes, so it is turned back before it is clamped.
    UnrotateBoardDelta(view_.rotation, bx, by);
    if ((bx == 0 && by == 0) || (ix == 0 && iy == 0)) return 0;
    // The desk limits apply when the caller names the dragged item; with null the selection moves
    // by the full step.
    if (item) {
        DragDesk desk;
        desk.deskWidthDots = view_.DeskWidthDots();
        desk.marginX = DeskMarginLeft;
        desk.shownTopDots = view_.ShownTopDots();
        desk.shownBottomDots = view_.ShownBottomDots();
        desk.border = BoardBorderInch;
        desk.extendedY = GetExtendedDeskOffset();
        desk.dotsPerInch = view_.dotsPerInch;
        ClampSelectionDelta(desk, minX, minY, width, height, bx, by);
    }
    // A selection already pressed against the desk's edge ends here, before overlays are hidden or
    // anything is repainted.
    if (bx == 0 && by == 0) return 0;
    (void)redraw;  // without a frame buffer the pixels would be shifted; it always exists
    // The overlays go down at the first real step and stay down for later ones. Suspending again
    // would find nothing shown and overwrite the saved mask with 0, so the frames could not be
    // brought back.
    if (!input_.overlaysHiddenForDrag) {
        input_.hiddenOverlays = SuspendOverlays();
        input_.overlaysHiddenForDrag = true;
    }
    const int margin = PickMarginPixels();
    int extra = 32;
    // With the origin shown the area grows as one zooms in: at scale 8 the value is 32 + 64 + 512
    // = 608, at scale 2 it would be 2144 and is cut to 1024 below.
    if (ProgramMainSettings().showOrigin2) extra = static_cast<int>(32 + 64 + 4096 / view_.scale);
    extra = std::min(extra, 1024);
    bool any = false;
    int32_t area[4] = {0, 0, 0, 0};
    auto unite = [&](const int32_t r[4]) {
        if (!any) {
            std::copy(r, r + 4, area);
            any = true;
            return;
        }
        area[0] = std::min(area[0], r[0]), area[1] = std::min(area[1], r[1]);
        area[2] = std::max(area[2], r[2]), area[3] = std::max(area[3], r[3]);
    };
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* moved = ObjectTable[i];
        if (!moved || !moved->selected) continue;
        int32_t before[4], after[4];
        // Measured before the move, because the old place has to be repainted as well as the new
        // one. A disabled item still moves with the selection but adds nothing to the repaint.
        const bool visible = moved->enabled && moved->GetBoundsRect(before, margin + extra, false, margin + extra);
        // SetPosition takes Y before X.
        moved->SetPosition(false, moved->y + by, moved->x + bx);
        // The item's view must be refreshed before the second GetBoundsRect, so that it measures
        // the new place.
        moved->UpdateView(&CurrentViewRecord);
        if (visible && moved->GetBoundsRect(after, margin + extra, false, margin + extra)) {
            unite(before);
            unite(after);
        }
    }
    if (any) InvalidateViewRect(area, static_cast<int>(512 / view_.scale));
    PaintPending();
    return 3;
}

// ---- editing commands --------------------------------------------------------------

bool TFormCNC::RecordEditStep(UndoOperation kind) {
    return RecordUndoStep(kind);
}

// The first two flags narrow the choice; with both false each item in the table is deleted. The
// third changes merely the kind under which the undo step is recorded. The result is true when the
// table has shrunk.
bool TFormCNC::DeleteSelectedObjects(bool onlyVisible, bool onlySelected, bool undoKindFlag) {
    auto qualifies = [&](const CNCObj* item) {
        return item && (!onlyVisible || item->enabled) && (!onlySelected || item->selected);
    };
    // Nothing to delete records no step.
    if (std::none_of(ObjectTable, ObjectTable + ObjectCount, qualifies)) return false;
    // A member takes its whole group with it, so the whole group is selected
    // first: the step's snapshot of the selection then holds every item the
    // command deletes.
    if (onlySelected) {
        for (int i = 0; i < ObjectCount; ++i)
            if (CNCObjGroup* group = qualifies(ObjectTable[i]) ? FindGroupOf(ObjectTable[i]) : nullptr)
                group->SelectMembers(true);
    }
    // Recorded after the groups are completed and before the first removal, so the step still sees
    // the items.
    RecordEditStep(undoKindFlag ? UndoOperation::kNewProject : UndoOperation::kDelete);
    const int shown = SuspendFrames();
    const int before = ObjectCount;
    // Deleting a group can take several entries out of the table at once, which makes the running
    // index worthless; the scan then starts again from the new end. A lone item is removed without
    // a restart.
    for (bool again = true; again;) {
        again = false;
        for (int i = ObjectCount; i-- > 0;) {
            CNCObj* item = ObjectTable[i];
            if (!qualifies(item)) continue;
            // The area must be marked while the item still exists to give its bounds.
            InvalidateItemRect(item);
            if (CNCObjGroup* group = FindGroupOf(item)) {
                int32_t rect[4];
                int count = 0;
                RefreshCurrentViewRecord();
                if (group->GetBoundsRect(rect, 0, count, 0)) InvalidateViewRect(rect, PickMarginPixels());
                group->Clear();
                delete group;
                again = true;
                break;
            }
            RemoveObjectFromTable(item, false);
        }
    }
    ResumeOverlays(shown);
    if (ObjectCount == before) return false;
    AfterTableChange();
    return true;
}

// What follows a change of the table: the tree, the panorama, the text, the
// captions and the menus.
void TFormCNC::AfterTableChange() {
    RebuildObjectTree();
    PaintBoxPanorame->update();
    UpdateObjectInfo();
    if (ObjectCount == 0) ResetCoordinates();
    CountObjectChange();
    UpdateCaptions(true);
    // Passing false also forgets the popup item, which may be one of the objects just deleted.
    BuildObjectsPopupMenu(false);
    BuildMenus();
    InvalidateBoardView();
}

void TFormCNC::DeleteSelectedObjects1Click() {
    DeleteSelectedObjects(true, true, false);
}

void TFormCNC::Groupselectedobjects1Click() {
    RecordEditStep(UndoOperation::kGroup);
    GroupSelectionQuietly();
}

// Groups the selected items without recording an undo step, which the menu command does before
// calling this. Existing groups go in whole and become nested, while lone items are added
// directly.
void TFormCNC::GroupSelectionQuietly() {
    const int shown = SuspendFrames();
    auto* group = new CNCObjGroup(0);
    int counted = 0;
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        if (!item || !item->selected) continue;
        ++counted;
        if (CNCObjGroup* top = FindGroupOf(item)) {
            // Once a group has been added through its first member, FindGroupOf can answer with
            // the new group for the remaining members; the test keeps it from being added to
            // itself.
            if (top != group) group->AddGroup(top);
        } else {
            group->AddObject(item);
        }
    }
    // The count is of selected items. With fewer than two, the group made in advance is dissolved
    // again.
    if (counted >= 2)
        group->SelectMembers(true);
    else
        DeleteGroup(group);
    ResumeOverlays(shown);
    CountObjectChange();
    UpdateCaptions(true);
}

void TFormCNC::Ungroupselectedobjects1Click() {
    RecordEditStep(UndoOperation::kUnGroup);
    const int shown = SuspendFrames();
    for (int i = ObjectCount; i-- > 0;) {
        CNCObj* item = ObjectTable[i];
        if (!item || !item->selected) continue;
        if (CNCObjGroup* group = FindGroupOf(item)) {
            DeleteGroup(group);
            // One command dissolves one group: that of the grouped, selected item nearest the end
            // of the table.
            break;
        }
    }
    ResumeOverlays(shown);
    CountObjectChange();
    UpdateCaptions(true);
}

void TFormCNC::CloneSelectedobjects1Click() {
    // Tested before the undo step, so a refused command leaves no empty step behind.
    if (ObjectCount >= kCloneLimit) return;
    RecordEditStep(UndoOperation::kClone);
    const int shown = SuspendFrames();
    RefreshCurrentViewRecord();
    std::vector<std::vector<double>> extents;
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        if (!item || !item->selected) continue;
        std::vector<double> extent(4);
        if (CNCObjGroup* group = FindGroupOf(item)) {
            // A group member contributes the extent of its whole group, so the offset is chosen
            // for the space the group takes up, not for its single parts.
            if (group->GetExtent(extent.data())) extents.push_back(extent);
        } else if (item->ComputeExtent(extent[0], extent[1], extent[2], extent[3], false)) {
            extents.push_back(extent);
        }
    }
    CloneDesk desk;
    desk.deskWidthDots = view_.DeskWidthDots();
    desk.deskHeightDots = view_.DeskHeightDots();
    desk.marginX = DeskMarginLeft;
    desk.secondMarginX = DeskMarginRight;
    desk.dotsPerInch = view_.dotsPerInch;
    double ox, oy;
    // The offsets come back in inches and are turned into dots for CloneSelection, which takes Y
    // first: 0.5 inch at 1000 dots per inch is 500 dots.
    CloneOffsets(desk, extents, ox, oy);
    // The copies become the selection; a copy the full table refuses is
    // freed and ends the command.
    const bool cloned = CloneSelection(oy * view_.dotsPerInch, ox * view_.dotsPerInch) > 0;
    if (cloned) InvalidateBoardView();
    ResumeOverlays(shown);
    if (cloned) {
        RebuildObjectTree();
        UpdateCaptions(true);
    }
    UpdateObjectInfo();
}

void TFormCNC::SelectAll2Click() {
    SelectAll(true);
}

void TFormCNC::Clearselection1Click() {
    // This needs a call of its own, as DeselectAll returns at once when no item is selected.
    DeselectHoles(true);
    DeselectAll(true);
}

void TFormCNC::SetItemSide(CNCObj* item, int side) {
    // Accepting null lets the menu handlers pass on a popup item that has been forgotten. In the
    // menu's terms side 0 is the top layer and 1 the bottom.
    if (!item || item->layerGroup == side) return;
    item->SetLayer(side);
    RebuildObjectTree();
    InvalidateItemRect(item);
    UpdateObjectInfo();
    PaintBoxPanorame->update();
    UpdateCaptions(true);
}

// ---- the objects popup menu --------------------------------------------------------

namespace {

struct PopupEntry {
    const char* name;
    const char* text;
};

// The order here is the order in the menu. The names are also the keys by which the handlers and
// BuildObjectsPopupMenu find the actions, so a renamed entry must be changed in those places too.
constexpr PopupEntry kPopupEntries[] = {
    {"Selectobjects1", "Select/Clone/Move objects"},
    {"SelectAll2", "Select All"},
    {"Clearselection1", "Clear selection"},
    {"Groupselectedobjects1", "Group selected objects"},
    {"Ungroupselectedobjects1", "Ungroup selected objects"},
    {"CloneSelectedobjects1", "Clone Selected objects"},
    {"DeleteSelectedObjects1", "Delete Selected Objects"},
    {"BringObjecttoBottom1", "Send Object to Bottom"},
    {"SendObjecttoTopLayer1", "Send Object to Top Layer"},
    {"SendObjecttoBottomLayer1", "Send Object to Bottom Layer"},
};

}  // namespace

// The menu has no parent widget, so that its item names never shadow the
// main menu's in a search of the window; the window deletes it.
void TFormCNC::CreateObjectsPopupMenu() {
    TntPopupMenuObjects = new QMenu();
    TntPopupMenuObjects->setObjectName("TntPopupMenuObjects");
    for (const PopupEntry& entry : kPopupEntries) {
        QAction* action = TntPopupMenuObjects->addAction(QString::fromUtf8(entry.text));
        action->setObjectName(entry.name);
    }
    auto on = [this](const char* name, auto handler) {
        // The search result goes to connect untested, so a handler can be attached only to an
        // entry the loop above has created.
        connect(TntPopupMenuObjects->findChild<QAction*>(name), &QAction::triggered, this, handler);
    };
    // The toggle starts from input_.selectMode, not from the action's own check mark, which is set
    // again from that mode whenever the menu is rebuilt.
    on("Selectobjects1", [this] { SetSelectMode(!input_.selectMode); });
    on("SelectAll2", [this] { SelectAll2Click(); });
    on("Clearselection1", [this] { Clearselection1Click(); });
    on("Groupselectedobjects1", [this] { Groupselectedobjects1Click(); });
    on("Ungroupselectedobjects1", [this] { Ungroupselectedobjects1Click(); });
    on("CloneSelectedobjects1", [this] { CloneSelectedobjects1Click(); });
    on("DeleteSelectedObjects1", [this] { DeleteSelectedObjects1Click(); });
    on("BringObjecttoBottom1", [this] {
        input_.popupItem = nullptr;
        // False carries the reordering out; BuildObjectsPopupMenu passes true to learn whether the
        // entry should be enabled.
        ReorderSelectedFirst(false);
    });
    on("SendObjecttoTopLayer1", [this] {
        SetItemSide(input_.popupItem, 0);
        // The pointer is dropped after use so that no later command acts on an item it was not
        // opened for.
        input_.popupItem = nullptr;
    });
    on("SendObjecttoBottomLayer1", [this] {
        SetItemSide(input_.popupItem, 1);
        input_.popupItem = nullptr;
    });
    CreateBreakoutTabMenu();
    CreateMoveToMenuItem();
    CreateHoleMenus();
    CreateInsertMenuItems();
    CreateRuboutRegionMenuItems();
    CreateCentralLineMenu();
    CreateCodeMenuItems();
    CreateVectorTextMenuItem();
    TntPopupMenuObjects->findChild<QAction*>("Selectobjects1")->setCheckable(true);
    // Opening the menu keeps the item it was opened on, since the side entries depend on it; the
    // rebuilds after a selection or table change pass false and drop it.
    connect(TntPopupMenuObjects, &QMenu::aboutToShow, this, [this] { BuildObjectsPopupMenu(true); });
}

// "Units": the selected top-level groups, each counted once per run of its
// members in the drawing order, plus the selected ungrouped items.
void TFormCNC::BuildObjectsPopupMenu(bool keepPopupItem) {
    if (!TntPopupMenuObjects) return;
    if (!keepPopupItem) input_.popupItem = nullptr;
    // For the order g, g, lone item, g, all selected, the count goes 1, 1, 2, 3: the lone item
    // ends the first run, so the group counts again.
    int units = 0;
    bool groupWithMany = false;
    const CNCObjGroup* previous = nullptr;
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        if (!item || !item->selected) {
            previous = nullptr;
            continue;
        }
        const CNCObjGroup* group = FindGroupOf(item);
        if (!group)
            ++units;
        else if (group != previous)
            ++units;
        if (group && group->CountObjects() > 1) groupWithMany = true;
        previous = group;
    }
    const int n = ObjectCount;
    const int selected = CountSelected();
    const bool select = input_.selectMode;
    CNCObj* popup = input_.popupItem;
    auto set = [this](const char* name, bool enabled) {
        if (QAction* action = TntPopupMenuObjects->findChild<QAction*>(name)) action->setEnabled(enabled);
    };
    // The side entries act on the popup item alone, so they are closed to a member of a group and
    // otherwise offer just the side it is not on.
    const bool popupGrouped = popup && FindGroupOf(popup);
    set("SendObjecttoTopLayer1", popup && !popupGrouped && popup->layerGroup == 1);
    set("SendObjecttoBottomLayer1", popup && !popupGrouped && popup->layerGroup == 0);
    set("BringObjecttoBottom1", ReorderSelectedFirst(true));
    set("DeleteSelectedObjects1", selected >= 1);
    set("CloneSelectedobjects1", selected >= 1 && select && n <= kCloneLimit - 1);
    set("Selectobjects1", n >= 1);
    TntPopupMenuObjects->findChild<QAction*>("Selectobjects1")->setChecked(select);
    set("Groupselectedobjects1", units > 1);
    set("Ungroupselectedobjects1", groupWithMany);
    set("Clearselection1", units > 0 && select);
    set("SelectAll2", n >= 1 && select);
    UpdateBreakoutTabMenu();
}
