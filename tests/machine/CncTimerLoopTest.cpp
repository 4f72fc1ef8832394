// The timer loop's decisions on a virtual clock, with a recording window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/Clock.h"
#include "app/machine/CncTimerLoop.h"
#include "app/machine/GCodeRunThread.h"
#include "app/machine/MachineCommandLayer.h"
#include "tests/machine/MachineLayerFakes.h"

namespace {

// Stands in for the main window: each call of the timer loop is stored or counted instead of
// shown, so a test can check how often and with what the loop called.
class RecordingWindow : public CncTimerHost {
public:
    int32_t MainHandlerDepth() override { return handlerDepth; }
    void PollBridgeMailslot() override { polls.push_back(now()); }
    void PostToolChangePrompt() override { ++prompts; }
    void StartContinuousJog(int32_t dx, int32_t dy, int32_t dz) override { jogs.push_back({dx, dy, dz}); }
    void PostAfterProgram() override { ++afterProgram; }
    void ShowMachineMessageBox(const std::string& text, const std::string& caption) override {
        boxes.push_back(caption + ": " + text);
    }
    void ShowCurrentTool(int32_t tool) override { shownTool = tool; }

    // Has to be set before the first poll, since calling an empty std::function throws; the
    // fixture's constructor ties it to the virtual clock.
    std::function<uint32_t()> now;
    int32_t handlerDepth = 0;
    std::vector<uint32_t> polls;
    int prompts = 0;
    std::vector<std::vector<int32_t>> jogs;
    int afterProgram = 0;
    std::vector<std::string> boxes;
    int32_t shownTool = -1;
};

// Members are built in the order of their declaration, and the later ones take the earlier ones as
// arguments, so clock, flags and layer must stay above the runner and the timer.
class CncTimerLoopTest : public ::testing::Test {
protected:
    CncTimerLoopTest()
        : participant_(clock_),
          layer_(backEnd_, clock_, flags_, host_),
          runner_(layer_, flags_),
          timer_(clock_, runner_, layer_, flags_, window_) {
        // EXPECT rather than ASSERT, because a fatal assertion returns from its function and
        // cannot be used in a constructor.
        EXPECT_EQ(layer_.CNCMachineInitialize(false), 1);
        window_.now = [this] { return clock_.Ticks2ms(); };
    }
    // The run is ended here, before the members are destroyed, because it works on the layer and
    // flags handed to the runner.
    ~CncTimerLoopTest() override {
        runner_.Stop();
        runner_.WaitUntilFinished();
    }
    // Ticks every 50 ms for the given time.
    void RunTimer(uint32_t ms) {
        // The tick comes before the sleep: RunTimer(200) ticks at 0, 50, 100 and 150 ms and
        // returns at 200 without a tick there.
        for (uint32_t t = 0; t < ms; t += 50) {
            timer_.Tick();
            clock_.SleepMs(50);
        }
    }

    VirtualClock clock_{1000};
    ClockParticipant participant_;
    MachineStateFlags flags_;
    ScriptedBackEnd backEnd_;
    RecordingHost host_;
    MachineCommandLayer layer_;
    GCodeRunner runner_;
    RecordingWindow window_;
    CncTimerLoop timer_;
};

TEST_F(CncTimerLoopTest, TheMailslotIsPolledEverySecondOnlyOutsideCncModeAndAtDepthZero) {
    RunTimer(3000);
    ASSERT_EQ(window_.polls.size(), 3u);
    // Ticks2ms counts in steps of 2 ms, so 500 counts are one second.
    EXPECT_EQ(window_.polls[1] - window_.polls[0], 500u);
    window_.handlerDepth = 1;
    RunTimer(2000);
    EXPECT_EQ(window_.polls.size(), 3u);
    window_.handlerDepth = 0;
    flags_.cncMode = true;
    RunTimer(3000);
    EXPECT_EQ(window_.polls.size(), 3u);
    flags_.cncMode = false;
    RunTimer(1000);
    EXPECT_GE(window_.polls.size(), 4u);
}

TEST_F(CncTimerLoopTest, AHeldJogStartsOneContinuousJogAfter800Ms) {
    flags_.cncMode = true;
    timer_.PressJog(1, 0, 0);
    // The last of these ticks falls 750 ms after the press, so the wait is not over; the next
    // call's first tick falls at 800 ms.
    RunTimer(800);
    EXPECT_TRUE(window_.jogs.empty());
    RunTimer(200);
    ASSERT_EQ(window_.jogs.size(), 1u);
    EXPECT_EQ(window_.jogs[0], (std::vector<int32_t>{1, 0, 0}));
    RunTimer(2000);
    EXPECT_EQ(window_.jogs.size(), 1u);
    // An emergency stop during the wait cancels it.
    timer_.PressJog(0, -1, 0);
    RunTimer(300);
    // The stop comes 300 ms into the second press, well inside the 800 ms wait.
    flags_.emergencyStop = true;
    RunTimer(1000);
    EXPECT_EQ(window_.jogs.size(), 1u);
    EXPECT_FALSE(timer_.JogPressed());
}

TEST_F(CncTimerLoopTest, AfterProgramIsPostedOnceWhenActionsWereQueued) {
    flags_.cncMode = true;
    RunTimer(500);
    EXPECT_EQ(window_.afterProgram, 0);
    timer_.SetAfterProgramActions(1);
    RunTimer(500);
    EXPECT_EQ(window_.afterProgram, 1);
    RunTimer(500);
    EXPECT_EQ(window_.afterProgram, 1);
}

TEST_F(CncTimerLoopTest, TheRunThreadsPromptIsPostedOnceAndItsAnswerReleasesTheRun) {
    flags_.cncMode = true;
    ASSERT_TRUE(runner_.RunProgram("G20\nT7 M06 (drill 0.8 mm)\nG00 X0.1\n"));
    // Waits at most 400 * 10 ms = 4 s of virtual time, so a run that never asks fails the next
    // check instead of hanging the test.
    for (int i = 0; i < 400 && runner_.PromptRequest() == PromptKind::None; ++i) clock_.SleepMs(10);
    ASSERT_EQ(runner_.PromptRequest(), PromptKind::ToolChange);
    RunTimer(1000);
    EXPECT_EQ(window_.prompts, 1);
    EXPECT_TRUE(runner_.IsGCodeRunning());
    // The recording window only counts the posted prompt, so the test makes the call that answers
    // it; until then the run stays held.
    timer_.OnToolChangePrompt();
    ASSERT_EQ(window_.boxes.size(), 1u);
    EXPECT_EQ(window_.boxes[0], "Mivra -> Change Tool!: Please, replace the tool with T7\r\n\r\n(drill 0.8 mm)");
    EXPECT_EQ(window_.shownTool, 7);
    EXPECT_EQ(runner_.CurrentTool(), 7);
    runner_.WaitUntilFinished();
    EXPECT_EQ(window_.prompts, 1);
}

TEST_F(CncTimerLoopTest, AnEmergencyStopDropsAPendingToolChange) {
    flags_.cncMode = true;
    ASSERT_TRUE(runner_.RunProgram("G20\nT3 M06\nG00 X0.1\n"));
    for (int i = 0; i < 400 && runner_.PromptRequest() == PromptKind::None; ++i) clock_.SleepMs(10);
    ASSERT_NE(runner_.ToolChangeState(), 0);
    // The prompt is left unanswered: the stop alone must let the run finish, or the wait below
    // would not return.
    layer_.CNCMachineRequestEmStop(true);
    runner_.WaitUntilFinished();
    RunTimer(200);
    EXPECT_EQ(runner_.ToolChangeState(), 0);
    EXPECT_TRUE(flags_.emergencyStop);
}

}  // namespace
