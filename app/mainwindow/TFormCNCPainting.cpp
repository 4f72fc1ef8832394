// Painting the board view.  The frame buffer is a persistent image that the
// canvas's paint event only copies; the paint routine draws the pending
// region into it (background, the layer passes, the overlays) and a canvas
// scroll shifts it and leaves only the uncovered strip pending.

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWheelEvent>

#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/boarddraw/qt/TFormPaint.h"
#include "app/core/ColorMap.h"
#include "app/core/SharedLocks.h"
#include "app/geometry/CanvasService.h"
#include "app/joblayer/CNCObject.h"
#include "app/mainwindow/BoardItemDrawing.h"
#include "app/mainwindow/PaintPasses.h"
#include "app/mainwindow/ServiceStandIns.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"

namespace {

// Drawing is split from showing: an invalidation records an area in pending_ and asks the canvas
// for an update, and the canvas's paint event, caught in eventFilter, has PaintPending redraw that
// area in frame_ before the exposed rectangle is copied to the widget. PaintBoard draws through
// DrawOnFrame, which points the global BoardCanvas at frame_ for the duration and holds the vector
// swap lock. The same event filter passes the canvas's wheel, key and mouse events to the window's
// handlers and watches the zoom box's edit line.
constexpr ColorWord kCopperViewBackground = 0x80B0FF;

// Side order of the passes: the top side is drawn last.

}  // namespace

void TFormCNC::CreateBoardCanvas() {
    canvas_ = new TFormPaint(PanelPaint, MapColor(kColorDesktop));
    canvas_->setFocusPolicy(Qt::StrongFocus);
    canvas_->installEventFilter(this);
    // PanelPaint also holds the scroll bar and message panels, so the canvas goes beneath its
    // siblings and does not cover them.
    canvas_->lower();
    SetObjectRepaint([this](CNCObj&) { InvalidateBoardView(); });
    CreateFrameBuffer();
    ScreenRotation = view_.rotation;
    canvas_->show();
    SequenceStep("CreateBoardCanvas");
}

// Needs canvas_, so CreateBoardCanvas calls it after making one. An image that exists is kept; a
// new one takes the larger of canvas and available screen in each direction, so that enlarging the
// window within the screen needs no new image: a canvas of 800 x 600 on 1920 x 1040 gives 1920 x
// 1040. Either way the whole canvas becomes pending.
bool TFormCNC::CreateFrameBuffer() {
    if (!canvas_) return false;
    LockVectorSwap();
    if (frame_.isNull()) {
        QSize size = canvas_->size();
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            size = size.expandedTo(screen->availableGeometry().size());
        frame_ = QImage(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
        frame_.fill(QColorFromColorWord(MapColor(kColorDesktop)));
    }
    frameBufferOn_ = !frame_.isNull();
    UnlockVectorSwap();
    pending_ = QRegion(canvas_->rect());
    return frameBufferOn_;
}

void TFormCNC::FreeFrameBuffer() {
    LockVectorSwap();
    frame_ = QImage();
    frameBufferOn_ = false;
    pending_ = QRegion();
    UnlockVectorSwap();
}

// Grows the frame but does not shrink it: 1920 x 1040 asked for 2000 x 900 becomes 2000 x 1040.
// The old pixels are not carried over, hence the whole requested area becomes pending. When the
// allocation fails the old frame stays, and PaintPending gives up with its region still pending.
bool TFormCNC::EnsureFrameBufferSize(int width, int height) {
    if (frame_.width() >= width && frame_.height() >= height) return true;
    QImage larger(std::max(width, frame_.width()), std::max(height, frame_.height()), QImage::Format_RGB32);
    if (larger.isNull()) return false;
    larger.fill(QColorFromColorWord(MapColor(kColorDesktop)));
    frame_ = std::move(larger);
    pending_ = QRegion(0, 0, width, height);
    return true;
}

void TFormCNC::InvalidateBoardView() {
    if (!canvas_) return;
    pending_ = QRegion(canvas_->rect());
    canvas_->update();
}

void TFormCNC::UpdateAllObjectViews() {
    InvalidateBoardView();
}

void TFormCNC::RepaintAll() {
    if (!canvas_) return;
    pending_ = QRegion(canvas_->rect());
    PaintPending();
}

void TFormCNC::PaintPending() {
    if (!canvas_ || pending_.isEmpty()) return;
    if (!EnsureFrameBufferSize(canvas_->width(), canvas_->height())) return;
    // Read after the size check, which may have replaced pending_ by the full area, and emptied
    // before drawing, so that an invalidation raised while drawing stays for the next paint.
    const QRegion region = pending_ & QRegion(canvas_->rect());
    pending_ = QRegion();
    if (region.isEmpty()) return;
    // The overlays are erased before and drawn again after, so that the
    // painted region never holds half of one.
    const int shown = SuspendOverlays();
    const int aids = SuspendBoardAids();
    PaintBoard(region);
    ResumeBoardAids(aids);
    ResumeOverlays(shown);
}

void TFormCNC::ErasePanelPaint() {
    if (busyDepth_ > 0) return;
    QPalette palette = PanelPaint->palette();
    palette.setColor(QPalette::Window, QColorFromColorWord(MapColor(kColorDesktop)));
    PanelPaint->setPalette(palette);
}

// The paint routine: background, layer passes in the side order's pass
// order, each item once, then the overlays.
void TFormCNC::DrawOnFrame(const QRegion& region, const std::function<void()>& draw) {
    // The lock spans the drawing and the inner block, which destroys the QImageCanvas before the
    // unlock. BoardCanvas is put back to its former value after EndCanvasDrawing, since it would
    // otherwise point at a destroyed local object.
    LockVectorSwap();
    {
        QImageCanvas canvas(&frame_);
        canvas.SetClipRegion(region);
        CanvasDevice* saved = BoardCanvas;
        BoardCanvas = &canvas;
        SaveCanvasState();
        ScreenRotation = view_.rotation;
        ScreenRotationHeight = view_.rotationA;
        ScreenRotationWidth = view_.rotationB;
        draw();
        EndCanvasDrawing();
        BoardCanvas = saved;
    }
    UnlockVectorSwap();
}

ColorWord TFormCNC::BoardBackgroundColor() const {
    return (drawMode_ & kDrawModeCopperView) ? kCopperViewBackground : MapColor(kColorDesktop);
}

void TFormCNC::PaintBoard(const QRegion& region) {
    // PaintPending has already emptied pending_ by now, so whoever clears paintSuppressed_ has to
    // invalidate the view to get the skipped area drawn.
    if (paintSuppressed_) return;
    DrawOnFrame(region, [&] {
        BoardCanvas->SetBrushColor(BoardBackgroundColor());
        // QRect::right() names the last column inside: with left 10 and width 5 it is 14, so 15
        // goes to FillRect as the far edge.
        for (const QRect& rect : region)
            BoardCanvas->FillRect({rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1});
        ++paintGeneration_;
        PaintState state;
        state.drawMode = drawMode_;
        state.cncMode = cncMode_;
        state.layerViewFlags = viewModes_.layerViewFlags;
        state.stencilView = viewModes_.viewState != 0;
        state.generation = paintGeneration_;
        // One entry per table slot, gaps included as invisible, because the indices returned by
        // PlanPaintPasses are used directly on ObjectTable.
        std::vector<PaintItem> items(ObjectCount);
        for (int i = 0; i < ObjectCount; ++i) {
            const CNCObj* item = ObjectTable[i];
            if (!item || !item->Layer()) {
                items[i].visible = false;
                continue;
            }
            items[i].kind = item->Layer()->Kind;
            items[i].side = item->Layer()->LayerGroup == 1 ? 1 : 0;
            items[i].visible = item->enabled != 0;
            items[i].stencil = item->IsStencilLayer();
        }
        const ViewRecord record = PaintViewRecord(view_, BoardCanvas, drawMode_, CentralLineY());
        CurrentViewRecord = record;
        PaintUnderItems();
        for (int index : PlanPaintPasses(state, viewModes_.sideOrder, items)) {
            CNCObj* item = ObjectTable[index];
            if (item) DrawBoardItem(*item, record);
        }
        PaintOverItems();
        DrawWorkAreaOutline();
    });
    if (cncMode_) DrawSpindlePathOverlay(region);
}

bool TFormCNC::eventFilter(QObject* watched, QEvent* event) {
    if (watched == canvas_) {
        switch (event->type()) {
            case QEvent::Paint: {
                overlays_.painting = true;
                PaintPending();
                overlays_.painting = false;
                QPainter painter(canvas_);
                const QRect rect = static_cast<QPaintEvent*>(event)->rect();
                // The frame may be larger than the canvas; both share the top left corner, so the
                // same rectangle serves as target and source. Returning true keeps the widget's
                // own paintEvent from running.
                painter.drawImage(rect, frame_, rect);
                return true;
            }
            case QEvent::Resize:
                SetRotationExtents(view_, canvas_->width(), canvas_->height());
                InvalidateBoardView();
                return false;
            case QEvent::Wheel: {
                auto* wheel = static_cast<QWheelEvent*>(event);
                const QPoint at = wheel->position().toPoint();
                return WheelZoom(wheel->angleDelta().y(), at.x(), at.y());
            }
            case QEvent::KeyPress: {
                auto* key = static_cast<QKeyEvent*>(event);
                return CanvasKeyDown(key->key(), key->modifiers());
            }
            case QEvent::KeyRelease: {
                auto* key = static_cast<QKeyEvent*>(event);
                // A held key sends repeated releases; they are swallowed here, so CanvasKeyUp sees
                // the real one.
                return key->isAutoRepeat() || CanvasKeyUp(key->key(), key->modifiers());
            }
            case QEvent::MouseButtonPress:
            case QEvent::MouseMove:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick: {
                auto* mouse = static_cast<QMouseEvent*>(event);
                const QPoint at = mouse->position().toPoint();
                if (event->type() == QEvent::MouseButtonPress)
                    FormPaintMouseDown(mouse->button(), mouse->modifiers(), at.x(), at.y());
                else if (event->type() == QEvent::MouseMove)
                    FormPaintMouseMove(mouse->modifiers(), at.x(), at.y());
                else if (event->type() == QEvent::MouseButtonRelease)
                    FormPaintMouseUp(mouse->button(), mouse->modifiers(), at.x(), at.y());
                else
                    FormPaintDblClick(at.x(), at.y());
                return true;
            }
            default:
                return false;
        }
    }
    if (ComboBoxZoom && watched == ComboBoxZoom->lineEdit()) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                ApplyZoomCombo();
                return true;
            }
            if (key->text() == "%") {
                // The sign is inserted by hand so that ApplyZoomCombo finds the finished text;
                // returning true then stops the edit line from inserting it a second time.
                ComboBoxZoom->lineEdit()->insert("%");
                ApplyZoomCombo();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            ReapplyZoom();
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
