/*
 * Feeds canned drilling cycles to an interpreter session line by line and compares the straight
 * moves it records with lists worked out by hand. A session keeps its modes, position and cycle
 * values from line to line, so each line's result depends on those before it. Records pile up as
 * well, which is why they are cleared just before a line whose moves are compared. Lines that must
 * be refused are checked by their error code.
 */
#include <gtest/gtest.h>

#include "tests/machine/InterpreterSession.h"

namespace {

using mivra::test::InterpreterSession;

struct CycleMove {
    int code;
    double x, y, z;
};

// Keeps the rapid and feed moves in their order and drops other records, such as dwells. Recorded
// coordinates are in inches, so a scale of 25.4 gives millimetres.
std::vector<CycleMove> Moves(const InterpreterSession& session, double scale = 1.0) {
    std::vector<CycleMove> moves;
    for (const CanonRecord& r : session.Motion()) {
        if (r.Code == CANON_STRAIGHT_RAPID || r.Code == CANON_STRAIGHT_FEED) {
            moves.push_back({r.Code, r.D0 * scale, r.D1 * scale, r.D2 * scale});
        }
    }
    return moves;
}

void ExpectMoves(const std::vector<CycleMove>& actual, const std::vector<CycleMove>& expected, const char* what) {
    // A differing count leaves this function at once, so the loop below cannot index past the
    // shorter list; the calling test still goes on.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].code, expected[i].code) << what << " move " << i;
        EXPECT_NEAR(actual[i].x, expected[i].x, 1e-9) << what << " move " << i;
        EXPECT_NEAR(actual[i].y, expected[i].y, 1e-9) << what << " move " << i;
        EXPECT_NEAR(actual[i].z, expected[i].z, 1e-9) << what << " move " << i;
    }
}

constexpr int T = CANON_STRAIGHT_RAPID, F = CANON_STRAIGHT_FEED;

TEST(InterpreterCycles, DrillingReturnsToTheOldOrTheRLevel) {
    InterpreterSession session;
    ASSERT_EQ(session.RunAll({"G20 F10 G98", "G0 X0 Y0 Z5"}), 0);
    session.ClearRecords();
    // With G98 the tool goes over the hole at the old Z5, drops to R1, feeds to Z-2 and returns to
    // Z5.
    ASSERT_EQ(session.Run("G81 X1 Y1 Z-2 R1"), 0);
    ExpectMoves(Moves(session), {{T, 1, 1, 5}, {T, 1, 1, 1}, {F, 1, 1, -2}, {T, 1, 1, 5}}, "G98");
    EXPECT_EQ(session.settings().current_z, 5);
    EXPECT_EQ(session.settings().cycle_level, -2);
    // The next line drills with the levels of the earlier one.
    session.ClearRecords();
    ASSERT_EQ(session.Run("X2"), 0);
    ExpectMoves(Moves(session), {{T, 2, 1, 5}, {T, 2, 1, 1}, {F, 2, 1, -2}, {T, 2, 1, 5}}, "repeat");
    session.ClearRecords();
    // G98 left the tool at Z5, so the approach is still at 5; only the last move differs, ending
    // at R1.
    ASSERT_EQ(session.Run("G99 G81 X1 Y1 Z-2 R1"), 0);
    ExpectMoves(Moves(session), {{T, 1, 1, 5}, {T, 1, 1, 1}, {F, 1, 1, -2}, {T, 1, 1, 1}}, "G99");
    EXPECT_EQ(session.Run("G81 X1 Y1 Z2 R1"), NCE_CYCLE_R_BELOW_BOTTOM_XY);
    EXPECT_EQ(session.Run("G81 X1 Y1 Z-2 R1 L0"), NCE_CYCLE_L0);
    // G80 ends the cycle, and the levels of earlier lines no longer fill in for missing words: the
    // G81 lines below must bring their own R and Z. With both missing, R is reported.
    EXPECT_EQ(session.Run("G80"), 0);
    EXPECT_EQ(session.Run("G82 X1 Z-1 R1"), NCE_G82_WITHOUT_P);
    EXPECT_EQ(session.Run("G81 X1 Y1"), NCE_CYCLE_WITHOUT_R);
    EXPECT_EQ(session.Run("G81 X1 Y1 R1"), NCE_XY_CYCLE_WITHOUT_Z);
}

TEST(InterpreterCycles, IncrementalRepeats) {
    InterpreterSession session;
    ASSERT_EQ(session.RunAll({"G20 F10 G98", "G0 X0 Y0 Z5"}), 0);
    session.ClearRecords();
    // The start at Z5 lies below R, so the tool first rises to 6 in place. G98 would return to the
    // old level, but 5 is lower than R, so each hole ends at 6. That makes 1 + 3 * 3 = 10 moves.
    ASSERT_EQ(session.Run("G91 G81 X1 Z-2 R1 L3"), 0);
    // r = 1 + 5 = 6 and bottom = 6 - 2 = 4; the holes step by X1.
    ExpectMoves(Moves(session),
                {{T, 0, 0, 6},
                 {T, 1, 0, 6},
                 {F, 1, 0, 4},
                 {T, 1, 0, 6},
                 {T, 2, 0, 6},
                 {F, 2, 0, 4},
                 {T, 2, 0, 6},
                 {T, 3, 0, 6},
                 {F, 3, 0, 4},
                 {T, 3, 0, 6}},
                "G91 L3");
}

TEST(InterpreterCycles, PeckingInMillimetres) {
    InterpreterSession session;
    ASSERT_EQ(session.RunAll({"G21 F100 G99", "G0 X0 Y0 Z5"}), 0);
    session.ClearRecords();
    // Pecks of 1 mm from R1 reach 0, -1 and -2, and the last is cut short at -2.5. After each peck
    // the tool rises to R, then goes back down rapidly to 0.254 mm (0.01 in) above the depth
    // reached, for example -1 + 0.254 = -0.746.
    ASSERT_EQ(session.Run("G83 X0 Y0 Z-2.5 R1 Q1"), 0);
    ExpectMoves(Moves(session, 25.4),
                {{T, 0, 0, 5},
                 {T, 0, 0, 1},
                 {F, 0, 0, 0},
                 {T, 0, 0, 1},
                 {T, 0, 0, 0.254},
                 {F, 0, 0, -1},
                 {T, 0, 0, 1},
                 {T, 0, 0, -0.746},
                 {F, 0, 0, -2},
                 {T, 0, 0, 1},
                 {T, 0, 0, -1.746},
                 {F, 0, 0, -2.5},
                 {T, 0, 0, 1}},
                "G83");
    EXPECT_EQ(session.Run("G83 X0 Y0 Z-2.5 R1 Q0"), NCE_G83_BAD_PECK);
    // G73 breaks the chip with a back-off of 0.254 mm after each peck, as
    // rs274 does, and rises to R at the end (G99).
    ASSERT_EQ(session.Run("G0 X0 Y0 Z5"), 0);
    session.ClearRecords();
    ASSERT_EQ(session.Run("G73 X0 Y0 Z-2.5 R1 Q1"), 0);
    ExpectMoves(Moves(session, 25.4),
                {{T, 0, 0, 5},
                 {T, 0, 0, 1},
                 {F, 0, 0, 0},
                 {T, 0, 0, 0.254},
                 {F, 0, 0, -1},
                 {T, 0, 0, -0.746},
                 {F, 0, 0, -2},
                 {T, 0, 0, -1.746},
                 {F, 0, 0, -2.5},
                 {T, 0, 0, 1}},
                "G73");
    EXPECT_EQ(session.Run("G80"), 0);
    // After G80 the Q1 of the earlier line is not reused, and G73 reports the missing word with
    // G83's code.
    EXPECT_EQ(session.Run("G73 X0 Y0 Z-2.5 R1"), NCE_G83_WITHOUT_Q);
}

TEST(InterpreterCycles, SpindleChecksAndDwells) {
    InterpreterSession session;
    ASSERT_EQ(session.RunAll({"G20 F10", "G0 X0 Y0 Z1"}), 0);
    // No M3 has been run yet: G84 asks for a clockwise spindle, G86 for one that turns at all.
    EXPECT_EQ(session.Run("G84 X1 Z-1 R0.5"), NCE_G84_SPINDLE_NOT_CW);
    EXPECT_EQ(session.Run("G86 X1 Z-1 R0.5 P1"), NCE_G86_SPINDLE_STOPPED);
    ASSERT_EQ(session.Run("M3 S1000"), 0);
    session.ClearRecords();
    ASSERT_EQ(session.Run("G84 X1 Z-1 R0.5"), 0);
    ExpectMoves(Moves(session), {{T, 1, 0, 1}, {T, 1, 0, 0.5}}, "G84 positions only");
    session.ClearRecords();
    ASSERT_EQ(session.Run("G82 X2 Z-1 R0.5 P0.25"), 0);
    EXPECT_EQ(session.Records(CANON_DWELL).back().D0, 0.25);
    ASSERT_EQ(session.Run("X3"), 0);  // P kept from the earlier line
    EXPECT_EQ(session.Records(CANON_DWELL).size(), 2u);
    session.ClearRecords();
    // The spindle is stopped and then started again clockwise, the direction M3 gave it. The
    // records were cleared before, so M3's own start is not counted.
    ASSERT_EQ(session.Run("G86 X4 Z-1 R0.5 P0.5"), 0);
    EXPECT_EQ(session.Records(CANON_SPINDLE_STOP).size(), 1u);
    EXPECT_EQ(session.Records(CANON_SPINDLE_CW).size(), 1u);
}

}  // namespace
