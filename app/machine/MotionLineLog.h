#pragma once
// Which program line each move queued on the controller came from.  The run
// thread reads ahead of the machine: the controller holds up to
// CNCRES_LEVEL_MAX moves not yet executed, so the line the interpreter last
// read is not the line the machine is at.  Moves are counted from the run's
// start in the order the controller took them; a mark says that the moves
// from a count on were sent for a line.  Only the marks the controller's
// queue can still hold are kept, so the log stays small on any program.
// Run thread only.

#include <cstdint>
#include <deque>

class MotionLineLog {
public:
    void Reset() {
        marks_.clear();
        firstLine_ = -1;
    }
    // The moves counted from `movesQueued` on come from `line`.
    void LineStarts(int64_t movesQueued, int32_t line);
    // The line of the move the machine executes while `pending` moves (the
    // executing one included) are still on the controller of the
    // `movesQueued` it took; with none pending, the line of the last move
    // done.  The first line marked when no marked move has run; -1 when
    // nothing is marked.
    int32_t LineReached(int64_t movesQueued, int32_t pending) const;

private:
    struct Mark {
        int64_t firstMove;
        int32_t line;
    };
    std::deque<Mark> marks_;
    int32_t firstLine_ = -1;
};
