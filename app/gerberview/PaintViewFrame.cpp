// The layer preview window's picture: layers drawn into the window's own
// image, the NOT-XOR rubber rectangle, scrolling by copying the image, the
// load-error text, and the paint box that shows the image.

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <cmath>
#include <cstring>

#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/core/ColorMap.h"
#include "app/core/TRect.h"
#include "app/gerberview/PaintViewBox.h"
#include "app/gerberview/PreviewColour.h"
#include "app/objects/ObjectGlobals.h"

namespace {

// Pixels added on each side of the area when its clip in layer coordinates is computed, so that
// objects touching its edge are still drawn. The canvas itself stays clipped to the area.
constexpr int kClipGrowth = 5;

// Moves the image's pixels by (dx, dy); the uncovered strips keep old pixels.
void ShiftImage(QImage& image, int dx, int dy) {
    const int w = image.width(), h = image.height();
    // Nothing of the old picture would remain visible; ScrollBy's strips then cover the whole
    // image.
    if (std::abs(dx) >= w || std::abs(dy) >= h) return;
    // Four bytes per pixel, which relies on the RGB32 format chosen in resizeEvent. With a width
    // of 100 and dx = 10, 90 pixels (360 bytes) move from column 0 to column 10; with dx = -10
    // they move from column 10 to column 0.
    const int bytes = (w - std::abs(dx)) * 4;
    auto copyRow = [&](int y) {
        const int from = y - dy;
        if (from < 0 || from >= h) return;
        const uchar* source = image.constScanLine(from) + (dx < 0 ? -dx * 4 : 0);
        uchar* target = image.scanLine(y) + (dx > 0 ? dx * 4 : 0);
        // With dy = 0 source and target lie in the same row and overlap, which memcpy does not
        // allow.
        std::memmove(target, source, static_cast<size_t>(bytes));
    };
    // Rows are copied in the order that reads each one before it is overwritten. With dy = 3, row
    // 9 takes row 6 before row 6 takes row 3; going downwards, row 6 would already be lost.
    if (dy > 0)
        for (int y = h - 1; y >= 0; --y) copyRow(y);
    else
        for (int y = 0; y < h; ++y) copyRow(y);
}

}  // namespace

// ---- the paint box ------------------------------------------------------------

TFormPaintView::PaintBoxView::PaintBoxView(TFormPaintView& owner) : QWidget(&owner), owner_(owner) {
    setObjectName("PaintBoxView");
    // paintEvent covers the exposed area from the frame, so Qt need not erase the background
    // first, which avoids flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Delivers mouse moves even while no button is held.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
}

void TFormPaintView::PaintBoxView::paintEvent(QPaintEvent* event) {
    if (frame.isNull()) return;
    QPainter painter(this);
    painter.drawImage(event->rect(), frame, event->rect());
}

void TFormPaintView::PaintBoxView::resizeEvent(QResizeEvent*) {
    if (width() <= 0 || height() <= 0) return;
    // A new QImage has undefined pixels, so the full area is rendered straight away.
    frame = QImage(size(), QImage::Format_RGB32);
    owner_.RenderFrame(rect());
}

void TFormPaintView::PaintBoxView::mousePressEvent(QMouseEvent* event) {
    owner_.MousePress(event);
}

void TFormPaintView::PaintBoxView::mouseMoveEvent(QMouseEvent* event) {
    owner_.MouseMove(event);
}

void TFormPaintView::PaintBoxView::mouseReleaseEvent(QMouseEvent* event) {
    owner_.MouseRelease(event);
}

void TFormPaintView::PaintBoxView::wheelEvent(QWheelEvent* event) {
    owner_.WheelZoom(event->angleDelta().y(), event->position().toPoint());
    event->accept();
}

void TFormPaintView::PaintBoxView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space) owner_.TakeReferencePoint();
    // Accepts every key, so none travels on to the parent widget.
    event->accept();
}

// ---- the picture --------------------------------------------------------------

void TFormPaintView::Repaint() {
    RenderFrame(paintBox_->rect());
}

// Rebuilds one part of the frame from the bottom up: ground, layers, rubber rectangle, error text.
// It only changes the image and schedules an update; paintEvent brings it to the screen. While the
// window is closing or drawing is suspended it does nothing.
void TFormPaintView::RenderFrame(const QRect& area) {
    QImage& image = paintBox_->frame;
    if (closing_ || suspended_ > 0 || image.isNull()) return;
    const QRect box = area.intersected(image.rect());
    if (box.isEmpty()) return;
    {
        // The inner block ends this painter before the canvas starts on the same image, as a
        // QImage takes one active painter at a time.
        QPainter ground(&image);
        ground.fillRect(box, QColorFromColorWord(MapColor(kColorDesktop)));
    }
    if (boundsValid_) {
        // The global view record is borrowed for the drawing and put back below.
        // record_.ViewCanvas must be cleared as well, since the canvas is a local that dies with
        // this block.
        const ViewRecord saved = CurrentViewRecord;
        QImageCanvas canvas(&image);
        canvas.SetClipRegion(QRegion(box));
        record_.ViewCanvas = &canvas;
        record_.ViewScrollX = offsetX_;
        record_.ViewScrollY = offsetY_;
        CurrentViewRecord = record_;
        const QRect grown = box.adjusted(-kClipGrowth, -kClipGrowth, kClipGrowth, kClipGrowth);
        const double s = Scale();
        // Turns a pixel into a layer coordinate, rounded to the nearest: with a scale of 10,
        // offset 20 and origin 1000, pixel 50 gives (50 - 20) * 10 + 1000 = 1300.
        auto dots = [s](double pixel, double offset, double origin) {
            return static_cast<int32_t>(std::floor((pixel - offset) * s + 0.5) + origin);
        };
        // QRect::right() and bottom() name the last pixel inside, hence the + 1 for the far edges.
        const TRect clip{dots(grown.left(), offsetX_, bounds_.minX), dots(grown.top(), offsetY_, bounds_.minY),
                         dots(grown.right() + 1, offsetX_, bounds_.minX),
                         dots(grown.bottom() + 1, offsetY_, bounds_.minY)};
        auto draw = [&](int i) {
            const Slot& slot = slots_[static_cast<size_t>(i)];
            if (slot.view && slot.view->Loaded())
                slot.view->PaintWithSetup(&canvas, record_, drawMode_, &bounds_, slot.colour, &clip);
        };
        auto isPointLayer = [&](int i) {
            const TGerberView* view = slots_[static_cast<size_t>(i)].view;
            return view && (view->IsDrillLayer() || view->IsPickAndPlace());
        };
        // Later layers cover earlier ones: plain layers first, then the selected one, then the
        // drill and pick-and-place layers that are not selected. With copper 0, drill 1, copper 2
        // and 0 selected, the order is 2, 0, 1.
        for (int i = 0; i < count_; ++i)
            if (i != selected_ && !isPointLayer(i)) draw(i);
        if (selected_ >= 0 && selected_ < count_) draw(selected_);
        for (int i = 0; i < count_; ++i)
            if (i != selected_ && isPointLayer(i)) draw(i);
        record_.ViewCanvas = nullptr;
        CurrentViewRecord = saved;
    }
    // The ground fill erased the rectangle inside the box only, so it is redrawn clipped to the
    // box; drawing beyond it would invert the lines still standing there.
    if (rubberShown_) DrawRubberRectangle(box);
    if (loadErrors_) {
        QPainter painter(&image);
        DrawLoadError(painter);
    }
    paintBox_->update(box);
}

void TFormPaintView::DrawRubberRectangle() {
    DrawRubberRectangle(paintBox_->frame.rect());
}

// NOT-XOR undoes itself: a second call with the same rubber_ and clip restores the pixels.
// Antialiasing is off because blended edge pixels would not come back exactly.
void TFormPaintView::DrawRubberRectangle(const QRect& clip) {
    QImage& image = paintBox_->frame;
    if (image.isNull()) return;
    QPainter painter(&image);
    painter.setClipRect(clip);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
    QPen pen(QColorFromColorWord(MapColor(kColorSelectionRectangle)));
    // Width 0 is a cosmetic pen, one pixel wide under any transform.
    pen.setWidth(0);
    pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    const QRect& r = rubber_;
    const QPoint corners[] = {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft(), r.topLeft()};
    painter.drawPolyline(corners, 5);
    paintBox_->update(r.adjusted(-1, -1, 1, 1));
}

void TFormPaintView::DrawLoadError(QPainter& painter) {
    QString first, second;
    // Picks between two messages: no layer although a file was named, or a single loaded drill
    // layer without a tool table. Otherwise nothing is written.
    if (count_ == 0 && !fileName_.empty()) {
        first = QFileInfo(QString::fromStdString(fileName_)).fileName();
        second = "is not a valid gerber/drill file!";
    } else if (count_ == 1) {
        const TGerberView* view = slots_[0].view;
        if (!view || !view->Loaded() || !view->IsDrillLayer() || !view->MissingToolTable()) return;
        first = QFileInfo(QString::fromStdString(view->Path())).fileName();
        second = "the drill file does not contain tool table!";
    } else {
        return;
    }
    const QFontMetrics metrics = painter.fontMetrics();
    const int h = metrics.height();
    const int w = paintBox_->width();
    // Centres two lines of text: a box 200 high with a line height of 16 puts the first at 84 and
    // the second at 102.
    const int top = (paintBox_->height() - 2 * h) / 2;
    painter.setPen(Qt::yellow);
    painter.drawText(QRect(0, top, w, h), Qt::AlignHCenter | Qt::AlignTop, first);
    painter.drawText(QRect(0, top + h + 2, w, h), Qt::AlignHCenter | Qt::AlignTop, second);
}

void TFormPaintView::ScrollBy(int dx, int dy) {
    if (dx == 0 && dy == 0) return;
    // The offsets change before anything is rendered, because RenderFrame places the uncovered
    // strips by them.
    offsetX_ += dx;
    offsetY_ += dy;
    QImage& image = paintBox_->frame;
    if (!image.isNull() && !closing_ && suspended_ == 0) {
        ShiftImage(image, dx, dy);
        const int w = image.width(), h = image.height();
        // A region merges the two strips, so the corner they share on a diagonal scroll is
        // rendered once.
        QRegion strip;
        if (dx > 0) strip += QRect(0, 0, dx, h);
        if (dx < 0) strip += QRect(w + dx, 0, -dx, h);
        if (dy > 0) strip += QRect(0, 0, w, dy);
        if (dy < 0) strip += QRect(0, h + dy, w, -dy);
        for (const QRect& part : strip) RenderFrame(part);
        // RenderFrame has scheduled just the strips, but the shifted pixels have moved across the
        // whole box.
        paintBox_->update();
    }
    // setValue emits valueChanged, and the flag is up while it does. The bars hold the negated
    // offsets: an offset of -120 is bar position 120.
    settingBars_ = true;
    ScrollBarHorz->setValue(static_cast<int>(-offsetX_));
    ScrollBarVert->setValue(static_cast<int>(-offsetY_));
    settingBars_ = false;
}
