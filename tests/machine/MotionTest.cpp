#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/machine/ArcPoints.h"
#include "tests/machine/InterpreterSession.h"

namespace {

using mivra::test::InterpreterSession;

constexpr double kMm = 1 / 25.4;  // one millimetre in inches

struct ArcCase {
    const char* line;
    int code;
    double centreX, centreY;  // millimetres, when accepted
    int large;
};

TEST(InterpreterMotion, ArcCentresAndTolerancesInMillimetres) {
    const ArcCase cases[] = {
        {"G2 X10 Y0 R5", 0, 5, 0, 1},
        {"G2 X10 Y0 R4.996", 0, 5, 0, 1},
        {"G2 X10 Y0 R4.99", NCE_ARC_RADIUS_TOO_SMALL, 0, 0, 0},
        {"G3 X10 Y0 I5.002", 0, 5.002, 0, 1},
        {"G3 X10 Y0 I5.004", NCE_ARC_RADII_DIFFER, 0, 0, 0},
        {"G2 X0 Y10 J5", 0, 0, 5, 1},
        {"G2 X0 Y0 I5", 0, 5, 0, 1},
        {"G2 X0 Y0 R5", NCE_ARC_START_EQUALS_END, 0, 0, 0},
        {"G2 X5 Y5 R5", 0, 5, 0, 0},   // quarter turn: the smaller arc
        {"G2 X5 Y5 R-5", 0, 0, 5, 1},  // three quarters: the larger one
        {"G3 X5 Y5 R5", 0, 0, 5, 0},
        {"G2 X5 Y5 R5 I1", NCE_ARC_R_AND_IJK, 0, 0, 0},
        {"G2 X5 Y5", NCE_ARC_WITHOUT_R_OR_IJK, 0, 0, 0},
        {"G2 X5 I0 J0", NCE_ARC_ZERO_RADIUS, 0, 0, 0},
        {"G2 Z5 I1", 0, 1, 0, 1},  // a full helical turn about its centre
        {"G3 I5", 0, 5, 0, 1},     // centre words alone: a full circle
        {"G2 X10 Y0 I5 P1.5", NCE_ARC_BAD_TURNS, 0, 0, 0},
        {"G2 X10 Y0 I5 P0", NCE_ARC_BAD_TURNS, 0, 0, 0},
    };
    for (const ArcCase& entry : cases) {
        InterpreterSession session;
        ASSERT_EQ(session.RunAll({"G21 G17 G90 F100", "G0 X0 Y0 Z0"}), 0);
        EXPECT_EQ(session.Run(entry.line), entry.code) << entry.line;
        if (entry.code != 0) continue;
        const auto arcs = session.Records(CANON_ARC_FEED);
        ASSERT_EQ(arcs.size(), 1u) << entry.line;
        EXPECT_NEAR(arcs[0].D4, entry.centreX * kMm, 1e-12) << entry.line;
        EXPECT_NEAR(arcs[0].D5, entry.centreY * kMm, 1e-12) << entry.line;
        EXPECT_EQ(arcs[0].I0, entry.large) << entry.line;
        EXPECT_EQ(arcs[0].I1, entry.line[1] == '2' ? -1 : 1) << entry.line;
    }
}

// An arc outside the XY plane keeps its plane (the record's code) and both
// centre coordinates, in the plane's own axes: Z and X for G18, Y and Z for
// G19; the third axis holds only its end.
TEST(InterpreterMotion, ArcsInTheOtherPlanesKeepTheirPlaneAndCentre) {
    InterpreterSession session;
    ASSERT_EQ(session.RunAll({"G20 F10", "G0 X1 Y0.5 Z0", "G18", "G2 X3 Z0 I1"}), 0);
    EXPECT_TRUE(session.Records(CANON_ARC_FEED).empty());
    auto arcs = session.Records(CANON_ARC_FEED_ZX);
    ASSERT_EQ(arcs.size(), 1u);
    const double zx[7] = {0, 1, 0, 3, 0, 2, 0.5};  // start Z X, end Z X, centre Z X, end Y
    const double got[7] = {arcs[0].D0, arcs[0].D1, arcs[0].D2, arcs[0].D3, arcs[0].D4, arcs[0].D5, arcs[0].D6};
    for (int i = 0; i < 7; ++i) EXPECT_NEAR(got[i], zx[i], 1e-12) << "field " << i;
    EXPECT_EQ(arcs[0].I1, -1);

    ASSERT_EQ(session.RunAll({"G19", "G3 Y2.5 Z0 J1 X4"}), 0);
    arcs = session.Records(CANON_ARC_FEED_YZ);
    ASSERT_EQ(arcs.size(), 1u);
    const double yz[7] = {0.5, 0, 2.5, 0, 1.5, 0, 4};  // start Y Z, end Y Z, centre Y Z, end X
    const double got2[7] = {arcs[0].D0, arcs[0].D1, arcs[0].D2, arcs[0].D3, arcs[0].D4, arcs[0].D5, arcs[0].D6};
    for (int i = 0; i < 7; ++i) EXPECT_NEAR(got2[i], yz[i], 1e-12) << "field " << i;
    EXPECT_EQ(arcs[0].I1, 1);

    EXPECT_EQ(session.Run("G18 G2 X5 J1"), NCE_J_IN_XZ_ARC);
    EXPECT_EQ(session.Run("G19 G2 Y1 I1"), NCE_I_IN_YZ_ARC);
    EXPECT_EQ(session.Run("G17 G2 X1 K1"), NCE_K_IN_XY_ARC);
}

// A full circle (end words equal to the start) after G10 moved the origin
// stays a full circle in every plane: the start re-expressed in the new
// offsets differs from the end only by rounding.
TEST(InterpreterMotion, AFullCircleStaysOneAfterTheOriginMoves) {
    for (const char* circle : {"G17 G91 G03 X0 Y0 I0.0369 J0.036 Z0.01", "G18 G91 G03 Z0 X0 K0.036 I0.0369",
                               "G19 G91 G03 Y0 Z0 J0.0369 K0.036"}) {
        InterpreterSession session;
        ASSERT_EQ(
            session.RunAll({"G20 F10", "G1 X1.2288 Y1.2483 Z-0.0032", "G10 L2 P1 X0.1807 Y-0.2970 Z0.0126", circle}), 0)
            << circle;
        const std::vector<CanonRecord> motion = session.Records();
        ASSERT_FALSE(motion.empty());
        const CanonRecord& arc = motion.back();
        ASSERT_TRUE(arc.Code == CANON_ARC_FEED || arc.Code == CANON_ARC_FEED_ZX || arc.Code == CANON_ARC_FEED_YZ)
            << circle;
        EXPECT_NEAR(ArcSweep(arc), 2 * std::numbers::pi, 1e-9) << circle;
    }
}

// G90.1 makes I, J and K the centre itself (program coordinates, also in
// incremental distance mode), G91.1 the offset from the start again; R is
// the same in both.  In G90.1 both centre words of the plane are needed.
TEST(InterpreterMotion, ArcCentreModes) {
    struct Case {
        const char* line;
        int code;
        double centre1, centre2;  // millimetres in the record's plane axes
    };
    const Case cases[] = {
        {"G90.1 G2 X20 Y10 I15 J10", 0, 15, 10},
        {"G91.1 G2 X20 Y10 I5 J0", 0, 15, 10},
        {"G90.1 G91 G3 X10 Y0 I15 J10", 0, 15, 10},
        {"G90.1 G2 X20 Y10 R5", 0, 15, 10},
        {"G90.1 G2 X20 Y10 I15", NCE_ABSOLUTE_ARC_WITHOUT_CENTRE_WORD, 0, 0},
        {"G90.1 G2 X20 Y10 J10", NCE_ABSOLUTE_ARC_WITHOUT_CENTRE_WORD, 0, 0},
        {"G90.1 G2 X20 Y10 I16 J10", NCE_ARC_RADII_DIFFER, 0, 0},
        {"G90.1 G18 G2 X20 Z0 I15 K0", 0, 0, 15},
        {"G90.1 G18 G2 X20 Z0 I15", NCE_ABSOLUTE_ARC_WITHOUT_CENTRE_WORD, 0, 0},
        {"G90.1 G19 G3 Y20 Z0 J15 K0", 0, 15, 0},
        {"G90.1 G91.1 G2 X20 Y10 I5 J0", NCE_TWO_G_IN_GROUP, 0, 0},
    };
    for (const Case& entry : cases) {
        InterpreterSession session;
        ASSERT_EQ(session.RunAll({"G21 G17 G90 F100", "G0 X10 Y10 Z0"}), 0);
        EXPECT_EQ(session.Run(entry.line), entry.code) << entry.line;
        if (entry.code != 0) continue;
        std::vector<CanonRecord> arcs = session.Records(CANON_ARC_FEED);
        for (int32_t code : {CANON_ARC_FEED_ZX, CANON_ARC_FEED_YZ})
            for (const CanonRecord& r : session.Records(code)) arcs.push_back(r);
        ASSERT_EQ(arcs.size(), 1u) << entry.line;
        EXPECT_NEAR(arcs[0].D4, entry.centre1 * kMm, 1e-12) << entry.line;
        EXPECT_NEAR(arcs[0].D5, entry.centre2 * kMm, 1e-12) << entry.line;
    }
    // The mode stays until changed: the program header's G91.1 restores the
    // offsets after a G90.1.
    InterpreterSession session;
    ASSERT_EQ(session.RunAll({"G21 G17 G90 F100 G90.1", "G0 X10 Y10", "G2 X20 Y10 I15 J10", "G17 G94 G40 G49 G80 G91.1",
                              "G3 X10 Y10 I-5 J0"}),
              0);
    const auto arcs = session.Records(CANON_ARC_FEED);
    ASSERT_EQ(arcs.size(), 2u);
    for (const CanonRecord& arc : arcs) EXPECT_NEAR(arc.D4, 15 * kMm, 1e-12);
}

// A move whose end or centre lies far beyond any machine's travel is refused
// with nothing recorded, however it came about; a value that is not finite
// never gets that far.
TEST(InterpreterMotion, PointsBeyondTheTravelAreRefused) {
    const char* const refused[][2] = {{"", "G0 X[10**38]"},
                                      {"", "G1 Y-10001"},
                                      {"", "G21 G0 Z[254001]"},
                                      {"", "G2 X0 Y0 I20000"},
                                      {"", "G91 G81 X5000 Z-0.1 R0.1 L3"},
                                      {"G10 L2 P1 X9999.5", "G54 G0 X1"}};
    for (const auto& [before, line] : refused) {
        InterpreterSession session;
        ASSERT_EQ(session.RunAll({"G20 G90 F10", "G0 X0 Y0 Z0", before}), 0);
        session.ClearRecords();
        EXPECT_EQ(session.Run(line), NCE_BEYOND_TRAVEL) << line;
        for (const CanonRecord& r : session.Records()) {
            if (r.Code < CANON_STRAIGHT_RAPID || r.Code > CANON_ARC_FEED) continue;
            for (double v : {r.D0, r.D1, r.D2}) EXPECT_LE(std::fabs(v), kTravelBoundInches) << line;
        }
        // The refusal is taken: the next line moves again.
        EXPECT_EQ(session.Run("G90 G53 G0 X1 Y1 Z1"), 0) << line;
    }
    InterpreterSession session;
    EXPECT_EQ(session.RunAll({"G20 F10", "G0 X9999.9999 Y-9999.9999", "G1 Z10000"}), 0)
        << "the bound itself is allowed";
}

TEST(InterpreterMotion, FeedChecksAndInverseTime) {
    InterpreterSession session;
    EXPECT_EQ(session.Run("G1 X1"), NCE_G1_ZERO_FEED);
    EXPECT_EQ(session.Run("G2 X1 R1"), NCE_ARC_ZERO_FEED);
    EXPECT_EQ(session.Run("G93 G1 X1"), NCE_G1_INVERSE_TIME_WITHOUT_F);
    EXPECT_EQ(session.Run("G2 X1 R1"), NCE_ARC_INVERSE_TIME_WITHOUT_F);
    session.ClearRecords();
    ASSERT_EQ(session.Run("G1 X2 F0.01"), 0);  // length 2 times 0.01: raised to 0.1
    EXPECT_EQ(session.settings().feed_rate, 0.1);
    ASSERT_EQ(session.Run("G1 X4 F10"), 0);
    EXPECT_EQ(session.settings().feed_rate, 20);
    const auto rates = session.Records(CANON_SET_FEED_RATE);
    ASSERT_EQ(rates.size(), 2u);
    EXPECT_NEAR(rates[0].D0, 0.1 / 60, 1e-15);
}

// A probing move is checked as any, then refused: the machine does not
// probe within a program.  A, B and C words are refused on every line.
TEST(InterpreterMotion, ProbingMovesAndRotaryAxesAreRefused) {
    InterpreterSession session;
    ASSERT_EQ(session.RunAll({"G21 F100", "G0 X0 Y0 Z0"}), 0);
    EXPECT_EQ(session.Run("G38.2 Z-0.005"), NCE_PROBE_TOO_SHORT);
    session.ClearRecords();
    EXPECT_EQ(session.Run("G38.2 Z-0.3"), NCE_PROBE_NOT_ON_MACHINE);
    EXPECT_EQ(session.settings().probe_pending, 0);
    EXPECT_EQ(session.settings().current_z, 0.0) << "the tool stays where it stands";
    EXPECT_EQ(session.Run("G38.2"), NCE_MOTION_WITHOUT_AXIS);
    for (const char* line : {"G38.2 A1", "G0 X1 A10", "G1 B5", "G2 X1 Y0 I0.5 C3", "G92 A3", "G10 L2 P1 A1"})
        EXPECT_EQ(session.Run(line), NCE_AXIS_NOT_ON_MACHINE) << line;
    EXPECT_TRUE(session.Records().empty());
    EXPECT_EQ(session.settings().current_x, 0.0);
}

TEST(InterpreterMotion, CompensationKeepsTheProgrammedPath) {
    InterpreterSession session;
    ASSERT_EQ(session.RunAll({"G20 F10", "G0 X1 Y3", "G41", "G1 X5"}), 0);
    auto feeds = session.Records(CANON_STRAIGHT_FEED);
    ASSERT_EQ(feeds.size(), 1u);
    // The first compensated move starts where the tool stands, as rs274's.
    EXPECT_NEAR(feeds[0].D0, 5, 1e-12);
    EXPECT_NEAR(feeds[0].D1, 3, 1e-12);
    ASSERT_EQ(session.RunAll({"G40", "G0 X1 Y3", "G42", "G1 X5"}), 0);
    feeds = session.Records(CANON_STRAIGHT_FEED);
    EXPECT_NEAR(feeds.back().D1, 3, 1e-12);
    EXPECT_EQ(session.Run("G41"), NCE_COMPENSATION_ALREADY_ON);
    EXPECT_EQ(session.Run("G20"), NCE_UNITS_WITH_COMPENSATION);
    EXPECT_EQ(session.Run("G18"), NCE_G18_WITH_COMPENSATION);
}

TEST(InterpreterMotion, IncrementalAndMachineCoordinates) {
    InterpreterSession session;
    ASSERT_EQ(session.RunAll({"G20 G91 F10", "G0 X1 Y1", "G0 X1", "G90 G10 L2 P1 X2", "G54", "G53 G0 X5"}), 0);
    const auto rapids = session.Records(CANON_STRAIGHT_RAPID);
    ASSERT_EQ(rapids.size(), 3u);
    EXPECT_NEAR(rapids[1].D0, 2, 1e-12);
    EXPECT_NEAR(rapids[1].D1, 1, 1e-12);
    EXPECT_NEAR(rapids[2].D0, 5, 1e-12);  // machine X 5
    EXPECT_NEAR(session.settings().current_x, 3, 1e-12);
}

}  // namespace
