#pragma once
// Console lines from busy writers (the run thread prints every block): any
// thread writes into one fixed ring buffer, with no allocation per line, and
// the GUI thread's timer takes what was written once per tick and appends
// it to the console as one piece.  When the buffer is full the oldest whole
// lines make room and are only counted: the tick shows "N lines not shown"
// in their place, then the newest lines, so the end of a run always shows.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

class TtyConsole;

class TtyBacklog {
public:
    // Half of what the smallest console keeps: one tick's append never
    // makes a console trim the text it brings.
    static constexpr size_t kDefaultCapacity = 4096;

    explicit TtyBacklog(size_t capacity = kDefaultCapacity);
    TtyBacklog(const TtyBacklog&) = delete;
    TtyBacklog& operator=(const TtyBacklog&) = delete;

    // Any thread.  The text is kept whole (NUL bytes as blanks), the oldest
    // lines giving way; a text larger than the whole buffer is counted (its
    // lines, at least one) instead.
    void Write(std::string_view text);
    // GUI thread: "N lines not shown" when lines were counted, then what is
    // kept goes to the window in one append.  False when there was
    // nothing.  A null or vanished window drops it.
    bool FlushTo(TtyConsole* window);

private:
    mutable std::mutex lock_;
    // Drops the oldest line (up to and including its line feed).
    void DropOldestLine();

    std::vector<char> ring_;  // capacity fixed; written under the lock
    size_t head_ = 0, used_ = 0;
    uint64_t dropped_ = 0;
    std::vector<char> taken_;  // the GUI thread's side of the swap
};
