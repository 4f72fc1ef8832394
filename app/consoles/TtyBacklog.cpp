/*
 * Collects text from many threads in a ring and hands it to a console in one piece. Writers and
 * the flush share the ring, its head and fill count and the dropped-line count under one lock. The
 * flush copies the content out and resets those counts while locked, then talks to the window
 * unlocked, so writers do not wait for the console.
 */
#include "app/consoles/TtyBacklog.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "app/consoles/TtyConsole.h"
#include "app/consoles/TtyConsoles.h"

// At least one byte keeps the modulo by the capacity valid, and the equal size of the second
// buffer lets a flush take a full ring.
TtyBacklog::TtyBacklog(size_t capacity) : ring_(std::max<size_t>(capacity, 1)), taken_(ring_.size()) {}

// The caller holds the lock. Without a line feed in the kept text, all of it goes as one line.
void TtyBacklog::DropOldestLine() {
    const size_t capacity = ring_.size();
    // The line ends in the first segment (head .. end of the buffer) or in
    // the wrapped one.
    const size_t first = std::min(used_, capacity - head_);
    size_t length = used_;
    if (const void* end = std::memchr(ring_.data() + head_, '\n', first)) {
        length = static_cast<size_t>(static_cast<const char*>(end) - (ring_.data() + head_)) + 1;
    } else if (const void* wrapped = std::memchr(ring_.data(), '\n', used_ - first)) {
        length = first + static_cast<size_t>(static_cast<const char*>(wrapped) - ring_.data()) + 1;
    }
    head_ = (head_ + length) % capacity;
    used_ -= length;
    ++dropped_;
}

void TtyBacklog::Write(std::string_view text) {
    if (text.empty()) return;
    const size_t capacity = ring_.size();
    std::lock_guard<std::mutex> guard(lock_);
    if (text.size() > capacity) {
        dropped_ += std::max<uint64_t>(1, static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n')));
        return;
    }
    while (capacity - used_ < text.size()) DropOldestLine();
    // The copy may wrap: with capacity 8, head 2 and 4 bytes used, 5 new bytes start at 6, so 2 go
    // to the end and 3 to the front.
    size_t at = (head_ + used_) % capacity;
    const size_t first = std::min(text.size(), capacity - at);
    std::memcpy(ring_.data() + at, text.data(), first);
    std::memcpy(ring_.data(), text.data() + first, text.size() - first);
    for (size_t i = 0; i < text.size(); ++i, at = at + 1 == capacity ? 0 : at + 1)
        if (ring_[at] == '\0') ring_[at] = ' ';
    used_ += text.size();
}

bool TtyBacklog::FlushTo(TtyConsole* window) {
    size_t used;
    uint64_t dropped;
    {
        std::lock_guard<std::mutex> guard(lock_);
        used = used_;
        dropped = dropped_;
        if (used == 0 && dropped == 0) return false;
        const size_t first = std::min(used, ring_.size() - head_);
        std::memcpy(taken_.data(), ring_.data() + head_, first);
        std::memcpy(taken_.data() + first, ring_.data(), used - first);
        head_ = used_ = 0;
        dropped_ = 0;
    }
    // The content has been taken by now, so a missing window loses it and the result is still
    // true.
    if (!TTY_WindowExists(window)) return true;
    if (dropped > 0) {
        char note[64];
        const int length = std::snprintf(note, sizeof note, "%" PRIu64 " lines not shown\n", dropped);
        window->WindowMessage(UM_TTY_APPEND_KEEP, static_cast<uintptr_t>(length), note);
    }
    if (used > 0) window->WindowMessage(UM_TTY_APPEND_KEEP, used, taken_.data());
    return true;
}
