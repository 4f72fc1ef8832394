// The log that ties the moves a controller took to the program lines they
// came from, against a model that keeps the line of every move.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "app/machine/MachineResults.h"
#include "app/machine/MotionLineLog.h"

namespace {

TEST(MotionLineLog, TheLineOfTheMoveUnderWayAgainstEveryMovesLine) {
    std::mt19937 random(20261219);
    for (int program = 0; program < 200; ++program) {
        MotionLineLog log;
        log.Reset();
        std::vector<int32_t> lineOfMove;  // the model: one entry per move
        int32_t firstLine = -1;
        const int lines = 1 + static_cast<int>(random() % 2000);
        for (int32_t line = 0; line < lines; ++line) {
            // Lines without moves (comments, modes), lines of one move and
            // lines of many (arcs in pieces, drill cycles).
            const int roll = static_cast<int>(random() % 10);
            const int moves = roll < 3 ? 0 : roll < 8 ? 1 : static_cast<int>(random() % 12);
            log.LineStarts(static_cast<int64_t>(lineOfMove.size()), line);
            if (firstLine < 0) firstLine = line;
            lineOfMove.insert(lineOfMove.end(), moves, line);
            const int64_t queued = static_cast<int64_t>(lineOfMove.size());
            // Ask as a stop would at this point, with any queue level the
            // controller can report.
            const int32_t pending = static_cast<int32_t>(random() % (std::min<int64_t>(queued, CNCRES_LEVEL_MAX) + 1));
            const int64_t executing = queued - std::max(pending, 1);
            const int32_t expected = executing >= 0 ? lineOfMove[static_cast<size_t>(executing)] : firstLine;
            ASSERT_EQ(log.LineReached(queued, pending), expected)
                << "program " << program << " line " << line << " moves " << queued << " pending " << pending;
        }
    }
}

TEST(MotionLineLog, NothingMarkedNamesNoLineAndNoMoveRunNamesTheFirst) {
    MotionLineLog log;
    EXPECT_EQ(log.LineReached(0, 0), -1);
    // Moves before the first line (the run's own moves to its start).
    log.LineStarts(3, 7);
    log.LineStarts(3, 8);
    log.LineStarts(5, 9);
    EXPECT_EQ(log.LineReached(3, 3), 7);
    EXPECT_EQ(log.LineReached(5, 3), 7);
    EXPECT_EQ(log.LineReached(5, 2), 8);
    EXPECT_EQ(log.LineReached(5, 0), 8);
    log.Reset();
    EXPECT_EQ(log.LineReached(5, 0), -1);
}

}  // namespace
