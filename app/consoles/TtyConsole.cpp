/*
 * Shows a console text in a scroll area and keeps the view at its end unless the operator has
 * scrolled. Messages change the text on arrival, while appended text is only marked as pending and
 * a short single-shot timer turns it into viewport scrolling and update requests. Painting lays
 * the visible text out again from its first visible position, which also renews the caret cell. A
 * second, repeating timer ends an expired hold, moves the view sideways after the caret and blinks
 * it. The scroll bars mirror this state; their actions are translated into text positions and
 * pixel offsets here.
 */
#include "app/consoles/TtyConsole.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cstring>
#include <string>

#include "app/consoles/TtyConsoles.h"
#include "app/consoles/TtyFont.h"
#include "app/core/Clock.h"
#include "app/core/ProgressRows.h"
#include "app/core/TrackedHeap.h"
#include "app/core/Utf8Text.h"

namespace {

constexpr int kTimerMs = 164;
constexpr int kDrawDelayMs = 20;
constexpr int kHorizontalCells = 320;
constexpr int kProgressWheelThreshold = 12;
// In a progress console these four bytes followed by 16 hexadecimal digits stand for a progress
// row, looked up by that number when the line is drawn.
constexpr char kRowMarker[] = "\x04\x04\x04\x04";
constexpr int kRowIdDigits = 16;
constexpr int kMaxWideUnits = 8191;

// A Windows colour value: red in the low byte, blue in the third.
QColor WindowsColour(int32_t value) {
    // For example 0x00FF8000 gives red 0, green 0x80 and blue 0xFF.
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

}  // namespace

// The static local registers the type once, on first use, even when several threads post at the
// same time.
QEvent::Type TtyMessageEvent::EventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

TtyMessageEvent::TtyMessageEvent(uint32_t message, uintptr_t wParam, void* block)
    : QEvent(EventType()), message_(message), wParam_(wParam), block_(block) {}

TtyMessageEvent::~TtyMessageEvent() {
    // Also when Qt drops the event with its window, unhandled.
    TtyReceivePostedMessages();
    TrackedFree(&block_);
}

TtyConsole::TtyConsole(QWidget* parent, int capacity, bool progressRows, const TtyFont* font)
    : QAbstractScrollArea(parent), text_(capacity), progressRows_(progressRows), font_(font), clock_(&SystemClock()) {
    const QSize cell = TTY_CellSize();
    // Both cell sizes are divisors later on, so they are kept at one or more.
    cellWidth_ = std::max(cell.width(), 1);
    cellHeight_ = std::max(cell.height(), 1);
    setFocusPolicy(Qt::ClickFocus);
    viewport()->setCursor(Qt::ArrowCursor);
    // Qt no longer erases the viewport before painting, so paintEvent must fill the whole exposed
    // rectangle itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &TtyConsole::VerticalAction);
    connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this, &TtyConsole::HorizontalAction);
    UpdateScrollBars();
    connect(&timer_, &QTimer::timeout, this, &TtyConsole::TimerTick);
    timer_.start(kTimerMs);
    drawTimer_.setSingleShot(true);
    drawTimer_.setInterval(kDrawDelayMs);
    connect(&drawTimer_, &QTimer::timeout, this, &TtyConsole::FlushDrawing);
}

TtyConsole::~TtyConsole() {
    TtyForgetWindow(this);
}

bool TtyConsole::event(QEvent* event) {
    TtyReceivePostedMessages();
    if (event->type() == TtyMessageEvent::EventType()) {
        auto* message = static_cast<TtyMessageEvent*>(event);
        WindowMessage(message->message(), message->wParam(), message->block());
        return true;
    }
    return QAbstractScrollArea::event(event);
}

intptr_t TtyConsole::WindowMessage(uint32_t message, uintptr_t wParam, const void* lParam) {
    switch (message) {
        case UM_TTY_APPEND:
        case UM_TTY_APPEND_KEEP:
            if (lParam && wParam > 0) {
                // The count is capped because the text takes an int.
                Append(static_cast<const char*>(lParam), static_cast<int>(std::min<uintptr_t>(wParam, INT32_MAX)));
            }
            break;
        case UM_TTY_CLEAR:
            text_.Clear();
            // The old position means nothing in the emptied text, so a drawing still due finds
            // nothing to do.
            pendingStart_ = -1;
            caretValid_ = caretShowing_ = false;
            viewport()->update();
            UpdateScrollBars();
            break;
        case UM_PROGRESS_ROW:
            if (progressRows_ && lParam) {
                ProgressRow row;
                // Working on a copy allows the terminator to be forced and the length recounted
                // without touching the caller's block or relying on the length it carries.
                std::memcpy(&row, lParam, sizeof row);
                row.Text[sizeof row.Text - 1] = '\0';
                row.Length = static_cast<int32_t>(std::strlen(row.Text));
                // The row may show on any line: a new one replaces " --- ",
                // a changed one its old text.
                text_.PutRow(row);
                viewport()->update();
            }
            break;
        default:
            break;
    }
    return 0;
}

// Text removed at the front shifts the pending position: with 100 pending and 30 removed it
// becomes 70, with 150 removed it becomes 0. A position already pending is kept, since drawing
// from the earliest one covers later appends too. The timer is not restarted while it runs, so a
// steady stream of lines cannot put the drawing off.
void TtyConsole::Append(const char* bytes, int count) {
    const TtyText::AppendResult result = text_.Append(bytes, count);
    if (pendingStart_ >= 0) pendingStart_ = std::max(pendingStart_ - result.removed, 0);
    if (result.added) {
        if (pendingStart_ < 0) pendingStart_ = result.oldEnd;
        if (!drawTimer_.isActive()) drawTimer_.start();
    }
    if (result.repaintAll) viewport()->update();
    if (hasFocus()) UpdateScrollBars();
}

void TtyConsole::FlushDrawing() {
    drawTimer_.stop();
    if (pendingStart_ < 0) return;
    const int start = pendingStart_;
    pendingStart_ = -1;
    DrawFrom(start, true);
}

// The subtraction leaves out the last row when the height is an exact multiple: with 8-pixel
// cells, 96 pixels give 11 rows and 97 give 12.
int TtyConsole::RowsFit() const {
    const int height = viewport()->height();
    return height > 0 ? (height - 1) / cellHeight_ : 0;
}

// Nothing is painted here; the layout only decides which part of the viewport to scroll and which
// to mark for repainting. The shown caret is cleared first, while its old cell is still known, as
// otherwise its block could stay behind.
void TtyConsole::DrawFrom(int start, bool scrollAllowed) {
    if (caretShowing_) {
        caretShowing_ = false;
        viewport()->update(CaretCell());
    }
    caretValid_ = false;
    const TtyText::Layout layout = text_.LayOut(start, RowsFit(), scrollAllowed);
    const int width = viewport()->width(), height = viewport()->height();
    // The pixels move up and the uncovered strip plus one more row is repainted. With height 100,
    // 8-pixel cells and 2 scrolled rows, the view moves by 16 and is repainted from 76 down. When
    // the distance reaches the height there is nothing to move, and the strip becomes the whole
    // viewport. The caret stays invalid until the repaint lays the text out again.
    if (layout.scrolledRows > 0) {
        const int dy = layout.scrolledRows * cellHeight_;
        if (dy < height) viewport()->scroll(0, -dy);
        const int top = std::max(0, height - (layout.scrolledRows + 1) * cellHeight_);
        viewport()->update(0, top, width, height - top);
        return;
    }
    if (layout.caretValid) {
        caretValid_ = true;
        caretRow_ = layout.caretRow;
        caretColumn_ = layout.caretColumn;
    }
    const int top = layout.firstRow * cellHeight_;
    viewport()->update(0, top, width, (layout.lastRow - layout.firstRow + 1) * cellHeight_);
}

void TtyConsole::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.fillRect(event->rect(), background_);
    const QRect dirty = event->rect();
    // Scrolling is not allowed here, so a repaint does not move the view. Rows outside the exposed
    // rectangle are skipped for drawing only; the layout still runs through them and yields the
    // caret position.
    const TtyText::Layout layout =
        text_.LayOut(text_.FirstVisible(), RowsFit(), false, [&](int row, int column, int from, int to) {
            const int y = row * cellHeight_;
            if (y + cellHeight_ <= dirty.top() || y > dirty.bottom()) return;
            DrawPiece(painter, row, column, std::string_view(text_.Data() + from, static_cast<size_t>(to - from)));
        });
    caretValid_ = layout.caretValid;
    caretRow_ = layout.caretRow;
    caretColumn_ = layout.caretColumn;
    // The caret is one blank cell: a green block on a focused window; on an
    // unfocused one a blank in the unfocused caret colour, which shows nothing.
    if (caretValid_ && caretShowing_ && hasFocus()) painter.fillRect(CaretCell(), focusedCaret_);
}

QRect TtyConsole::CaretCell() const {
    return QRect(caretColumn_ * cellWidth_ - horizontalOffset_, caretRow_ * cellHeight_, cellWidth_, cellHeight_);
}

void TtyConsole::DrawPiece(QPainter& painter, int row, int column, std::string_view bytes) const {
    if (!font_) return;
    const int x = column * cellWidth_ - horizontalOffset_, y = row * cellHeight_;
    if (!progressRows_) {
        font_->DrawBytes(painter, x, y, bytes, foreground_, background_);
        return;
    }
    // Without a row table the search is skipped and the piece is drawn as ordinary text.
    const size_t marker = text_.HasRowTable() ? bytes.find(kRowMarker) : std::string_view::npos;
    if (marker == std::string_view::npos) {
        DrawUtf8(painter, x, y, bytes);
        return;
    }
    const std::string_view before = bytes.substr(0, marker);
    DrawUtf8(painter, x, y, before);
    const int rowX = x + font_->TextExtent(before).width();
    // The marker was found whole, so this start lies within the piece, though fewer than 16 digits
    // may follow. For "ab", a marker, 16 digits and "cd", the digits start at 6 and the remaining
    // text at 22.
    const std::string_view digits = bytes.substr(marker + 4, kRowIdDigits);
    const std::string idText(digits);
    const ProgressRow* entry = text_.FindRow(ParseHex64(idText.c_str()));
    std::string_view shown = " --- ";
    QColor text(0, 0, 0), back(0xC0, 0xC0, 0xC0);
    if (entry) {
        shown = std::string_view(entry->Text, static_cast<size_t>(std::max(entry->Length, 0)));
        // A colour of -1 selects the console's own colour. A number with no entry keeps the
        // placeholder in black on grey.
        text = entry->TextColour == -1 ? foreground_ : WindowsColour(entry->TextColour);
        back = entry->BackColour == -1 ? background_ : WindowsColour(entry->BackColour);
    }
    font_->DrawBytes(painter, rowX, y, shown, text, back);
    const size_t rest = marker + 4 + kRowIdDigits;
    if (rest < bytes.size()) DrawUtf8(painter, rowX + font_->TextExtent(shown).width(), y, bytes.substr(rest));
}

// The font is addressed by single bytes, so the text is converted to UTF-16 and each unit mapped
// to one glyph; a character outside the basic plane therefore takes two cells. Text that fails to
// convert or exceeds the limit is not drawn. The copy into a string supplies the terminator that a
// view lacks.
void TtyConsole::DrawUtf8(QPainter& painter, int x, int y, std::string_view bytes) const {
    std::u16string wide;
    if (!Utf8ToWideString(std::string(bytes).c_str(), wide) || wide.size() > kMaxWideUnits) return;
    std::string glyphs;
    glyphs.reserve(wide.size());
    for (char16_t unit : wide) glyphs.push_back(static_cast<char>(font_->ByteOf(unit)));
    font_->DrawBytes(painter, x, y, glyphs, foreground_, background_);
}

void TtyConsole::TimerTick() {
    // An expired hold lasts on while the window is hidden, minimized or too small, and ends at the
    // first tick that can draw.
    if (text_.HoldOn() && text_.HoldExpired(clock_->Ticks2ms()) && Drawable()) {
        text_.EndHold();
        text_.ShowFromStart();
        DrawFrom(0, true);
        viewport()->update();
        UpdateScrollBars();
    }
    if (!caretValid_) return;
    // During a hold the sideways position stays where the operator put it, but the caret goes on
    // blinking.
    if (!text_.HoldOn()) {
        const int width = viewport()->width();
        const int caretX = caretColumn_ * cellWidth_;
        int offset = horizontalOffset_;
        // At the right edge the view jumps far enough to leave room for more text. With width 800,
        // 8-pixel cells and the caret at column 120, the caret is at 960 and d is 64, so the
        // offset becomes 960 - 736 = 224 and the caret lands at 736. Left of the view, one cell is
        // kept before the caret. A visible caret in the first half-width of the line brings the
        // offset back to 0.
        if (caretX - offset >= width - cellWidth_) {
            const int d = std::min(width / 8, 8 * cellWidth_);
            offset = caretX - ((width - d) / cellWidth_) * cellWidth_;
        } else if (caretX - offset < 0) {
            offset = std::max(caretX - cellWidth_, 0);
        } else if (caretX < width / 2) {
            offset = 0;
        }
        if (offset != horizontalOffset_) {
            horizontalOffset_ = offset;
            UpdateScrollBars();
            viewport()->update();
            // The whole viewport is due for repainting, so the blink waits for the next tick.
            return;
        }
    }
    // The state toggles without the focus too; painting decides whether the block appears.
    caretShowing_ = !caretShowing_;
    viewport()->update(CaretCell());
}

bool TtyConsole::Drawable() const {
    return isVisible() && !window()->isMinimized() && viewport()->height() > cellHeight_ &&
           viewport()->width() > cellWidth_;
}

void TtyConsole::StartHold() {
    text_.StartHold(clock_->Ticks2ms());
}

// Page steps move by one line, just as single steps do. The hold starts anew on each action, even
// one that could not move the view.
void TtyConsole::VerticalAction(int action) {
    bool moved = false;
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
        case QAbstractSlider::SliderPageStepSub:
            moved = text_.LineUp();
            break;
        case QAbstractSlider::SliderSingleStepAdd:
        case QAbstractSlider::SliderPageStepAdd:
            moved = text_.LineDown();
            break;
        case QAbstractSlider::SliderMove:
            moved = text_.ThumbTo(verticalScrollBar()->sliderPosition());
            break;
        default:
            break;
    }
    StartHold();
    // The bar shows the first visible position, not where Qt would move it.
    verticalScrollBar()->setSliderPosition(text_.FirstVisible());
    if (moved) viewport()->update();
}

void TtyConsole::HorizontalAction(int action) {
    const int previous = horizontalOffset_;
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
        case QAbstractSlider::SliderPageStepSub:
            // The test keeps the offset from going below zero.
            if (horizontalOffset_ >= cellWidth_) horizontalOffset_ -= cellWidth_;
            break;
        case QAbstractSlider::SliderSingleStepAdd:
        case QAbstractSlider::SliderPageStepAdd:
            horizontalOffset_ += cellWidth_;
            break;
        case QAbstractSlider::SliderMove:
            // The slider counts cells, while the offset is in pixels.
            horizontalOffset_ = horizontalScrollBar()->sliderPosition() * cellWidth_;
            break;
        default:
            break;
    }
    StartHold();
    horizontalScrollBar()->setSliderPosition(horizontalOffset_ / cellWidth_);
    if (horizontalOffset_ != previous) viewport()->update();
}

int TtyConsole::WheelThreshold() const {
    return progressRows_ ? kProgressWheelThreshold : TTY_MouseWheel();
}

// One event moves one line at most, however large its distance. With the progress console's
// threshold of 12, a distance of 120 moves up one line, and a distance of 8 is ignored, not added
// to later ones, and starts no hold.
void TtyConsole::wheelEvent(QWheelEvent* event) {
    const int distance = event->angleDelta().y();
    const int threshold = WheelThreshold();
    bool moved;
    if (distance >= threshold)
        moved = text_.LineUp();
    else if (distance <= -threshold)
        moved = text_.LineDown();
    else {
        event->accept();
        return;
    }
    StartHold();
    if (moved) viewport()->update();
    if (hasFocus()) UpdateScrollBars();
    event->accept();
}

void TtyConsole::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && isEnabled() && !hasFocus()) setFocus(Qt::MouseFocusReason);
    event->accept();
}

// Accepting the key keeps Qt from passing it on to the parent widget.
void TtyConsole::keyPressEvent(QKeyEvent* event) {
    event->accept();
}

void TtyConsole::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    UpdateScrollBars();
    // The caret block is painted only with the focus, so a focus change needs a repaint.
    viewport()->update();
}

void TtyConsole::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    UpdateScrollBars();
    viewport()->update();
}

void TtyConsole::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    viewport()->update();
}

void TtyConsole::UpdateScrollBars() {
    // With the focus the bars appear; without it their ranges are empty and
    // they disappear.
    const bool focused = hasFocus();
    QScrollBar* vertical = verticalScrollBar();
    QScrollBar* horizontal = horizontalScrollBar();
    // The range counts text positions, not rows, to match the first visible position that is set
    // as its value.
    vertical->setRange(0, focused ? text_.Length() : 0);
    vertical->setSingleStep(1);
    vertical->setPageStep(std::max(RowsFit(), 1));
    // Setting the values does not scroll the viewport, because scrollContentsBy is overridden to
    // do nothing; the operator's moves arrive through the action handlers instead.
    vertical->setValue(text_.FirstVisible());
    horizontal->setRange(0, focused ? kHorizontalCells : 0);
    horizontal->setValue(horizontalOffset_ / cellWidth_);
}
