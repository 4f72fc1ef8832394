// The canonical executor's record table on a scripted back end, and the
// position queue with the raw spindle path.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "app/core/Clock.h"
#include "app/machine/CanonExecutor.h"
#include "app/machine/GCodeRunThread.h"
#include "app/machine/MachineCommandLayer.h"
#include "app/machine/PositionQueue.h"
#include "tests/machine/MachineLayerFakes.h"

namespace {

// Builds a record from its code and up to seven values, which go to D0, D1 and so on in order.
// Fields not given stay zero, and values beyond the seventh are ignored, so the pointer table is
// not read past its end.
CanonRecord Record(int32_t code, std::vector<double> d = {}, int32_t i0 = 0, int32_t i1 = 0) {
    CanonRecord r{};
    double* fields[] = {&r.D0, &r.D1, &r.D2, &r.D3, &r.D4, &r.D5, &r.D6};
    for (size_t k = 0; k < d.size() && k < 7; ++k) *fields[k] = d[k];
    r.I0 = i0;
    r.I1 = i1;
    r.Code = code;
    return r;
}

// Joins the executor to a command layer on a scripted back end, so a test can execute a record and
// read the calls that reach the controller. Members are built in the order of their declaration:
// the clock, flags, back end and host must stay above the layer, and the layer above the executor,
// since each is passed to the ones below. The tool change hooks only note requests and answer with
// pending_, which a test sets by hand.
class CanonExecutorTest : public ::testing::Test {
protected:
    CanonExecutorTest() : participant_(clock_), layer_(backEnd_, clock_, flags_, host_), executor_(layer_, flags_) {
        EXPECT_EQ(layer_.CNCMachineInitialize(false), 1);
        executor_.requestToolChange = [this](int32_t tool, int32_t state) { requests_.push_back({tool, state}); };
        executor_.toolChangePending = [this] { return pending_; };
        // Initializing the machine makes calls of its own; clearing them lets each test start from
        // an empty log.
        backEnd_.ClearCalls();
    }
    // The calls other than status reads.
    std::vector<ScriptedBackEnd::Call> Commands() {
        // Status reads are left out so that a size of 1 means one command, however often the
        // position or the motion end was polled.
        std::vector<ScriptedBackEnd::Call> out;
        for (const auto& call : backEnd_.Calls()) {
            if (call.type != CNCCMD_GET_STATUS) out.push_back(call);
        }
        return out;
    }

    VirtualClock clock_;
    ClockParticipant participant_;
    MachineStateFlags flags_;
    ScriptedBackEnd backEnd_;
    RecordingHost host_;
    MachineCommandLayer layer_;
    CanonExecutor executor_;
    std::vector<std::pair<int32_t, int32_t>> requests_;
    bool pending_ = false;
};

// One inch is 10000 steps, so 0.25 gives 2500. Rounding is floor(steps + 0.5): 0.5 becomes 1,
// while -0.5 becomes 0. The arc line carries two points, and the move must go to the one in D2 to
// D4; the 9s in D0 and D1 would show up as 90000 if the wrong one were taken.
TEST_F(CanonExecutorTest, MotionRecordsBecomeMovesInSteps) {
    struct Case {
        const char* name;
        CanonRecord record;
        int type;
        int32_t x, y, z, speed;
    } cases[] = {
        {"rapid at MaxSPS", Record(CANON_STRAIGHT_RAPID, {1.0, 0, 0}), CNCCMD_MOVE_RAPID, 10000, 0, 0, 40000},
        {"feed at the start feed", Record(CANON_STRAIGHT_FEED, {0, 0.25, 0}), CNCCMD_MOVE_FEED, 0, 2500, 0, 4000},
        {"half a step rounds up", Record(CANON_STRAIGHT_FEED, {0.00005, 0, 0}), CNCCMD_MOVE_FEED, 1, 0, 0, 4000},
        {"minus half a step rounds up", Record(CANON_STRAIGHT_FEED, {-0.00005, 0, 0}), CNCCMD_MOVE_FEED, 0, 0, 0, 4000},
        {"arc line to its second point", Record(CANON_ARC_FEED_LINE, {9, 9, 0, 0, -0.1}), CNCCMD_MOVE_FEED, 0, 0, -1000,
         4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the origin, whatever the previous one moved to, and the calls made
        // by setting the position are cleared before the record runs.
        ASSERT_TRUE(layer_.CNCMachineSetPositionXYZ(0, 0, 0));
        backEnd_.ClearCalls();
        EXPECT_TRUE(executor_.Execute(c.record, false));
        const auto commands = Commands();
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].type, c.type);
        EXPECT_EQ(commands[0].x, c.x);
        EXPECT_EQ(commands[0].y, c.y);
        EXPECT_EQ(commands[0].z, c.z);
        EXPECT_EQ(commands[0].speed, c.speed);
    }
}

// The record holds inches per second and the feed is steps per second: 0.5 gives 5000, and 250
// would give 2500000 but is held at 40000. Zero, negative and tiny rates end at 1. NaN needs its
// own case because ordered comparisons with it are false, so a limit written the wrong way round
// would let it through.
TEST_F(CanonExecutorTest, FeedRatesAreHeldBetweenOneStepAndFourInchesPerSecond) {
    struct Case {
        double rate;
        int32_t feed;
    } cases[] = {{0, 1},       {-3, 1},     {std::numeric_limits<double>::quiet_NaN(), 1}, {1e-9, 1}, {0.5, 5000},
                 {4.0, 40000}, {250, 40000}};
    for (const Case& c : cases) {
        // The pre-pass must set the feed just as a run does, in the executor, the skip state and
        // the layer alike.
        for (bool prePass : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.rate << (prePass ? " pre-pass" : " run"));
            executor_.Execute(Record(CANON_SET_FEED_RATE, {c.rate}), prePass);
            EXPECT_EQ(executor_.Feed(), c.feed);
            EXPECT_EQ(executor_.Skip().feed, c.feed);
            EXPECT_EQ(layer_.FeedSpeed(), c.feed);
        }
    }
    // F0 then a feed move along X: the controller is asked for 1 step/s.
    executor_.Execute(Record(CANON_SET_FEED_RATE, {0}), false);
    ASSERT_TRUE(layer_.CNCMachineSetPositionXYZ(0, 0, 0));
    backEnd_.ClearCalls();
    executor_.Execute(Record(CANON_STRAIGHT_FEED, {0.1, 0, 0}), false);
    ASSERT_EQ(Commands().size(), 1u);
    EXPECT_EQ(Commands()[0].speed, 1);
}

TEST_F(CanonExecutorTest, PrePassOnlyRemembersTheMachineState) {
    const CanonRecord records[] = {
        Record(CANON_SET_FEED_RATE, {9.0}),
        Record(CANON_SPINDLE_CCW, {-12000}),
        Record(CANON_MIST_ON),
        Record(CANON_FLOOD_ON),
        Record(CANON_STRAIGHT_RAPID, {1, 2, 0.1}),
        Record(CANON_ARC_FEED, {1, 2, 3, 2, 2, 2, -0.05}, 0, 1),
        Record(CANON_DWELL, {3}),
        Record(CANON_PROGRAM_STOP),
    };
    // Tracing is switched on so that the empty console below shows that the pre-pass writes
    // nothing even then.
    flags_.debugInfo = true;
    for (const CanonRecord& r : records) executor_.Execute(r, true);
    EXPECT_TRUE(backEnd_.Calls().empty());
    EXPECT_TRUE(host_.Console().empty());
    const SkipState& skip = executor_.Skip();
    // The last motion is the arc, so its end counts: D2 = 3, D3 = 2 and D6 = -0.05 give 30000,
    // 20000 and -500 steps. Its start and centre, and the rapid before it, leave no trace.
    EXPECT_EQ(skip.x, 30000);
    EXPECT_EQ(skip.y, 20000);
    EXPECT_EQ(skip.z, -500);
    // The rate of 9.0 would be 90000 steps per second and is held at 40000, as in a run.
    EXPECT_EQ(skip.feed, 40000);
    EXPECT_EQ(skip.spindle, CANON_SPINDLE_CCW);
    // The sign in a counter-clockwise record tells the direction; the remembered speed is the
    // magnitude.
    EXPECT_EQ(skip.spindleSpeed, 12000);
    EXPECT_TRUE(skip.mist);
    EXPECT_TRUE(skip.flood);
    EXPECT_FALSE(executor_.programStopSeen);
    // A tool change in the pre-pass means a running spindle and mist, no request.
    executor_.Execute(Record(CANON_SPINDLE_STOP), true);
    executor_.Execute(Record(CANON_MIST_OFF), true);
    executor_.Execute(Record(CANON_CHANGE_TOOL, {}, 3), true);
    EXPECT_EQ(executor_.Skip().spindle, CANON_SPINDLE_CW);
    EXPECT_TRUE(executor_.Skip().mist);
    EXPECT_TRUE(requests_.empty());
}

// T selects (no request), M6 changes: one request, none while one is pending.
TEST_F(CanonExecutorTest, OnlyAToolChangeRequestsAChangeAndProgramStopSetsTheFlag) {
    executor_.Execute(Record(CANON_SELECT_TOOL, {}, 4), false);
    EXPECT_TRUE(requests_.empty());
    executor_.Execute(Record(CANON_CHANGE_TOOL, {}, 4), false);
    pending_ = true;
    // Tool 5 differs from tool 4 so that a request made in spite of the pending change could not
    // be mistaken for the first.
    executor_.Execute(Record(CANON_CHANGE_TOOL, {}, 5), false);
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_EQ(requests_[0], std::make_pair(4, 1));
    EXPECT_FALSE(executor_.programStopSeen);
    executor_.Execute(Record(CANON_PROGRAM_STOP), false);
    EXPECT_TRUE(executor_.programStopSeen);
    // Each waits for the motion end first.
    EXPECT_GE(backEnd_.Count(CNCCMD_GET_STATUS), 3);
}

TEST_F(CanonExecutorTest, SpindleRecordsSetTheSpeedThenSwitch) {
    // The negative speed of a counter-clockwise record reaches the layer as its magnitude, 30000.
    executor_.Execute(Record(CANON_SPINDLE_CCW, {-30000}), false);
    EXPECT_EQ(layer_.SpindleRpm(), 30000);
    EXPECT_TRUE(layer_.SpindleOn());
    executor_.Execute(Record(CANON_SPINDLE_STOP), false);
    EXPECT_FALSE(layer_.SpindleOn());
    // A speed record that arrives while the spindle is off still changes the stored speed.
    executor_.Execute(Record(CANON_SET_SPINDLE_SPEED, {20000}), false);
    EXPECT_EQ(layer_.SpindleRpm(), 20000);
}

// The transform works on the offset from the pivot, and the pivot is not added back: if it were, X
// would come out as 15000 instead of 5000.
TEST_F(CanonExecutorTest, TheFiducialTransformMovesPointsUnlessAToolChangeIsPending) {
    FiducialTransform& f = executor_.Fiducial();
    f.enabled = true;
    f.pivotX = 1, f.pivotY = 1, f.offsetX = 0.5, f.offsetY = -0.25;
    f.sine = 1, f.cosine = 0;  // a quarter turn
    ASSERT_TRUE(layer_.CNCMachineSetPositionXYZ(0, 0, 0));
    backEnd_.ClearCalls();
    executor_.Execute(Record(CANON_STRAIGHT_RAPID, {2, 1, 0}), false);
    // dx 1, dy 0: x' = 0 + 0 + 0.5, y' = 0 - 1 - 0.25.
    ASSERT_EQ(Commands().size(), 1u);
    EXPECT_EQ(Commands()[0].x, 5000);
    EXPECT_EQ(Commands()[0].y, -12500);
    // The same record is sent again with a change pending. It now goes out untransformed, 2 and 1
    // inches being 20000 and 10000 steps, so moves of a tool change keep to plain coordinates.
    pending_ = true;
    backEnd_.ClearCalls();
    executor_.Execute(Record(CANON_STRAIGHT_RAPID, {2, 1, 0}), false);
    EXPECT_EQ(Commands()[0].x, 20000);
    EXPECT_EQ(Commands()[0].y, 10000);
    // The inverse takes a machine point back to the program point.
    for (double angle : {0.0, 0.3, 1.5707963267948966, 2.5, -1.0}) {
        // Sine and cosine are stored separately and must come from the same angle: the round trip
        // depends on their squares adding up to 1.
        f.sine = std::sin(angle), f.cosine = std::cos(angle);
        double x = 1.234, y = -0.567;
        f.Forward(&x, &y);
        f.Inverse(&x, &y);
        EXPECT_NEAR(x, 1.234, 1e-12) << angle;
        EXPECT_NEAR(y, -0.567, 1e-12) << angle;
    }
}

// The first two records run with the trace off and must leave no text. The expected lines then mix
// units: a rapid at 40000 steps per second is 4 inches per second, written as F240.0 per minute,
// while X2000 is in steps for 0.2 inch. The feed of 1.0 inch per second appears as F60.0. Motion
// mode 2 opens the drill cycle and mode 1 closes it.
TEST_F(CanonExecutorTest, TheTraceWritesOnlyWhileDebugInfoIsOn) {
    executor_.Execute(Record(CANON_STRAIGHT_RAPID, {0.1, 0, 0}), false);
    executor_.Execute(Record(CANON_SET_MOTION_CONTROL_MODE, {}, 2), false);
    EXPECT_EQ(host_.Console(), "");
    flags_.debugInfo = true;
    executor_.Execute(Record(CANON_STRAIGHT_RAPID, {0.2, 0, 0}), false);
    executor_.Execute(Record(CANON_SET_MOTION_CONTROL_MODE, {}, 2), false);
    executor_.Execute(Record(CANON_SET_MOTION_CONTROL_MODE, {}, 1), false);
    executor_.Execute(Record(CANON_SET_FEED_RATE, {1.0}), false);
    EXPECT_EQ(host_.Console(),
              " FAST F240.0 X2000 Y0 Z0\r\n DRILL CYCLE BEGIN\r\n DRILL CYCLE END\r\n SET FEED F60.0\r\n");
}

TEST_F(CanonExecutorTest, AnArcGoesToTheControllerInQuadrantPieces) {
    executor_.Execute(Record(CANON_SET_FEED_RATE, {0.5}), false);
    // The machine has to stand at the arc's start, 2 and 1 inches, before the record runs; the
    // calls this makes are then cleared.
    ASSERT_TRUE(layer_.CNCMachineSetPositionXYZ(20000, 10000, 0));
    backEnd_.ClearCalls();
    // A half circle counter-clockwise from (2, 1) about (1, 1).
    executor_.Execute(Record(CANON_ARC_FEED, {2, 1, 0, 1, 1, 1, 0}, 0, 1), false);
    // Half a circle is 180 degrees, which makes two pieces of 90, each sent at the full feed of
    // 5000.
    EXPECT_EQ(backEnd_.Count(CNCCMD_ARC_CCW), 2);
    EXPECT_EQ(backEnd_.Count(CNCCMD_ARC_CW), 0);
    for (const auto& call : backEnd_.Calls()) {
        if (call.type == CNCCMD_ARC_CCW) {
            EXPECT_EQ(call.speed, 5000);
        }
    }
}

// Checks the text of the tool change procedure for each source: built in, manual pause, and a
// file. A file that is refused gives the built-in text again.
TEST_F(CanonExecutorTest, ToolChangeProcedureTexts) {
    GCodeRunner runner(layer_, flags_);
    // Reads the procedure to its end. An empty string marks the end, which is why a blank line in
    // a file may not be passed on as a line. Reading uses the lines up, so the procedure is built
    // anew before each reading.
    const auto procedure = [&runner] {
        std::vector<std::string> lines;
        for (std::string line = runner.NextToolChangeLine(); !line.empty(); line = runner.NextToolChangeLine()) {
            lines.push_back(line);
        }
        return lines;
    };
    // With Z reported at 2500 steps, the safe height becomes Z0.2500. With Z at 0, the refused
    // file case below gets Z0.1500 instead, so the height follows the spindle when it is already
    // higher.
    backEnd_.SetPositionReport(0, 0, 2500);
    runner.BuildSafeMoveSnippet(runner.GetSafeZSteps());
    EXPECT_EQ(procedure(),
              (std::vector<std::string>{"  (* Tool Change Begin *)", "  G04 P0.01", "  G00 Z0.2500", "  M05", "  M09",
                                        "  G04 P2.5", "  G00 X-1.0000 Y0.0000", "  M00"}));
    backEnd_.SetPositionReport(0, 0, 0);
    struct Case {
        const char* name;
        int32_t mode;
        std::string file;  // "-" none
        bool loads;
        std::vector<std::string> lines;
    } cases[] = {
        {"manual mode", 1, "-", false, {" ( manual pause ) "}},
        {"file lines trimmed, blank lines skipped",
         0,
         "\r\n   G00 Z1  \n\n\tM0\r\n  \nM05",
         true,
         {"  (* Tool Change Begin *)", "  G00 Z1", "  \tM0", "  M05"}},
        {"a line over 239 characters refuses the file",
         0,
         "G00 Z1\n(" + std::string(239, 'x') + ")\n",
         false,
         {"  (* Tool Change Begin *)", "  G04 P0.01", "  G00 Z0.1500", "  M05", "  M09", "  G04 P2.5",
          "  G00 X-1.0000 Y0.0000", "  M00"}},
    };
    // In the file case leading spaces go but a tab stays, so the tab line reads as two spaces,
    // tab, M0. The last line counts even without a line end. The refused line has 241 characters:
    // 239 x and two brackets.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunSettings settings;
        settings.toolChangeMode = c.mode;
        runner.SetSettings(settings);
        // The text loaded by an earlier case must go first; otherwise the refused file could leave
        // that text in use and the fallback would not be seen.
        runner.FreeToolChangeSnippet();
        if (c.file != "-") {
            EXPECT_EQ(runner.SetToolChangeSnippet(c.file), c.loads);
        }
        runner.BuildSafeMoveSnippet(runner.GetSafeZSteps());
        EXPECT_EQ(procedure(), c.lines);
    }
    // Millimetres: the park line moves to X -25.4.
    RunSettings millimetres;
    // 1500 steps are 0.15 inch, which is 3.81 mm, so only the numbers in the text change with the
    // unit and not the height itself.
    millimetres.gcodeMillimetres = true;
    runner.SetSettings(millimetres);
    runner.FreeToolChangeSnippet();
    runner.BuildSafeMoveSnippet(1500);
    const std::vector<std::string> metric = procedure();
    // The size is asserted first because the next checks index the list directly.
    ASSERT_EQ(metric.size(), 8u);
    EXPECT_EQ(metric[2], "  G00 Z3.8100");
    EXPECT_EQ(metric[6], "  G00 X-25.4000 Y0.0000");
}

// ---- position queue and raw spindle path ----

TEST(RawSpindlePathTest, PointsAlongOneAxisMergeAndTurningPointsStay) {
    // A point replaces the one before it when the move goes on along the same single axis in the
    // same direction. In the reversal, 5 gives way to 9, but 9 stays because the path then turns
    // back to 3.
    struct Case {
        const char* name;
        std::vector<SpindlePathPoint> in;
        std::vector<SpindlePathPoint> out;
    } cases[] = {
        {"equal positions are dropped", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {{1, 1, 1}}},
        {"a diagonal keeps every point", {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}}, {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}}},
        {"a reversal keeps the turning point",
         {{0, 0, 0}, {5, 0, 0}, {9, 0, 0}, {3, 0, 0}},
         {{0, 0, 0}, {9, 0, 0}, {3, 0, 0}}},
        {"a turn to another axis stays",
         {{0, 0, 0}, {5, 0, 0}, {5, 5, 0}, {5, 9, 0}},
         {{0, 0, 0}, {5, 0, 0}, {5, 9, 0}}},
        {"falling Z merges", {{0, 0, 0}, {0, 0, -1}, {0, 0, -2}, {0, 0, -3}}, {{0, 0, 0}, {0, 0, -3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawSpindlePath path;
        ASSERT_TRUE(path.Reset());
        for (const auto& p : c.in) EXPECT_TRUE(path.Take(p));
        ASSERT_EQ(path.Count(), static_cast<int32_t>(c.out.size()));
        for (size_t i = 0; i < c.out.size(); ++i) EXPECT_EQ(path.Point(i), c.out[i]) << i;
    }
    // A straight X move reported step by step: two points.
    RawSpindlePath path;
    // The first position and the first step make two points, and the other 999 positions move the
    // second one along. The change counter still counts all 1001, so it shows progress while Count
    // stays at 2.
    path.Reset();
    PositionQueue queue;
    for (int32_t x = 0; x <= 1000; ++x) queue.Push(x, 7, 0);
    EXPECT_EQ(queue.DrainInto(path), 1001);
    EXPECT_EQ(path.Count(), 2);
    EXPECT_EQ(path.Point(1), (SpindlePathPoint{1000, 7, 0}));
    EXPECT_EQ(path.ChangeCounter(), 1001u);
}

// The path starts with room for 4 points and may grow to 8. The points lie on a diagonal, so none
// merge and the eighth fills it. The ninth does not fail: the old points are dropped and it
// becomes the only one.
TEST(RawSpindlePathTest, AFullPathGrowsToItsLimitThenRestartsWithTheNewPosition) {
    RawSpindlePath path(4, 8);
    ASSERT_TRUE(path.Reset());
    for (int32_t i = 0; i < 8; ++i) ASSERT_TRUE(path.Take({i, i, 0}));
    EXPECT_EQ(path.Count(), 8);
    EXPECT_EQ(path.Capacity(), 8);
    EXPECT_TRUE(path.Take({100, 50, 0}));
    EXPECT_EQ(path.Count(), 1);
    EXPECT_EQ(path.Point(0), (SpindlePathPoint{100, 50, 0}));
    path.Free();
    EXPECT_FALSE(path.Valid());
    // Taking into a freed path starts a new one.
    EXPECT_TRUE(path.Take({1, 2, 3}));
    EXPECT_EQ(path.Count(), 1);
}

TEST(RawSpindlePathTest, AFullQueueDropsItsOldestPositions) {
    PositionQueue queue(8);
    // X and Z both change at each step, so the path merges nothing and its count shows how many
    // positions the queue kept.
    for (int32_t i = 0; i < 20; ++i) queue.Push(i, 0, i % 2);
    RawSpindlePath path;
    path.Reset();
    queue.DrainInto(path);
    ASSERT_GT(path.Count(), 0);
    EXPECT_EQ(path.Point(path.Count() - 1), (SpindlePathPoint{19, 0, 1}));
    // A queue made with size 8 hands over fewer than 8 positions; the newest, 19, must be among
    // them.
    EXPECT_LT(path.Count(), 8);
    // The program's queue answers false while it does not exist.
    FreePositionQueue();
    EXPECT_FALSE(DrainPositionQueue());
    ResetPositionQueue();
    PushMachinePosition(1, 2, 3);
    EXPECT_TRUE(DrainPositionQueue());
    EXPECT_EQ(ProgramSpindlePath().LastPosition(), (SpindlePathPoint{1, 2, 3}));
    // The queue is shared by the whole program, so it is freed again and later tests do not find
    // this one's position.
    FreePositionQueue();
}

}  // namespace
