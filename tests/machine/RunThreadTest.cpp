// The G-code run thread driving the simulated controller on a virtual clock:
// the test thread plays the GUI thread and its timer (it takes part in the
// clock, polls the run's state every 10 ms and answers the prompts).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/machine/InterpreterDriver.h"
#include "tests/machine/RandomPrograms.h"
#include "tests/machine/RunThreadFixtures.h"
#include "tests/support/FileContents.h"

using ::testing::HasSubstr;

namespace {

TEST_F(RunThreadTest, ADrillProgramDrillsEveryHoleThenRisesAndParks) {
    ASSERT_FALSE(drill_.empty());
    ASSERT_TRUE(runner_.RunProgram(drill_));
    EXPECT_TRUE(runner_.Started());
    bool sawJob = false;
    Serve([&] { sawJob = sawJob || runner_.JobRunning(); });
    EXPECT_TRUE(sawJob);
    EXPECT_FALSE(runner_.JobRunning());
    EXPECT_EQ(host_.finishedPosts, 1);
    EXPECT_EQ(Plunges(), kHoles);
    // Park at X -1 inch, Y 0, at the safe height.
    const auto at = Where();
    EXPECT_EQ(at.x, -10000);
    EXPECT_EQ(at.y, 0);
    EXPECT_EQ(at.z, 1500);
    EXPECT_FALSE(layer_.SpindleOn());
    EXPECT_EQ(runner_.LastExecutedLine(), 17);
    EXPECT_EQ(runner_.Progress(), 17 * 100 / 19);
    EXPECT_THAT(host_.Console(), HasSubstr("G01 Z-0.0700 F20.0\r\n"));
    EXPECT_THAT(host_.Console(), HasSubstr("Program Time: "));
    ASSERT_NE(runner_.RunRecords(), nullptr);
    EXPECT_GT(runner_.RunRecords()->Count(), 16);
}

// Another thread reads the run's records while runs follow one another,
// as the board view does: every record of a view's array reads whole under
// the array's lock, the processed count never passes the array's count, and
// an array the reader holds stays valid after the next run has started.
TEST_F(RunThreadTest, RecordsStayReadableWhileRunsFollowEachOther) {
    std::atomic<bool> done{false};
    std::atomic<int> views{0}, unreadable{0}, ahead{0};
    std::thread reader([&] {
        std::shared_ptr<CanonRecordList> held;
        while (!done) {
            const RunRecordsView view = runner_.LiveRunRecords();
            if (held && view.records != held) {
                held->Lock();  // the last run's array, kept by this reader only
                CanonRecord r;
                if (held->Count() > 0 && !held->GetAt(held->Count() - 1, &r)) ++unreadable;
                held->Unlock();
            }
            if (!view.records) {
                std::this_thread::yield();
                continue;
            }
            view.records->Lock();
            const int count = view.records->Count();
            if (view.processed > count) ++ahead;
            for (int i = 0; i < count; ++i) {
                CanonRecord r;
                if (!view.records->GetAt(i, &r)) ++unreadable;
            }
            view.records->Unlock();
            held = view.records;
            ++views;
        }
    });
    uint32_t run = runner_.LiveRunRecords().run;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(runner_.RunProgram(drill_));
        EXPECT_EQ(runner_.LiveRunRecords().run, ++run) << "a start counts a new run";
        Serve();
        const RunRecordsView end = runner_.LiveRunRecords();
        ASSERT_TRUE(end.records);
        EXPECT_GT(end.processed, 16);
        EXPECT_EQ(end.processed, end.records->Count()) << "a whole run hands every record to the machine";
        EXPECT_EQ(end.run, run);
    }
    done = true;
    reader.join();
    EXPECT_GT(views, 0);
    EXPECT_EQ(unreadable, 0);
    EXPECT_EQ(ahead, 0);
}

// A run stopped part way has handed only its first records to the machine.
TEST_F(RunThreadTest, AStoppedRunHasProcessedOnlyPartOfItsRecords) {
    std::string columns;
    for (int i = 0; i < 200; ++i) columns += "G0 X" + std::to_string(0.5 + 0.01 * i) + " Y1\r\nG1 Y1.5 F5\r\n";
    ASSERT_TRUE(runner_.RunProgram(columns));
    Pass(300);
    const RunRecordsView running = runner_.LiveRunRecords();
    ASSERT_TRUE(running.records);
    EXPECT_GT(running.processed, 0);
    runner_.Stop();
    Serve();
    const RunRecordsView end = runner_.LiveRunRecords();
    EXPECT_EQ(end.records, running.records);
    EXPECT_GE(end.processed, running.processed);
    EXPECT_LT(runner_.LastExecutedLine(), 399) << "the stop came before the last line";
    EXPECT_LE(end.processed, end.records->Count());
    CanonRecord last;
    ASSERT_TRUE(end.records->GetAt(end.processed - 1, &last));
    EXPECT_LT(last.D0, 0.5 + 0.01 * 199) << "the last processed record lies before the last column";
}

TEST_F(RunThreadTest, PauseHoldsTheMachineAndContinueResumes) {
    ASSERT_TRUE(runner_.RunProgram(drill_));
    Pass(400);
    runner_.Pause();
    Pass(200);
    EXPECT_TRUE(layer_.FeedHoldIsOn());
    const auto held = Where();
    Pass(3000);
    const auto still = Where();
    EXPECT_EQ(still.x, held.x);
    EXPECT_EQ(still.y, held.y);
    EXPECT_EQ(still.z, held.z);
    EXPECT_TRUE(runner_.IsGCodeRunning());
    runner_.Continue();
    Serve();
    EXPECT_FALSE(layer_.FeedHoldIsOn());
    EXPECT_EQ(Plunges(), kHoles);
    EXPECT_EQ(Where().x, -10000);
    EXPECT_EQ(host_.finishedPosts, 1);
}

TEST_F(RunThreadTest, StopMidMoveDrainsRisesToSafeZAndDoesNotPark) {
    // A long slow cut: 5 inches at 10 in/min takes 30 s.
    const std::string program = "G20 G90\nG00 Z0.1\nG01 Z-0.02 F10\nG01 X5.0\nG01 Y5.0\nG00 Z0.1\n";
    ASSERT_TRUE(runner_.RunProgram(program));
    Pass(8000);
    const auto before = Where();
    ASSERT_GT(before.x, 0);
    ASSERT_LT(before.x, 50000);
    EXPECT_TRUE(runner_.Stop());
    Serve();
    EXPECT_EQ(host_.finishedPosts, 1);
    const auto at = Where();
    EXPECT_GE(at.x, before.x);
    EXPECT_LT(at.x, 50000);
    EXPECT_EQ(at.y, 0);
    EXPECT_EQ(at.z, 1500);
    EXPECT_EQ(sim_.QueuedMoves(), 0);
    EXPECT_FALSE(flags_.emergencyStop);
    // A stop while nothing runs is no stop.
    EXPECT_FALSE(runner_.Stop());
    EXPECT_EQ(host_.finishedPosts, 1);
}

TEST_F(RunThreadTest, StopWhilePausedStillRises) {
    const std::string program = "G20 G90\nG01 Z-0.02 F10\nG01 X5.0\n";
    ASSERT_TRUE(runner_.RunProgram(program));
    Pass(4000);
    runner_.Pause();
    Pass(500);
    EXPECT_TRUE(runner_.Stop());
    Serve();
    EXPECT_EQ(Where().z, 1500);
    EXPECT_FALSE(layer_.FeedHoldIsOn());
    EXPECT_EQ(host_.finishedPosts, 1);
}

TEST_F(RunThreadTest, ClosingEndsAPausedRunAndNoRunStartsAgain) {
    ASSERT_TRUE(runner_.RunProgram("G20 G90\nG01 Z-0.02 F10\nG01 X5.0\n"));
    Pass(4000);
    runner_.Pause();
    Pass(500);
    runner_.Close();
    Serve();
    EXPECT_EQ(host_.finishedPosts, 1);
    EXPECT_EQ(sim_.QueuedMoves(), 0);
    EXPECT_FALSE(layer_.FeedHoldIsOn());
    EXPECT_EQ(Where().z, 1500);
    EXPECT_FALSE(runner_.RunProgram(drill_));
}

TEST_F(RunThreadTest, RunToALineEndsThereWithoutAPrompt) {
    // Line 8 plunges into the second hole; the run ends before line 9.
    bool prompted = false;
    ASSERT_TRUE(runner_.RunToLine(drill_, 8));
    EXPECT_EQ(runner_.RunTo(), 9);
    Serve([&] { prompted = prompted || runner_.PromptRequest() != PromptKind::None; });
    EXPECT_FALSE(prompted);
    EXPECT_EQ(host_.finishedPosts, 1);
    EXPECT_EQ(runner_.LastExecutedLine(), 8);
    EXPECT_EQ(Plunges(), (std::set<std::pair<int32_t, int32_t>>{{5000, 5000}, {10000, 5000}}));
    EXPECT_EQ(runner_.RunTo(), -1);
    // On the last line the whole program runs.
    backEnd_.Clear();
    ASSERT_TRUE(runner_.RunToLine(drill_, 17));
    Serve();
    EXPECT_EQ(Plunges(), kHoles);
}

TEST_F(RunThreadTest, RunFromALineRepositionsThenRunsTheRest) {
    // From line 10: the pre-pass switched the spindle on and ended at the
    // second hole's retract (1.0, 0.5, 0.1).
    ASSERT_TRUE(runner_.RunFromLine(drill_, 10));
    bool spindleBeforeMove = false;
    Serve([&] {
        const auto at = Where();
        if (at.x == 10000 && at.y == 10000) spindleBeforeMove = spindleBeforeMove || layer_.SpindleOn();
    });
    EXPECT_TRUE(spindleBeforeMove);
    EXPECT_EQ(Plunges(), (std::set<std::pair<int32_t, int32_t>>{{10000, 10000}, {5000, 10000}}));
    EXPECT_THAT(host_.Debug(), HasSubstr("Skip_X=10000, Skip_Y=5000, Skip_Z=1000"));
    EXPECT_EQ(host_.finishedPosts, 1);
    // From line 0 nothing is skipped and nothing repositions.
    backEnd_.Clear();
    ASSERT_TRUE(runner_.RunFromLine(drill_, 0));
    Serve();
    EXPECT_EQ(Plunges(), kHoles);
}

TEST_F(RunThreadTest, ALimitLatchesTheEmergencyStop) {
    // The controller's switch stands inside the travel the settings give:
    // the move passes the soft limits and runs into the switch.
    MachineLayerSettings wide = layer_.Settings();
    wide.homeOffsetXIn = 6;
    layer_.SetSettings(wide);
    const std::string program = "G20 G90\nG00 X1.0\nG00 X-5.0\n";
    ASSERT_TRUE(runner_.RunProgram(program));
    Serve();
    EXPECT_TRUE(flags_.emergencyStop);
    EXPECT_TRUE(layer_.CNCMachineIsEmStop());
    EXPECT_EQ(host_.finishedPosts, 1);
    EXPECT_EQ(Where().x, -10351);
    EXPECT_THAT(host_.Console(), HasSubstr("EmStop"));
    // The release resets the controller, which puts the axis back on its
    // switch: the stop clears and the machine is ready.
    layer_.DoEmStop(false);
    EXPECT_FALSE(layer_.CNCMachineIsEmStop()) << host_.Console();
    EXPECT_EQ(layer_.ReleaseBlocker(), "");
    EXPECT_EQ(Where().x, -10350);
    EXPECT_EQ(layer_.CNCMachineReadStatus(), 1);
    backEnd_.Clear();
    ASSERT_TRUE(runner_.RunProgram("G20 G90\nG00 X1.0\n"));
    Serve();
    EXPECT_FALSE(flags_.emergencyStop);
    const std::vector<MachineEvent> events = backEnd_.Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().x, 10000) << "a run goes again";
}

TEST_F(RunThreadTest, ProgramStopWaitsForThePromptAfterMotionEnd) {
    const std::string program = "G20 G90\nG00 X1.0 Y1.0\nM0 (check the board)\nG00 X2.0\n";
    ASSERT_TRUE(runner_.RunProgram(program));
    const int prompts = ServePrompts(
        5000,
        [&] {
            const auto at = Where();
            EXPECT_EQ(at.x, 10000);
            EXPECT_EQ(at.y, 10000);
            EXPECT_EQ(runner_.PromptRequest(), PromptKind::ProgramStop);
            EXPECT_THAT(runner_.PromptText(), HasSubstr("(check the board)"));
        },
        [&] { EXPECT_EQ(Where().x, 10000); });
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(host_.finishedPosts, 1);
    EXPECT_EQ(Where().x, -10000);
}

TEST_F(RunThreadTest, StopEndsAProgramStopWait) {
    ASSERT_TRUE(runner_.RunProgram("G20 G90\nM0\nG00 X2.0\n"));
    Serve([&] {
        if (runner_.PromptRequest() != PromptKind::None) runner_.Stop();
    });
    EXPECT_EQ(host_.finishedPosts, 1);
    // The stop line was the last one run; the line after it was not read.
    EXPECT_EQ(runner_.LastExecutedLine(), 1);
    EXPECT_EQ(Where().x, 0);
}

struct ToolChangeCase {
    const char* name;
    int32_t mode;
    const char* changeLine;
};

class RunThreadToolChange : public RunThreadTest, public ::testing::WithParamInterface<ToolChangeCase> {};

TEST_P(RunThreadToolChange, WaitsForThePromptWithTheSpindleOffThenRestarts) {
    RunSettings settings;
    settings.toolChangeMode = GetParam().mode;
    runner_.SetSettings(settings);
    const std::string program = std::string("G20 G90\nM03 S20000\nG00 X1.0 Y1.0\n") + GetParam().changeLine +
                                "\nG00 X2.0\nG01 Z-0.01 F30\nG00 Z0.1\n";
    ASSERT_TRUE(runner_.RunProgram(program));
    const int prompts = ServePrompts(
        3000,
        [&] {
            EXPECT_EQ(runner_.PromptRequest(), PromptKind::ToolChange);
            EXPECT_EQ(runner_.PromptText().rfind("Please, replace the tool with T2", 0), 0u);
            EXPECT_FALSE(layer_.SpindleOn());
            EXPECT_TRUE(runner_.ProcedureRunning());
            const auto at = Where();
            if (GetParam().mode == 0) {
                // The built-in procedure parks at X -1 inch, Y 0 above the work.
                EXPECT_EQ(at.x, -10000);
                EXPECT_EQ(at.y, 0);
                EXPECT_EQ(at.z, 1500);
            } else {
                EXPECT_EQ(at.x, 10000);
            }
        },
        [&] { EXPECT_FALSE(layer_.SpindleOn()); });
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(runner_.CurrentTool(), 2);
    EXPECT_EQ(runner_.ToolChangeState(), 0);
    EXPECT_EQ(host_.finishedPosts, 1);
    // The run went on after the change: the plunge at X 2.
    EXPECT_EQ(Plunges(-100), (std::set<std::pair<int32_t, int32_t>>{{20000, 10000}}));
    EXPECT_THAT(host_.Console(), HasSubstr("  M03 S20000 \r\n"));
}

INSTANTIATE_TEST_SUITE_P(Modes, RunThreadToolChange,
                         ::testing::Values(ToolChangeCase{"Mode0ToolChange", 0, "T2 M06"},
                                           ToolChangeCase{"Mode1ToolChange", 1, "T2 M06"},
                                           ToolChangeCase{"Mode0StopAndChange", 0, "M00 T2 M06"},
                                           ToolChangeCase{"Mode1StopAndChange", 1, "M00 T2 M06"},
                                           ToolChangeCase{"Mode0SelectThenChange", 0, "T2\nM06"},
                                           ToolChangeCase{"Mode1SelectThenChange", 1, "T2\nG04 P0.1\nM06"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A program in other units than the settings: the tool change's safe-Z and
// park lines are written in the program's units, and after the change the
// program's moves keep its units.
TEST_F(RunThreadTest, AToolChangeKeepsTheProgramsUnits) {
    struct Case {
        bool settingsMm;
        const char* program;
    } const cases[] = {
        {false, "G21 G90\nG00 X25.4 Y12.7\nT2 M06\nG00 X50.8 Y25.4\nG01 Z-2.54 F100\nM2\n"},
        {true, "G20 G90\nG00 X1 Y0.5\nT2 M06\nG00 X2 Y1\nG01 Z-0.1 F4\nM2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        RunSettings settings;
        settings.gcodeMillimetres = c.settingsMm;
        settings.doNotReturn = true;
        runner_.SetSettings(settings);
        ASSERT_TRUE(mivra::test::MoveMachineToOrigin(layer_));
        backEnd_.Clear();
        MachineCommandLayer::Position parked{};
        ASSERT_TRUE(runner_.RunProgram(c.program));
        EXPECT_EQ(ServePrompts(
                      100, [&] { parked = Where(); }, [] {}),
                  1);
        EXPECT_EQ(runner_.RunError(), "");
        EXPECT_FALSE(flags_.emergencyStop);
        EXPECT_EQ(parked.x, -10000) << "the park at X -1 inch";
        EXPECT_EQ(parked.z, 1500) << "the safe height 0.15 inch";
        EXPECT_EQ(Plunges(-1000), (std::set<std::pair<int32_t, int32_t>>{{20000, 10000}}));
        for (const MachineEvent& e : backEnd_.Events()) {
            EXPECT_LE(std::abs(e.x), 20000) << e.kind;
            EXPECT_LE(std::abs(e.y), 10000) << e.kind;
        }
    }
}

TEST_F(RunThreadTest, TheToolChangeButtonDuringARunReturnsToWhereTheChangeBegan) {
    // 400 cuts of 0.01 inch at 1 in/s: the run is still feeding when the
    // button is pressed.
    runner_.SetCurrentTool(4);
    std::string program = "G20 G90\nM03 S20000\nG01 Z-0.01 F60\n";
    for (int i = 1; i <= 400; ++i) program += "G01 X" + std::to_string(i * 0.01) + "\n";
    ASSERT_TRUE(runner_.RunProgram(program));
    Pass(300);
    EXPECT_TRUE(runner_.RequestToolChangeButton());
    EXPECT_FALSE(runner_.RequestToolChangeButton());  // one at a time
    size_t feedsAtAnswer = 0;
    const int prompts = ServePrompts(
        1000,
        [&] {
            EXPECT_EQ(runner_.PromptText().rfind("Please, replace the tool with T4", 0), 0u);
            EXPECT_EQ(Where().x, -10000);  // parked
        },
        [&] { feedsAtAnswer = backEnd_.Feeds().size(); });
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(host_.finishedPosts, 1);
    // After the prompt the first feed goes back down to where the change
    // began, and the program goes on from there with its next cut.
    const std::vector<SpindlePathPoint> feeds = backEnd_.Feeds();
    ASSERT_GT(feeds.size(), feedsAtAnswer + 1);
    const SpindlePathPoint back = feeds[feedsAtAnswer], next = feeds[feedsAtAnswer + 1];
    EXPECT_EQ(back.z, -100);
    EXPECT_EQ(back.y, 0);
    EXPECT_GT(back.x, 0);
    EXPECT_EQ(next.x, back.x + 100);
    EXPECT_EQ(next.z, -100);
    EXPECT_EQ(runner_.CurrentTool(), 4);
    EXPECT_EQ(runner_.ToolChangeState(), 0);
}

TEST_F(RunThreadTest, DoNotReturnEndsWithoutWaitingRetractOrPark) {
    RunSettings settings;
    settings.doNotReturn = true;
    runner_.SetSettings(settings);
    ASSERT_TRUE(runner_.RunProgram("G20 G90\nM03 S20000\nG01 Z-0.02 F10\nG01 X3.0\n"));
    Serve();
    EXPECT_EQ(host_.finishedPosts, 1);
    EXPECT_TRUE(layer_.SpindleOn());
    EXPECT_GT(sim_.QueuedMoves(), 0);
    const auto at = Where();
    EXPECT_LT(at.x, 30000);
    EXPECT_LE(at.z, 0);
}

// A run after a "do not return" run that left moves on the controller
// starts from where those moves end: its first Z move moves Z alone, and
// nothing is driven back to where the machine stood when the run began.
// Generated first moves (length, direction), second runs from the program
// and from MDI.
TEST_F(RunThreadTest, ARunAfterADoNotReturnRunStartsWhereTheQueuedMovesEnd) {
    RunSettings settings;
    settings.doNotReturn = true;
    runner_.SetSettings(settings);
    std::mt19937 random(20261219);
    std::uniform_int_distribution<int> tenths(5, 90);
    for (int trial = 0; trial < 6; ++trial) {
        const bool mdi = trial % 2 == 1;
        ASSERT_TRUE(mivra::test::MoveMachineToOrigin(layer_));
        const int x = tenths(random), y = tenths(random) % 80 + 5;
        char first[96];
        std::snprintf(first, sizeof first, "G20 G90\nG01 X%d.%d Y%d.%d F30\n", x / 10, x % 10, y / 10, y % 10);
        SCOPED_TRACE(std::string(first) + (mdi ? " then MDI" : " then a program"));
        ASSERT_TRUE(runner_.RunProgram(first));
        Serve();
        ASSERT_GT(sim_.QueuedMoves(), 0) << "the first run must end with its move still under way";
        ASSERT_TRUE(mdi ? runner_.RunMdiProgram("G00 Z0.1") : runner_.RunProgram("G20 G90\nG00 Z0.1\n"));
        Serve();
        for (int i = 0; i < 300 && sim_.QueuedMoves() > 0; ++i) Pass(100);
        ASSERT_EQ(sim_.QueuedMoves(), 0);
        const auto at = Where();
        EXPECT_EQ(at.x, x * 1000);
        EXPECT_EQ(at.y, y * 1000);
        EXPECT_EQ(at.z, 1000);
    }
}

// Soft limits of the default desk (X -1.035 .. 11.3 in, Y -0.1 .. 9.9 in,
// Z -0.94 .. 0.94 in): a program whose motion leaves the travel anywhere
// is refused with its line and axis before the machine moves at all; a
// move to the very edge runs.
TEST_F(RunThreadTest, AProgramBeyondTheTravelIsRefusedBeforeItsFirstMove) {
    struct Case {
        const char* line;
        const char* reason;  // "" runs to the end
    } const cases[] = {
        {"G00 X20", "X 20.0000 in lies beyond the machine's travel (X -1.0350 .. 11.3000 in)"},
        {"G01 X9999 F60", "X 9999.0000 in lies beyond"},
        {"G00 Y-0.2", "Y -0.2000 in lies beyond the machine's travel (Y -0.1000 .. 9.9000 in)"},
        {"G01 Z-1 F10", "Z -1.0000 in lies beyond the machine's travel (Z -0.9400 .. 0.9400 in)"},
        {"G21 G00 X300", "X 11.8110 in lies beyond"},                        // the units in force: 300 mm
        {"G00 X11 Y5\nG03 X11 Y6 I0 J0.5 F10", "X 11.5000 in lies beyond"},  // both ends inside
        // The farthest point of the arc, not the first found beyond.
        {"G01 Z-0.5 F10\nG18 G02 X1.7 Z-0.5 I0.6 K0", "Z -1.1000 in lies beyond"},
        {"G00 X11.3 Y9.9 Z0.94\nG00 X-1.035 Y-0.1 Z-0.94", ""},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(mivra::test::MoveMachineToOrigin(layer_));
        backEnd_.Clear();
        const std::string program = std::string("G20 G90\nG00 X0.5 Y0.5\n") + c.line + "\nG00 X1 Y1\nM2\n";
        ASSERT_TRUE(runner_.RunProgram(program));
        Serve();
        const std::string report = runner_.RunError();
        if (c.reason[0] == '\0') {
            EXPECT_EQ(report, "") << c.line;
            EXPECT_FALSE(flags_.emergencyStop) << c.line;
            continue;
        }
        EXPECT_THAT(report, HasSubstr(c.reason)) << c.line;
        const int lines = static_cast<int>(std::count(c.line, c.line + std::strlen(c.line), '\n'));
        EXPECT_EQ(report.rfind("Line " + std::to_string(3 + lines) + " refused: ", 0), 0u) << report;
        EXPECT_TRUE(backEnd_.Events().empty()) << c.line << ": the machine moved";
        EXPECT_EQ(Where().x, 0);
        EXPECT_FALSE(flags_.emergencyStop);
    }
}

// Zeroing X at 5 inches moves the program's origin there, not the travel:
// G00 X10 (15 inches on the desk) is refused before the machine moves, G00
// X6 (11 inches) runs; the machine's zero back, the travel is the desk's.
TEST_F(RunThreadTest, ZeroingAnAxisKeepsTheTravelOnTheDesk) {
    ASSERT_EQ(layer_.CNCMachineMoveTo(50000, 20000, 0, 0, layer_.Settings().fastSps), 1);
    layer_.CNCMachineWaitMotionEnd(0);
    ASSERT_TRUE(layer_.PlaceProgramZero(0, 50000));
    EXPECT_EQ(Where().x, 0);
    EXPECT_EQ(layer_.ProgramZero(0), 50000);
    backEnd_.Clear();
    ASSERT_TRUE(runner_.RunProgram("G20 G90\nG00 X10\nM2\n"));
    Serve();
    EXPECT_EQ(runner_.RunError().rfind("Line 2 refused: X 10.0000 in lies beyond the machine's travel "
                                       "(X -6.0350 .. 6.3000 in)",
                                       0),
              0u)
        << runner_.RunError();
    EXPECT_TRUE(backEnd_.Events().empty());
    ASSERT_TRUE(runner_.RunProgram("G20 G90\nG00 X6\nM2\n"));
    Serve();
    EXPECT_EQ(runner_.RunError(), "");
    // The machine's zero back: the registers count from it again.
    ASSERT_TRUE(layer_.PlaceProgramZero(0, 0));
    EXPECT_EQ(Where().x, layer_.MachinePosition().x);
    EXPECT_EQ(layer_.Travel().max[0], 113000);
}

// After zeroing X at 5 inches the machine's switches stay at the desk's
// ends: a rapid to the desk's far left (X -6 in the program, -1 inch on the
// desk) runs without tripping a switch, G00 X10 beyond the travel is
// refused before the machine moves, and a jog on to the left stops at the
// switch (-1.035 in on the desk) with the word and goes no further.
TEST_F(RunThreadTest, AfterZeroingXTheSwitchesStayAtTheDesksEnds) {
    ASSERT_EQ(layer_.CNCMachineMoveTo(50000, 20000, 0, 0, layer_.Settings().fastSps), 1);
    ASSERT_TRUE(layer_.PlaceProgramZero(0, 50000));
    ASSERT_EQ(Where().x, 0);
    ASSERT_TRUE(runner_.RunProgram("G20 G90\nG00 X-6 Y0.5\nM2\n"));
    Serve();
    EXPECT_EQ(runner_.RunError(), "");
    EXPECT_EQ(Where().x, -60000) << "the rapid stopped short";
    EXPECT_EQ(sim_.SimSoftLimitBits(), 0) << "a switch tripped within the travel";
    EXPECT_FALSE(flags_.emergencyStop);

    backEnd_.Clear();
    ASSERT_TRUE(runner_.RunProgram("G20 G90\nG00 X10\nM2\n"));
    Serve();
    EXPECT_EQ(runner_.RunError().rfind("Line 2 refused: X 10.0000 in lies beyond the machine's travel", 0), 0u)
        << runner_.RunError();
    EXPECT_TRUE(backEnd_.Events().empty()) << "the machine moved before the refusal";

    EXPECT_EQ(layer_.CNCMachineJog(-5000, 0, 0, 0), 1);
    layer_.CNCMachineWaitMotionEnd(0);
    // The step that crossed the switch at -1.035 in on the desk.
    EXPECT_EQ(Where().x, -60351);
    EXPECT_THAT(host_.Console(),
                HasSubstr("Jog stopped: X stands at its limit, -6.0351 in (travel X -6.0350 .. 6.3000 in)"));
    EXPECT_EQ(layer_.CNCMachineJog(-100, 0, 0, 0), 0);
    layer_.CNCMachineWaitMotionEnd(0);
    EXPECT_EQ(Where().x, -60351) << "a jog into the switch crept on";
    EXPECT_EQ(layer_.CNCMachineJog(1000, 0, 0, 0), 1);
    layer_.CNCMachineWaitMotionEnd(0);
    EXPECT_EQ(Where().x, -59351);
    EXPECT_EQ(sim_.SimSoftLimitBits(), 0);
    EXPECT_FALSE(flags_.emergencyStop);
}

// A program that set the offsets of coordinate system 1 leaves them for the
// next, as rs274 does: a program within the travel with them cuts where
// they put it; one that leaves the travel only with them is refused at that
// line before its first move.
TEST_F(RunThreadTest, TheNextProgramIsCheckedWithTheOffsetsAProgramLeft) {
    struct OffsetsBack {
        ~OffsetsBack() { ProcessInterpreter().Reset(); }
    } offsetsBack;
    ASSERT_TRUE(runner_.RunProgram("G20 G90\nG10 L2 P1 X5\nM2\n"));
    Serve();
    EXPECT_EQ(runner_.RunError(), "");
    const std::string slot = "G20 G90\nG00 X1 Y1 Z0.1\nG01 Z-0.01 F60\nG01 X2\nG00 Z0.1\n";
    backEnd_.Clear();
    ASSERT_TRUE(runner_.RunProgram(slot + "M2\n"));
    Serve();
    EXPECT_EQ(runner_.RunError(), "");
    const std::vector<SpindlePathPoint> feeds = backEnd_.Feeds();
    ASSERT_GE(feeds.size(), 2u);
    EXPECT_EQ(feeds[1].x, 70000) << "the slot ends at X 7 on the machine";
    backEnd_.Clear();
    const MachineCommandLayer::Position before = Where();
    ASSERT_TRUE(runner_.RunProgram(slot + "G00 X8\nM2\n"));
    Serve();
    EXPECT_EQ(runner_.RunError().rfind("Line 6 refused: X 13.0000 in lies beyond the machine's travel", 0), 0u)
        << runner_.RunError();
    EXPECT_TRUE(backEnd_.Events().empty()) << "the slot was cut before the refusal";
    EXPECT_EQ(Where().x, before.x);
}

// A jog into the limit stops there with a word on the console, as a
// controller's limit does; further jogs into it are refused with the word
// and move nothing (each would creep a step on), a jog away from it runs.
TEST_F(RunThreadTest, AJogIntoTheLimitStopsWithAWordAndGoesNoFurther) {
    EXPECT_EQ(layer_.CNCMachineJog(-20000, 0, 0, 0), 1);
    layer_.CNCMachineWaitMotionEnd(0);
    const int32_t stopped = Where().x;
    EXPECT_LT(stopped, -10350);
    EXPECT_THAT(host_.Console(), HasSubstr("Jog stopped: X stands at its limit"));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(layer_.CNCMachineJog(-100, 0, 0, 0), 0);
        layer_.CNCMachineWaitMotionEnd(0);
        EXPECT_EQ(Where().x, stopped) << "jog " << i << " crept on";
    }
    EXPECT_EQ(layer_.CNCMachineJog(0, 100, 0, 0), 0) << "the X limit holds every jog but one out of it";
    EXPECT_EQ(layer_.CNCMachineJog(2000, 0, 0, 0), 1);
    layer_.CNCMachineWaitMotionEnd(0);
    EXPECT_EQ(Where().x, stopped + 2000);
    EXPECT_FALSE(flags_.emergencyStop);
}

// During the run every move is checked too: a tool-change procedure that
// leaves the travel stops the run at its line before that move.
// The tool-change procedure's lines are the machine's, whatever offsets the
// program set: the park at X -1 inch on the machine; the program then goes
// on from where it was, in its own coordinates.
TEST_F(RunThreadTest, AToolChangeParksOnTheMachineWhateverTheOffsets) {
    struct OffsetsBack {
        ~OffsetsBack() { ProcessInterpreter().Reset(); }
    } offsetsBack;
    ASSERT_TRUE(runner_.RunProgram("G20 G90\nG10 L2 P1 X2 Y1\nG00 X1 Y1 Z0.1\nT2 M06\nG01 X1.5 F30\nM2\n"));
    MachineCommandLayer::Position parked{};
    EXPECT_EQ(ServePrompts(
                  100, [&] { parked = Where(); }, [] {}),
              1);
    EXPECT_EQ(runner_.RunError(), "");
    EXPECT_EQ(parked.x, -10000) << "the park at X -1 inch on the machine";
    EXPECT_EQ(parked.y, 0);
    const std::vector<SpindlePathPoint> feeds = backEnd_.Feeds();
    ASSERT_FALSE(feeds.empty());
    bool cut = false;
    for (const SpindlePathPoint& p : feeds) cut = cut || (p.x == 35000 && p.y == 20000 && p.z == 1000);
    EXPECT_TRUE(cut) << "the feed after the change ends at X 3.5 Y 2 on the machine";
}

// After zeroing X at 5 inches and Y at 2 the tool change still parks at
// X -1 inch, Y 0 on the desk, off the board, and the program goes on from
// where it was.
TEST_F(RunThreadTest, AfterZeroingTheToolChangeParksOnTheDesk) {
    ASSERT_EQ(layer_.CNCMachineMoveTo(50000, 20000, 0, 0, layer_.Settings().fastSps), 1);
    ASSERT_TRUE(layer_.PlaceProgramZero(0, 50000));
    ASSERT_TRUE(layer_.PlaceProgramZero(1, 20000));
    ASSERT_TRUE(runner_.RunProgram("G20 G90\nG00 X1 Y1 Z0.1\nT2 M06\nG00 X1.5\nM2\n"));
    MachineCommandLayer::Position parked{};
    EXPECT_EQ(ServePrompts(
                  100, [&] { parked = Where(); }, [] {}),
              1);
    EXPECT_EQ(runner_.RunError(), "");
    EXPECT_EQ(parked.x + layer_.ProgramZero(0), -10000) << "the park at X -1 inch on the desk";
    EXPECT_EQ(parked.y + layer_.ProgramZero(1), 0);
    bool after = false;
    for (const MachineEvent& e : backEnd_.Events()) after = after || (e.kind == 'T' && e.x == 15000 && e.y == 10000);
    EXPECT_TRUE(after) << "the rapid after the change ends at X 1.5 Y 1 of the program";
    EXPECT_FALSE(flags_.emergencyStop);
}

TEST_F(RunThreadTest, AMoveBeyondTheTravelDuringTheRunStopsBeforeIt) {
    ASSERT_TRUE(runner_.SetToolChangeSnippet("G00 Z0.5\nG00 X20\nM00\n"));
    ASSERT_TRUE(runner_.RunProgram("G20 G90\nG00 X1 Y1\nT2 M06\nG00 X2\nM2\n"));
    ServePrompts(
        100, [] {}, [] {});
    EXPECT_THAT(runner_.RunError(), HasSubstr("Tool change procedure: a line refused: X 20.0000 in lies beyond"));
    EXPECT_FALSE(flags_.emergencyStop);
    for (const MachineEvent& e : backEnd_.Events()) EXPECT_LE(e.x, 113000) << e.kind;
    EXPECT_EQ(Where().x, 10000);
}

// The interpreter reads program lines of at most 252 characters; a longer
// one is refused before anything runs, not when the run reaches it.
TEST_F(RunThreadTest, ALineOverTheLimitIsRefusedBeforeAnythingRuns) {
    const std::string program = "G20 G90\nG00 X1.0\nG00 X2.0 (" + std::string(242, 'c') + ")\nG00 X3.0\n";
    EXPECT_FALSE(runner_.RunProgram(program));
    EXPECT_THAT(runner_.LastError(), HasSubstr("Line 3 "));
    EXPECT_FALSE(runner_.Started());
    Pass(500);
    EXPECT_EQ(Where().x, 0);
    EXPECT_EQ(host_.finishedPosts, 0);
    // 252 characters are allowed.
    EXPECT_TRUE(runner_.RunProgram("G20\nG00 X1.0 (" + std::string(241, 'c') + ")\n"));
    Serve();
    EXPECT_EQ(host_.finishedPosts, 1);
    EXPECT_EQ(runner_.RunError(), "");
    EXPECT_FALSE(runner_.RunProgram(""));
}

TEST_F(RunThreadTest, ProgressAfterTenLinesIsEightyOneAndMdiEndsWithoutRetract) {
    ASSERT_TRUE(runner_.RunProgram("G20\nG90\nG17\nG40\nG49\nG80\nG94\nG54\nG61\nG64\n"));
    Serve();
    EXPECT_EQ(runner_.Progress(), 81);
    // An MDI line: no rise, no park.
    ASSERT_TRUE(runner_.RunMdiProgram("G20 G90 G01 X0.3 Z-0.2 F30", true));
    EXPECT_TRUE(runner_.MdiRun());
    Serve();
    EXPECT_FALSE(runner_.MdiRun());
    EXPECT_FALSE(runner_.MdiFromEditLine());
    const auto at = Where();
    EXPECT_EQ(at.x, 3000);
    EXPECT_EQ(at.z, -2000);
    EXPECT_EQ(host_.finishedPosts, 2);
}

}  // namespace

TEST(FindCommentStart, IsTheFirstOpeningParenthesis) {
    struct Case {
        const char* text;
        int offset;  // -1: none
    } const cases[] = {
        {"G00 X1 (drill T1) (second)", 7}, {"(only)", 0}, {"G01 X2 Y3", -1}, {"", -1}, {"X1 )(", 4},
    };
    for (const Case& c : cases) {
        const char* start = FindCommentStart(c.text);
        EXPECT_EQ(start ? static_cast<int>(start - c.text) : -1, c.offset) << c.text;
    }
    EXPECT_EQ(FindCommentStart(nullptr), nullptr);
}

TEST_F(RunThreadTest, TheStatusCommentIsTheLinesCommentOfAtMost256Characters) {
    runner_.SetStatusComment("G00 X1 (drill T1)");
    EXPECT_EQ(runner_.StatusComment(), "(drill T1)");
    const std::string longComment = "(" + std::string(400, 'c') + ")";
    runner_.SetStatusComment("G01 " + longComment);
    EXPECT_EQ(runner_.StatusComment(), longComment.substr(0, 256));
    // A line without a comment empties it.
    runner_.SetStatusComment("G01 X2");
    EXPECT_EQ(runner_.StatusComment(), "");
    runner_.SetStatusComment("(again)");
    runner_.ClearStatusComment();
    EXPECT_EQ(runner_.StatusComment(), "");
}

// ---- runs against LinuxCNC's rs274 ------------------------------------------------

namespace {

// An arc whose radius is too small for its end: rs274 refuses that line,
// and the run refuses it with its reason before anything moves, the
// spindle's start on an earlier line included; the next run starts clean.
TEST_F(RunThreadAgainstRs274, ARefusedLineRefusesTheRunBeforeAnyOfItsMotion) {
    const std::string program =
        "G20 G90\nM03 S20000\nG00 Z0.1\nG01 Z-0.02 F10\nG01 X0.5\nG02 X1.0 Y0 R0.1\nG01 Y0.5\nG01 X0\nG00 Z0.1\nM2\n";
    const ReferenceRun reference = Reference(program);
    ASSERT_TRUE(reference.refused);
    EXPECT_THAT(reference.error, HasSubstr("G02 X1.0 Y0 R0.1"));
    ASSERT_EQ(reference.moves.size(), 3u);

    ASSERT_TRUE(runner_.RunProgram(program));
    Serve();
    EXPECT_EQ(host_.finishedPosts, 1);
    EXPECT_TRUE(Moves().empty()) << host_.Console();
    EXPECT_FALSE(layer_.SpindleOn());
    for (const MachineEvent& e : backEnd_.Events()) EXPECT_NE(e.kind, 'S') << "the spindle never started";
    const std::string report = runner_.RunError();
    EXPECT_EQ(report.rfind("Line 6 refused: " + InterpErrorReason(NCE_ARC_RADIUS_TOO_SMALL), 0), 0u) << report;
    EXPECT_THAT(report, HasSubstr("\nG02 X1.0 Y0 R0.1"));
    EXPECT_THAT(host_.Console(), HasSubstr(report.substr(0, report.find('\n'))));
    // The next run starts clean.
    ASSERT_TRUE(runner_.RunProgram("G20 G90\nG00 X1\n"));
    Serve();
    EXPECT_EQ(runner_.RunError(), "");
}

// A subroutine called twice and a loop of three passes run on the machine
// as rs274 runs them, then the run ends as usual (rise, park).
TEST_F(RunThreadAgainstRs274, SubroutinesAndLoopsCutWhatRs274Cuts) {
    const std::string program =
        "G20 G90\nG00 Z0.1\n"
        "o100 sub\n  G01 Z-0.01 F30\n  G01 X[#1] Y0.5\n  G00 Z0.1\no100 endsub\n"
        "o100 call [1.0]\no100 call [2.0]\n"
        "#2 = 0\no200 while [#2 lt 3]\n  G00 X[#2 * 0.5] Y1\n  G01 Z-0.01\n  G01 Y1.5\n  G00 Z0.1\n  #2 = [#2 + 1]\n"
        "o200 endwhile\n"
        "o300 if [#2 eq 3]\n  G00 X2.5 Y2\no300 else\n  G00 X0 Y0\no300 endif\nM2\n";
    const ReferenceRun reference = Reference(program);
    ASSERT_FALSE(reference.refused) << reference.error;
    ASSERT_EQ(reference.moves.size(), 1u + 2 * 3 + 3 * 4 + 1);
    ASSERT_TRUE(runner_.RunProgram(program));
    Serve();
    EXPECT_EQ(runner_.RunError(), "");
    const std::vector<MachineEvent> moves = Moves();
    ExpectMovesOf(reference.moves, moves);
    // After the program: the rise to the safe height and the park at X -1
    // inch, Y 0.
    ASSERT_EQ(moves.size(), reference.moves.size() + 2);
    EXPECT_TRUE(Near(moves[moves.size() - 2], 2.5, 2, 0.15));
    EXPECT_TRUE(Near(moves.back(), -1, 0, 0.15));
    EXPECT_EQ(host_.finishedPosts, 1);
}

// Arcs in the XZ and YZ planes are machined in their own plane: every piece
// the controller takes ends on rs274's circle (within a step and a half),
// the pieces turn rs274's way through its sweep, and each arc ends at
// rs274's end point.
TEST_F(RunThreadAgainstRs274, ArcsInTheXzAndYzPlanesFollowRs274sArcs) {
    const std::string program =
        "G20 G90 F20\nG00 X1 Y1 Z0.5\nG18 G02 X2 Z0.5 I0.5 K0\nG19 G03 Y2 Z0.5 J0.5 K0\n"
        "G18 G03 X1.5 Z0.5 I-0.25 K0 Y1.5\nG17\nM2\n";
    const ReferenceRun reference = Reference(program);
    ASSERT_FALSE(reference.refused) << reference.error;
    ASSERT_EQ(reference.moves.size(), 4u);
    ASSERT_TRUE(runner_.RunProgram(program));
    Serve();
    EXPECT_EQ(runner_.RunError(), "");
    const std::vector<MachineEvent> moves = Moves();
    ASSERT_FALSE(moves.empty());
    ASSERT_TRUE(Near(moves[0], 1, 1, 0.5));
    const size_t next = ExpectRunOf(reference.moves, moves, 1.5e-4, 21, "XZ/YZ");
    // Then the end of the run: the park.
    EXPECT_EQ(moves.size(), next + 1);
}

// An XY arc that also moves Z (a helix), and a bore of five helical turns,
// reach the machine with all three axes: every move ends on rs274's helix
// within a step, Z going evenly with the turn, and the feeds after them are
// rs274's (no plunge left over at the end).
TEST_F(RunThreadAgainstRs274, HelicalArcsAndABoreFollowRs274sHelix) {
    std::string program =
        "G20 G90 F20\nG00 X1 Y1 Z0\nG17 G02 X2 Y1 I0.5 J0 Z-0.05\nG01 X2.5\nG00 Z0.1\nG00 X3.2 Y1\nG01 Z0\n";
    for (int turn = 1; turn <= 5; ++turn) program += "G03 X3.2 Y1 I-0.2 J0 Z-0.0" + std::to_string(2 * turn) + "\n";
    program += "G01 X3\nG00 Z0.1\nM2\n";
    const ReferenceRun reference = Reference(program);
    ASSERT_FALSE(reference.refused) << reference.error;
    ASSERT_EQ(reference.moves.size(), 13u);
    ASSERT_TRUE(runner_.RunProgram(program));
    Serve();
    EXPECT_EQ(runner_.RunError(), "");
    const std::vector<MachineEvent> moves = Moves();
    const size_t next = ExpectRunOf(reference.moves, moves, 1e-4, 21, "helix");
    // Then the rise to the safe height and the park.
    EXPECT_EQ(moves.size(), next + 2);
}

// Arcs in a row end where rs274's end: the machine stands at the end of
// the last one, the quadrant pieces' rounding taken up at each arc's end
// rather than carried into the next arc.
TEST_F(RunThreadAgainstRs274, ArcsInARowEndWhereRs274sArcsEnd) {
    std::string program = "G20 G90 F40\nG00 X1 Y1 Z0.2\n";
    for (int i = 0; i < 30; ++i) program += "G91 G02 X0.0599 Y-0.0196 I-0.0002 J-0.1018\n";
    program += "G90\nM0\nM2\n";
    const ReferenceRun reference = Reference(program);
    ASSERT_FALSE(reference.refused) << reference.error;
    ASSERT_EQ(reference.moves.size(), 31u);
    ASSERT_TRUE(runner_.RunProgram(program));
    MachineCommandLayer::Position stop{};
    EXPECT_EQ(ServePrompts(
                  10, [&] { stop = Where(); }, [] {}),
              1);
    EXPECT_EQ(runner_.RunError(), "");
    EXPECT_TRUE(Near({'F', stop.x, stop.y, stop.z}, reference.moves.back().x, reference.moves.back().y,
                     reference.moves.back().z))
        << "the machine stopped at " << stop.x << " " << stop.y << " " << stop.z;
    const std::vector<MachineEvent> moves = Moves();
    const size_t next = ExpectRunOf(reference.moves, moves, 1e-4, 1, "arcs in a row");
    EXPECT_EQ(moves.size(), next + 1) << "then the park";
}

// A break or a continue leaves or shortens a do ... while loop as it does a
// while loop, as rs274 runs them: the slots cut are rs274's.
TEST_F(RunThreadAgainstRs274, BreakAndContinueInLoopsCutWhatRs274Cuts) {
    const std::string slot = "  G00 X[#1 * 0.3] Y0.5\n  G01 Z-0.01 F30\n  G01 Y1\n  G00 Z0.1\n";
    struct Case {
        std::string what, loop;
        size_t slots;
    } const cases[] = {
        {"break in a do",
         "o100 do\n  #1 = [#1 + 1]\n  o101 if [#1 gt 2]\n    o100 break\n  o101 endif\n" + slot +
             "o100 while [#1 lt 5]\n",
         2},
        {"continue in a do",
         "o100 do\n  #1 = [#1 + 1]\n  o101 if [#1 eq 2]\n    o100 continue\n  o101 endif\n" + slot +
             "o100 while [#1 lt 5]\n",
         4},
        {"break in a while",
         "o100 while [#1 lt 5]\n  #1 = [#1 + 1]\n  o101 if [#1 gt 3]\n    o100 break\n"
         "  o101 endif\n" +
             slot + "o100 endwhile\n",
         3},
        {"break in a do within a while",
         "o200 while [#2 lt 2]\n  #2 = [#2 + 1]\n  #1 = 0\n  o100 do\n    #1 = [#1 + 1]\n    o100 break\n" + slot +
             "  o100 while [#1 lt 5]\n" + slot + "o200 endwhile\n",
         2},
    };
    for (const Case& c : cases) {
        const std::string program = "G20 G90\n#1 = 0\n#2 = 0\nG00 Z0.1\n" + c.loop + "G00 X0 Y0\nM2\n";
        const ReferenceRun reference = Reference(program);
        ASSERT_FALSE(reference.refused) << c.what << reference.error;
        ASSERT_EQ(reference.moves.size(), 1 + 4 * c.slots + 1) << c.what;
        ASSERT_TRUE(mivra::test::MoveMachineToOrigin(layer_));
        backEnd_.Clear();
        ASSERT_TRUE(runner_.RunProgram(program));
        Serve();
        EXPECT_EQ(runner_.RunError(), "") << c.what;
        const std::vector<MachineEvent> moves = Moves();
        const size_t next = ExpectRunOf(reference.moves, moves, 1e-4, 1, c.what);
        EXPECT_EQ(moves.size(), next + 2) << c.what << ": the rise and the park follow the program";
    }
}

// The machine starts in coordinate system 1 (G54): G10 L2 P1 moves the
// program's moves at once, as in rs274, and so does G10 L20 (the current
// point takes the coordinates given).  A G10 this machine does not carry out
// (L10) refuses the run at its line, naming the form, before it moves.
TEST_F(RunThreadAgainstRs274, G10L2P1AndL20ApplyWithoutG54AndOtherG10sAreRefused) {
    const std::string shifted =
        "G20 G90\nG10 L2 P1 X1 Y0.5\nG00 X0 Y0 Z0.1\nG01 Z-0.01 F30\nG01 X0.5\nG00 Z0.1\n"
        "G10 L2 P1 X0 Y0\nG00 X0.2 Y0.2\nG10 L20 P1 X0 Y0\nG00 X0.3 Y0.1\nM2\n";
    const ReferenceRun reference = Reference(shifted);
    ASSERT_FALSE(reference.refused) << reference.error;
    ASSERT_EQ(reference.moves.size(), 6u);
    EXPECT_NEAR(reference.moves[0].x, 1, 1e-4) << "rs274 shifts the first move";
    EXPECT_NEAR(reference.moves[0].y, 0.5, 1e-4) << "rs274 shifts the first move";
    EXPECT_NEAR(reference.moves[5].x, 0.5, 1e-4) << "rs274 moves from where L20 put the zero";
    ASSERT_TRUE(runner_.RunProgram(shifted));
    Serve();
    EXPECT_EQ(runner_.RunError(), "");
    const std::vector<MachineEvent> moves = Moves();
    const size_t next = ExpectRunOf(reference.moves, moves, 1e-4, 1, "G10 L2 P1");
    EXPECT_EQ(moves.size(), next + 2);

    const std::string l10 = "G20 G90\nG00 X0.5 Y0.5\nG10 L10 P1 Z0\nG00 X1 Y1\nM2\n";
    ASSERT_TRUE(mivra::test::MoveMachineToOrigin(layer_));
    backEnd_.Clear();
    ASSERT_TRUE(runner_.RunProgram(l10));
    Serve();
    const std::string report = runner_.RunError();
    EXPECT_EQ(report.rfind("Line 3 refused: G10 L10", 0), 0u) << report;
    EXPECT_THAT(report, HasSubstr("which this machine does not carry out"));
    EXPECT_TRUE(Moves().empty()) << host_.Console();
}

// Random programs of the dialect (arcs in all three planes, helical ones,
// G10 L2 and G54/G55, loops with break and continue, conditions; a G10 L10
// now and then, which this machine refuses) run on the run thread as rs274
// runs them, move by move; a refused program is refused at that line
// before its first move.
TEST_F(RunThreadAgainstRs274, RandomProgramsMoveAsRs274Moves) {
    constexpr uint32_t kPrograms = 500;
    std::vector<mivra::test::RandomProgram> programs;
    for (uint32_t seed = 1; seed <= kPrograms; ++seed) programs.push_back(mivra::test::MakeRandomProgram(seed));
    std::vector<std::string> texts;
    for (const mivra::test::RandomProgram& program : programs)
        texts.push_back(program.refusedLine ? program.beforeRefusal : program.text);
    const std::vector<ReferenceRun> references = ReferenceRuns(texts);
    AtFeedSpeed();
    int helical[3] = {0, 0, 0}, g10 = 0, breaks = 0, continues = 0, doLoops = 0, refused = 0;
    for (size_t i = 0; i < programs.size(); ++i) {
        const mivra::test::RandomProgram& program = programs[i];
        // Each program starts as rs274 does: no offsets, coordinate system 1.
        ProcessInterpreter().Reset();
        if (!RunAndCompare(program, references[i], "program " + std::to_string(i + 1))) return;
        for (int plane = 0; plane < 3; ++plane) helical[plane] += program.helicalArcs[plane];
        g10 += program.g10, breaks += program.breaks, continues += program.continues, doLoops += program.doLoops;
        refused += program.refusedLine ? 1 : 0;
    }
    for (int plane = 0; plane < 3; ++plane) EXPECT_GT(helical[plane], 100) << "plane " << plane;
    EXPECT_GT(g10, 100);
    EXPECT_GT(breaks, 50);
    EXPECT_GT(continues, 50);
    EXPECT_GT(doLoops, 50);
    EXPECT_GT(refused, 30);
}

// Every tool change of a program stops the run for the operator, and the
// tool the run reports follows the program's; the cuts between the changes
// are rs274's.
TEST_F(RunThreadAgainstRs274, EveryToolChangeStopsForTheOperator) {
    std::string program = "G20 G90\n";
    for (int tool = 1; tool <= 3; ++tool) {
        const std::string x = std::to_string(tool * 0.5);
        program += "G00 Z0.1\nM05\nT" + std::to_string(tool) + " M06 (drill " + std::to_string(tool) +
                   ")\nS20000\nM03\nG00 X" + x + " Y0.5\nG01 Z-0.05 F30\nG00 Z0.1\n";
    }
    program += "M05\nM2\n";
    const auto table = environment_.root() / "tools.tbl";
    mivra::test::WriteFileBytes(table, "T1 P1 D0.02\nT2 P2 D0.03\nT3 P3 D0.04\n");
    const ReferenceRun reference = Reference(program, table.string());
    ASSERT_FALSE(reference.refused) << reference.error;
    std::vector<ReferenceMove> feeds;
    for (const ReferenceMove& m : reference.moves)
        if (m.kind == 'F') feeds.push_back(m);
    ASSERT_EQ(feeds.size(), 3u);

    std::vector<int> toolsAsked, toolsBefore;
    ASSERT_TRUE(runner_.RunProgram(program));
    const int prompts = ServePrompts(
        500,
        [&] {
            EXPECT_EQ(runner_.PromptRequest(), PromptKind::ToolChange);
            EXPECT_FALSE(layer_.SpindleOn());
            toolsAsked.push_back(runner_.NewTool());
            toolsBefore.push_back(runner_.CurrentTool());
        },
        [] {});
    EXPECT_EQ(prompts, 3);
    EXPECT_EQ(toolsAsked, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(toolsBefore, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(runner_.CurrentTool(), 3);
    // The cuts into the work (the way back after each change feeds down
    // to the height the change began at, above the work here).
    std::vector<SpindlePathPoint> cut;
    for (const SpindlePathPoint& p : backEnd_.Feeds())
        if (p.z < 0) cut.push_back(p);
    ASSERT_EQ(cut.size(), feeds.size());
    for (size_t i = 0; i < feeds.size(); ++i) {
        EXPECT_EQ(cut[i].x, StepsOf(feeds[i].x)) << i;
        EXPECT_EQ(cut[i].y, StepsOf(feeds[i].y)) << i;
        EXPECT_EQ(cut[i].z, StepsOf(feeds[i].z)) << i;
    }
    EXPECT_EQ(host_.finishedPosts, 1);
}

// Values no machine can reach, a line the interpreter cannot read (a value
// that is not finite, an E word), motions this machine does not carry out
// (probing, a rotary axis) and a runaway loop refuse the run at their line
// with the reason before the machine moves at all.  rs274 refuses the same
// lines, except a finite far value and those motions, which it passes on.
TEST_F(RunThreadAgainstRs274, RefusedValuesAndRunawayLoopsRefuseTheRunAtTheirLine) {
    struct Case {
        const char* lines;
        int line;  // from 1
        int code;
        bool rs274Refuses;
    } const cases[] = {
        {"G00 X[exp[1000]]\n", 3, NCE_VALUE_NOT_FINITE, true},
        {"#1 = [exp[1000]]\nG00 X[#1 - #1]\n", 3, NCE_VALUE_NOT_FINITE, true},
        {"G00 X1e38\n", 3, NCE_UNUSED_E_OR_U, true},
        {"G00 X[10**38]\n", 3, NCE_BEYOND_TRAVEL, false},
        {"G38.2 Z-0.3 F10\n", 3, NCE_PROBE_NOT_ON_MACHINE, false},
        {"G01 X1 A10 F10\n", 3, NCE_AXIS_NOT_ON_MACHINE, false},
        {"o100 while [1]\no100 endwhile\n", 3, NCE_EXECUTION_BUDGET, false},
    };
    ProcessInterpreter().SetBudget(ExecutionBudget{2000, 2000});
    for (const Case& c : cases) {
        const std::string program = std::string("G20 G90\nG00 X0.5 Y0.5\n") + c.lines + "G00 X2 Y2\nM2\n";
        if (c.code != NCE_EXECUTION_BUDGET) {
            const ReferenceRun reference = Reference(program);
            EXPECT_EQ(reference.refused, c.rs274Refuses) << c.lines << reference.error;
        }
        ASSERT_TRUE(mivra::test::MoveMachineToOrigin(layer_));
        backEnd_.Clear();
        ASSERT_TRUE(runner_.RunProgram(program));
        Serve();
        const std::string report = runner_.RunError();
        const std::string expected = "Line " + std::to_string(c.line) + " refused: " + InterpErrorReason(c.code);
        EXPECT_EQ(report.rfind(expected, 0), 0u) << c.lines << report;
        EXPECT_TRUE(Moves().empty()) << c.lines << host_.Console();
    }
}

}  // namespace
