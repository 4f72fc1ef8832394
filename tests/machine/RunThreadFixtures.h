#pragma once
// The G-code run thread driving the simulated controller on a virtual clock,
// for the run thread's tests: the test thread plays the GUI thread and its
// timer (it takes part in the clock, polls the run's state every 10 ms and
// answers the prompts), and the comparison of the moves the controller took
// with rs274's reading of the same program.  The machine starts at the
// origin, so program inches are machine inches: every move the controller
// takes is compared in steps with the move rs274 prints for the same program
// (4 decimals: within one step).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <numbers>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/core/Clock.h"
#include "app/machine/CanonRecord.h"
#include "app/machine/GCodeRunThread.h"
#include "app/machine/InterpreterDriver.h"
#include "app/machine/MachineCommandLayer.h"
#include "app/machine/PositionQueue.h"
#include "app/machine/SimulatedController.h"
#include "tests/machine/MachineAtOrigin.h"
#include "tests/machine/MachineLayerFakes.h"
#include "tests/machine/RandomPrograms.h"
#include "tests/machine/Rs274Reference.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

// The machine host and the run host of the main window: positions into the
// position queue, the run state from the runner, UM_RUN_FINISHED counted.
class RunTestHost : public RecordingHost, public RunHost {
public:
    bool IsGCodeRunning() override {
        GCodeRunner* r = runner.load();
        return r && r->IsGCodeRunning();
    }
    void QueueMachinePosition(int32_t x, int32_t y, int32_t z, int32_t) override { queue.Push(x, y, z); }
    void PostRunFinished() override { finishedPosts += 1; }

    std::atomic<GCodeRunner*> runner{nullptr};
    PositionQueue queue;
    std::atomic<int> finishedPosts{0};
};

// What the controller was told, in order: a move taken ('T' rapid, 'F'
// feed) with its target, or the spindle switched ('S' on, 's' off) with the
// machine's position at that moment.
struct MachineEvent {
    char kind;
    int32_t x, y, z;
};

// The simulator as a back end that also records the moves it took and the
// spindle's switching.
class RecordingSimulator : public SimulatorBackEnd {
public:
    RecordingSimulator(SimulatedController& sim) : SimulatorBackEnd(sim), sim_(sim) {}
    int MoveFeed(int32_t x, int32_t y, int32_t z, int32_t a, int32_t speed, int32_t second, int32_t p[4]) override {
        const int answer = SimulatorBackEnd::MoveFeed(x, y, z, a, speed, second, p);
        if (answer == CNCRES_OK) Note({'F', x, y, z});
        return answer;
    }
    int MoveRapid(int32_t x, int32_t y, int32_t z, int32_t a, int32_t speed, int32_t second, int32_t p[4]) override {
        const int answer = SimulatorBackEnd::MoveRapid(x, y, z, a, speed, second, p);
        if (answer == CNCRES_OK) Note({'T', x, y, z});
        return answer;
    }
    // A quadrant arc piece ('A') with its end: it starts where the move
    // before it ended.
    int Arc(bool clockwise, int32_t radius, int32_t startX, int32_t startY, int32_t endX, int32_t endY, int32_t speed,
            int32_t second, uint8_t quadrant, int32_t p[4]) override {
        const int answer =
            SimulatorBackEnd::Arc(clockwise, radius, startX, startY, endX, endY, speed, second, quadrant, p);
        if (answer != CNCRES_OK || quadrant < 1 || quadrant > 4) return answer;
        // The signs of a point of each quadrant seen from the centre.
        static constexpr int kSignX[5] = {0, 1, -1, -1, 1}, kSignY[5] = {0, 1, 1, -1, -1};
        MachineEvent from{};
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (!events_.empty()) from = events_.back();
        }
        int32_t a;
        if (from.kind == 0) sim_.SimGetPosition(&from.x, &from.y, &from.z, &a);
        const int32_t centreX = from.x - kSignX[quadrant] * startX, centreY = from.y - kSignY[quadrant] * startY;
        Note({'A', centreX + kSignX[quadrant] * endX, centreY + kSignY[quadrant] * endY, from.z});
        return answer;
    }
    int SetOutputs(uint8_t outputs) override {
        const bool on = (outputs & 4) != 0;
        if (on != spindle_) {
            spindle_ = on;
            int32_t p[4];
            sim_.SimGetPosition(&p[0], &p[1], &p[2], &p[3]);
            Note({on ? 'S' : 's', p[0], p[1], p[2]});
        }
        return SimulatorBackEnd::SetOutputs(outputs);
    }
    std::vector<SpindlePathPoint> Feeds() {
        std::vector<SpindlePathPoint> feeds;
        for (const MachineEvent& e : Events())
            if (e.kind == 'F') feeds.push_back({e.x, e.y, e.z});
        return feeds;
    }
    std::vector<MachineEvent> Events() {
        std::lock_guard<std::mutex> guard(mutex_);
        return events_;
    }
    void Clear() {
        std::lock_guard<std::mutex> guard(mutex_);
        events_.clear();
    }

private:
    void Note(const MachineEvent& event) {
        std::lock_guard<std::mutex> guard(mutex_);
        events_.push_back(event);
    }
    SimulatedController& sim_;
    std::mutex mutex_;
    std::vector<MachineEvent> events_;
    bool spindle_ = false;
};

// The holes of the drill fixture, in steps.
const std::set<std::pair<int32_t, int32_t>> kHoles = {{5000, 5000}, {10000, 5000}, {10000, 10000}, {5000, 10000}};
constexpr int32_t kDepth = -700;

class RunThreadTest : public ::testing::Test {
protected:
    RunThreadTest()
        : participant_(clock_),
          sim_(clock_, flags_),
          backEnd_(sim_),
          layer_(backEnd_, clock_, flags_, host_),
          runner_(layer_, flags_, host_) {
        host_.runner = &runner_;
        flags_.cncMode = true;
        EXPECT_TRUE(sim_.SimStart());
        EXPECT_EQ(layer_.CNCMachineInitialize(true), 1);
        path_.Reset();
        drill_ = mivra::test::ReadFileBytes(mivra::test::TestDataPath("machine/run/drill_top.gnc"));
    }
    ~RunThreadTest() override {
        runner_.Stop();
        runner_.WaitUntilFinished();
        sim_.SimStop();
    }

    // Plays the timer until the run has finished: every 10 ms the queued
    // positions go into the path and tick runs.
    void Serve(const std::function<void()>& tick = {}) {
        while (!runner_.Finished()) {
            clock_.SleepMs(10);
            host_.queue.DrainInto(path_);
            if (tick) tick();
        }
        runner_.WaitUntilFinished();
        host_.queue.DrainInto(path_);
    }
    // Sleeps on the clock, draining positions.
    void Pass(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 10) {
            clock_.SleepMs(10);
            host_.queue.DrainInto(path_);
        }
    }
    // Serves the run and its prompts: onPrompt sees each new prompt; after
    // holdMs of waiting, beforeAnswer runs and the prompt is answered.  The
    // number of prompts.
    int ServePrompts(uint32_t holdMs, const std::function<void()>& onPrompt,
                     const std::function<void()>& beforeAnswer) {
        int prompts = 0;
        uint32_t promptSince = 0;
        Serve([&] {
            if (runner_.PromptRequest() == PromptKind::None) return;
            if (promptSince == 0) {
                ++prompts;
                promptSince = clock_.TickCountMs();
                onPrompt();
            } else if (clock_.TickCountMs() - promptSince > holdMs) {
                beforeAnswer();
                runner_.AnswerPrompt();
                promptSince = 0;
            }
        });
        return prompts;
    }
    MachineCommandLayer::Position Where() {
        int32_t p[4];
        sim_.SimGetPosition(&p[0], &p[1], &p[2], &p[3]);
        return {p[0], p[1], p[2], p[3]};
    }
    // The XY points of the feed moves the controller took to drilling
    // depth; each hole once.
    std::set<std::pair<int32_t, int32_t>> Plunges(int32_t depth = kDepth) {
        std::set<std::pair<int32_t, int32_t>> at;
        int count = 0;
        for (const SpindlePathPoint& p : backEnd_.Feeds()) {
            if (p.z != depth) continue;
            at.insert({p.x, p.y});
            ++count;
        }
        EXPECT_EQ(count, static_cast<int>(at.size()));
        return at;
    }

    VirtualClock clock_;
    ClockParticipant participant_;
    MachineStateFlags flags_;
    SimulatedController sim_;
    RecordingSimulator backEnd_;
    RunTestHost host_;
    MachineCommandLayer layer_;
    GCodeRunner runner_;
    RawSpindlePath path_;
    std::string drill_;
};

using mivra::test::ReferenceMove;
using mivra::test::ReferenceRun;

int32_t StepsOf(double inches) {
    return static_cast<int32_t>(std::lround(inches * 10000));
}

class RunThreadAgainstRs274 : public RunThreadTest {
protected:
    void SetUp() override {
        rs274_ = mivra::test::FindRs274();
        if (rs274_.empty()) GTEST_SKIP() << "rs274 (package linuxcnc-uspace) is not installed";
    }
    // The next test starts without this one's offsets (G10 L2 keeps them
    // in the process interpreter's parameters).
    void TearDown() override {
        ProcessInterpreter().SetBudget(ExecutionBudget{});
        ProcessInterpreter().Reset();
    }
    // rs274's reading of a program text.
    ReferenceRun Reference(const std::string& program, const std::string& toolTable = "") {
        const auto path = environment_.root() / ("program" + std::to_string(++programs_) + ".ngc");
        mivra::test::WriteFileBytes(path, program);
        ReferenceRun run;
        EXPECT_TRUE(mivra::test::RunRs274(rs274_, path.string(), &run, toolTable)) << run.error;
        return run;
    }
    // The moves the controller took, in order.
    std::vector<MachineEvent> Moves() {
        std::vector<MachineEvent> moves;
        for (const MachineEvent& e : backEnd_.Events())
            if (e.kind == 'T' || e.kind == 'F' || e.kind == 'A') moves.push_back(e);
        return moves;
    }
    static bool Near(const MachineEvent& move, double x, double y, double z) {
        return std::abs(move.x - StepsOf(x)) <= 1 && std::abs(move.y - StepsOf(y)) <= 1 &&
               std::abs(move.z - StepsOf(z)) <= 1;
    }
    // The first moves the controller took are rs274's traverses and feeds,
    // kind and target.
    void ExpectMovesOf(const std::vector<ReferenceMove>& reference, const std::vector<MachineEvent>& moves) {
        ASSERT_GE(moves.size(), reference.size());
        for (size_t i = 0; i < reference.size(); ++i) {
            const ReferenceMove& r = reference[i];
            EXPECT_EQ(moves[i].kind, r.kind) << "move " << i;
            EXPECT_TRUE(Near(moves[i], r.x, r.y, r.z))
                << "move " << i << ": machine " << moves[i].x << " " << moves[i].y << " " << moves[i].z << ", rs274 "
                << r.x << " " << r.y << " " << r.z;
        }
    }

    // The machine's moves from `next` on follow rs274's arc from `at`
    // (inches): every move ends on its circle within `tolerance` inches and
    // has its third axis where the turn so far puts it; they turn rs274's
    // way through its sweep, and the last one ends at rs274's end.  The
    // index after that last move.
    size_t ExpectArcFollowed(const ReferenceMove& arc, const double at[3], const std::vector<MachineEvent>& moves,
                             size_t next, double tolerance, int minPieces, const std::string& what) {
        // The plane's first and second axis as rs274 turns: XY (1) X then
        // Y, XZ (3) Z then X, YZ (2) Y then Z; the third goes evenly.
        auto plane = [&](double x, double y, double z, double* u, double* v, double* w) {
            if (arc.plane == 3)
                *u = z, *v = x, *w = y;
            else if (arc.plane == 2)
                *u = y, *v = z, *w = x;
            else
                *u = x, *v = y, *w = z;
        };
        double cu, cv, cw, su, sv, sw, eu, ev, ew;
        plane(arc.cx, arc.cy, arc.cz, &cu, &cv, &cw);
        plane(at[0], at[1], at[2], &su, &sv, &sw);
        plane(arc.x, arc.y, arc.z, &eu, &ev, &ew);
        const double radius = std::hypot(su - cu, sv - cv), endRadius = std::hypot(eu - cu, ev - cv);
        const double start = std::atan2(sv - cv, su - cu);
        double sweep = std::atan2(ev - cv, eu - cu) - start;
        // An end a rounding error from the start (the offsets changed in
        // between) is a full circle.
        if (std::abs(sweep) < 1e-9) sweep = 0;
        if (arc.turn > 0 && sweep <= 0) sweep += 2 * std::numbers::pi;
        if (arc.turn < 0 && sweep >= 0) sweep -= 2 * std::numbers::pi;
        // The angle a step and a half makes on the circle.
        const double angleTolerance = std::max(1e-3, 1.5e-4 / radius);
        // The third axis where the turn measured on points rounded to steps
        // (up to 0.71 of a step off the circle) puts it.
        const double thirdTolerance = tolerance + std::fabs((ew - sw) / sweep) * 0.71e-4 / radius;
        int pieces = 0;
        double turned = 0, last = start;
        for (; next < moves.size(); ++next) {
            const MachineEvent& m = moves[next];
            EXPECT_NE(m.kind, 'T') << what << " piece " << pieces;
            double u, v, w;
            plane(m.x / 10000.0, m.y / 10000.0, m.z / 10000.0, &u, &v, &w);
            // The controller's quadrant pieces lie on a circle of a whole-step
            // radius about a centre of their own: up to 3 steps off
            // rs274's mid-arc, within a step at the end.
            const double off = m.kind == 'A' ? std::max(tolerance, 3e-4) : tolerance;
            const double angle = std::atan2(v - cv, u - cu);
            double step = angle - last;
            if (step > std::numbers::pi) step -= 2 * std::numbers::pi;
            if (step < -std::numbers::pi) step += 2 * std::numbers::pi;
            // A point rounded to steps may seem to turn back by a fraction
            // of a step; the straight step that takes up the quadrant walk's
            // rounding at the end (at most three steps) by up to that.
            const bool takeUp =
                m.kind == 'F' && next > 0 && moves[next - 1].kind == 'A' && Near(m, arc.x, arc.y, arc.z);
            const double backTolerance = takeUp ? std::max(angleTolerance, 3.5e-4 / radius) : angleTolerance;
            EXPECT_GE(step * arc.turn, -backTolerance) << what << " piece " << pieces << " turns back";
            turned += step;
            last = angle;
            // rs274's end may lie a little off the start's circle: the radius
            // goes evenly from the one to the other.
            const double radial =
                std::fabs(std::hypot(u - cu, v - cv) - (radius + (endRadius - radius) * turned / sweep));
            EXPECT_LE(radial, off) << what << " piece " << pieces << " lies off rs274's circle";
            if (std::fabs(sweep) >= 345 * std::numbers::pi / 180) worstNearFull_ = std::max(worstNearFull_, radial);
            EXPECT_NEAR(w, sw + (ew - sw) * turned / sweep, thirdTolerance) << what << " piece " << pieces;
            ++pieces;
            if (std::abs(turned - sweep) < angleTolerance && Near(m, arc.x, arc.y, arc.z)) break;
        }
        EXPECT_LT(next, moves.size()) << what << " never reached rs274's end";
        // A step that takes up the quadrant walk's rounding ends it (a feed
        // to where the arc ended is the program's own).
        while (next + 1 < moves.size() && moves[next + 1].kind == 'F' && Near(moves[next + 1], arc.x, arc.y, arc.z) &&
               (moves[next + 1].x != moves[next].x || moves[next + 1].y != moves[next].y ||
                moves[next + 1].z != moves[next].z))
            ++next;
        EXPECT_NEAR(turned, sweep, angleTolerance) << what;
        EXPECT_GE(pieces, minPieces) << what << " is followed, not cut as a chord";
        return next + 1;
    }
    // The machine's moves from the first are rs274's, move by move: each
    // traverse and feed to its target, each arc followed (within
    // `tolerance` inches, in at least `minArcPieces` moves); the index
    // after the last.
    size_t ExpectRunOf(const std::vector<ReferenceMove>& reference, const std::vector<MachineEvent>& moves,
                       double tolerance, int minArcPieces, const std::string& what) {
        double at[3] = {0, 0, 0};
        return ExpectRunFrom(reference, 0, reference.size(), moves, 0, at, tolerance, minArcPieces, what);
    }
    // The same for rs274's moves first .. last - 1, from the machine's move
    // `next` on and from `at` (inches, which follows the moves).
    size_t ExpectRunFrom(const std::vector<ReferenceMove>& reference, size_t first, size_t last,
                         const std::vector<MachineEvent>& moves, size_t next, double at[3], double tolerance,
                         int minArcPieces, const std::string& what) {
        size_t i = first;
        for (; i < last && next < moves.size(); ++i) {
            const ReferenceMove& r = reference[i];
            const std::string move = what + " move " + std::to_string(i);
            if (r.kind == 'A') {
                next = ExpectArcFollowed(r, at, moves, next, tolerance, minArcPieces, move);
            } else {
                EXPECT_EQ(moves[next].kind, r.kind) << move;
                EXPECT_TRUE(Near(moves[next], r.x, r.y, r.z))
                    << move << ": machine " << moves[next].x << " " << moves[next].y << " " << moves[next].z
                    << ", rs274 " << r.x << " " << r.y << " " << r.z;
                ++next;
            }
            at[0] = r.x, at[1] = r.y, at[2] = r.z;
        }
        EXPECT_EQ(i, last) << what << ": the machine stopped short of rs274's moves";
        return next;
    }

    // rs274's readings of program texts, four at a time; `toolTable`, when
    // given, is its tool table.
    std::vector<ReferenceRun> ReferenceRuns(const std::vector<std::string>& texts, const std::string& toolTable = "") {
        std::vector<ReferenceRun> references(texts.size());
        std::vector<std::string> failures(texts.size());
        std::atomic<size_t> taken{0};
        const int batch = ++batches_;
        auto referenceRuns = [&] {
            for (size_t i; (i = taken++) < texts.size();) {
                const auto path =
                    environment_.root() / ("batch" + std::to_string(batch) + "_" + std::to_string(i + 1) + ".ngc");
                mivra::test::WriteFileBytes(path, texts[i]);
                if (!mivra::test::RunRs274(rs274_, path.string(), &references[i], toolTable))
                    failures[i] = references[i].error;
            }
        };
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) threads.emplace_back(referenceRuns);
        for (std::thread& thread : threads) thread.join();
        for (size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(failures[i], "") << "program " << i + 1;
            EXPECT_FALSE(references[i].refused) << "program " << i + 1 << ": " << references[i].error << texts[i];
        }
        return references;
    }
    // Arcs at the feed rather than at the start speed: the same moves in
    // half the clock's time.
    void AtFeedSpeed() {
        MachineLayerSettings settings = layer_.Settings();
        settings.startSps = settings.maxSps;
        layer_.SetSettings(settings);
        ASSERT_NE(layer_.CNCMachineApplySettings(), 0);
    }
    // Runs a program from the machine's zero (the machine taken there; the
    // interpreter as the program before left it) and compares its moves with rs274's, the
    // prompts answered at once.  A program with a refused line is refused
    // there before its first move.  After each tool change the machine
    // moves (the park) until the prompt, and afterwards goes back to where
    // the change began, feeding down last; the program's moves go on from
    // there.  False, with the program and the machine's moves, when they
    // differ.  `refusal` is what the reason a refused line is refused for
    // begins with.
    bool RunAndCompare(const mivra::test::RandomProgram& program, const ReferenceRun& reference,
                       const std::string& what, const std::string& refusal = "G10 L10") {
        if (reference.refused) return false;
        EXPECT_TRUE(mivra::test::MoveMachineToOrigin(layer_));
        backEnd_.Clear();
        EXPECT_TRUE(runner_.RunProgram(program.text));
        std::vector<size_t> movesAtPrompt;
        ServePrompts(
            0, [&] { movesAtPrompt.push_back(Moves().size()); }, [] {});
        const std::string report = runner_.RunError();
        const std::vector<MachineEvent> moves = Moves();
        if (program.refusedLine) {
            EXPECT_EQ(report.rfind("Line " + std::to_string(program.refusedLine) + " refused: " + refusal, 0), 0u)
                << what << ": " << report;
            EXPECT_TRUE(moves.empty()) << what << ": moved before the refused line";
        } else {
            EXPECT_EQ(report, "") << what;
            // rs274's moves split where it changes the tool (M6): every
            // change prompts once, before the first move, between two or
            // after the last.
            EXPECT_EQ(static_cast<int>(movesAtPrompt.size()), reference.toolChanges) << what << ": prompts";
            double at[3] = {0, 0, 0};
            size_t next = 0, first = 0, prompt = 0;
            const size_t count = reference.moves.size();
            for (size_t i = 0; i <= count && !HasFailure(); ++i) {
                const int earlier = i == 0 ? 0 : reference.moves[i - 1].changes;
                const int now = i < count ? reference.moves[i].changes : reference.toolChanges;
                if (now == earlier && i < count) continue;
                next = ExpectRunFrom(reference.moves, first, i, moves, next, at, 1.5e-4, 1, what);
                first = i;
                for (int change = earlier; change < now && prompt < movesAtPrompt.size(); ++change, ++prompt) {
                    // The change's own moves, then the feed back down to where it began.
                    EXPECT_LE(next, movesAtPrompt[prompt]) << what << ": the park came before the program's moves";
                    next = std::max(next, movesAtPrompt[prompt]);
                    while (next < moves.size() && !(moves[next].kind == 'F' && Near(moves[next], at[0], at[1], at[2])))
                        ++next;
                    EXPECT_LT(next, moves.size()) << what << ": the machine never went back to where the change began";
                    ++next;
                }
            }
            // After the program at most the rise and the park.
            EXPECT_LE(moves.size(), next + 2) << what;
        }
        if (!HasFailure()) return true;
        std::string trace;
        for (const MachineEvent& m : moves)
            trace += std::string(1, m.kind) + " " + std::to_string(m.x) + " " + std::to_string(m.y) + " " +
                     std::to_string(m.z) + "\n";
        ADD_FAILURE() << what << ":\n" << program.text << "machine:\n" << trace;
        return false;
    }

    mivra::test::TestEnvironment environment_;
    std::string rs274_;
    int programs_ = 0;
    int batches_ = 0;
    // The farthest a move of an arc of 345 degrees or more ended from
    // rs274's circle (inches).
    double worstNearFull_ = 0;
};

}  // namespace
