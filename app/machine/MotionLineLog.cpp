#include "app/machine/MotionLineLog.h"

#include <algorithm>

#include "app/machine/MachineResults.h"

void MotionLineLog::LineStarts(int64_t movesQueued, int32_t line) {
    if (marks_.empty()) firstLine_ = line;
    // A line that sent no move leaves nothing to name.
    if (!marks_.empty() && marks_.back().firstMove == movesQueued) marks_.pop_back();
    marks_.push_back({movesQueued, line});
    // A mark whose successor starts before every move the controller can
    // still hold is never asked for again.
    const int64_t oldestHeld = movesQueued - (CNCRES_LEVEL_MAX + 1);
    while (marks_.size() > 1 && marks_[1].firstMove <= oldestHeld) marks_.pop_front();
}

int32_t MotionLineLog::LineReached(int64_t movesQueued, int32_t pending) const {
    if (marks_.empty()) return -1;
    const int64_t move = movesQueued - std::max(pending, 1);
    const auto after = std::upper_bound(marks_.begin(), marks_.end(), move,
                                        [](int64_t m, const Mark& mark) { return m < mark.firstMove; });
    if (move < 0 || after == marks_.begin()) return firstLine_;
    return std::prev(after)->line;
}
