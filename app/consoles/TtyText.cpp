/*
 * Keeps a console's text as NUL-ended lines in one fixed buffer and works out which part of it a
 * window shows. Append stores incoming bytes and drops old lines when room runs short, shifting
 * the first visible position to match. LayOut walks from that position, hands line pieces to a
 * sink and moves the position on when the end does not fit. The scroll hold and the manual
 * scrolling methods act on the same position, and progress rows sit in a separate map by id.
 */
#include "app/consoles/TtyText.h"

#include <algorithm>
#include <cstring>

int TtyText::ClampCapacity(int capacity) {
    return std::clamp(capacity, kMinCapacity, kMaxCapacity);
}

// The spare bytes leave a place for the terminator even when length equals capacity.
TtyText::TtyText(int capacity) : capacity_(ClampCapacity(capacity)), text_(static_cast<size_t>(capacity_) + 17, 0) {}

TtyText::AppendResult TtyText::Append(const char* bytes, int count) {
    AppendResult result;
    if (!bytes || count <= 0) {
        result.oldEnd = length_;
        return result;
    }
    count = std::min(count, capacity_);
    // With capacity 8,192, length 8,000 and count 100, 8,200 reaches the limit of 8,176, so the
    // cut falls on the first terminator at or after 819 + 100 = 919. Without one the whole text
    // goes.
    if (length_ + 2 * count >= capacity_ - 16) {
        // Remove at least a tenth of the capacity plus the incoming size, up
        // to a line end: the terminator stays, so the kept text begins with
        // an empty line.
        const int cut = NextTerminator(std::min(capacity_ / 10 + count, length_));
        std::memmove(text_.data(), text_.data() + cut, static_cast<size_t>(length_ - cut));
        length_ -= cut;
        text_[length_] = '\0';
        result.removed = cut;
        // A cut before the visible position only shifts the index, and the same text stays in
        // view. Otherwise the text in view has gone, so the view restarts at 0 and needs a full
        // repaint.
        if (cut < firstVisible_) {
            firstVisible_ -= cut;
        } else {
            firstVisible_ = 0;
            result.repaintAll = true;
        }
    }
    result.oldEnd = length_;
    for (int i = 0; i < count && bytes[i] != '\0'; ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == 27 || c == 31) continue;
        // The bytes "ab\r\ncd" are stored as a, b, NUL, c, d. Because dropped bytes take no room,
        // added stays false when nothing else came.
        text_[length_++] = c == '\n' ? '\0' : c;
    }
    text_[length_] = '\0';
    result.added = length_ > result.oldEnd;
    return result;
}

// A running scroll hold is left as it is.
void TtyText::Clear() {
    std::fill(text_.begin(), text_.end(), '\0');
    length_ = 0;
    firstVisible_ = 0;
    rows_.clear();
    hasRows_ = false;
}

int TtyText::NextTerminator(int position) const {
    position = std::clamp(position, 0, length_);
    const void* found = std::memchr(text_.data() + position, '\0', static_cast<size_t>(length_ - position));
    return found ? static_cast<int>(static_cast<const char*>(found) - text_.data()) : length_;
}

// Manual scrolling leaves the first visible position on a terminator, which
// shows as an empty first row above the line that follows it.
bool TtyText::LineUp() {
    if (firstVisible_ == 0) return false;
    // Steps back one byte first, or the search would stop at the terminator the view already rests
    // on. LineDown adds one for the same reason.
    int position = firstVisible_ - 1;
    while (position > 0 && text_[position] != '\0') --position;
    firstVisible_ = position;
    return true;
}

bool TtyText::LineDown() {
    const int terminator = NextTerminator(firstVisible_ + 1);
    // Refuses when only the open last line follows, so the view never moves past the final
    // terminator.
    if (terminator >= length_) return false;
    firstVisible_ = terminator;
    return true;
}

bool TtyText::ThumbTo(int position) {
    const int terminator = NextTerminator(position);
    if (terminator >= length_) return false;
    const int previous = firstVisible_;
    firstVisible_ = terminator;
    return firstVisible_ != previous;
}

TtyText::Layout TtyText::LayOut(int start, int rowsFit, bool scrollAllowed, const LineSink& sink) {
    Layout layout;
    start = std::clamp(start, firstVisible_, length_);
    int row = 0, column = 0;
    // Draws nothing; it only finds the row and column of start, so an append can be drawn without
    // its earlier lines.
    for (int i = firstVisible_; i < start; ++i) {
        if (text_[i] == '\0') {
            ++row;
            column = 0;
        } else {
            ++column;
        }
    }
    layout.firstRow = layout.lastRow = row;
    int position = start;
    while (row < rowsFit) {
        const int end = NextTerminator(position);
        if (sink && end > position) sink(row, column, position, end);
        layout.lastRow = row;
        if (end >= length_) {
            layout.caretValid = true;
            layout.caretRow = row;
            layout.caretColumn = column + (end - position);
            return layout;
        }
        ++row;
        column = 0;
        position = end + 1;
        if (position == length_ && row < rowsFit) {
            // The text ends with a terminator: the caret starts the next row.
            layout.lastRow = row;
            layout.caretValid = true;
            layout.caretRow = row;
            layout.caretColumn = 0;
            return layout;
        }
    }
    if (!scrollAllowed || holdOn_ || rowsFit <= 0) return layout;
    // Brings the end into view by passing one line for each terminator left plus one for the open
    // last line. For lines a, b, c, d, e with 3 rows, the walk stops at d, k is 1, and two lines
    // pass so that c, d, e fit. Pieces already handed to the sink have the rows from before this
    // move, and the caret stays invalid; scrolledRows tells the caller how far the view went.
    const int k = static_cast<int>(std::count(text_.begin() + position, text_.begin() + length_, '\0'));
    int passed = 0;
    while (passed < k + 1 && firstVisible_ < length_) {
        firstVisible_ = NextTerminator(firstVisible_) + 1;
        ++passed;
    }
    firstVisible_ = std::min(firstVisible_, length_);
    layout.scrolledRows = k + 1;
    return layout;
}

void TtyText::StartHold(uint32_t now) {
    holdOn_ = true;
    holdEnd_ = now + kHoldUnits;
}

bool TtyText::HoldExpired(uint32_t now) const {
    // The signed difference still works when the 32-bit clock wraps: a hold begun at 0xFFFFFF00
    // ends at 0x8C4, and the difference starts at -2500.
    return holdOn_ && static_cast<int32_t>(now - holdEnd_) >= 0;
}

bool TtyText::PutRow(const ProgressRow& row) {
    hasRows_ = true;
    auto [entry, inserted] = rows_.insert_or_assign(row.Id, row);
    return !inserted;
}

const ProgressRow* TtyText::FindRow(uint64_t id) const {
    auto found = rows_.find(id);
    return found == rows_.end() ? nullptr : &found->second;
}
