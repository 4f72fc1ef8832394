#pragma once
// A text console window: the log console, or the progress console, which
// also shows progress rows inside its lines.  It draws its TtyText in the
// fixed-cell console font, follows the end of the text and lets the operator
// scroll back; a scroll action holds the view for 5 seconds.  Only the GUI
// thread touches it: other threads post messages (TtyConsoles.h).

#include <QAbstractScrollArea>
#include <QColor>
#include <QEvent>
#include <QTimer>
#include <cstdint>
#include <string_view>

#include "app/consoles/TtyText.h"

class Clock;
class TtyFont;

// A console message posted from any thread.  It owns its tracked block and
// frees it when it is destroyed, handled or dropped with its window.
class TtyMessageEvent : public QEvent {
public:
    static QEvent::Type EventType();
    TtyMessageEvent(uint32_t message, uintptr_t wParam, void* block);
    ~TtyMessageEvent() override;
    TtyMessageEvent(const TtyMessageEvent&) = delete;
    TtyMessageEvent& operator=(const TtyMessageEvent&) = delete;

    uint32_t message() const { return message_; }
    uintptr_t wParam() const { return wParam_; }
    const void* block() const { return block_; }

private:
    uint32_t message_;
    uintptr_t wParam_;
    void* block_;
};

class TtyConsole : public QAbstractScrollArea {
    Q_OBJECT

public:
    TtyConsole(QWidget* parent, int capacity, bool progressRows, const TtyFont* font);
    ~TtyConsole() override;

    // Handles one console message: UM_TTY_APPEND (3357 and 3358, count and
    // text), UM_TTY_CLEAR (3359) and, in a progress console, UM_PROGRESS_ROW
    // (3334, a ProgressRow).  The data stays the caller's; 0 always.
    intptr_t WindowMessage(uint32_t message, uintptr_t wParam, const void* lParam);

    const TtyText& Text() const { return text_; }
    int HorizontalOffset() const { return horizontalOffset_; }
    bool CaretValid() const { return caretValid_; }
    // The clock of the scroll hold (the system clock unless a test sets one).
    void SetClock(Clock& clock) { clock_ = &clock; }
    // The timer's work, callable by tests: caret blink and the hold's end.
    void TimerTick();
    // Draws the text appended since the last drawing.  Appends are drawn
    // together at most 20 ms after the first of them, so that a burst of
    // lines scrolls the window once.
    void FlushDrawing();
    bool DrawingPending() const { return pendingStart_ >= 0; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int, int) override {}

private:
    void Append(const char* bytes, int count);
    // Draws from a text position on: the new text, or a scroll that brings
    // the end into view.
    void DrawFrom(int start, bool scrollAllowed);
    void DrawPiece(QPainter& painter, int row, int column, std::string_view bytes) const;
    void DrawUtf8(QPainter& painter, int x, int y, std::string_view bytes) const;
    QRect CaretCell() const;
    void VerticalAction(int action);
    void HorizontalAction(int action);
    void StartHold();
    void UpdateScrollBars();
    bool Drawable() const;
    int RowsFit() const;
    int WheelThreshold() const;

    TtyText text_;
    const bool progressRows_;
    const TtyFont* font_;
    Clock* clock_;
    QTimer timer_;
    QTimer drawTimer_;
    int pendingStart_ = -1;  // text position where undrawn text begins
    int cellWidth_ = 8, cellHeight_ = 8;
    int horizontalOffset_ = 0;
    bool caretValid_ = false, caretShowing_ = false;
    int caretRow_ = 0, caretColumn_ = 0;
    QColor background_{255, 255, 255}, foreground_{0, 0, 0};
    QColor focusedCaret_{0, 128, 0}, unfocusedCaret_{0, 0, 0};
};
