/*
 * Runs lines through an interpreter session and checks what they leave behind: the settings, the
 * numbered parameters and the canonical records. Settings hold lengths in the units in force,
 * while the stored offsets stay in millimetres, so several checks switch units to tell the two
 * apart. Each test has a session of its own, but its lines build on each other and cannot be
 * reordered freely.
 */
#include <gtest/gtest.h>

#include "tests/machine/InterpreterSession.h"

namespace {

using mivra::test::InterpreterSession;

TEST(InterpreterExecution, LengthUnitsScaleThePositionAndOffsets) {
    InterpreterSession session;
    ASSERT_EQ(session.RunAll({"G20", "G0 X1 Y2 Z3", "G92 X0"}), 0);
    session.ClearRecords();
    // Choosing the units already in force must neither convert anything nor write a record.
    ASSERT_EQ(session.Run("G20"), 0);
    EXPECT_TRUE(session.Records().empty());
    EXPECT_EQ(session.settings().current_x, 0);
    // Position and offset are converted together: Y 2 * 25.4 = 50.8, Z 3 * 25.4 = 76.2, and the
    // G92 offset of 1 in becomes 25.4.
    ASSERT_EQ(session.Run("G21"), 0);
    EXPECT_NEAR(session.settings().current_y, 50.8, 1e-12);
    EXPECT_NEAR(session.settings().current_z, 76.2, 1e-12);
    EXPECT_NEAR(session.settings().g92_offset_x, 25.4, 1e-12);
}

TEST(InterpreterExecution, CoordinateSystemsAndG10) {
    InterpreterSession session;
    ASSERT_EQ(session.RunAll({"G21 G54", "G0 X10"}), 0);
    // P1 is the active G54. The tool stays where it is, so raising the offset from 0 to 5 turns
    // X10 into X5.
    ASSERT_EQ(session.Run("G10 L2 P1 X5"), 0);
    EXPECT_EQ(session.settings().parameters[5221], 5);
    EXPECT_NEAR(session.settings().current_x, 5, 1e-12);  // moved by the change of the offset
    ASSERT_EQ(session.Run("G10 L2 P2 X3"), 0);
    EXPECT_EQ(session.settings().parameters[5241], 3);
    // The 3 is now in inches, but the parameter is kept in millimetres: 3 * 25.4 = 76.2.
    ASSERT_EQ(session.RunAll({"G20", "G10 L2 P2 X3"}), 0);
    EXPECT_NEAR(session.settings().parameters[5241], 76.2, 1e-12);
    ASSERT_EQ(session.Run("G59.3"), 0);
    // Reported G codes are ten times the code, so G59.3 reads 593 and G55 reads 550.
    EXPECT_EQ(session.settings().report_g_codes[8], 593);
    EXPECT_EQ(session.settings().parameters[5220], 9);
    ASSERT_EQ(session.Run("G55"), 0);
    EXPECT_EQ(session.settings().report_g_codes[8], 550);
    // The stored 76.2 mm is given in the units in force, here inches: 76.2 / 25.4 = 3.
    EXPECT_NEAR(session.settings().origin_offset_x, 3, 1e-12);
}

TEST(InterpreterExecution, G92FamilyAndParameters) {
    InterpreterSession session;
    ASSERT_EQ(session.RunAll({"G21", "G0 X12"}), 0);
    ASSERT_EQ(session.Run("G92 X0"), 0);
    EXPECT_EQ(session.settings().g92_offset_x, 12);
    EXPECT_EQ(session.settings().current_x, 0);
    EXPECT_EQ(session.settings().parameters[5211], 12);
    // G92.2 drops the offset but leaves it in the parameters, which is what lets G92.3 bring it
    // back; G92.1 clears both.
    ASSERT_EQ(session.Run("G92.2"), 0);
    EXPECT_EQ(session.settings().current_x, 12);
    EXPECT_EQ(session.settings().parameters[5211], 12);  // kept by G92.2
    ASSERT_EQ(session.Run("G92.3"), 0);
    EXPECT_EQ(session.settings().current_x, 0);
    ASSERT_EQ(session.Run("G92.1"), 0);
    EXPECT_EQ(session.settings().current_x, 12);
    for (int number = 5211; number <= 5216; ++number) EXPECT_EQ(session.settings().parameters[number], 0);
    const auto origins = session.Records(CANON_SET_ORIGIN_OFFSETS);
    ASSERT_FALSE(origins.empty());
    EXPECT_EQ(origins.back().D0, 0);
}

TEST(InterpreterExecution, ProgramEndResetsTheModes) {
    InterpreterSession session;
    ASSERT_EQ(session.RunAll({"G91 G93 G18", "M48"}), 0);
    // A program end returns INTERP_EXIT, not 0, so it is checked on its own rather than through
    // RunAll.
    EXPECT_EQ(session.Run("M2"), INTERP_EXIT);
    const InterpreterSettings& s = session.settings();
    EXPECT_EQ(s.distance_mode, 0);
    EXPECT_EQ(s.feed_mode, 0);
    EXPECT_EQ(s.plane, 1);
    EXPECT_EQ(s.coord_system, 1);
    // Motion modes are also ten times the code: 10 is G1.
    EXPECT_EQ(s.motion_mode, 10);
    EXPECT_EQ(s.comp_point_x, kUnknownCompPoint);
    EXPECT_EQ(session.Records(CANON_PROGRAM_END).size(), 1u);
    EXPECT_EQ(session.Run("M30"), INTERP_EXIT);
}

TEST(InterpreterExecution, OrderOfStepsAndTheirErrors) {
    InterpreterSession session;
    // The parameter setting takes effect after the line's words were read.
    ASSERT_EQ(session.RunAll({"#1=2", "#1=5 G4 P#1"}), 0);
    auto dwells = session.Records(CANON_DWELL);
    ASSERT_EQ(dwells.size(), 1u);
    // 2 and not 5: P#1 was read before the assignment on the same line was carried out.
    EXPECT_EQ(dwells[0].D0, 2);
    ASSERT_EQ(session.Run("G4 P1.5"), 0);
    EXPECT_EQ(session.Records(CANON_DWELL).back().D0, 1.5);
    // T above the tool limit: the spindle speed of the line is set, M6 not reached.
    session.ClearRecords();
    EXPECT_EQ(session.Run("S1000 T129 M6"), NCE_T_TOO_LARGE);
    EXPECT_EQ(session.Records(CANON_SET_SPINDLE_SPEED).size(), 1u);
    EXPECT_TRUE(session.Records(CANON_CHANGE_TOOL).empty());
    EXPECT_EQ(session.Run("M100"), NCE_UNKNOWN_M_CODE);
    ASSERT_EQ(session.RunAll({"T3 M6", "M3", "M8", "M7", "M9", "M64 P2.5", "M63 P-1.5"}), 0);
    EXPECT_EQ(session.settings().tool_in_spindle, 3);
    // M3 leaves state 2, which stands for clockwise.
    EXPECT_EQ(session.settings().spindle_state, 2);
    EXPECT_EQ(session.settings().mist, 0);
    EXPECT_EQ(session.Records(CANON_CHANGE_TOOL).back().I0, 3);
    EXPECT_EQ(session.Records(CANON_SELECT_TOOL).back().I0, 3);
    ASSERT_EQ(session.Run("M5"), 0);
    EXPECT_EQ(session.settings().report_m_codes[2], 5);
    ASSERT_EQ(session.Run("G61"), 0);
    EXPECT_EQ(session.settings().report_g_codes[11], 610);
    EXPECT_EQ(session.Records(CANON_SET_MOTION_CONTROL_MODE).back().I0, 2);
}

TEST(InterpreterExecution, SaveAndRestoreTheWholeState) {
    InterpreterSession session;
    Interpreter& interpreter = session.interpreter();
    ASSERT_EQ(session.Run("#7=1"), 0);
    interpreter.RestoreState();  // without a save: nothing changes
    EXPECT_EQ(session.settings().parameters[7], 1);
    // Only one saved state is held, and the first restore uses it up. If it were still there, the
    // last restore below would put #7 back to 1 instead of leaving 3.
    interpreter.SaveState();
    ASSERT_EQ(session.RunAll({"#7=2", "G91"}), 0);
    interpreter.RestoreState();
    EXPECT_EQ(session.settings().parameters[7], 1);
    EXPECT_EQ(session.settings().distance_mode, 0);
    ASSERT_EQ(session.Run("#7=3"), 0);
    interpreter.RestoreState();  // a second restore changes nothing
    EXPECT_EQ(session.settings().parameters[7], 3);

    interpreter.SetUnitsAndPosition(1, 2, 0, true);
    EXPECT_EQ(session.settings().length_units, 1);
    EXPECT_EQ(session.settings().current_y, 2);
    // The position was given in inches, but the canonical side reports it in millimetres: 1 * 25.4
    // and 2 * 25.4.
    EXPECT_NEAR(interpreter.Canon().CurrentX(), 25.4, 1e-12);
    EXPECT_NEAR(interpreter.Canon().CurrentY(), 50.8, 1e-12);
}

}  // namespace
