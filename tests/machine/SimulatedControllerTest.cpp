/*
 * Tests a simulated motion controller: first its plain arithmetic on a bare object, then whole
 * moves run on a virtual clock. The motion tests share a fixture that starts the controller,
 * queues moves, and lets virtual time pass by sleeping until the queue is empty. Position, status
 * and limit bits are then compared with exact step counts. Tests that must catch a move midway
 * sleep a fixed time instead of waiting for rest. Stops, feed holds and the emergency stop flag
 * are applied between queuing and waiting, so the order of calls in each test is part of what it
 * checks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "app/core/Clock.h"
#include "app/machine/MachineResults.h"
#include "app/machine/SimulatedController.h"

namespace {

// A place in register steps. The defaulted comparison lets EXPECT_EQ check three axes at once.
struct Position {
    int32_t x, y, z;
    bool operator==(const Position&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Position; failures then show coordinates rather than raw bytes.
void PrintTo(const Position& p, std::ostream* out) {
    *out << "(" << p.x << ", " << p.y << ", " << p.z << ")";
}

// A controller on a virtual clock with the test thread taking part in it, so
// that time moves only while the test waits: every run is exact.
class SimulatedControllerThread : public ::testing::Test {
protected:
    // The flags and settings are in place before SimStart. With these settings the acceleration
    // step is 3800000 / 10 = 380000. The check is an EXPECT because the ASSERT macros return from
    // the function, which a constructor does not allow.
    SimulatedControllerThread() : participant_(clock_), sim_(clock_, flags_) {
        flags_.cncMode = true;
        sim_.SimApplySettings(3800000, 40000, 3000, 10);
        EXPECT_TRUE(sim_.SimStart());
    }
    // Stops the controller while the clock and flags it refers to still exist.
    ~SimulatedControllerThread() override { sim_.SimStop(); }

    Position Where() {
        Position p{};
        sim_.SimGetPosition(&p.x, &p.y, &p.z, nullptr);
        return p;
    }
    // One return value carries two kinds of answer: the number of unfinished moves, the running
    // one included, or a CNCRES code such as CNCRES_MOTION_DONE or CNCRES_LIMIT once none are
    // left.
    int Status() { return sim_.SimGetStatus(nullptr, nullptr, nullptr, nullptr); }
    // Waits until every queued move has run (or a soft limit stopped one).
    void WaitForRest(int pollMs = 10) {
        while (!sim_.Idle() || sim_.QueuedMoves() > 0) clock_.SleepMs(pollMs);
    }
    // Queues an absolute move and returns without waiting for it. The default speed equals the
    // maximum set in the constructor.
    int Line(int32_t x, int32_t y, int32_t z, int32_t speed = 40000) {
        return sim_.SimMoveFeed(x, y, z, 0, speed, 0, nullptr, nullptr, nullptr, nullptr);
    }

    // Declaration order matters: sim_ and participant_ take references to members above them, so
    // those are constructed earlier and destroyed later.
    VirtualClock clock_;
    ClockParticipant participant_;
    MachineStateFlags flags_;
    SimulatedController sim_;
};

// Magnitudes decide, not signs, with 0, 1, 2 standing for X, Y, Z. Y wins any tie for the longest,
// even when nothing moves, and X beats Z: (-4, 0, 4) gives 0.
TEST(SimulatedController, MajorAxisTiesGoToYThenX) {
    struct Case {
        int64_t dx, dy, dz;
        int major;
    } cases[] = {
        {5, 5, 0, 1}, {-5, 5, 5, 1}, {5, 3, 5, 0},  {7, -7, 0, 1},  {0, 0, 0, 1},
        {9, 3, 1, 0}, {1, 2, 9, 2},  {-4, 0, 4, 0}, {0, -3, -3, 1}, {0, 0, -1, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SimulatedController::MajorAxis(c.dx, c.dy, c.dz), c.major) << c.dx << " " << c.dy << " " << c.dz;
    }
}

// The cases fit 100 - value / 16, truncated and then held to 1..1000: 400 gives 100 - 25 = 75,
// -240 gives 100 + 15 = 115, and -14400 lands exactly on 1000. INT32_MIN is included because
// negating it in 32 bits would overflow.
TEST(SimulatedController, FeedOverrideSlowsWithLargerValuesWithinOneToAThousandPercent) {
    struct Case {
        int32_t value, percent;
    } cases[] = {
        {0, 100}, {400, 75}, {-240, 115}, {1599, 1}, {1600, 1}, {100000, 1}, {-14400, 1000}, {INT32_MIN, 1000},
    };
    SimulatedController sim;
    for (const Case& c : cases) {
        EXPECT_EQ(sim.SimFeedOverride(c.value), CNCRES_OK);
        EXPECT_EQ(sim.FeedOverridePercent(), c.percent) << c.value;
    }
}

// Inputs are raised to 1 before the division, not after: -5 over -1 becomes 1 / 1 = 1 rather than
// 5, while 9 / 10 still yields 0. Maximum speed is capped at 110000. The start speed is not held
// to the maximum, as 70000 over 65536 shows.
TEST(SimulatedController, SettingsRaiseDivisorsToOneAndBoundSpeeds) {
    struct Case {
        int32_t acceleration, maximum, start, divider;
        int32_t step, maximumOut, startOut;
    } cases[] = {
        {3800000, 40000, 3000, 10, 380000, 40000, 3000},
        {0, 0, 0, 0, 1, 1, 1},
        {-5, 200000, -3, -1, 1, 110000, 1},
        {9, 65536, 70000, 10, 0, 65536, 70000},
    };
    SimulatedController sim;
    for (const Case& c : cases) {
        sim.SimApplySettings(c.acceleration, c.maximum, c.start, c.divider);
        EXPECT_EQ(sim.AccelerationStep(), c.step);
        EXPECT_EQ(sim.MaximumSpeed(), c.maximumOut);
        EXPECT_EQ(sim.StartSpeed(), c.startOut);
    }
}

TEST(SimulatedController, SoftLimitsComeFromTheDeskInSteps) {
    SimulatedController sim;
    sim.SetDesk({1.035, 0.1, 11.3, 9.9, 10000});
    sim.SimSetSoftLimits();
    int32_t limits[6];
    sim.SoftLimits(limits);
    // Pairs of low and high for X, Y and Z. Lengths are multiplied by 10000 steps, with the low
    // ends negated: 1.035 gives -10350 and 11.3 gives 113000. The motion tests meet these same low
    // limits without calling SetDesk.
    const int32_t expected[6] = {-10350, 113000, -1000, 99000, -100000, 100000};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(limits[i], expected[i]) << i;
}

// Setting a register moves what it reads, not the machine: a line towards
// the desk's low end stops on the step beyond the same switch on the machine
// (X -1.035 in, Y -0.1 in), whatever the registers were set to before;
// Z's travel lies either side of its register's zero.  The cases run one
// after another, the machine's place kept by the test's own count.
TEST_F(SimulatedControllerThread, SwitchesStayOnTheMachineWhenTheRegistersAreSet) {
    struct Case {
        int axis;
        int32_t at, setTo;  // register steps: where the machine goes, what the register is then set to
    } cases[] = {{0, 50000, 0},   {0, 20000, 35000}, {0, 0, -7000},     {1, 30000, 0},
                 {1, 5000, 9000}, {2, 40000, 5000},  {0, 60000, 90000}, {1, -500, 12000}};
    const int32_t switches[3] = {-10350, -1000, -100000};  // the desk's low ends, machine steps
    const int kBelow[3] = {SimulatedController::kXBelow, SimulatedController::kYBelow, SimulatedController::kZBelow};
    int64_t zero[3] = {0, 0, 0};  // the machine's steps where each register reads 0
    for (const Case& c : cases) {
        SCOPED_TRACE("axis " + std::to_string(c.axis) + " at " + std::to_string(c.at) + " set to " +
                     std::to_string(c.setTo));
        int32_t to[3] = {0, 0, 0};
        // Parks the other two axes at machine step 1000, inside their travel, whatever their
        // registers read by now.
        for (int axis = 0; axis < 3; ++axis) to[axis] = static_cast<int32_t>(1000 - zero[axis]);
        to[c.axis] = c.at;
        ASSERT_EQ(Line(to[0], to[1], to[2]), CNCRES_OK);
        WaitForRest();
        ASSERT_EQ(sim_.SimSoftLimitBits(), 0);
        const int32_t setTo[3] = {c.axis == 0 ? c.setTo : 0, c.axis == 1 ? c.setTo : 0, c.axis == 2 ? c.setTo : 0};
        // The last argument is a bit mask of axes to set, so the zeros passed for the other two
        // axes are ignored.
        sim_.SimSetPosition(setTo[0], setTo[1], setTo[2], 0, static_cast<uint8_t>(1 << c.axis));
        // In the first case X stands at 50000 and is set to 0, so zero becomes 50000 and the line
        // must stop at -10350 - 50000 - 1 = -60351. Z is left out because its limits follow the
        // register.
        if (c.axis < 2) zero[c.axis] += int64_t{c.at} - c.setTo;
        EXPECT_EQ(sim_.SimSoftLimitBits(), 0) << "setting the register tripped a switch";
        Position p = Where();
        int32_t target[3] = {p.x, p.y, p.z};
        // 300000 steps is longer than the full travel of any axis, so the line is sure to reach
        // the switch.
        target[c.axis] = c.setTo - 300000;
        ASSERT_EQ(Line(target[0], target[1], target[2]), CNCRES_OK);
        WaitForRest();
        p = Where();
        const int32_t reached[3] = {p.x, p.y, p.z};
        EXPECT_EQ(reached[c.axis], switches[c.axis] - zero[c.axis] - 1) << "the line stopped off the switch";
        EXPECT_EQ(sim_.SimSoftLimitBits(), kBelow[c.axis]);
        EXPECT_EQ(Status(), CNCRES_LIMIT);
        // The first step back lands on the limit itself, which counts as inside, so the rest of
        // the move can run.
        target[c.axis] = reached[c.axis] + 2000;
        ASSERT_EQ(Line(target[0], target[1], target[2]), CNCRES_OK);
        WaitForRest();
        EXPECT_EQ(Where(), (Position{target[0], target[1], target[2]})) << "the way back in was stopped";
        EXPECT_EQ(sim_.SimSoftLimitBits(), 0);
    }
}

TEST_F(SimulatedControllerThread, ZeroLengthLineChangesNothingAndEndsIdle) {
    // Mask 7 sets all three registers, so the line's target equals the current place.
    sim_.SimSetPosition(120, -40, 7, 0, 7);
    EXPECT_EQ(Line(120, -40, 7), CNCRES_OK);
    WaitForRest();
    EXPECT_EQ(Where(), (Position{120, -40, 7}));
    EXPECT_EQ(Status(), CNCRES_MOTION_DONE);
}

TEST_F(SimulatedControllerThread, SquareAndFourQuarterArcsEndOnTheirSteps) {
    // A 1-inch square, then a circle of radius 5000 about (5000, 5000) in four
    // counter-clockwise quarter pieces starting at (10000, 5000).
    const Position corners[] = {{10000, 0, 0}, {10000, 10000, 0}, {0, 10000, 0}, {0, 0, 0}, {10000, 5000, 0}};
    for (const Position& corner : corners) {
        ASSERT_EQ(Line(corner.x, corner.y, corner.z), CNCRES_OK);
        WaitForRest();
        EXPECT_EQ(Where(), corner);
    }
    // Start and end are unsigned distances from the centre; the quadrant number supplies their
    // signs. In quadrant 2, (0, 5000) to (5000, 0) about (5000, 5000) runs from (5000, 10000) to
    // (0, 5000).
    struct Piece {
        int32_t startX, startY, endX, endY;
        uint8_t quadrant;
        Position end;
    } pieces[] = {
        {5000, 0, 0, 5000, 1, {5000, 10000, 0}},
        {0, 5000, 5000, 0, 2, {0, 5000, 0}},
        {5000, 0, 0, 5000, 3, {5000, 0, 0}},
        {0, 5000, 5000, 0, 4, {10000, 5000, 0}},
    };
    for (const Piece& piece : pieces) {
        ASSERT_EQ(sim_.SimArcCCW(5000, piece.startX, piece.startY, piece.endX, piece.endY, 20000, 0, piece.quadrant,
                                 nullptr, nullptr, nullptr, nullptr),
                  CNCRES_OK);
        WaitForRest();
        EXPECT_EQ(Where(), piece.end) << "quadrant " << int(piece.quadrant);
    }
    // Clockwise back through the first quadrant.
    sim_.SimArcCW(5000, 5000, 0, 0, 5000, 20000, 0, 4, nullptr, nullptr, nullptr, nullptr);
    WaitForRest();
    EXPECT_EQ(Where(), (Position{5000, 0, 0}));
}

TEST_F(SimulatedControllerThread, ArcSwapRuleAppliesAtEqualXDistancesOnlyCounterClockwise) {
    // A piece from (3, 4) to (3, 4) about its centre walks one step: along y
    // unswapped (clockwise), along x swapped (counter-clockwise).
    struct Case {
        bool clockwise;
        Position end;
    } cases[] = {{true, {999, 1001, 0}}, {false, {1001, 999, 0}}};
    for (const Case& c : cases) {
        // Resets the registers so both directions start from the same reading.
        sim_.SimSetPosition(1000, 1000, 0, 0, 7);
        if (c.clockwise)
            sim_.SimArcCW(5, 3, 4, 3, 4, 1000, 0, 1, nullptr, nullptr, nullptr, nullptr);
        else
            sim_.SimArcCCW(5, 3, 4, 3, 4, 1000, 0, 1, nullptr, nullptr, nullptr, nullptr);
        WaitForRest();
        EXPECT_EQ(Where(), c.end) << (c.clockwise ? "clockwise" : "counter-clockwise");
    }
}

TEST_F(SimulatedControllerThread, TenInchLineTakesTheTrapezoidTime) {
    const double a = 380000, v0 = 3000, v = 40000, d = 100000;
    const double rampSteps = (v * v - v0 * v0) / (2 * a);
    // Two ramps of 37000 / 380000 s plus the remaining steps at full speed. Each ramp covers about
    // 2093 steps, giving roughly 0.195 + 2.395 = 2.59 s.
    const double model = 2 * (v - v0) / a + (d - 2 * rampSteps) / v;
    const uint64_t start = clock_.NowMs();
    ASSERT_EQ(Line(100000, 0, 0), CNCRES_OK);
    // Polling each millisecond keeps the waiting error far below the 2 percent tolerance of about
    // 52 ms.
    WaitForRest(1);
    const double seconds = (clock_.NowMs() - start) / 1000.0;
    EXPECT_EQ(Where(), (Position{100000, 0, 0}));
    EXPECT_NEAR(seconds, model, 0.02 * model) << "model " << model << " s";
    RecordProperty("seconds", std::to_string(seconds));
    RecordProperty("model", std::to_string(model));
}

TEST_F(SimulatedControllerThread, StatusCountsTheRunningMoveAndStopMotionDiscardsTheQueue) {
    // At 3000 steps a second, which is also the start speed, the first line needs over six
    // seconds, so the 500 ms sleep ends well inside it.
    Line(20000, 0, 0, 3000);
    Line(20000, 20000, 0, 3000);
    Line(0, 0, 0, 3000);
    clock_.SleepMs(500);
    EXPECT_EQ(Status(), 3);
    Position during = Where();
    EXPECT_GT(during.x, 0);
    EXPECT_LT(during.x, 20000);
    EXPECT_EQ(sim_.SimStopMotion(), CNCRES_OK);
    EXPECT_EQ(Status(), CNCRES_MOTION_DONE);
    // Read straight after the stop and again a second later: SimStopMotion must not return while
    // the axis is still moving.
    const Position stopped = Where();
    EXPECT_LT(stopped.x, 20000);
    EXPECT_EQ(stopped.y, 0);
    clock_.SleepMs(1000);
    EXPECT_EQ(Where(), stopped);
    // The last move stays counted while it runs.
    Line(stopped.x + 3000, 0, 0, 3000);
    clock_.SleepMs(200);
    EXPECT_EQ(Status(), 1);
    WaitForRest();
    EXPECT_EQ(Status(), CNCRES_MOTION_DONE);
    // At rest, stop motion returns at once.
    const uint64_t before = clock_.NowMs();
    EXPECT_EQ(sim_.SimStopMotion(), CNCRES_OK);
    EXPECT_EQ(clock_.NowMs(), before);
}

TEST_F(SimulatedControllerThread, FeedHoldStopsInPlaceAndResumesThere) {
    Line(30000, 0, 0, 3000);
    clock_.SleepMs(1000);
    sim_.SimFeedHoldOn();
    // Gives the hold time to take effect before the position is taken as the reference.
    clock_.SleepMs(100);
    const Position held = Where();
    EXPECT_GT(held.x, 0);
    clock_.SleepMs(3000);
    EXPECT_EQ(Where(), held);
    // A held move still counts as unfinished.
    EXPECT_EQ(Status(), 1);
    sim_.SimFeedHoldOff();
    WaitForRest();
    EXPECT_EQ(Where(), (Position{30000, 0, 0}));
}

TEST_F(SimulatedControllerThread, EmergencyStopDuringAFeedHoldEndsTheMove) {
    Line(30000, 0, 0, 3000);
    Line(0, 0, 0, 3000);
    clock_.SleepMs(1000);
    sim_.SimFeedHoldOn();
    clock_.SleepMs(100);
    const Position held = Where();
    EXPECT_EQ(sim_.SimEmergencyStop(), CNCRES_OK);
    EXPECT_EQ(Status(), CNCRES_MOTION_DONE);
    clock_.SleepMs(1000);
    EXPECT_EQ(Where(), held);
    // The hold is over: a new move runs.
    Line(held.x + 100, 0, 0, 3000);
    WaitForRest();
    EXPECT_EQ(Where(), (Position{held.x + 100, 0, 0}));
}

TEST_F(SimulatedControllerThread, MoveIntoTheXMinimumStopsOneStepBeyond) {
    EXPECT_EQ(sim_.SimReadInputs(), 16);
    Line(-20000, 0, 0, 3000);
    WaitForRest();
    EXPECT_EQ(Where(), (Position{-10351, 0, 0}));
    EXPECT_EQ(Status(), CNCRES_LIMIT);
    EXPECT_EQ(sim_.SimReadInputs(), 15);
    EXPECT_EQ(sim_.SimSoftLimitBits(), SimulatedController::kXBelow);
    // Further out, a move stops after its first step.
    Line(-10400, 0, 0, 3000);
    WaitForRest();
    EXPECT_EQ(Where(), (Position{-10352, 0, 0}));
    Line(-10350, 0, 0, 3000);
    WaitForRest();
    EXPECT_EQ(Where(), (Position{-10351, 0, 0}));
    Line(-10350, 0, 0, 3000);
    WaitForRest();
    EXPECT_EQ(Where(), (Position{-10350, 0, 0}));
    EXPECT_EQ(sim_.SimReadInputs(), 16);
    EXPECT_EQ(Status(), CNCRES_MOTION_DONE);
}

TEST_F(SimulatedControllerThread, AMoveWithoutRoomIsRefusedAsBusyNotDone) {
    // The hold keeps moves from draining, so the queue fills at exactly 230. Lines, rapids and
    // arcs are refused alike, and the final X of 230 shows that no refused move was kept.
    sim_.SimFeedHoldOn();
    for (int i = 1; i <= 230; ++i) ASSERT_EQ(Line(i, 0, 0), CNCRES_OK) << i;
    EXPECT_EQ(Line(231, 0, 0), CNCRES_BUSY);
    EXPECT_EQ(sim_.SimMoveRapid(231, 0, 0, 0, 40000, 0, nullptr, nullptr, nullptr, nullptr), CNCRES_BUSY);
    EXPECT_EQ(sim_.SimArcCW(5, 3, 4, 4, 3, 1000, 0, 1, nullptr, nullptr, nullptr, nullptr), CNCRES_BUSY);
    EXPECT_EQ(Status(), 230);
    sim_.SimFeedHoldOff();
    WaitForRest();
    EXPECT_EQ(Where(), (Position{230, 0, 0}));
}

TEST_F(SimulatedControllerThread, EmergencyStopLatchedEmptiesTheQueueAndThePanelLevel) {
    // A non-zero level, so that its clearing can be seen.
    flags_.panelQueueLevel = 5;
    sim_.SimFeedHoldOn();
    Line(1000, 0, 0);
    Line(2000, 0, 0);
    flags_.emergencyStop = true;
    clock_.SleepMs(100);
    EXPECT_EQ(Status(), CNCRES_MOTION_DONE);
    EXPECT_EQ(flags_.panelQueueLevel.load(), 0);
    EXPECT_EQ(Where(), (Position{0, 0, 0}));
    // While the flag stays set, a move is still accepted with CNCRES_OK but does not run, so the
    // return code alone does not prove motion.
    EXPECT_EQ(Line(1000, 0, 0), CNCRES_OK);
    clock_.SleepMs(100);
    EXPECT_EQ(Where(), (Position{0, 0, 0}));
}

TEST_F(SimulatedControllerThread, StartTwiceIsRefusedAndStopLatchesTheEmergencyStop) {
    EXPECT_FALSE(sim_.SimStart());
    // The fixture's destructor calls SimStop again afterwards, so a repeated stop has to be
    // harmless.
    EXPECT_TRUE(sim_.SimStop());
    EXPECT_TRUE(flags_.emergencyStop.load());
    EXPECT_FALSE(sim_.Running() && Status() != CNCRES_MOTION_DONE);
    // After a stop, new moves are refused, unlike under the emergency stop flag alone, where they
    // are accepted and dropped.
    EXPECT_EQ(Line(10, 0, 0), CNCRES_BUSY);
}

}  // namespace
