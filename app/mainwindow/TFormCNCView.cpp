// The board view's zoom and scrolling: the zoom box and buttons, the wheel,
// the fit, the scroll bars and the canvas scroll, the key map of the canvas
// and the layout of the scroll bars around the canvas.

#include <QComboBox>
#include <QCursor>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "app/boarddraw/qt/TFormPaint.h"
#include "app/geometry/CanvasService.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/TFormCNC.h"

namespace {

constexpr int kScrollBarThickness = 17;
constexpr int kArrowPanPixels = 16;

// The range goes in before the value because QScrollBar clamps a value to the range it has at that
// moment. A position of 700 set while the maximum is still 500 would stay at 500.
void ApplyBarNumbers(QScrollBar* bar, const ScrollBarNumbers& numbers) {
    bar->setRange(numbers.min, numbers.max);
    bar->setValue(numbers.position);
    bar->setPageStep(std::max(1, numbers.pageSize));
    bar->setSingleStep(numbers.smallChange);
}

ScrollBarNumbers BarNumbers(const QScrollBar* bar) {
    ScrollBarNumbers numbers;
    numbers.position = bar->value();
    numbers.min = bar->minimum();
    numbers.max = bar->maximum();
    numbers.pageSize = bar->pageStep();
    numbers.smallChange = bar->singleStep();
    return numbers;
}

// Reads the bar's present numbers back, lets AdjustScrollSteps work on that copy and writes only
// the arrow step to the bar. Other changes to the copy are dropped, so position, range and page
// stay as they were.
void AdjustBarSteps(QScrollBar* bar) {
    ScrollBarNumbers numbers = BarNumbers(bar);
    AdjustScrollSteps(numbers);
    bar->setSingleStep(numbers.smallChange);
}

}  // namespace

void TFormCNC::ConnectViewControls() {
    connect(zoomPlus_, &QToolButton::clicked, this, &TFormCNC::TntSpeedButtonZoomPlusClick);
    connect(zoomMinus_, &QToolButton::clicked, this, &TFormCNC::TntSpeedButtonZoomMinusClick);
    connect(PanelToolBar1->findChild<QToolButton*>("TntSpeedButtonPanToFit"), &QToolButton::clicked, this,
            &TFormCNC::ZoomToFit);
    // Choosing an entry applies it at once; typed text waits for Enter or '%'.
    connect(ComboBoxZoom, &QComboBox::textActivated, this, [this] { ApplyZoomCombo(); });
    // The window filters the line edit's events, since the signal above reports chosen entries and
    // not each typed key.
    ComboBoxZoom->lineEdit()->installEventFilter(this);
    // valueChanged also fires when code calls setValue, so both handlers test scrollBusy_ to tell
    // the program's own moves from the user's.
    connect(ScrollBarHorz, &QScrollBar::valueChanged, this, &TFormCNC::ScrollBarHorzChange);
    connect(ScrollBarVert, &QScrollBar::valueChanged, this, &TFormCNC::ScrollBarVertChange);
}

// The number is returned as read, without limits. Callers that need one within the zoom range
// clamp it themselves.
double TFormCNC::ReadZoomBox() const {
    return ReadZoomNumber(ComboBoxZoom->currentText().toStdString());
}

// With applyDirectly the scale is set from the exact percent and the scroll bars are left to the
// caller. Otherwise the text just written is read back by ApplyZoomCombo, which clamps it and lays
// out the bars. UpdateScrollBars depends on the direct way: its own call must not round the scale
// to the box's text.
void TFormCNC::SetZoom(bool applyDirectly, double zoomPercent) {
    const std::string text = FormatZoomText(zoomPercent);
    // Text that already matches is left alone, which keeps the cursor and selection in the box.
    if (ZoomTextDiffers(ComboBoxZoom->currentText().toStdString(), text))
        ComboBoxZoom->setEditText(QString::fromStdString(text));
    if (applyDirectly)
        SetScaleFromZoom(view_, zoomPercent);
    else
        ApplyZoomCombo();
    // The buttons follow the scale really reached, not the percent asked for. The 1e-9 absorbs
    // rounding: with a top entry of 100, a zoom computed as 99.9999999999 still disables Plus.
    const double zoom = GetZoomPercent(view_);
    zoomMinus_->setEnabled(zoom > kMinZoomPercent + 1e-9);
    zoomPlus_->setEnabled(zoom < ZoomTable[lastOfferedZoomIndex_] - 1e-9);
    if (canvas_ && canvas_->isVisible()) canvas_->setFocus();
}

// The scale must be set before UpdateScrollBars, which derives the content size, ranges and
// offsets from it.
void TFormCNC::ApplyZoomCombo() {
    const double zoom = std::clamp(ReadZoomBox(), kMinZoomPercent, maxZoom_);
    SetScaleFromZoom(view_, zoom);
    UpdateScrollBars(true);
    UpdateCaptions(true);
}

// Feeds the present scale back through SetZoom, so that the box's text and the two buttons agree
// with it.
void TFormCNC::ReapplyZoom() {
    SetZoom(true, GetZoomPercent(view_));
}

void TFormCNC::TntSpeedButtonZoomPlusClick() {
    // Only the table entries up to and including lastOfferedZoomIndex_ are offered, hence the + 1
    // on the end iterator. Without a next entry the click does nothing.
    std::vector<double> offered(ZoomTable.begin(), ZoomTable.begin() + lastOfferedZoomIndex_ + 1);
    if (auto next = ZoomInTarget(offered, std::clamp(ReadZoomBox(), kMinZoomPercent, maxZoom_))) SetZoom(false, *next);
}

void TFormCNC::TntSpeedButtonZoomMinusClick() {
    std::vector<double> offered(ZoomTable.begin(), ZoomTable.begin() + lastOfferedZoomIndex_ + 1);
    if (auto next = ZoomOutTarget(offered, std::clamp(ReadZoomBox(), kMinZoomPercent, maxZoom_))) SetZoom(false, *next);
}

// The fit is measured on the whole of PanelPaint, with no room taken off for bars. SetZoom(false)
// leads to UpdateScrollBars, which shows again whichever bars the new zoom needs. When the fit
// lies below kMinZoomPercent, the clamp wins and the desk is larger than the panel.
void TFormCNC::ZoomToFit() {
    PanelVert->hide();
    PanelHorz->hide();
    if (auto zoom = ZoomToFitPercent(view_.deskWidthIn, view_.ShownHeightIn(), PanelPaint->width(),
                                     PanelPaint->height(), view_.screenDpi, view_.rotation))
        // Whole percents, as the zoom box holds them: rounded down, so that
        // the desk still fits.
        SetZoom(false, std::clamp(std::floor(*zoom), kMinZoomPercent, maxZoom_));
}

// Returns true on every path, so the caller sees the wheel as handled even while the window is
// busy or no zoom step results.
bool TFormCNC::WheelZoom(int delta, int cursorX, int cursorY) {
    if (busyDepth_ > 0 || !canvas_) return true;
    const auto zoom =
        WheelZoomTarget(delta, ProgramMainSettings().mouseWheel, ReadZoomBox(), ZoomTable[lastOfferedZoomIndex_]);
    if (!zoom) return true;
    // The point under the cursor is moved to the canvas centre before zooming, because
    // UpdateScrollBars keeps the centre. With a width of 800, the cursor at 500 and offsetX at
    // -200, dx is -100 and the offset becomes -300: content pixel 700 moves from 500 to 400. The
    // offset may pass the desk's edge here; UpdateScrollBars clamps it afterwards.
    const int cx = canvas_->width() / 2, cy = canvas_->height() / 2;
    int dx = cx - cursorX, dy = cy - cursorY;
    if (view_.rotation != 0) UnrotateScreenPoint(view_.rotation, dx, dy);
    SetScrollOffsetX(view_.offsetX + dx);
    SetScrollOffsetY(view_.offsetY + dy);
    SetZoom(false, *zoom);
    // The cursor follows its point to the centre, so that further wheel steps keep zooming on the
    // same spot.
    if (canvas_->isVisible()) QCursor::setPos(canvas_->mapToGlobal(QPoint(cx, cy)));
    return true;
}

// At a quarter turn (1 or 3) the board's X axis runs vertically on the screen, so the vertical bar
// scrolls it. ScrollBarForBoardY is the exact counterpart.
QScrollBar* TFormCNC::ScrollBarForBoardX() const {
    return view_.rotation == 1 || view_.rotation == 3 ? ScrollBarVert : ScrollBarHorz;
}

QScrollBar* TFormCNC::ScrollBarForBoardY() const {
    return view_.rotation == 1 || view_.rotation == 3 ? ScrollBarHorz : ScrollBarVert;
}

// Half the canvas's extent along the board's X axis, which is its height at a quarter turn; 0
// without a canvas.
int TFormCNC::CanvasHalfWidth() const {
    if (!canvas_) return 0;
    return (view_.rotation == 1 || view_.rotation == 3 ? canvas_->height() : canvas_->width()) / 2;
}

int TFormCNC::CanvasHalfHeight() const {
    if (!canvas_) return 0;
    return (view_.rotation == 1 || view_.rotation == 3 ? canvas_->width() : canvas_->height()) / 2;
}

// The bar holds the negated offset: offset -300 is bar position 300. scrollBusy_ is a counter, not
// a flag, because UpdateScrollBars calls this with it already raised, and the change handlers must
// stay quiet until the outermost user is done.
void TFormCNC::SetScrollOffsetX(int offset) {
    QScrollBar* bar = ScrollBarForBoardX();
    ++scrollBusy_;
    view_.offsetX = offset;
    // The centre is kept multiplied by the scale, so it survives a zoom. A half width of 400,
    // offset -300 and scale 2 give 1400; at scale 1 the same centre gives offset -(1400 - 400) =
    // -1000.
    view_.centreX = (CanvasHalfWidth() - offset) * view_.scale;
    if (bar->value() != -offset) {
        bar->setValue(-offset);
        PaintBoxPanorame->update();
    }
    AdjustBarSteps(bar);
    --scrollBusy_;
}

void TFormCNC::SetScrollOffsetY(int offset) {
    QScrollBar* bar = ScrollBarForBoardY();
    ++scrollBusy_;
    view_.offsetY = offset;
    view_.centreY = (CanvasHalfHeight() - offset) * view_.scale;
    if (bar->value() != -offset) {
        bar->setValue(-offset);
        PaintBoxPanorame->update();
    }
    AdjustBarSteps(bar);
    --scrollBusy_;
}

// Which offset a canvas shift moves, and with which sign, per rotation.
int TFormCNC::ScrollView(int dx, int dy) {
    // Shifts the frame's pixels, repaints only the uncovered strips and moves the offsets to
    // match. The result has bit 1 set for a horizontal shift and bit 2 for a vertical one; 0 means
    // that nothing moved.
    if (!canvas_ || frame_.isNull()) return 0;
    // The overlays belong to the view, not to the shifted pixels.
    const int shown = SuspendOverlays();
    int flags = 0;
    // The frame buffer may be larger than the canvas: only the canvas's part
    // is shifted, and the strips are uncovered at the canvas's edges.
    const int w = canvas_->width(), h = canvas_->height();
    auto shift = [&](int sx, int sy) {
        // The pixels are copied first because source and target overlap in the same image. Source
        // mode replaces the target pixels instead of blending with them.
        const QImage copy = frame_.copy(0, 0, w, h);
        QPainter painter(&frame_);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setClipRect(0, 0, w, h);
        painter.drawImage(sx, sy, copy);
    };
    if (dx != 0) {
        shift(dx, 0);
        // With w = 800, dx = 30 uncovers columns 0 to 29 and dx = -30 columns 770 to 799; a shift
        // wider than the canvas uncovers all of it. The strip has full height, so it still covers
        // the stale columns after a vertical shift in the same call.
        pending_ += dx > 0 ? QRect(0, 0, std::min(dx, w), h) : QRect(std::max(0, w + dx), 0, std::min(-dx, w), h);
        switch (view_.rotation) {
            case 0:
                SetScrollOffsetX(view_.offsetX + dx);
                break;
            case 1:
                SetScrollOffsetY(view_.offsetY + dx);
                break;
            case 2:
                SetScrollOffsetX(view_.offsetX - dx);
                break;
            default:
                SetScrollOffsetY(view_.offsetY - dx);
                break;
        }
        flags |= 1;
    }
    if (dy != 0) {
        shift(0, dy);
        pending_ += dy > 0 ? QRect(0, 0, w, std::min(dy, h)) : QRect(0, std::max(0, h + dy), w, std::min(-dy, h));
        switch (view_.rotation) {
            case 0:
                SetScrollOffsetY(view_.offsetY + dy);
                break;
            case 1:
                SetScrollOffsetX(view_.offsetX - dy);
                break;
            case 2:
                SetScrollOffsetY(view_.offsetY - dy);
                break;
            default:
                SetScrollOffsetX(view_.offsetX + dy);
                break;
        }
        flags |= 2;
    }
    if (flags) {
        spindleMark_.translate(dx, dy);  // the mark's pixels moved with the frame
        // The strips are painted with the new offsets, so this comes after both SetScrollOffset
        // calls and before the canvas shows the frame.
        PaintPending();
        canvas_->update();
    }
    ResumeOverlays(shown);
    return flags;
}

void TFormCNC::ScrollBarHorzChange() {
    // scrollBusy_ drops changes made by the program, and the depth counter drops a change raised
    // while this one is being served. At a quarter turn this bar scrolls the board's Y.
    if (scrollBusy_ || horzChangeDepth_) return;
    ++horzChangeDepth_;
    if (view_.rotation == 0 || view_.rotation == 2)
        ScrollToHorzPosition(ScrollBarHorz->value(), ScrollBarHorz->maximum());
    else
        ScrollToVertPosition(ScrollBarHorz->value(), ScrollBarHorz->maximum());
    --horzChangeDepth_;
}

void TFormCNC::ScrollBarVertChange() {
    if (scrollBusy_ || vertChangeDepth_) return;
    ++vertChangeDepth_;
    if (view_.rotation == 0 || view_.rotation == 2)
        ScrollToVertPosition(ScrollBarVert->value(), ScrollBarVert->maximum());
    else
        ScrollToHorzPosition(ScrollBarVert->value(), ScrollBarVert->maximum());
    --vertChangeDepth_;
}

// The canvas shift that brings offset X to minus the position.
void TFormCNC::ScrollToHorzPosition(int position, int max) {
    if (scrollBusy_) return;
    // An offset beyond the bar's end is pulled back first: -520 with a maximum of 500 becomes
    // -500.
    if (-view_.offsetX >= max + 1) view_.offsetX = -max;
    if (view_.offsetX > 0) view_.offsetX = -position;
    // For offset -100 and position 130, d is 30; at rotation 0 ScrollView(-30, 0) then brings the
    // offset to -130. Each case below undoes the sign used in ScrollView's switch, so the two must
    // change together.
    const int d = view_.offsetX + position;
    if (d == 0) return;
    switch (view_.rotation) {
        case 0:
            ScrollView(-d, 0);
            break;
        case 1:
            ScrollView(0, d);
            break;
        case 2:
            ScrollView(d, 0);
            break;
        default:
            ScrollView(0, -d);
            break;
    }
    // SetScrollOffsetX finds the bar already at the new position and skips its own panorama
    // update, so it is done here.
    PaintBoxPanorame->update();
}

// The counterpart for offset Y, with the same tie to the signs in ScrollView.
void TFormCNC::ScrollToVertPosition(int position, int max) {
    if (scrollBusy_) return;
    if (-view_.offsetY >= max + 1) view_.offsetY = -max;
    if (view_.offsetY > 0) view_.offsetY = -position;
    const int d = view_.offsetY + position;
    if (d == 0) return;
    switch (view_.rotation) {
        case 0:
            ScrollView(0, -d);
            break;
        case 1:
            ScrollView(-d, 0);
            break;
        case 2:
            ScrollView(0, d);
            break;
        default:
            ScrollView(d, 0);
            break;
    }
    PaintBoxPanorame->update();
}

void TFormCNC::PanoramaClickAt(int boxX, int boxY) {
    if (!canvas_) return;
    int dx, dy;
    PanoramaClickShift(
        view_, {boxX, boxY, PaintBoxPanorame->width(), PaintBoxPanorame->height(), canvas_->width(), canvas_->height()},
        dx, dy);
    if (dx || dy) ScrollView(dx, dy);
}

// Page Up and Page Down click the zoom buttons; the arrows without Ctrl move
// the scroll bars by 16 pixels.
bool TFormCNC::CanvasKeyPress(int key) {
    // In CNC mode the arrows move the machine, not the view.
    if (cncMode_ && (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down))
        return NudgeWithArrowKeys(key);
    // The arrows only set the bars; valueChanged then reaches the change handlers, which shift the
    // frame. Bars are screen directions, so this holds at every rotation, and setValue stops at
    // the ends of the range.
    switch (key) {
        case Qt::Key_PageUp:
            TntSpeedButtonZoomPlusClick();
            return true;
        case Qt::Key_PageDown:
            TntSpeedButtonZoomMinusClick();
            return true;
        case Qt::Key_Left:
            ScrollBarHorz->setValue(ScrollBarHorz->value() - kArrowPanPixels);
            return true;
        case Qt::Key_Right:
            ScrollBarHorz->setValue(ScrollBarHorz->value() + kArrowPanPixels);
            return true;
        case Qt::Key_Up:
            ScrollBarVert->setValue(ScrollBarVert->value() - kArrowPanPixels);
            return true;
        case Qt::Key_Down:
            ScrollBarVert->setValue(ScrollBarVert->value() + kArrowPanPixels);
            return true;
        default:
            return false;
    }
}

void TFormCNC::SetRotation(int quarterTurns) {
    // The mask wraps any count of turns to 0 to 3: 5 becomes 1 and -1 becomes 3. The default cases
    // of the rotation switches therefore mean 3.
    view_.rotation = quarterTurns & 3;
    ScreenRotation = view_.rotation;
    if (canvas_) {
        SetRotationExtents(view_, canvas_->width(), canvas_->height());
        canvas_->UpdateRotation();
    }
    UpdateUnitsLabel();
    UpdateScrollBars(true);
}

void TFormCNC::UpdateScrollBars(bool redraw) {
    // The flag stops a nested call, such as one set off by the layout changes below, from working
    // on half-updated numbers.
    if (!canvas_ || updatingScrollBars_) return;
    updatingScrollBars_ = true;
    const bool turned = view_.rotation == 1 || view_.rotation == 3;
    const int boardWidth = static_cast<int>(std::lround(view_.DeskWidthDots() / view_.scale));
    const int boardHeight = static_cast<int>(std::lround(view_.ShownHeightIn() * view_.dotsPerInch / view_.scale));
    const int contentWidth = turned ? boardHeight : boardWidth;
    const int contentHeight = turned ? boardWidth : boardHeight;
    // A new content size makes the drawn frame stale even if both offsets come out unchanged.
    if (contentWidth != contentWidth_ || contentHeight != contentHeight_) redraw = true;
    contentWidth_ = contentWidth, contentHeight_ = contentHeight;
    const ScrollLayout layout = LayoutScrollBars({contentWidth, contentHeight, PanelPaint->width(),
                                                  PanelPaint->height(), kScrollBarThickness, kScrollBarThickness});
    // Each bar is shortened by the other's thickness when both show, so they do not overlap in the
    // corner.
    const int roomWidth = PanelPaint->width() - (layout.showVert ? kScrollBarThickness : 0);
    const int roomHeight = PanelPaint->height() - (layout.showHorz ? kScrollBarThickness : 0);
    PanelHorz->setVisible(layout.showHorz);
    PanelVert->setVisible(layout.showVert);
    PanelHorz->setGeometry(0, PanelPaint->height() - kScrollBarThickness, roomWidth, kScrollBarThickness);
    ScrollBarHorz->setGeometry(0, 0, roomWidth, kScrollBarThickness);
    PanelVert->setGeometry(PanelPaint->width() - kScrollBarThickness, 0, kScrollBarThickness, roomHeight);
    ScrollBarVert->setGeometry(0, 0, kScrollBarThickness, roomHeight);

    const QRect place(layout.canvasLeft, layout.canvasTop, layout.visibleWidth, layout.visibleHeight);
    if (canvas_->geometry() != place) canvas_->setGeometry(place);
    // The canvas has its final size only now, and the offsets below depend on it through
    // CanvasHalfWidth and CanvasHalfHeight.
    SetRotationExtents(view_, canvas_->width(), canvas_->height());
    ScreenRotation = view_.rotation;
    canvas_->UpdateRotation();

    // Raised across the whole update, since a new range can move a bar's value and would otherwise
    // start a scroll.
    ++scrollBusy_;
    const int pageX = turned ? layout.visibleHeight : layout.visibleWidth;
    const int pageY = turned ? layout.visibleWidth : layout.visibleHeight;
    const int before[2] = {view_.offsetX, view_.offsetY};
    auto offsetFor = [&](double centre, int page, int content) {
        // Centre 1400, scale 2 and page 800 give 700 - 400 = 300, so offset -300. With 1000 pixels
        // of content the clamp allows -200 to 0 and yields -200; content smaller than the page
        // leaves only 0.
        const int offset = -static_cast<int>(std::floor(centre / view_.scale - page / 2 + 0.5));
        return std::clamp(offset, std::min(0, -(content - page)), 0);
    };
    const int offsetX = offsetFor(view_.centreX, pageX, boardWidth);
    const int offsetY = offsetFor(view_.centreY, pageY, boardHeight);
    ScrollBarNumbers barX, barY;
    barX.pageSize = pageX, barY.pageSize = pageY;
    ScrollBarForBoardX()->setPageStep(std::max(1, pageX));
    ScrollBarForBoardY()->setPageStep(std::max(1, pageY));
    SetScrollBarRange(barX, -offsetX, boardWidth - pageX, 0);
    SetScrollBarRange(barY, -offsetY, boardHeight - pageY, 0);
    // The page sizes are set again so that the bars get the visible size, whatever
    // SetScrollBarRange left in them.
    barX.pageSize = pageX, barY.pageSize = pageY;
    ApplyBarNumbers(ScrollBarForBoardX(), barX);
    ApplyBarNumbers(ScrollBarForBoardY(), barY);
    // Comes after the new ranges, which would otherwise clamp the bar's value. It also recomputes
    // the stored centre from the clamped offset.
    SetScrollOffsetX(offsetX);
    SetScrollOffsetY(offsetY);
    --scrollBusy_;

    // Runs while updatingScrollBars_ is still set and takes SetZoom's direct way, so it does not
    // lead back into this layout.
    ReapplyZoom();
    // A full redraw is spared when the caller asked for none, the content kept its size and
    // neither offset moved.
    if (redraw || before[0] != view_.offsetX || before[1] != view_.offsetY) {
        ErasePanelPaint();
        InvalidateBoardView();
    }
    PaintBoxPanorame->update();
    updatingScrollBars_ = false;
}
