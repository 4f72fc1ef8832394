/*
 * Drives a MachineCommandLayer over a scripted back end, a recording host and a virtual clock, and
 * checks what the layer returns, remembers, prints and sends. A test scripts the fake's answers,
 * inputs or position, calls the layer, then reads the recorded calls, the host's texts and posts,
 * and the shared MachineStateFlags. Most tests initialise first, because errors are latched and
 * reported only on an initialised link. The two lock tests run real threads under a watchdog, so a
 * deadlock ends the run instead of hanging it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "app/core/Clock.h"
#include "app/machine/MachineCommandLayer.h"
#include "app/machine/ToolChangeSupport.h"
#include "tests/machine/MachineLayerFakes.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// A layer over a scripted back end on a virtual clock that no thread stays
// attached to: every sleep passes at once.
struct ScriptedLayer {
    ScriptedLayer() : layer(backEnd, clock, flags, host) {}

    // Initialised with every answer 235, then the script cleared.
    void Initialise() {
        // Passing -1 withdraws any scripted answer, so a test that wants other answers must script
        // them after this call, not before.
        backEnd.AnswerAll(-1);
        EXPECT_EQ(layer.CNCMachineInitialize(false), 1);
        // Initialisation itself sends commands and prints text. Dropping both here lets a test
        // count calls from zero and compare texts without subtracting the start-up traffic.
        backEnd.ClearCalls();
        host.ClearTexts();
    }

    // Declaration order matters: the layer is built from the four members above it, so it has to
    // come last. It is then constructed after them and destroyed before them.
    ScriptedBackEnd backEnd;
    VirtualClock clock;
    MachineStateFlags flags;
    RecordingHost host;
    MachineCommandLayer layer;
};

// The type numbers the layer knows. Together with the next list they cover 0 to 27 without a gap,
// so a newly assigned number has to move from one list to the other.
const int kAssignedTypes[] = {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 24, 26, 27};
// The holes in the numbering, plus one value just past the top and one negative.
const int kUnassignedTypes[] = {0, 2, 22, 23, 25, 28, -1};
// A subset of the assigned types. The layer turns these down before the back end is asked, so the
// scripted answer has no influence on them.
const std::set<int> kRefusedInEmergencyStop = {7, 11, 12, 13, 14, 15, 16, 17, 20, 24};
// Types answered by the layer itself whatever the back end says.
const std::set<int> kAnsweredByLayer = {CNCCMD_GET_FIRMWARE_VERSION, CNCCMD_LOCAL_RESET, CNCCMD_NOP};

// What one command must lead to. A null text means that no message is checked, not that none may
// appear. When latches is set, the answer is kept as the error and the link goes down until the
// next initialisation.
struct Expectation {
    int verdict;
    const char* text;
    bool latches;
};

// Works out the expected outcome, and the order of its tests is the rule: refusal first, then
// types the layer answers itself, then the answer's value. Type 7 with answer 238 in the emergency
// stop is therefore a plain 0, while outside the stop the same pair is a latched "Command
// timeout".
Expectation Expected(int type, int answer, bool emergencyStop) {
    if (emergencyStop && kRefusedInEmergencyStop.count(type)) return {0, nullptr, false};
    if (kAnsweredByLayer.count(type)) return {1, nullptr, false};
    // Answers up to 232 are numbers, not codes. Only the status command hands the number on, so 17
    // gives 17 there and 1 for another type, and a status answer of 0 gives verdict 0.
    if (answer <= 232) return {type == CNCCMD_GET_STATUS ? answer : 1, nullptr, false};
    switch (answer) {
        case 235:
        case 236:
            return {1, nullptr, false};
        case 237:
            return {2, nullptr, false};
        case 238:
            return {0, "Command timeout", true};
        case 239:
            return {0, "Controller failed to reset", true};
        case 240:
            // The one code whose latching depends on the stop: during an emergency stop the text
            // still appears, but the link stays up.
            return {0, "Controller not initialized ...", !emergencyStop};
        case 241:
            return {0, "Command is already in progress", false};
        case 242:
            return {0, "Port does not exist", false};
        case 243:
            return {0, "Port is already open", false};
        case 246:
        case 248:
        case 249:
            // These three share the latch but not the text: 246 latches without a message to look
            // for.
            return {0, answer == 248 ? "Invalid checksum" : (answer == 249 ? "Unknown command" : nullptr), true};
        case 253:
            // Passed through unchanged, so a caller can meet a verdict above 2 that is not a queue
            // level.
            return {253, nullptr, false};
        default:
            // Catches the remaining codes, 247 among them. They fail the command but leave the
            // link up, and the extra effects of 247 are checked in the test itself.
            return {0, nullptr, false};
    }
}

// Walks 2 stop states, 23 types and 256 answers, 11776 combinations in all. Each gets a fresh
// layer, because a latched error or an entered stop would otherwise spill over into the next one.
TEST(MachineCommandLayer, EveryAnswerOfEveryCommandInAndOutOfTheEmergencyStop) {
    for (const bool emergencyStop : {false, true}) {
        for (const int type : kAssignedTypes) {
            for (int answer = 0; answer <= 255; ++answer) {
                ScriptedLayer s;
                s.Initialise();
                // The flag is set directly instead of through DoEmStop, so the debug text holds no
                // "DoEmStop (1)" beforehand and the count further down sees just what the answer
                // caused.
                s.flags.emergencyStop = emergencyStop;
                s.backEnd.AnswerAll(answer);
                MachineCommand command;
                command.Command = type;
                const Expectation expected = Expected(type, answer, emergencyStop);
                const std::string where = "type " + std::to_string(type) + " answer " + std::to_string(answer) +
                                          (emergencyStop ? " in emergency stop" : "");
                // An assertion rather than an expectation: the checks below assume the right
                // verdict, and one broken rule would otherwise be reported thousands of times.
                ASSERT_EQ(s.layer.CNCMachineCommand(command), expected.verdict) << where;
                const bool refused = emergencyStop && kRefusedInEmergencyStop.count(type);
                if (refused) {
                    EXPECT_EQ(s.layer.LastAnswer(), CNCRES_REFUSED) << where;
                    EXPECT_EQ(s.backEnd.Count(type), 0) << where;
                }
                const std::string debug = s.host.Debug();
                if (expected.text) {
                    EXPECT_THAT(debug, HasSubstr(std::string(expected.text) + "\r\n")) << where;
                }
                // The latched error is the raw answer of the back end, and 0 stands for no error.
                EXPECT_EQ(s.layer.LatchedError(), expected.latches ? static_cast<uint32_t>(answer) : 0u) << where;
                EXPECT_EQ(s.layer.LinkActive(), !expected.latches) << where;
                EXPECT_EQ(s.host.Posts().size(), expected.latches ? 1u : 0u) << where;

                // 247 enters the emergency stop once and ends the wait.
                const bool emergencyAnswer = answer == CNCRES_EMERGENCY && !refused && !kAnsweredByLayer.count(type);
                // With the stop already on, a 247 must not run the stop sequence a second time, so
                // the expected count is 1 only for the transition.
                EXPECT_EQ(Occurrences(debug, "DoEmStop (1)"), emergencyAnswer && !emergencyStop ? 1 : 0) << where;
                if (emergencyAnswer) {
                    EXPECT_TRUE(s.layer.MotionDone()) << where;
                    EXPECT_TRUE(s.flags.emergencyStop) << where;
                }

                if (expected.latches) {
                    // Down until the next initialisation: nothing reaches the
                    // back end, nothing more is reported.
                    s.backEnd.ClearCalls();
                    MachineCommand again;
                    again.Command = CNCCMD_GET_STATUS;
                    EXPECT_EQ(s.layer.CNCMachineCommand(again), 0) << where;
                    // With the link down the wait has to return by itself, since no status can
                    // arrive any more to end it.
                    EXPECT_EQ(s.layer.CNCMachineWaitMotionEnd(0), 0) << where;
                    EXPECT_TRUE(s.backEnd.Calls().empty()) << where;
                    EXPECT_EQ(s.host.Posts().size(), 1u) << where;
                    s.backEnd.AnswerAll(-1);
                    EXPECT_EQ(s.layer.CNCMachineInitialize(false), 1) << where;
                    EXPECT_TRUE(s.layer.LinkActive()) << where;
                    EXPECT_EQ(s.layer.LatchedError(), 0u) << where;
                    // The same command that returned 0 a moment ago now returns 1, which shows
                    // that initialising really reopened the path to the back end.
                    EXPECT_EQ(s.layer.CNCMachineCommand(again), 1) << where;
                }
            }
        }
    }
}

// The timeout answer is bait: had it been fetched, the verdict would be 0 and the link would be
// down. Verdict 1 with a live link shows that the type was dropped before the back end.
TEST(MachineCommandLayer, UnassignedTypesCallNothingAndCountAsDone) {
    for (const int type : kUnassignedTypes) {
        ScriptedLayer s;
        s.Initialise();
        s.backEnd.AnswerAll(CNCRES_TIMEOUT);
        MachineCommand command;
        command.Command = type;
        EXPECT_EQ(s.layer.CNCMachineCommand(command), 1) << type;
        EXPECT_TRUE(s.backEnd.Calls().empty()) << type;
        EXPECT_TRUE(s.layer.LinkActive()) << type;
    }
}

// The same timeout that latches and posts on an initialised link only fails the command here.
// LinkActive is false because the link was never up, not because this answer took it down.
TEST(MachineCommandLayer, CommandsBeforeInitialisationReachTheBackEndButReportNoError) {
    ScriptedLayer s;
    s.backEnd.AnswerAll(CNCRES_TIMEOUT);
    MachineCommand command;
    command.Command = CNCCMD_SET_MODE;
    EXPECT_EQ(s.layer.CNCMachineCommand(command), 0);
    EXPECT_EQ(s.backEnd.Count(CNCCMD_SET_MODE), 1);
    EXPECT_FALSE(s.layer.LinkActive());
    EXPECT_TRUE(s.host.Posts().empty());
}

TEST(MachineCommandLayer, InitialisationConnectsKeepsAndFailsAfterFourAttempts) {
    ScriptedLayer s;
    EXPECT_EQ(s.layer.CNCMachineInitialize(true), 1);
    EXPECT_EQ(s.layer.FirmwareVersion(), 3.0);
    EXPECT_TRUE(s.layer.Initialised());
    EXPECT_THAT(s.host.Debug(), HasSubstr("Firmware Version 3.000000 detected\r\n1 == CNCMachineInitialize_Ex ()\r\n"));
    // With true, an existing connection is kept and 2 is returned instead of 1. With false, as in
    // the cases below, the connection is made anew even when one exists.
    EXPECT_EQ(s.layer.CNCMachineInitialize(true), 2);

    struct Case {
        const char* what;
        std::function<void(ScriptedLayer&)> script;
        const char* text;
    } cases[] = {
        {"no firmware", [](ScriptedLayer& l) { l.backEnd.firmware = 0.0; }, "Controller NOT detected...\r\n"},
        {"init refused", [](ScriptedLayer& l) { l.backEnd.Answer(CNCCMD_INIT, CNCRES_TIMEOUT); }, "Command timeout"},
        {"mode refused", [](ScriptedLayer& l) { l.backEnd.Answer(CNCCMD_SET_MODE, CNCRES_ERROR); }, nullptr},
        {"settings refused", [](ScriptedLayer& l) { l.backEnd.settingsAnswer = 0; }, nullptr},
    };
    for (const Case& c : cases) {
        ScriptedLayer t;
        // Starting from a working connection makes the check of Initialised meaningful: the failed
        // attempts must take the earlier success back.
        t.Initialise();
        c.script(t);
        EXPECT_EQ(t.layer.CNCMachineInitialize(false), 0) << c.what;
        EXPECT_FALSE(t.layer.Initialised()) << c.what;
        // The result line is printed once per attempt, so counting it counts the attempts.
        EXPECT_EQ(Occurrences(t.host.Debug(), "0 == CNCMachineInitialize_Ex ()\r\n"), 4) << c.what;
        if (c.text) {
            EXPECT_EQ(Occurrences(t.host.Debug(), c.text), 4) << c.what;
        }
        // A failing attempt is told by the result, never by a report.
        EXPECT_TRUE(t.host.Posts().empty()) << c.what;
    }
}

TEST(MachineCommandLayer, EmergencyAnswerWhileLatchedOnlyEndsTheWait) {
    ScriptedLayer s;
    s.Initialise();
    s.layer.DoEmStop(true);
    // DoEmStop(true) has just written its own line, which the final check would otherwise find.
    s.host.ClearTexts();
    s.backEnd.Answer(CNCCMD_GET_STATUS, CNCRES_EMERGENCY);
    EXPECT_EQ(s.layer.CNCMachineReadStatus(), 0);
    EXPECT_TRUE(s.layer.MotionDone());
    EXPECT_THAT(s.host.Debug(), Not(HasSubstr("DoEmStop")));
}

// Verdict 0 is ambiguous for a status read: it can be an empty level or a failure. Callers
// therefore have to ask MotionDone whether the motion has ended, and level 0 alone does not set
// it.
TEST(MachineCommandLayer, StatusLevelZeroIsVerdictZeroAndMotionDoneIsTheFlag) {
    ScriptedLayer s;
    s.Initialise();
    s.backEnd.Answer(CNCCMD_GET_STATUS, 0);
    EXPECT_EQ(s.layer.CNCMachineReadStatus(), 0);
    EXPECT_FALSE(s.layer.MotionDone());
    s.backEnd.Answer(CNCCMD_GET_STATUS, 17);
    EXPECT_EQ(s.layer.CNCMachineReadStatus(), 17);
    EXPECT_EQ(s.flags.panelQueueLevel, 17);
    s.backEnd.Answer(CNCCMD_GET_STATUS, CNCRES_LIMIT);
    s.backEnd.SetPositionReport(-5, 6, 7);
    EXPECT_EQ(s.layer.CNCMachineReadStatus(), CNCRES_LIMIT);
    EXPECT_EQ(s.layer.LimitFlag(), 1);
    EXPECT_EQ(s.layer.MachinePosition().x, -5);
    // The limit answer is a code, not a level, so the panel keeps the last real level of 17,
    // although the position from the same report is taken over.
    EXPECT_EQ(s.flags.panelQueueLevel, 17);
}

// The result says whether a command was sent, not whether the hold is on. Repeating the current
// state sends nothing, and in the emergency stop even a real change is withheld, so the "off"
// count stays 0.
TEST(MachineCommandLayer, FeedHoldSendsOnlyAChange) {
    ScriptedLayer s;
    s.Initialise();
    EXPECT_FALSE(s.layer.CNCMachineFeedHold(false));
    EXPECT_TRUE(s.layer.CNCMachineFeedHold(true));
    EXPECT_TRUE(s.layer.FeedHoldIsOn());
    EXPECT_FALSE(s.layer.CNCMachineFeedHold(true));
    s.flags.emergencyStop = true;
    EXPECT_FALSE(s.layer.CNCMachineFeedHold(false));
    EXPECT_EQ(s.backEnd.Count(CNCCMD_FEED_HOLD_ON), 1);
    EXPECT_EQ(s.backEnd.Count(CNCCMD_FEED_HOLD_OFF), 0);
}

TEST(MachineCommandLayer, RequestsDuringAJobAreParkedAndCollapse) {
    ScriptedLayer s;
    // Before initialisation requests are ignored.
    s.layer.CNCMachineRequestSpindle(true);
    EXPECT_FALSE(s.layer.SpindleOn());
    s.Initialise();
    // From here on requests are only stored, one slot per kind, until CNCMachineApplyRequests
    // runs.
    s.flags.jobRunning = true;
    s.layer.CNCMachineRequestSpindle(true);
    s.layer.CNCMachineRequestSpindle(false);
    s.layer.CNCMachineRequestMist(true);
    s.layer.CNCMachineRequestFeed(10);
    s.layer.CNCMachineRequestFeed(25);
    s.layer.CNCMachineRequestSpindleSpeed(14, 566.0);
    EXPECT_TRUE(s.backEnd.Calls().empty());
    EXPECT_FALSE(s.layer.MistOn());

    s.layer.CNCMachineApplyRequests(0);
    // Spindle first (the later "off"), then mist, feed and speed.
    EXPECT_EQ(s.backEnd.Outputs(), (std::vector<int>{0, 1}));
    EXPECT_TRUE(s.layer.MistOn());
    // The later request replaces the earlier one instead of adding to it: 10 then 25 gives 25, not
    // 35, and sends a single override command.
    EXPECT_EQ(s.layer.FeedOverrideValue(), 25);
    EXPECT_EQ(s.backEnd.Count(CNCCMD_FEED_OVERRIDE), 1);
    EXPECT_EQ(s.layer.SpindlePwm(), 14);
    EXPECT_TRUE(s.flags.panelRefresh);

    s.backEnd.ClearCalls();
    // Applying empties the slots, so a second call finds nothing to send.
    s.layer.CNCMachineApplyRequests(0);
    EXPECT_TRUE(s.backEnd.Calls().empty());

    // Outside a job a request is carried out at once.
    s.flags.jobRunning = false;
    s.layer.CNCMachineRequestFeed(-5);
    // A request is a step from the current value: 25 - 5 = 20.
    EXPECT_EQ(s.layer.FeedOverrideValue(), 20);
    EXPECT_THAT(s.host.Debug(), HasSubstr("Feed (20)\r\n"));
}

// The axis rate is speed * longest axis / path length, rounded. For (3000, 4000) at 10000 that is
// 10000 * 4000 / 5000 = 8000. A move without length keeps its speed, a speed of 0 or less becomes
// 1, and 200000 is cut to maxSps. The 70711 row would not survive being stored in sixteen bits.
TEST(MachineCommandLayer, SpeedRescalingFollowsTheLongestAxisAboveSixteenBits) {
    struct Case {
        int32_t x, y, z, speed, rate;
    } cases[] = {
        {10000, 0, 0, 20000, 20000}, {10000, 10000, 0, 20000, 14142},  {3000, 4000, 0, 10000, 8000},
        {0, 0, 0, 5000, 5000},       {10000, 10000, 0, 100000, 70711}, {0, 0, 500, 0, 1},
        {100, 0, 0, -7, 1},          {100, 0, 0, 200000, 110000},      {-10000, 10000, 10000, 30000, 17321},
    };
    ScriptedLayer s;
    MachineLayerSettings settings;
    settings.maxSps = 110000;
    s.layer.SetSettings(settings);
    for (const Case& c : cases) {
        EXPECT_EQ(s.layer.CNCMachineAxisSpeed(c.x, c.y, c.z, c.speed), c.rate) << c.x << " " << c.y << " " << c.speed;
    }
}

TEST(MachineCommandLayer, MovesAreRescaledFromTheLastTargetTheBackEndTook) {
    ScriptedLayer s;
    s.Initialise();
    // While a program runs, the status at rest leaves the base alone.
    s.host.gcodeRunning = true;
    EXPECT_EQ(s.layer.CNCMachineMoveTo(10000, 0, 0, 0, 20000), 1);
    // Not queued: verdict 0, no latch, and the base stays at (10000, 0).
    s.backEnd.Answer(CNCCMD_MOVE_FEED, CNCRES_BUSY);
    EXPECT_EQ(s.layer.CNCMachineMoveTo(0, 0, 0, 0, 20000), 0);
    EXPECT_EQ(s.layer.LatchedError(), 0u);
    EXPECT_TRUE(s.layer.LinkActive());
    s.backEnd.Answer(CNCCMD_MOVE_FEED, CNCRES_OK);
    // The third move runs from (10000, 0), so both axes travel 10000 and the rate is 20000 /
    // sqrt(2) = 14142. Had the unqueued move shifted the base to (0, 0), the rate would be about
    // 17889.
    EXPECT_EQ(s.layer.CNCMachineMoveTo(20000, 10000, 0, 0, 20000), 1);
    const auto calls = s.backEnd.Calls();
    std::vector<int32_t> speeds;
    for (const auto& call : calls) {
        if (call.type == CNCCMD_MOVE_FEED) speeds.push_back(call.speed);
    }
    EXPECT_EQ(speeds, (std::vector<int32_t>{20000, 20000, 14142}));
}

// A speed of 0 leaves the choice to the layer: 3000 for the downward Z jog, 20000 for the X jog. A
// given speed, such as 900, is sent as it is.
TEST(MachineCommandLayer, JogSpeedsAndGuards) {
    struct Case {
        int32_t dx, dy, dz, speed, sent;
    } cases[] = {
        {0, 0, -100, 0, 3000},
        {100, 0, 0, 0, 20000},
        {0, 5, 100, 0, 20000},
        {0, 0, 100, 900, 900},
    };
    for (const Case& c : cases) {
        ScriptedLayer s;
        s.Initialise();
        EXPECT_EQ(s.layer.CNCMachineJog(c.dx, c.dy, c.dz, c.speed), 1);
        const auto calls = s.backEnd.Calls();
        int32_t sent = -1;
        for (const auto& call : calls) {
            if (call.type == CNCCMD_MOVE_RAPID) sent = call.speed;
        }
        // A single-axis jog keeps its speed through the rescaling.
        if (c.dy == 0 || c.dz == 0) {
            // The row that moves both Y and Z is skipped because its rate drops to about 20000 *
            // 100 / sqrt(5² + 100²) = 19975.
            EXPECT_EQ(sent, c.sent) << c.dx << " " << c.dz;
        }
    }
    ScriptedLayer s;
    s.Initialise();
    s.flags.jobRunning = true;
    // -1 marks a jog turned away because of the job, distinct from the 0 of a jog that failed.
    EXPECT_EQ(s.layer.CNCMachineJog(100, 0, 0, 0), -1);
    EXPECT_EQ(s.backEnd.Count(CNCCMD_MOVE_RAPID), 0);
}

TEST(MachineCommandLayer, StepsThatDoNotFitThirtyTwoBitsAreNotSent) {
    ScriptedLayer s;
    s.Initialise();
    EXPECT_EQ(s.layer.CNCMachineArc(1e6, 0, 0, 1e6, 0, 0, 1, 0), 0);
    // A Z that is not a number must be caught before it is converted to steps, since converting it
    // to an integer has no defined result.
    EXPECT_EQ(s.layer.CNCMachineArc(0.1, 0, 0, 0.1, 0, 0, 1, std::nan("")), 0);
    s.backEnd.SetPositionReport(2147483000, 0, 0);
    // These moves are relative: 2147483000 + 1000 = 2147484000, beyond the 32-bit maximum of
    // 2147483647. The sum has to be formed in a wider type for the message to show it.
    EXPECT_EQ(s.layer.CNCMachineMove(1000, 0, 0, false, 0, 20000), 0);
    EXPECT_EQ(s.layer.CNCMachineJog(1000, 0, 0, 0), 0);
    EXPECT_EQ(s.backEnd.Count(CNCCMD_MOVE_FEED) + s.backEnd.Count(CNCCMD_MOVE_RAPID), 0);
    EXPECT_EQ(s.backEnd.Count(CNCCMD_ARC_CCW) + s.backEnd.Count(CNCCMD_ARC_CW), 0);
    EXPECT_EQ(Occurrences(s.host.Debug(), "Move target out of range: axis 0 at 2147484000"), 2);
    EXPECT_EQ(Occurrences(s.host.Debug(), "does not fit the step range"), 2);
    // A rejected move must not leave the layer believing that something is under way.
    EXPECT_FALSE(s.layer.MoveInProgress());
}

// Quadrants count counterclockwise from the positive X axis. A start on a boundary belongs to the
// quadrant being entered, so from (1, 0) the first piece is 1 counterclockwise but 4 clockwise.
// Equal start and end mean a full circle, and off a boundary this takes five pieces, because the
// starting quadrant is both left and re-entered.
TEST(MachineCommandLayer, ArcPiecesSplitAtQuadrantBoundaries) {
    struct Case {
        const char* what;
        double sx, sy, ex, ey;
        int direction;
        std::vector<int> quadrants;  // of the arc commands, in order
    } cases[] = {
        {"quarter from a boundary", 1, 0, 0, 1, 1, {1}},
        {"quarter clockwise from a boundary", 0, 1, 1, 0, -1, {1}},
        {"half turn across a boundary", 0.6, 0.8, -0.6, -0.8, 1, {1, 2, 3}},
        {"full circle from a boundary", 1, 0, 1, 0, 1, {1, 2, 3, 4}},
        {"full circle off a boundary", 0.6, 0.8, 0.6, 0.8, 1, {1, 2, 3, 4, 1}},
        {"clockwise full circle off a boundary", 0.6, 0.8, 0.6, 0.8, -1, {1, 4, 3, 2, 1}},
        {"large clockwise arc", 1, 0, 0, 1, -1, {4, 3, 2}},
    };
    for (const Case& c : cases) {
        ScriptedLayer s;
        s.Initialise();
        MachineLayerSettings settings;
        // At 1000 steps per inch a radius of 1 becomes the 1000 expected in each arc command.
        settings.resolutionDpi = 1000;
        s.layer.SetSettings(settings);
        s.layer.SetFeedSpeed(5000);
        EXPECT_EQ(s.layer.CNCMachineArc(c.sx, c.sy, c.ex, c.ey, 0, 0, c.direction, 0), 1) << c.what;
        std::vector<int> quadrants;
        for (const auto& call : s.backEnd.Calls()) {
            if (call.type == CNCCMD_ARC_CCW || call.type == CNCCMD_ARC_CW) {
                EXPECT_EQ(call.type, c.direction > 0 ? CNCCMD_ARC_CCW : CNCCMD_ARC_CW) << c.what;
                EXPECT_EQ(call.x, 1000) << c.what;  // radius
                EXPECT_EQ(call.speed, 5000) << c.what;
                quadrants.push_back(call.value);
            }
        }
        EXPECT_EQ(quadrants, c.quadrants) << c.what;
    }
}

// This full circle would take four pieces. After the first is turned away the rest must not
// follow, or the machine would cut quadrants from the wrong place. Being busy is no link error, so
// the link stays up.
TEST(MachineCommandLayer, ArcStopsAtThePieceTheControllerDidNotQueue) {
    ScriptedLayer s;
    s.Initialise();
    s.backEnd.Answer(CNCCMD_ARC_CCW, CNCRES_BUSY);
    EXPECT_EQ(s.layer.CNCMachineArc(1, 0, 1, 0, 0, 0, 1, 0), 0);
    EXPECT_EQ(s.backEnd.Count(CNCCMD_ARC_CCW), 1);
    EXPECT_THAT(s.host.Debug(), HasSubstr("Arc piece not queued"));
    EXPECT_TRUE(s.layer.LinkActive());
}

// At 10000 steps per inch these arcs have a radius of one step, too small to split. The straight
// move must still carry the whole Z: -0.01 in becomes -100 steps. The F60.0 is the feed in inches
// per minute: 10000 steps per second / 10000 * 60.
TEST(MachineCommandLayer, TinyArcsBecomeOneStraightMoveWithZ) {
    ScriptedLayer s;
    s.Initialise();
    s.flags.debugInfo = true;
    s.layer.SetFeedSpeed(10000);
    EXPECT_EQ(s.layer.CNCMachineArc(0.0001, 0, 0.0001, 0, 0, 0, 1, -0.01), 1);
    EXPECT_EQ(s.layer.CNCMachineArc(0.0001, 0, 0, 0.0001, 0, 0, -1, -0.02), 1);
    std::vector<ScriptedBackEnd::Call> moves;
    for (const auto& call : s.backEnd.Calls()) {
        if (call.type == CNCCMD_MOVE_FEED) moves.push_back(call);
    }
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0].x, 1);
    EXPECT_EQ(moves[0].z, -100);
    EXPECT_EQ(moves[1].y, 1);
    EXPECT_EQ(moves[1].z, -200);
    EXPECT_THAT(s.host.Console(), HasSubstr(" ARC LN1 F60.0 X1,Y0 X1,Y0 Z-100\r\n"));
    EXPECT_THAT(s.host.Console(), HasSubstr(" ARC LN2 F60.0 X0,Y1 X1,Y0 Z-200\r\n"));
}

}  // namespace

namespace {

// Runs body on its own thread and fails instead of hanging when it does not
// return: a deadlock shows as a failure.
void RunWithWatchdog(const std::function<void()>& body) {
    std::packaged_task<void()> task(body);
    // The future has to be taken before the task is moved into the thread.
    std::future<void> done = task.get_future();
    std::thread worker(std::move(task));
    // This waits in real time, not on the virtual clock, so the limit holds even when the layer's
    // own sleeps pass at once.
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "deadlock: the call did not return";
        worker.detach();
        // The stuck thread still uses objects on the caller's stack, so returning would destroy
        // them beneath it. Ending the process without running destructors avoids that.
        std::_Exit(1);
    }
    worker.join();
    // Rethrows an exception that the body threw on the worker thread.
    done.get();
}

// The 247 arrives while a command is being processed, and handling it sends CNCCMD_EMERGENCY_STOP
// from within that same call. The thread must be able to take the command lock again, or it would
// wait for itself.
TEST(CommandLockThread, EmergencyAnswerReentersTheLockOnTheGuiThreadAndOnASecondThread) {
    for (const bool onGuiThread : {true, false}) {
        ScriptedLayer s;
        s.Initialise();
        s.backEnd.Answer(CNCCMD_MOVE_FEED, CNCRES_EMERGENCY);
        // A value that is no verdict, so a body that never stored its result cannot pass as 0.
        std::atomic<int> verdict{-9};
        RunWithWatchdog([&] {
            if (onGuiThread) s.host.MakeGuiThread();
            MachineCommand move;
            move.Command = CNCCMD_MOVE_FEED;
            move.AxisX = 1000;
            move.Speed = 1000;
            verdict = s.layer.CNCMachineCommand(move);
        });
        EXPECT_EQ(verdict, 0);
        EXPECT_TRUE(s.layer.CNCMachineIsEmStop());
        EXPECT_EQ(s.backEnd.Count(CNCCMD_EMERGENCY_STOP), 1);
        EXPECT_EQ(Occurrences(s.host.Debug(), "DoEmStop (1)"), 1);
        EXPECT_TRUE(s.layer.MotionDone());
    }
}

TEST(CommandLockThread, EmergencyAnswerOnOneThreadWhileAnotherSendsCommands) {
    ScriptedLayer s;
    s.Initialise();
    s.host.MakeGuiThread();
    s.backEnd.Answer(CNCCMD_MOVE_FEED, CNCRES_EMERGENCY);
    std::atomic<bool> stop{false};
    std::atomic<int> statuses{0};
    RunWithWatchdog([&] {
        std::thread second([&] {
            while (statuses == 0) std::this_thread::yield();
            for (int i = 0; i < 20; ++i) {
                MachineCommand move;
                move.Command = CNCCMD_MOVE_FEED;
                move.AxisX = 1000 * i;
                s.layer.CNCMachineCommand(move);
            }
            stop = true;
        });
        // The GUI thread reads the status and waits meanwhile.
        do {
            // The body runs before stop is tested, which the second thread depends on: it spins
            // until one status has been read and sets stop only afterwards.
            s.layer.CNCMachineReadStatus();
            s.layer.CNCMachineWaitMotionEnd(0);
            ++statuses;
        } while (!stop);
        second.join();
    });
    EXPECT_GT(statuses, 0);
    // Latched by the first 247; the later ones are refused (255) or, when
    // one gets through, do not stop again.
    EXPECT_TRUE(s.layer.CNCMachineIsEmStop());
    EXPECT_EQ(Occurrences(s.host.Debug(), "DoEmStop (1)"), 1);
    // The moves come one after another from a single thread, and the first has entered the stop
    // before it returns, so the other 19 are refused ahead of the back end.
    EXPECT_EQ(s.backEnd.Count(CNCCMD_MOVE_FEED), 1);
}

// The first event dwells while it is itself being pumped. If that inner wait pumped too, the
// second event would run inside the first and the order would be 1, 3, 2.
TEST(MachineCommandLayer, WaitsPumpEventsOnlyOnTheGuiThreadAndNeverReentrantly) {
    ScriptedLayer s;
    s.Initialise();
    std::vector<int> order;
    s.host.PostEvent([&] {
        order.push_back(1);
        s.layer.CNCMachineDwell(0.01);  // would pump the next event if it could
        order.push_back(2);
    });
    s.host.PostEvent([&] { order.push_back(3); });
    // Not the GUI thread: nothing is pumped.
    s.layer.CNCMachineDwell(0.02);
    EXPECT_TRUE(order.empty());
    s.host.MakeGuiThread();
    s.layer.CNCMachineDwell(0.02);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(MachineCommandLayer, SpindleSpeedConversionsWithTheDefaultLimits) {
    ScriptedLayer s;
    struct PwmCase {
        int pwm;
        double rpm;
    } pwms[] = {{0, 0}, {2, 0}, {3, 8000}, {14, 34000}, {15, 36400}, {24, 57600}, {25, 60000}, {255, 60000}};
    // PWM 3 to 25 maps linearly onto 8000 to 60000 rpm, rounded to hundreds: 15 gives 8000 + 12 *
    // 52000 / 22 = 36364, so 36400. Below 3 the speed is 0, above 25 it stays at the top.
    for (const PwmCase& c : pwms) EXPECT_EQ(s.layer.SpindlePwmToRpm(static_cast<uint8_t>(c.pwm)), c.rpm) << c.pwm;
    struct RpmCase {
        double rpm;
        int pwm;
    } rpms[] = {{-100, 0},   {0, 0},      {3999, 0},   {4000, 3}, {8000, 3},
                {34000, 14}, {59999, 25}, {60000, 25}, {1e9, 25}, {std::nan(""), 0}};
    // Speeds below half the minimum of 8000 turn into 0, and from 4000 up to the minimum into the
    // lowest PWM. Others are rounded to the nearest step, so 59999 gives 25, not 24.
    for (const RpmCase& c : rpms) EXPECT_EQ(s.layer.SpindleRpmToPwm(c.rpm), c.pwm) << c.rpm;

    // A range without width gives no division by zero.
    MachineLayerSettings flat;
    flat.minRpm = flat.maxRpm = 10000;
    flat.minPwm = flat.maxPwm = 7;
    s.layer.SetSettings(flat);
    EXPECT_EQ(s.layer.SpindleRpmToPwm(10000), 7);
    EXPECT_EQ(s.layer.SpindlePwmToRpm(7), 10000);
    EXPECT_EQ(s.layer.SpindlePwmToRpm(6), 0);
}

TEST(MachineCommandLayer, OutputBytesOfSpindleAndMist) {
    ScriptedLayer s;
    s.Initialise();
    s.layer.CNCMachineSetSpindleRpm(34000);
    EXPECT_EQ(s.layer.SpindlePwm(), 14);
    EXPECT_DOUBLE_EQ(s.layer.SpindleSpeed(), 34000.0 / 60);
    s.clock.SleepMs(100);
    s.layer.CNCMachineSpindleOnCCW();
    EXPECT_TRUE(s.layer.CNCMachineIsSpindleRunning());
    const uint32_t onTime = s.layer.SpindleOnTime();
    s.layer.CNCMachineMist(true);
    s.clock.SleepMs(40);
    s.layer.CNCMachineSpindleOff();
    // One clock unit is 2 ms, so the 40 ms slept add 20.
    EXPECT_EQ(s.layer.SpindleOffTime(), onTime + 20);
    s.layer.CNCMachineSpindleOnCW();
    // The result is false although the call does switch the spindle off, as the final 1 among the
    // outputs shows.
    EXPECT_FALSE(s.layer.CNCMachineSpindleOffIfOn());
    // The spindle adds 4 and the mist 1, so each switch has to keep the other's bit: 4, with mist
    // 5, spindle off 1. Both directions send the same 4.
    EXPECT_EQ(s.backEnd.Outputs(), (std::vector<int>{4, 5, 1, 5, 1}));
    // Every switch sends the PWM again.
    EXPECT_EQ(s.backEnd.Count(ScriptedBackEnd::kPwm), 6);
}

TEST(MachineCommandLayer, SafetyCheckWaitsOutTheSpindleFaultDelayAndHonoursItsSwitches) {
    MachineLayerSettings settings;
    settings.spindleFaultMs = 100;  // 50 clock units
    {
        ScriptedLayer s;
        s.layer.SetSettings(settings);
        s.Initialise();
        // Input bit 32 reports a spindle fault. Bit 16 is set while the limit switches are free.
        s.host.gcodeRunning = true;
        // A short pulse is forgotten.
        EXPECT_TRUE(s.layer.CNCMachineCheckSafety(16 | 32));
        s.clock.SleepMs(60);
        EXPECT_TRUE(s.layer.CNCMachineCheckSafety(16));
        s.clock.SleepMs(60);
        EXPECT_TRUE(s.layer.CNCMachineCheckSafety(16 | 32));
        s.clock.SleepMs(100);
        // The clear reading restarted the delay, so the fault counts from its second appearance.
        // At exactly 100 ms it is still tolerated, and 4 ms later it stops the machine. Counted
        // from the first pulse, it would have stopped long before.
        EXPECT_TRUE(s.layer.CNCMachineCheckSafety(16 | 32));
        EXPECT_FALSE(s.layer.CNCMachineIsEmStop());
        s.clock.SleepMs(4);
        EXPECT_FALSE(s.layer.CNCMachineCheckSafety(16 | 32));
        EXPECT_TRUE(s.layer.CNCMachineIsEmStop());
        EXPECT_THAT(s.host.Console(), HasSubstr(" EmStop ( SF )!\n"));
    }
    struct Case {
        const char* what;
        bool checkLimitSwitches, running, toolChange, stops;
    } cases[] = {
        {"tripped switch", true, true, false, true},
        {"CheckLS off", false, true, false, false},
        {"no program", true, false, false, false},
        {"tool change", true, true, true, false},
    };
    // A tripped switch stops the machine only while a program runs, the check is enabled and no
    // tool change is under way. The result is 0 either way, so the stop has to be read from
    // CNCMachineIsEmStop.
    for (const Case& c : cases) {
        ScriptedLayer s;
        settings.checkLimitSwitches = c.checkLimitSwitches;
        s.layer.SetSettings(settings);
        s.Initialise();
        s.host.gcodeRunning = c.running;
        s.flags.toolChange = c.toolChange;
        s.backEnd.inputs = 0;
        EXPECT_EQ(s.layer.CNCMachineCheckInputs(), 0) << c.what;
        EXPECT_EQ(s.layer.CNCMachineIsEmStop(), c.stops) << c.what;
        // Switch bit clear: the limit flag is (0 & 48) ^ 16.
        if (!c.stops) {
            EXPECT_EQ(s.layer.LimitFlag(), 16) << c.what;
        }
        if (c.stops) {
            EXPECT_THAT(s.host.Console(), HasSubstr(" EmStop ( LS: )!\n")) << c.what;
        }
    }
    ScriptedLayer s;
    s.Initialise();
    // Fault bit set and switch bit clear, so both causes are named. No program runs here: the
    // direct call is not subject to the conditions above.
    s.backEnd.inputs = 32;
    s.layer.CNCMachineEmStopWithCause();
    EXPECT_THAT(s.host.Console(), HasSubstr("\n EmStop ( SF  LS: )!\n"));
    EXPECT_TRUE(s.layer.CNCMachineIsEmStop());
}

// Releasing the emergency stop clears it only once its cause is gone, and
// says what still holds it: a pressed switch, an axis beyond the travel, a
// spindle fault.
TEST(MachineCommandLayer, AReleaseClearsTheStopOnlyWhenNothingBlocksItAndSaysWhat) {
    // The second and third rows both have the switch bit clear, and only the status answer
    // differs. A limit status takes precedence and names the axis, with its position in inches:
    // -20000 / 10000 = -2.0000.
    struct Case {
        const char* what;
        int inputs;
        int status;  // the status answer after the reset
        int32_t x;   // the reported position, steps
        const char* blocker;
    } const cases[] = {
        {"cause gone", 16, CNCRES_MOTION_DONE, 0, ""},
        {"switch pressed", 0, CNCRES_MOTION_DONE, 0, "a limit switch is pressed"},
        {"beyond the travel", 0, CNCRES_LIMIT, -20000, "the X axis stands beyond its travel, at -2.0000 in"},
        {"spindle fault", 16 | 32, CNCRES_MOTION_DONE, 0, "the spindle reports a fault"},
    };
    for (const Case& c : cases) {
        ScriptedLayer s;
        s.Initialise();
        s.layer.DoEmStop(true);
        ASSERT_TRUE(s.layer.CNCMachineIsEmStop()) << c.what;
        // The conditions are scripted after the stop has been entered and before the release,
        // because the release reads them afresh. An empty blocker means the stop was cleared.
        s.backEnd.inputs = c.inputs;
        s.backEnd.Answer(CNCCMD_GET_STATUS, c.status);
        s.backEnd.SetPositionReport(c.x, 0, 0);
        s.layer.DoEmStop(false);
        EXPECT_EQ(s.layer.ReleaseBlocker(), c.blocker) << c.what;
        EXPECT_EQ(s.layer.CNCMachineIsEmStop(), c.blocker[0] != '\0') << c.what;
        if (c.blocker[0] != '\0') {
            EXPECT_THAT(s.host.Console(), HasSubstr(std::string("EmStop stays on: ") + c.blocker)) << c.what;
        }
    }
}

TEST(MachineCommandLayer, MoveToAndVerifyTriesOnceMoreAndGivesUp) {
    ScriptedLayer s;
    s.Initialise();
    s.layer.CNCMachineReadStatus();
    // The fake never moves: every attempt moves once and fails.
    EXPECT_FALSE(MoveToAndVerifyRetry(s.layer, 100, 0, 0, 20000, 0));
    // One attempt plus one retry. The reported position never reaches 100, so both verifications
    // fail.
    EXPECT_EQ(s.backEnd.Count(CNCCMD_MOVE_FEED), 2);
    s.flags.stopRequest = true;
    EXPECT_FALSE(MoveToAndVerifyRetry(s.layer, 100, 0, 0, 20000, 0));
    // The count is still 2: a pending stop request prevents even the first attempt.
    EXPECT_EQ(s.backEnd.Count(CNCCMD_MOVE_FEED), 2);
}

// The layer is deliberately left uninitialised: the park position comes out of the default
// settings without a connection.
TEST(MachineCommandLayer, ParkPositionIsTheFarCornerOfTheUsableDesk) {
    ScriptedLayer s;
    double x = 0, y = 0;
    ComputeToolParkPosition(s.layer, &x, &y);
    EXPECT_DOUBLE_EQ(x, 11.3);
    EXPECT_DOUBLE_EQ(y, 9.9);
    ResetBrokenTool(s.layer);
    // Compared as a whole, so this also shows that computing the park position printed nothing.
    EXPECT_EQ(s.host.Debug(), "RESET BROKEN TOOL\r\n");
    EXPECT_EQ(AtcPoll(), 0);
}

}  // namespace
