// The machine command layer driving the simulated controller, whose motion
// thread runs on a virtual clock that the test thread takes part in: every
// run is exact and takes no wall time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "app/core/Clock.h"
#include "app/machine/MachineCommandLayer.h"
#include "app/machine/SimulatedController.h"
#include "app/machine/ToolChangeSupport.h"
#include "tests/machine/MachineLayerFakes.h"

using ::testing::HasSubstr;

namespace {

constexpr double kPi = std::numbers::pi;

// The simulator as a back end that also counts what it is sent.
class CountingSimulator : public SimulatorBackEnd {
public:
    using SimulatorBackEnd::SimulatorBackEnd;

    int SetPosition(int32_t x, int32_t y, int32_t z, int32_t a, uint8_t mask) override {
        ++setPositions;
        return SimulatorBackEnd::SetPosition(x, y, z, a, mask);
    }
    int MoveFeed(int32_t x, int32_t y, int32_t z, int32_t a, int32_t speed, int32_t second, int32_t p[4]) override {
        ++moves;
        return SimulatorBackEnd::MoveFeed(x, y, z, a, speed, second, p);
    }
    int Arc(bool clockwise, int32_t radius, int32_t startX, int32_t startY, int32_t endX, int32_t endY, int32_t speed,
            int32_t second, uint8_t quadrant, int32_t p[4]) override {
        ++arcs;
        return SimulatorBackEnd::Arc(clockwise, radius, startX, startY, endX, endY, speed, second, quadrant, p);
    }

    std::atomic<int> setPositions{0}, moves{0}, arcs{0};
};

// The switch position a homing or touch-off logged for an axis, in steps
// (the console line "LS X: -1.0350\"  "); NaN when absent.
double LoggedSwitchSteps(const std::string& console, char axis, char* mark) {
    const std::string key = std::string("LS ") + axis + ": ";
    const size_t at = console.find(key);
    if (at == std::string::npos) return std::nan("");
    char* end = nullptr;
    const double inches = std::strtod(console.c_str() + at + key.size(), &end);
    if (mark && end[0] == '"' && end[1] == ' ') *mark = end[2];
    return std::floor(inches * 10000 + 0.5);
}

class MachineLayerThread : public ::testing::Test {
protected:
    MachineLayerThread()
        : participant_(clock_), sim_(clock_, flags_), backEnd_(sim_), layer_(backEnd_, clock_, flags_, host_) {
        flags_.cncMode = true;
        EXPECT_TRUE(sim_.SimStart());
        EXPECT_EQ(layer_.CNCMachineInitialize(true), 1);
    }
    ~MachineLayerThread() override { sim_.SimStop(); }

    MachineCommandLayer::Position Where() {
        layer_.CNCMachineReadStatus();
        return layer_.MachinePosition();
    }
    // Takes the machine to (x, y, z), one axis at a time, those within
    // their soft limits first: a move ends on the step that crosses a
    // limit, so a point one step beyond it is reached too.
    void PlaceAt(int32_t x, int32_t y, int32_t z) {
        int32_t limits[6];
        sim_.SoftLimits(limits);
        const int32_t target[3] = {x, y, z};
        for (const bool within : {true, false}) {
            for (const int axis : {2, 0, 1}) {
                if ((target[axis] >= limits[2 * axis] && target[axis] <= limits[2 * axis + 1]) != within) continue;
                const MachineCommandLayer::Position at = Where();
                int32_t to[3] = {at.x, at.y, at.z};
                to[axis] = target[axis];
                layer_.CNCMachineMoveTo(to[0], to[1], to[2], 0, layer_.Settings().fastSps);
            }
        }
        const MachineCommandLayer::Position at = Where();
        ASSERT_TRUE(at.x == x && at.y == y && at.z == z) << "at " << at.x << " " << at.y << " " << at.z;
        backEnd_.setPositions = 0;
        backEnd_.moves = 0;
        backEnd_.arcs = 0;
    }

    VirtualClock clock_;
    ClockParticipant participant_;
    MachineStateFlags flags_;
    SimulatedController sim_;
    CountingSimulator backEnd_;
    RecordingHost host_;
    MachineCommandLayer layer_;
};

TEST_F(MachineLayerThread, InitialisedMoveEndsAtItsTarget) {
    EXPECT_EQ(layer_.FirmwareVersion(), 3.0);
    EXPECT_EQ(sim_.InputMode(), 1);
    EXPECT_EQ(sim_.MaximumSpeed(), 40000);
    EXPECT_EQ(layer_.CNCMachineMoveTo(5000, 3000, 700, 0, 20000), 1);
    EXPECT_EQ(layer_.CNCMachineWaitMotionEnd(0), 1);
    EXPECT_TRUE(layer_.MotionDone());
    const auto at = layer_.MachinePosition();
    EXPECT_EQ(at.x, 5000);
    EXPECT_EQ(at.y, 3000);
    EXPECT_EQ(at.z, 700);
    EXPECT_FALSE(layer_.MoveInProgress());
}

TEST_F(MachineLayerThread, ArcsAtRandomAnglesEndWithinOneStep) {
    std::mt19937 random(20261214);
    std::uniform_real_distribution<double> angle(0, 2 * kPi), radius(0.03, 0.12);
    const double resolution = layer_.Settings().resolutionDpi;
    layer_.SetFeedSpeed(20000);
    for (int i = 0; i < 300; ++i) {
        const double r = radius(random), a = angle(random), b = i == 0 ? a : angle(random);
        const int direction = i % 2 == 0 ? 1 : -1;
        const double cx = 2.0, cy = 3.0;
        const double sx = cx + r * std::cos(a), sy = cy + r * std::sin(a);
        const double ex = cx + r * std::cos(b), ey = cy + r * std::sin(b);
        PlaceAt(static_cast<int32_t>(std::floor(sx * resolution + 0.5)),
                static_cast<int32_t>(std::floor(sy * resolution + 0.5)), 0);
        ASSERT_EQ(layer_.CNCMachineArc(sx, sy, ex, ey, cx, cy, direction, 0), 1) << i;
        layer_.CNCMachineWaitMotionEnd(0);
        const auto at = Where();
        const int32_t endX = static_cast<int32_t>(std::floor(ex * resolution + 0.5));
        const int32_t endY = static_cast<int32_t>(std::floor(ey * resolution + 0.5));
        EXPECT_LE(std::abs(at.x - endX), 1) << i << " r " << r << " from " << a << " to " << b << " dir " << direction;
        EXPECT_LE(std::abs(at.y - endY), 1) << i << " r " << r << " from " << a << " to " << b << " dir " << direction;
        if (i == 0) {
            // A full circle off a quadrant boundary: five pieces.
            EXPECT_EQ(backEnd_.arcs + backEnd_.moves, 5);
        }
    }
}

TEST_F(MachineLayerThread, HomingEndsWithBothRegistersZeroAtTheSwitchPlusTheHomeOffset) {
    int32_t limits[6];
    sim_.SoftLimits(limits);
    std::mt19937 random(1214);
    std::uniform_int_distribution<int32_t> x(0, limits[1]), y(0, limits[3]);
    struct Start {
        int32_t x, y;
    } starts[] = {
        {x(random), y(random)}, {x(random), y(random)}, {limits[0] - 1, y(random)}, {x(random), limits[2] - 1}};
    for (const Start& start : starts) {
        PlaceAt(start.x, start.y, 0);
        host_.ClearTexts();
        // The switches in the registers' steps now: a homing before may
        // have set the registers a step off the machine's zero.
        int32_t switches[6];
        sim_.SoftLimits(switches);
        ASSERT_TRUE(layer_.CNCMachineHomeXY()) << start.x << " " << start.y;
        const auto at = Where();
        EXPECT_EQ(at.x, 0) << start.x << " " << start.y;
        EXPECT_EQ(at.y, 0) << start.x << " " << start.y;
        EXPECT_EQ(at.z, 1500);  // the safe height
        EXPECT_EQ(backEnd_.setPositions, 2);
        // The switch releases on the limit itself: the back-off takes one
        // step, however late the controller takes it up.
        char mark = 0;
        EXPECT_EQ(LoggedSwitchSteps(host_.Console(), 'X', &mark), switches[0]) << host_.Console();
        EXPECT_EQ(mark, ' ');
        EXPECT_EQ(LoggedSwitchSteps(host_.Console(), 'Y', &mark), switches[2]) << host_.Console();
        EXPECT_EQ(layer_.BusyCount(), 0);
        EXPECT_EQ(sim_.InputMode(), 1);
        EXPECT_FALSE(layer_.LimitCheckSuppressed());
    }
}

// The controller takes up a queued move at its next poll, up to 10 ms after
// it was sent (40 ms outside CNC mode).  Each case starts the homing at
// another time within that poll, so every order of the back-off's status
// reads and the controller's step comes up.  After each homing the
// controller's switches, in the registers' steps, lie where the layer's
// travel ends: a zero set a step off would put the park at the travel's
// corner one step beyond a switch, and the next run would stop in emergency.
TEST_F(MachineLayerThread, HomingSetsTheZeroOnTheSwitchWhenTheControllerTakesUpTheBackOffLate) {
    struct Case {
        bool cncMode;
        uint32_t delayMs;
    };
    std::vector<Case> cases;
    for (uint32_t delay = 0; delay < 10; ++delay) cases.push_back({true, delay});
    for (uint32_t delay = 0; delay < 40; delay += 3) cases.push_back({false, delay});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cncMode ? "CNC mode" : "outside CNC mode") + ", started " +
                     std::to_string(c.delayMs) + " ms into the poll");
        flags_.cncMode = true;
        PlaceAt(20000, 15000, 0);
        flags_.cncMode = c.cncMode;
        clock_.SleepMs(c.delayMs);
        ASSERT_TRUE(layer_.CNCMachineHomeXY());
        flags_.cncMode = true;
        int32_t switches[6];
        sim_.SoftLimits(switches);
        const MachineTravel travel = layer_.Travel();
        EXPECT_EQ(switches[0], travel.min[0]);
        EXPECT_EQ(switches[1], travel.max[0]);
        EXPECT_EQ(switches[2], travel.min[1]);
        EXPECT_EQ(switches[3], travel.max[1]);
        const auto at = Where();
        EXPECT_EQ(at.x, 0);
        EXPECT_EQ(at.y, 0);
    }
}

TEST_F(MachineLayerThread, HomingWithControlHeldMeasuresWithoutSettingTheRegister) {
    PlaceAt(30000, 20000, 0);
    host_.controlDown = true;
    ASSERT_TRUE(layer_.CNCMachineHomeX());
    EXPECT_EQ(backEnd_.setPositions, 0);
    char mark = 0;
    EXPECT_LE(std::fabs(LoggedSwitchSteps(host_.Console(), 'X', &mark) + 10350), 1) << host_.Console();
    EXPECT_EQ(mark, '*');
}

TEST_F(MachineLayerThread, ZTouchOffFindsTheSensorAndRefusesWhileASwitchIsActive) {
    PlaceAt(50000, 40000, -95000);
    ASSERT_TRUE(layer_.CNCMachineProbeZ(0));
    const double sensor = LoggedSwitchSteps(host_.Console(), 'Z', nullptr);
    EXPECT_TRUE(sensor == -100000 || sensor == -99999) << host_.Console();
    char expected[64];
    std::snprintf(expected, sizeof expected, "SetHomeZ0 dZ = %.0f (%.0f - 420)\n", sensor - 420, sensor);
    EXPECT_THAT(host_.Debug(), HasSubstr(expected));
    auto at = Where();
    EXPECT_EQ(at.z, 1500);
    EXPECT_EQ(at.x, 50000);
    EXPECT_EQ(sim_.InputMode(), 1);
    EXPECT_EQ(layer_.BusyCount(), 0);

    int32_t limits[6];
    sim_.SoftLimits(limits);
    PlaceAt(limits[0] - 1, 0, 0);
    EXPECT_FALSE(layer_.CNCMachineProbeZ(0));
    EXPECT_EQ(backEnd_.moves, 0);
}

TEST_F(MachineLayerThread, DwellOfAMillisecondWaitsTwoToFourMilliseconds) {
    for (int offset = 0; offset < 2; ++offset) {
        clock_.SleepMs(1);
        const uint64_t start = clock_.NowMs();
        EXPECT_EQ(layer_.CNCMachineDwell(0.001), 1);
        const uint64_t waited = clock_.NowMs() - start;
        EXPECT_GE(waited, 2u);
        EXPECT_LE(waited, 4u);
    }
    for (const double seconds : {0.0, -1.0, 60.5, std::nan("")}) {
        const uint64_t start = clock_.NowMs();
        EXPECT_EQ(layer_.CNCMachineDwell(seconds), 1);
        EXPECT_EQ(clock_.NowMs(), start) << seconds;
    }
}

TEST_F(MachineLayerThread, EmergencyStopDuringALongMove) {
    layer_.CNCMachineSpindleOnCW();
    layer_.CNCMachineMist(true);
    EXPECT_EQ(sim_.Outputs(), 5);
    flags_.homed = true;
    MachineCommand move;
    move.Command = CNCCMD_MOVE_FEED;
    move.AxisX = 100000;
    move.Speed = 20000;
    ASSERT_EQ(layer_.CNCMachineCommand(move), 1);
    clock_.SleepMs(300);
    layer_.DoEmStop(true);
    EXPECT_TRUE(layer_.CNCMachineIsEmStop());
    EXPECT_TRUE(sim_.Idle());
    EXPECT_EQ(sim_.QueuedMoves(), 0);
    const int32_t stoppedAt = Where().x;
    EXPECT_GT(stoppedAt, 0);
    EXPECT_LT(stoppedAt, 100000);
    EXPECT_EQ(sim_.Outputs(), 0);
    EXPECT_FALSE(flags_.homed);
    EXPECT_FALSE(layer_.CNCMachineIsSpindleRunning());

    // Moving commands are refused without reaching the controller.
    const int movesBefore = backEnd_.moves;
    move.AxisX = 0;
    EXPECT_EQ(layer_.CNCMachineCommand(move), 0);
    EXPECT_EQ(layer_.LastAnswer(), CNCRES_REFUSED);
    EXPECT_EQ(layer_.CNCMachineMoveTo(0, 0, 0, 0, 20000), 0);
    EXPECT_EQ(backEnd_.moves, movesBefore);
    EXPECT_EQ(Where().x, stoppedAt);

    layer_.DoEmStop(false);
    EXPECT_FALSE(layer_.CNCMachineIsEmStop());
    EXPECT_THAT(host_.Debug(), HasSubstr("Controller is Ready...\r\n"));

    // At a limit the release resets the controller, which puts the axis
    // back on its switch: then the emergency stop is left.
    EXPECT_EQ(layer_.CNCMachineMoveTo(-20000, 0, 0, 0, 20000), 1);
    EXPECT_EQ(layer_.CNCMachineReadStatus(), CNCRES_LIMIT);
    EXPECT_EQ(layer_.LimitFlag(), 1);
    layer_.DoEmStop(true);
    layer_.DoEmStop(false);
    EXPECT_FALSE(layer_.CNCMachineIsEmStop());
    EXPECT_EQ(Where().x, -10350);
    EXPECT_EQ(layer_.LimitFlag(), 0);
    EXPECT_EQ(sim_.Outputs(), 0);
}

TEST_F(MachineLayerThread, EventHandledInsideAWaitThatStartsAMoveGetsMinusOne) {
    host_.MakeGuiThread();
    std::atomic<int> nested{0};
    host_.PostEvent([&] { nested = layer_.CNCMachineMoveTo(0, 0, 0, 0, 20000); });
    EXPECT_EQ(layer_.CNCMachineMoveTo(20000, 0, 0, 0, 20000), 1);
    EXPECT_EQ(nested, -1);
    EXPECT_EQ(Where().x, 20000);
    EXPECT_EQ(backEnd_.moves, 1);
}

TEST_F(MachineLayerThread, MoveToAndVerifyOnTheSimulator) {
    PlaceAt(1000, 2000, 0);
    Where();
    EXPECT_TRUE(MoveToAndVerify(layer_, 1000, 2000, 0, 20000, 0));
    EXPECT_EQ(backEnd_.moves, 0);
    EXPECT_TRUE(MoveToAndVerifyRetry(layer_, 21000, 12000, 300, 20000, 0));
    EXPECT_EQ(backEnd_.moves, 1);
    const auto at = Where();
    EXPECT_EQ(at.x, 21000);
    EXPECT_EQ(at.y, 12000);
    layer_.DoEmStop(true);
    EXPECT_FALSE(MoveToAndVerifyRetry(layer_, 0, 0, 0, 20000, 0));
    EXPECT_EQ(backEnd_.moves, 1);
}

}  // namespace
