/*
 * Checks the rules that turn a ControlPanelInput into the state of the control panel, with plain
 * values and no window. The table test starts each row from Idle(), lets the row's setter change a
 * few fields, and compares the result of ComputeControlPanel with the row, the enabled flags being
 * flattened to one text by Enabled(). The tests after it look at single outputs: the CNC button,
 * the RPM text and the feed override text. They share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/mainwindow/ControlPanelStates.h"

namespace {

// The enabled controls, in a fixed order, as one text.
std::string Enabled(const ControlPanelState& s) {
    // The order here is the word order of the expected texts below, so moving or adding an entry
    // means changing the rows that have it enabled.
    const std::pair<const char*, bool> controls[] = {
        {"jog", s.jog},
        {"chase", s.chaseMouse},
        {"homeXY", s.homeXY},
        {"homeX", s.homeX},
        {"homeY", s.homeY},
        {"homeZ", s.homeZ},
        {"zeroX", s.zeroX},
        {"zeroY", s.zeroY},
        {"zeroZ", s.zeroZ},
        {"park", s.park},
        {"run", s.run},
        {"stop", s.stop},
        {"combo", s.processCombo},
        {"open", s.open},
        {"clearRaw", s.clearRawPath},
        {"toolChange", s.toolChange},
        {"mdi", s.editMdi},
        {"pause", s.pause},
        {"spindle", s.spindle},
        {"warmUp", s.warmUp},
        {"vacuum", s.vacuum},
        {"override", s.overrideBar},
        {"pwm", s.pwmBar},
        {"cnc", s.cncButton},
    };
    std::string text;
    // The space goes before the second and later names, so there is none at the end, and a panel
    // with nothing enabled gives "", as the row with the emergency stop during a run expects.
    for (const auto& [name, on] : controls)
        if (on) text += (text.empty() ? "" : " ") + std::string(name);
    return text;
}

// The base of the table rows. Fields not set here keep their defaults, and a row names only what
// differs from this state.
ControlPanelInput Idle() {
    ControlPanelInput in;
    in.cncMode = true;
    in.inputs = 0x10;
    // Shown as bar position 2, since one position stands for 40: 80 / 40 = 2.
    in.feedOverride = 80;
    in.spindlePwm = 12;
    in.pwmRpm = 30000;
    return in;
}

struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*set)(ControlPanelInput&);
    const char* enabled;
    bool memoReadOnly;
    int overridePosition;
    int pwmPosition;
    const char* pauseCaption;
};

// Every control except "stop", which needs a run, and "clearRaw", which needs points in the raw
// path.
constexpr const char* kAllIdle =
    "jog chase homeXY homeX homeY homeZ zeroX zeroY zeroZ park run combo open toolChange mdi pause spindle warmUp "
    "vacuum override pwm cnc";

const Case kCases[] = {
    {"idle", [](ControlPanelInput&) {}, kAllIdle, false, 2, 12, "Pause"},
    {"running",
     [](ControlPanelInput& in) {
         in.running = true;
         in.queueIdle = false;
     },
     "stop toolChange pause spindle vacuum override pwm", true, 2, 12, "Pause"},
    {"running, then paused",
     [](ControlPanelInput& in) {
         // The pause outweighs the run: even "stop" goes off, the memo can be edited again, and
         // the override bar drops to 0 while the PWM bar keeps 12.
         in.running = true;
         in.paused = true;
     },
     "pause", false, 0, 12, "Continue"},
    {"emergency stop while running",
     [](ControlPanelInput& in) {
         // The emergency stop takes both bars to 0 although the input still holds 80 and 12.
         // During a run nothing stays enabled; idle, the next row keeps "combo open cnc".
         in.running = true;
         in.emergencyStop = true;
     },
     "", false, 0, 0, "Pause"},
    {"emergency stop idle", [](ControlPanelInput& in) { in.emergencyStop = true; }, "combo open cnc", false, 0, 0,
     "Pause"},
    {"homing", [](ControlPanelInput& in) { in.homing = true; }, "combo open mdi pause vacuum override pwm", false, 2, 12,
     "Pause"},
    {"manual move (jog)",
     [](ControlPanelInput& in) {
         in.manualMove = true;
         in.queueIdle = false;
     },
     "jog combo open mdi pause spindle vacuum override pwm", false, 2, 12, "Pause"},
    {"clean-up after a run", [](ControlPanelInput& in) { in.cleanUp = true; },
     "jog combo open mdi pause spindle vacuum override pwm", false, 2, 12, "Pause"},
    {"limit switch hit, switches not free",
     [](ControlPanelInput& in) {
         in.limitOrFault = true;
         in.inputs = 0;
     },
     "jog chase homeXY homeX homeY zeroX zeroY zeroZ run combo open toolChange mdi pause spindle warmUp vacuum "
     "override pwm cnc",
     false, 2, 12, "Pause"},
    {"tool change pending, MDI run",
     [](ControlPanelInput& in) {
         // Together these two take only "toolChange" off the idle list.
         in.toolChangePending = true;
         in.mdiRun = true;
     },
     "jog chase homeXY homeX homeY homeZ zeroX zeroY zeroZ park run combo open mdi pause spindle warmUp vacuum "
     "override pwm cnc",
     false, 2, 12, "Pause"},
    {"tool-change procedure runs",
     [](ControlPanelInput& in) {
         // Compared with an ordinary run, "toolChange" and "spindle" are off as well.
         in.toolChangeRunning = true;
         in.running = true;
     },
     "stop pause vacuum override pwm", true, 2, 12, "Pause"},
    {"spindle outside the work area, Home Z not enabled", [](ControlPanelInput& in) { in.spindleInWorkArea = false; },
     "jog chase homeXY homeX homeY zeroX zeroY zeroZ park run combo open toolChange mdi pause spindle warmUp vacuum "
     "override pwm cnc",
     false, 2, 12, "Pause"},
    {"outside the work area with EnableHomeZ",
     [](ControlPanelInput& in) {
         // Being outside the work area alone costs "homeZ", as the row above shows; enableHomeZ
         // gives it back.
         in.spindleInWorkArea = false;
         in.enableHomeZ = true;
     },
     kAllIdle, false, 2, 12, "Pause"},
    {"Z0M without the depth limiter", [](ControlPanelInput& in) { in.z0m = true; },
     "jog chase homeXY homeX homeY zeroX zeroY zeroZ park run combo open toolChange mdi pause spindle warmUp vacuum "
     "override pwm cnc",
     false, 2, 12, "Pause"},
    {"Z0M with the depth limiter",
     [](ControlPanelInput& in) {
         in.z0m = true;
         in.depthLimiter = true;
     },
     kAllIdle, false, 2, 12, "Pause"},
    {"raw path has points", [](ControlPanelInput& in) { in.rawPathHasPoints = true; },
     "jog chase homeXY homeX homeY homeZ zeroX zeroY zeroZ park run combo open clearRaw toolChange mdi pause "
     "spindle warmUp vacuum override pwm cnc",
     false, 2, 12, "Pause"},
    {"splash shown, outside CNC mode with moves queued",
     [](ControlPanelInput& in) {
         // Outside CNC mode a busy queue does not block the CNC button, so it is the splash that
         // takes "cnc" off here.
         in.cncMode = false;
         in.queueIdle = false;
         in.splashShown = true;
     },
     "jog chase homeXY homeX homeY homeZ zeroX zeroY zeroZ park run combo open toolChange mdi pause spindle warmUp "
     "vacuum override pwm",
     false, 2, 12, "Pause"},
};

TEST(ControlPanelStates, RuleTableOverMachineStates) {
    for (const Case& c : kCases) {
        ControlPanelInput in = Idle();
        c.set(in);
        const ControlPanelState s = ComputeControlPanel(in);
        EXPECT_EQ(Enabled(s), c.enabled) << c.name;
        EXPECT_EQ(s.memoReadOnly, c.memoReadOnly) << c.name;
        EXPECT_EQ(s.overridePosition, c.overridePosition) << c.name;
        EXPECT_EQ(s.pwmPosition, c.pwmPosition) << c.name;
        EXPECT_EQ(s.pauseCaption, c.pauseCaption) << c.name;
        // The two pressed states follow their inputs directly, so the table needs no columns for
        // them.
        EXPECT_EQ(s.pauseDown, in.paused) << c.name;
        EXPECT_EQ(s.emergencyStopDown, in.emergencyStop) << c.name;
    }
}

TEST(ControlPanelStates, CncButtonWaitsForTheQueueOnlyInCncMode) {
    ControlPanelInput in = Idle();
    in.queueIdle = false;
    EXPECT_FALSE(ComputeControlPanel(in).cncButton);
    in.cncMode = false;
    EXPECT_TRUE(ComputeControlPanel(in).cncButton);
    // The changes add up: this check runs outside CNC mode with the queue still busy, where the
    // button was enabled a moment ago.
    in.cleanUp = true;
    EXPECT_FALSE(ComputeControlPanel(in).cncButton) << "the clean-up blocks it in either mode";
}

TEST(ControlPanelStates, RealRpmTextFollowsTheSpindle) {
    ControlPanelInput in = Idle();
    EXPECT_EQ(ComputeControlPanel(in).realRpmText, "RPM: 0 off");
    // The PWM speed of 30000 is in the input from the start, but the text shows it only once the
    // spindle is on.
    in.spindleOn = true;
    EXPECT_EQ(ComputeControlPanel(in).realRpmText, "RPM: 30000");
    EXPECT_TRUE(ComputeControlPanel(in).spindleDown);
}

TEST(ControlPanelStates, FeedOverrideTextAtTrackBarPositions) {
    // One position is 2.5% with the sign turned round: position -6 passes -240 and gives +15.0%,
    // position 10 passes 400 and gives -25.0%. Zero and negative percentages start with a space.
    const std::pair<int, const char*> cases[] = {
        {1, " -2.5%"}, {-2, "+5.0%"}, {-6, "+15.0%"}, {10, " -25.0%"}, {0, " 0.0%"}};
    for (const auto& [position, text] : cases) EXPECT_EQ(FeedOverrideText(position * 40), text) << position;
}

}  // namespace
