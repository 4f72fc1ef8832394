// Loaded programs: the line map, depth tags, mirroring, the run-time
// estimate, the execution budget, and mvtool gcode-estimate against rs274.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>

#include "app/core/ToolDescriptionTags.h"
#include "app/machine/InterpreterDriver.h"
#include "app/machine/TGCode.h"
#include "tests/machine/InterpreterSession.h"
#include "tests/machine/RandomPrograms.h"
#include "tests/machine/Rs274Reference.h"
#include "tests/support/CommandRun.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::WriteProgram;

std::vector<CanonRecord> RecordsOf(const TGCode& program) {
    std::vector<CanonRecord> records(static_cast<size_t>(program.RecordCount()));
    for (int i = 0; i < program.RecordCount(); ++i) program.Records()->GetAt(i, &records[static_cast<size_t>(i)]);
    return records;
}

// Appends to keys without clearing it, so the caller passes an empty vector. A program with no
// line map gives no lines.
std::vector<GCodeLineRecord> LineMapOf(const TGCode& program, std::vector<uint64_t>* keys) {
    std::vector<GCodeLineRecord> lines;
    for (int i = 0; program.LineMap() && i < program.LineMap()->Count(); ++i) {
        GCodeLineRecord line;
        program.LineMap()->GetAt(i, &line);
        lines.push_back(line);
        keys->push_back(program.LineMap()->KeyAt(i));
    }
    return lines;
}

// Settings back to their defaults around each test.
class LoadedProgram : public ::testing::Test {
protected:
    // The load settings are shared by the process, so a value one test sets would reach the next.
    // Tests change them before they build a TGCode, because its constructor already works on them.
    void SetUp() override { GCodeLoadSettings() = TGCodeSettings{}; }
    void TearDown() override {
        GCodeLoadSettings() = TGCodeSettings{};
        // The interpreter outlives the test too: a small budget left on it would cut off later
        // loads.
        ProcessInterpreter().SetBudget(ExecutionBudget{});
    }
    mivra::test::TestEnvironment environment_;
};

TEST_F(LoadedProgram, LineMapSkipsEmptyLinesAndCountsEveryRecordOfItsLine) {
    GCodeLoadSettings().runTimeInfo = false;
    TGCode program;
    const std::string longLine = "G1 X1" + std::string(1100, ' ') + "Y5";
    ASSERT_TRUE(
        program.InterpretText("G20 F10 G1 X1 Y2\r\n\n(only a comment)\r"
                              "  G1 X2 (cut {Z0.002\"/0.051mm} ) \n" +
                              longLine + "\n"));
    std::vector<uint64_t> keys;
    const std::vector<GCodeLineRecord> lines = LineMapOf(program, &keys);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(keys, (std::vector<uint64_t>{1, 3, 4, 5}));
    const std::vector<CanonRecord> records = RecordsOf(program);
    struct Expected {
        int line;
        bool empty;
        int lastCode;
    };
    const Expected expected[] = {
        {0, false, CANON_STRAIGHT_FEED}, {2, true, 0}, {3, false, CANON_SET_PENETRATION_DEPTH}, {4, true, 0}};
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].line, expected[i].line);
        // An entry covers the records from first up to but not including end. Each range starts
        // where the one before ended, so end - 1 is the last record of a line that has any.
        EXPECT_EQ(lines[i].first == lines[i].end, expected[i].empty);
        if (i > 0) {
            EXPECT_EQ(lines[i].first, lines[i - 1].end);
        }
        if (!expected[i].empty) {
            EXPECT_EQ(records[static_cast<size_t>(lines[i].end - 1)].Code, expected[i].lastCode);
        }
    }
    EXPECT_EQ(lines.back().end, program.RecordCount());
    // The depth tag in the comment becomes a record of its own after the move, in inches: Z0.002
    // gives D0 = 0.002, where the tag parser itself reports 2.0 thousandths.
    EXPECT_NEAR(records[static_cast<size_t>(lines[2].end - 1)].D0, 0.002, 1e-15);
    EXPECT_EQ(records[static_cast<size_t>(lines[2].end - 2)].Code, CANON_STRAIGHT_FEED);
    // The long line is longer than a block may be: refused, as the run
    // refuses it, and the load ends there.
    EXPECT_FALSE(program.EstimateValid());
    EXPECT_EQ(program.RefusedLine(), 4);
    EXPECT_EQ(program.RefusalReason(), InterpErrorReason(NCE_LINE_TOO_LONG));

    // Text of nothing but line ends counts as a failed load, yet both lists exist and are empty;
    // after a file that cannot be read, Records is null.
    TGCode blank;
    EXPECT_FALSE(blank.InterpretText("\n\r\n\n"));
    ASSERT_NE(blank.Records(), nullptr);
    EXPECT_EQ(blank.RecordCount(), 0);
    ASSERT_NE(blank.LineMap(), nullptr);
    EXPECT_EQ(blank.LineMap()->Count(), 0);
}

TEST_F(LoadedProgram, ALineTheRunRefusesEndsTheLoadThereAndRunTimeInfoEstimates) {
    TGCode program;
    // A refused line does not fail the load: it returns true with what came before. The refused
    // index counts from 0, so G7.7 on the fourth line is 3.
    ASSERT_TRUE(program.InterpretText("G20 F10\nG1 X1\nG1 X2\nG7.7\nG1 X3\n"));
    EXPECT_EQ(program.RefusedLine(), 3);
    EXPECT_EQ(program.RefusalReason(), InterpErrorReason(NCE_UNKNOWN_G_CODE));
    EXPECT_NEAR(program.maxX, 2, 1e-12);
    EXPECT_TRUE(program.EstimateValid());
    // X1 only places the tool, so the feed length is the one inch from X1 to X2. X3 lies after the
    // refusal and must not reach maxX.
    EXPECT_NEAR(program.Totals().feedLength, 1, 1e-12);
}

TEST(ToolDescriptionTagsParse, DepthDiameterAndHolder) {
    struct Case {
        const char* text;
        int32_t result;
        double depth, diameter;
        int32_t holder;
    };
    // The result is a sum of bits: 1 for a depth, 2 for a diameter, 4 for a holder. Depth and
    // diameter come back in thousandths of an inch, so the first case gives 1 + 4 = 5 with depth
    // 2.0 and holder 7, and a value whose bit is not set stays 0.
    const Case cases[] = {
        {"G1 X1 (T1 {Z0.0020\"/0.051mm, TH07} )", 5, 2.0, 0, 7},
        {"(0.0080\"/0.203mm {Z-0.0150\"})", 3, -15.0, 8.0, 0},
        {"G1 X1 {Z0.002\"", 0, 0, 0, 0},      // no comment
        {"(first) ({Z0.002\")", 0, 0, 0, 0},  // only the first comment counts
        {"({Z 0.002 \")", 1, 2.0, 0, 0},      // blanks around the number are trimmed
        {"({Z0.002x\")", 1, 2.0, 0, 0},       // read as far as it is a number
        {"({Z.5\" {Zx\")", 1, 500.0, 0, 0},   // a point and a digit start a number
        {"({Z-x\" TH1} 5)", 0, 0, 0, 0},      // a sign alone is no number; TH takes two digits
        {"(8e306{Z6e885\"/)", 0, 0, 0, 0},    // out of range, or no finite thousandths: no tag
        {"({Zabc\" TH12})", 4, 0, 0, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        double depth = 0, diameter = 0;
        int32_t holder = 0;
        EXPECT_EQ(ParseToolDescriptionTags(c.text, &depth, &diameter, &holder), c.result);
        EXPECT_NEAR(depth, c.depth, 1e-12);
        EXPECT_NEAR(diameter, c.diameter, 1e-12);
        EXPECT_EQ(holder, c.holder);
    }
}

TEST_F(LoadedProgram, MirrorTwiceIsTheIdentityAndArcsTurnTheOtherWay) {
    GCodeLoadSettings().runTimeInfo = false;
    TGCode program;
    ASSERT_TRUE(
        program.InterpretText("G20 F10\nG0 X0.5 Y0.25\nG1 X1 Y0.5\nG2 X3 Y0.5 I1 J0\n"
                              "G3 X1 Y0.5 R-1\nG0 Z1\n"));
    const std::vector<CanonRecord> before = RecordsOf(program);
    const double box[] = {program.minY, program.maxY, program.feedMinY};
    program.MirrorY(4);
    const std::vector<CanonRecord> once = RecordsOf(program);
    EXPECT_NEAR(program.minY, 4 - box[1], 1e-12);
    EXPECT_NEAR(program.maxY, 4 - box[0], 1e-12);
    EXPECT_NEAR(program.feedMinY - program.minY, box[2] - box[0], 1e-12);
    int arcs = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i].Code == CANON_STRAIGHT_FEED) {
            EXPECT_EQ(once[i].D1, 4 - before[i].D1);
        }
        if (before[i].Code != CANON_ARC_FEED) continue;
        ++arcs;
        // Reflection reverses the sense of turn in I1 but not the large-arc flag in I0. With I1
        // left alone, the arc would trace the other part of its circle. D5 is the Y of the centre.
        EXPECT_EQ(once[i].I1, -before[i].I1);
        EXPECT_EQ(once[i].I0, before[i].I0);
        EXPECT_EQ(once[i].D5, 4 - before[i].D5);
    }
    EXPECT_EQ(arcs, 2);
    program.MirrorY(4);
    const std::vector<CanonRecord> twice = RecordsOf(program);
    ASSERT_EQ(twice.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(i);
        // 4 - (4 - y) may lose the last bits of y, so the coordinates get a tolerance while the
        // integer flags must match exactly.
        EXPECT_NEAR(twice[i].D1, before[i].D1, 1e-15);
        EXPECT_NEAR(twice[i].D3, before[i].D3, 1e-15);
        EXPECT_NEAR(twice[i].D5, before[i].D5, 1e-15);
        EXPECT_EQ(twice[i].I0, before[i].I0);
        EXPECT_EQ(twice[i].I1, before[i].I1);
    }
    EXPECT_NEAR(program.minY, box[0], 1e-12);
    EXPECT_NEAR(program.maxY, box[1], 1e-12);
    EXPECT_NEAR(program.feedMinY, box[2], 1e-12);
}

// ---- the estimate on records made by hand ----------------------------------

CanonRecord Move(int code, double x, double y, double z) {
    CanonRecord r{};
    r.Code = code;
    r.D0 = x, r.D1 = y, r.D2 = z;
    return r;
}
CanonRecord Value(int code, double value) {
    CanonRecord r{};
    r.Code = code;
    r.D0 = value;
    return r;
}
CanonRecord Arc(double sx, double sy, double ex, double ey, double cx, double cy, int large) {
    CanonRecord r{};
    r.Code = CANON_ARC_FEED;
    r.D0 = sx, r.D1 = sy, r.D2 = ex, r.D3 = ey, r.D4 = cx, r.D5 = cy;
    r.I0 = large;
    r.I1 = 1;
    return r;
}

// AdoptRecords is handed the heap list and nothing here frees it, so each program gets a new list
// of its own.
void Adopt(TGCode& program, const std::vector<CanonRecord>& records) {
    auto* array = new CanonRecordList();
    for (const CanonRecord& r : records) array->Append(r);
    program.AdoptRecords(array, 0, 0, 0, 0);
}

// Default kinematics: A = 38 in/s², Vmax = 4 in/s, V0 = 0.3 in/s.
struct Ramp {
    // Totals for speeding up and slowing down together, with the start segment of 0.03 in at v0
    // included.
    double distance, time;
};
// Each ramp takes t = (v - v0) / a. For v = 4 that is 3.7 / 38 = 0.0974 s, so the pair with the
// start segment covers about 0.449 in and takes 0.195 + 0.1 = 0.295 s. Without the floor at 0, a
// speed below v0 would give ramps of negative time.
Ramp RampOf(double v, double v0 = 0.3, double a = 38) {
    double t = std::max(0.0, (v - v0) / a);
    return {2 * t * (v0 + t * a / 2) + 0.03, 2 * t + 0.03 / v0};
}

TEST_F(LoadedProgram, EstimateNumericCases) {
    // A feed rate of 10 is held to Vmax: 10 in take (10 - 0.449) / 4 + 0.295 = 2.683 s, plus
    // 0.0005 s for each of the two moves.
    const Ramp f4 = RampOf(4);
    struct Case {
        const char* name;
        bool depthLimiter;
        std::vector<CanonRecord> records;
        double seconds, traverse, feed, plunge;
        int plunges;
    };
    // Length of the feed made with no rate set. It runs at 0.0001 in/s, so half an inch takes 5000
    // s and the time stays finite.
    const double d = 0.5;
    // A negative seconds value means the time is not compared. The 0.02 in rapid ends inside the
    // 0.03 in start segment. The 0.3 in rapid has 0.27 in left to ramp up and down, peaking at
    // sqrt(0.09 + 38 * 0.27) = 3.22 in/s, below Vmax. With the depth limiter a feed to -0.5 stops
    // at -0.002, so plunge and retract are 0.102 in each; without a known depth the whole 0.6 in
    // counts. The arc with a radius of 5e-6 adds no length and no time.
    const std::vector<Case> cases = {
        {"first rapid only places the tool", false, {Move(100, 1, 1, 0.1)}, 0.0005, 0, 0, 0, 0},
        {"feed before any feed rate", false, {Move(100, 0, 0, 0), Move(101, d, 0, 0)}, 0.001 + d / 0.0001, 0, d, 0, 0},
        {"a feed rate of 10 runs as 4",
         false,
         {Value(122, 10), Move(100, 0, 0, 0), Move(101, 10, 0, 0)},
         0.001 + (10 - f4.distance) / 4 + f4.time,
         0,
         10,
         0,
         0},
        {"short rapid: start segment only",
         false,
         {Move(100, 0, 0, 0), Move(100, 0.02, 0, 0)},
         0.001 + 0.02 / 0.3,
         0.02,
         0,
         0,
         0},
        {"rapid without reaching speed",
         false,
         {Move(100, 0, 0, 0), Move(100, 0.3, 0, 0)},
         0.001 + 2 * (std::sqrt(0.09 + 38 * 0.27) - 0.3) / 38 + 0.1,
         0.3,
         0,
         0,
         0},
        {"depth limiter: plunge to the depth, retract from it",
         true,
         {Value(126, -0.002), Move(100, 0, 0, 0.1), Move(101, 0, 0, -0.5), Move(100, 0, 0, 0.1)},
         -1,
         0.102,
         0,
         0.102,
         1},
        {"plunge without a known depth", false, {Move(100, 0, 0, 0.1), Move(101, 0, 0, -0.5)}, -1, 0, 0, 0.6, 1},
        {"dwell", false, {Value(104, 2.5)}, 2.5, 0, 0, 0, 0},
        {"arc ends that almost coincide: a full turn",
         false,
         {Arc(1, 0, 1, 1e-9, 0, 0, 0)},
         2 * std::numbers::pi / 0.3 + 0.0005,
         0,
         2 * std::numbers::pi,
         0,
         0},
        {"half turn, and its large twin",
         false,
         {Arc(1, 0, -1, 0, 0, 0, 0), Arc(-1, 0, 1, 0, 0, 0, 1)},
         -1,
         0,
         2 * std::numbers::pi,
         0,
         0},
        {"arc below the radius floor only moves", false, {Arc(1, 1, 1, 1, 1, 1 + 5e-6, 0)}, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GCodeLoadSettings().depthLimiter = c.depthLimiter;
        TGCode program;
        Adopt(program, c.records);
        ASSERT_TRUE(program.EstimateTime());
        EXPECT_TRUE(program.EstimateValid());
        const RunTimeTotals& t = program.Totals();
        if (c.seconds >= 0) {
            EXPECT_NEAR(t.seconds, c.seconds, 1e-9);
        }
        EXPECT_NEAR(t.traverseLength, c.traverse, 1e-12);
        EXPECT_NEAR(t.feedLength, c.feed, 1e-9);
        EXPECT_NEAR(t.plungeLength, c.plunge, 1e-12);
        EXPECT_EQ(t.plungeCount, c.plunges);
        EXPECT_TRUE(std::isfinite(t.seconds));
    }
    TGCode empty;
    EXPECT_FALSE(empty.EstimateTime());
    EXPECT_FALSE(empty.EstimateValid());
}

TEST_F(LoadedProgram, ToolSelectionsRestartWithEveryEstimate) {
    CanonRecord select{}, change{};
    select.Code = CANON_SELECT_TOOL;
    change.Code = CANON_CHANGE_TOOL;
    TGCode program;
    Adopt(program, {select, change, select});
    // Two selections count and the change does not. The second pass would give 4 if the counter
    // carried over.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(program.EstimateTime());
        EXPECT_EQ(program.Totals().toolSelections, 2);
    }
}

TEST_F(LoadedProgram, KinematicsBelowOneAreRaisedSoNoEstimateDividesByZero) {
    // A settings file may hold any number: the constructor raises them.
    GCodeLoadSettings().accel = 0;
    GCodeLoadSettings().maxSps = -5;
    GCodeLoadSettings().startSps = 0;
    TGCode program;
    // A feed, an arc and a rapid, since each is timed from these speeds; a zero start speed or
    // acceleration would put infinity or NaN into the sum.
    Adopt(program,
          {Value(122, 1), Move(100, 0, 0, 0), Move(101, 1, 0, 0), Arc(1, 0, -1, 0, 0, 0, 0), Move(100, 2, 2, 2)});
    ASSERT_TRUE(program.EstimateTime());
    EXPECT_TRUE(std::isfinite(program.Totals().seconds));
    EXPECT_GT(program.Totals().seconds, 0);
}

// ---- budget and overlap -------------------------------------------------------

TEST_F(LoadedProgram, TheExecutionBudgetEndsEndlessLoads) {
    // Far less than these endless programs would use up. The second number is the bound that the
    // record counts below are held to, with a slack of 100 records.
    ProcessInterpreter().SetBudget(ExecutionBudget{10000, 50000});
    const auto path = environment_.root() / "loop.ngc";
    WriteProgram(path, "G20 F10\no1 while [1]\nG1 X1\nG1 X0\no1 endwhile\nM2\n");
    TGCode fromFile(path.c_str());
    // Running out of budget fails the load, unlike a refused line, but the records made so far
    // stay readable.
    EXPECT_FALSE(fromFile.Interpret());
    EXPECT_TRUE(fromFile.BudgetEnded());
    EXPECT_GT(fromFile.RecordCount(), 0);
    EXPECT_LE(fromFile.RecordCount(), 50100);

    TGCode fromText;
    // The repetition is inside one block here: a check made only between lines would let
    // L2000000000 run on.
    EXPECT_FALSE(fromText.InterpretText("G20 F10 G0 Z1\nG81 X1 Z-1 R0.5 G91 L2000000000\nG1 X5\n"));
    EXPECT_TRUE(fromText.BudgetEnded());
    EXPECT_GT(fromText.RecordCount(), 0);
    EXPECT_LE(fromText.RecordCount(), 50100);
    // The load stopped at the refused line: no record of the line after it.
    EXPECT_EQ(fromText.LineMap()->Count(), 2);

    // A missing file fails before any record list exists. A program built without a path has no
    // file to read and fails as well.
    TGCode missing((environment_.root() / "absent.ngc").c_str());
    EXPECT_FALSE(missing.Interpret());
    EXPECT_EQ(missing.Records(), nullptr);
    TGCode unnamed;
    EXPECT_FALSE(unnamed.Interpret());
}

TEST(LoadedProgramDeathTest, OverlappingLoadsAreCaught) {
    ProcessInterpreterUse run;
    EXPECT_TRUE(ProcessInterpreterUse::Busy());
    // Only debug builds expect the death; with NDEBUG the macro just runs the statement.
    EXPECT_DEBUG_DEATH({ TGCode().InterpretText("G1 X1"); }, "overlap");
}

// ---- mvtool gcode-estimate ----------------------------------------------------

// Lengths from rs274's canonical calls, classified as the estimate does:
// the first move only places the tool; feeds with an XY part and arcs are
// feed length, vertical feeds down are plunges.
struct ReferenceLengths {
    // All lengths are in inches. The tolerance is the sum of what rounding in the printed
    // coordinates can do to them, so it grows with the number of moves.
    double traverse = 0, feed = 0, plunge = 0;
    int plunges = 0;
    double tolerance = 0;
    bool refused = false;
};

// Splits what lies between the first and the last parenthesis at the commas. The line must contain
// both; an item that is not a number becomes 0.
std::vector<double> Arguments(const std::string& line) {
    std::vector<double> values;
    const size_t open = line.find('('), close = line.rfind(')');
    std::stringstream in(line.substr(open + 1, close - open - 1));
    std::string item;
    while (std::getline(in, item, ',')) values.push_back(std::strtod(item.c_str(), nullptr));
    return values;
}

ReferenceLengths RunRs274Lengths(const std::string& rs274, const std::string& program) {
    ReferenceLengths result;
    const mivra::test::Rs274Output run = mivra::test::RunRs274Output(rs274, program);
    std::stringstream lines(run.text);
    std::string line;
    // Millimetres apply until a unit call is printed, and coordinates are brought to inches before
    // they are compared or kept as the position.
    double unit = 1 / 25.4, x = 0, y = 0, z = 0;
    bool first = true;
    while (std::getline(lines, line)) {
        if (line.find("error") != std::string::npos || line.find("Error") != std::string::npos) result.refused = true;
        if (line.find("USE_LENGTH_UNITS(CANON_UNITS_INCHES)") != std::string::npos) unit = 1;
        if (line.find("USE_LENGTH_UNITS(CANON_UNITS_MM)") != std::string::npos) unit = 1 / 25.4;
        const bool traverse = line.find("STRAIGHT_TRAVERSE(") != std::string::npos;
        const bool feed = line.find("STRAIGHT_FEED(") != std::string::npos;
        const bool arc = line.find("ARC_FEED(") != std::string::npos;
        if (!traverse && !feed && !arc) continue;
        const std::vector<double> a = Arguments(line);
        // Each coordinate may be off by 0.00005, half of the fourth decimal, along three axes at
        // both ends of the move: 2 * sqrt(3) * 0.00005 = 0.00017 units.
        const double slack = 0.00005 * unit * 2 * std::sqrt(3.0);
        if (arc) {
            const double ex = a[0] * unit, ey = a[1] * unit, cx = a[2] * unit, cy = a[3] * unit;
            const int turn = static_cast<int>(a[4]);
            if (first) first = false;
            const double r = (std::hypot(x - cx, y - cy) + std::hypot(ex - cx, ey - cy)) / 2;
            double sweep = std::atan2(ey - cy, ex - cx) - std::atan2(y - cy, x - cx);
            // The difference of two angles does not tell the way round. From (1, 0) to (0, -1)
            // about the origin it is -90 degrees; a positive turn adds 360 and gives 270.
            // Coinciding ends give 0, which becomes a full turn.
            if (turn > 0 && sweep <= 0) sweep += 2 * std::numbers::pi;
            if (turn < 0 && sweep >= 0) sweep -= 2 * std::numbers::pi;
            result.feed += std::fabs(sweep) * r;
            result.tolerance += slack * (1 + std::fabs(sweep)) + 2e-4 * unit;
            x = ex, y = ey, z = a[5] * unit;
            continue;
        }
        const double nx = a[0] * unit, ny = a[1] * unit, nz = a[2] * unit;
        // The start point is unknown, so the first target also becomes the previous position and
        // the move has length 0.
        if (first) {
            x = nx, y = ny, z = nz;
            first = false;
        }
        const double d = std::sqrt((nx - x) * (nx - x) + (ny - y) * (ny - y) + (nz - z) * (nz - z));
        result.tolerance += slack;
        if (traverse) {
            result.traverse += d;
        } else if (nx == x && ny == y) {
            // X and Y printed alike give equal doubles under one unit, so the exact test finds
            // vertical feeds. One that goes up adds to no length.
            if (nz < z) result.plunge += d, ++result.plunges;
        } else {
            result.feed += d;
        }
        x = nx, y = ny, z = nz;
    }
    return result;
}

std::map<std::string, double> EstimateLines(const std::string& output) {
    std::map<std::string, double> values;
    std::stringstream lines(output);
    std::string name;
    double value;
    while (lines >> name >> value) values[name] = value;
    return values;
}

TEST_F(LoadedProgram, GcodeEstimateLengthsEqualRs274s) {
    const std::string programs[] = {
        "G20 F10\nG0 X1 Y1 Z0.1\n\nG1 Z-0.01 F5\nG1 X2 Y2\nG2 X3 Y1 I0.5 J-0.5\nG3 X4 Y2 R1\n"
        "G2 X4 Y2 I0.25 J0\nG0 Z0.1\nM5 T2 M6 S12000\nM3\nG0 X0 Y0\nG1 Z-0.02\nG1 X0.3 Y0.1 Z-0.03\nM2\n",
        "G21 F300\nG0 Z5\nG0 X10 Y10\nG1 Z-0.2\nG1 X30 Y12\nG3 X30 Y32 R-15\nG2 X10 Y10 I-10 J-11\n"
        "G0 Z5\nG81 X5 Y5 Z-1.6 R1 G98\nX8\nG80\nM2\n",
    };
    const std::string rs274 = mivra::test::FindRs274();
    // And an isolation program as the writers make them.
    const auto isolation = environment_.root() / "program2.ngc";
    // Written under the name the loop below builds for index 2, so the third pass finds its
    // program already in place.
    const auto made = mivra::test::RunCommand(std::string(MIVRA_MVTOOL_PATH) + " gcode-isolate " +
                                              mivra::test::TestDataPath("toolpath/pad-and-region.gbr").string() +
                                              " --tools 8,16 " + isolation.string());
    ASSERT_EQ(made.exitCode, 0) << made.output;
    int index = 0;
    for (const std::string& text : {programs[0], programs[1], std::string()}) {
        SCOPED_TRACE(index);
        const auto path = environment_.root() / ("program" + std::to_string(index++) + ".ngc");
        if (!text.empty()) WriteProgram(path, text);
        const auto run = mivra::test::RunCommand(std::string(MIVRA_MVTOOL_PATH) + " gcode-estimate " + path.string());
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const auto values = EstimateLines(run.output);
        for (const char* name :
             {"lines", "records", "seconds", "traverse-in", "feed-in", "plunge-in", "plunges", "tool-selections"})
            EXPECT_EQ(values.count(name), 1u) << name;
        EXPECT_GT(values.at("seconds"), 0);
        // The exit code, the names and a positive time are checked even without rs274; only the
        // comparison is left out.
        if (rs274.empty()) {
            std::printf("[ SKIPPED  ] rs274 (package linuxcnc-uspace) is not installed: no comparison\n");
            continue;
        }
        const ReferenceLengths reference = RunRs274Lengths(rs274, path.string());
        ASSERT_FALSE(reference.refused);
        EXPECT_NEAR(values.at("traverse-in"), reference.traverse, reference.tolerance);
        EXPECT_NEAR(values.at("feed-in"), reference.feed, reference.tolerance);
        EXPECT_NEAR(values.at("plunge-in"), reference.plunge, reference.tolerance);
        EXPECT_EQ(values.at("plunges"), reference.plunges);
    }
}

// Programs with while loops, repeat loops and subroutine calls, loaded from
// their text as the editor's preview and the estimate load them: the
// records are rs274's moves, move by move, and the estimate's lengths
// rs274's.
TEST_F(LoadedProgram, GeneratedProgramsWithLoopsAndCallsLoadAsRs274ReadsThem) {
    const std::string rs274 = mivra::test::FindRs274();
    if (rs274.empty()) GTEST_SKIP() << "rs274 (package linuxcnc-uspace) is not installed";
    GCodeLoadSettings().runTimeInfo = false;
    std::map<std::string, int> forms;
    for (uint32_t seed = 1; seed <= 50; ++seed) {
        const mivra::test::RandomProgram drawn =
            mivra::test::MakeFormProgram(mivra::test::FormClass::WholeProgram, seed);
        for (const std::string& form : drawn.forms) forms[form] += 1;
        const std::string what = "program " + std::to_string(seed) + ":\n" + drawn.text;
        const auto path = environment_.root() / "whole.ngc";
        WriteProgram(path, drawn.text);
        mivra::test::ReferenceRun reference;
        ASSERT_TRUE(mivra::test::RunRs274(rs274, path.string(), &reference)) << reference.error;
        ASSERT_FALSE(reference.refused) << reference.error << what;
        TGCode program;
        ASSERT_TRUE(program.InterpretText(drawn.text)) << what;
        // InterpretText returns true even when a line is refused, so a load cut short has to be
        // looked for here: -1 means no line was refused.
        EXPECT_EQ(program.RefusedLine(), -1) << program.RefusalReason() << "\n" << what;
        const std::vector<mivra::test::ReferenceMove> moves = mivra::test::MovesOfRecords(program.Records());
        ASSERT_EQ(moves.size(), reference.moves.size()) << what;
        for (size_t i = 0; i < moves.size(); ++i) {
            const mivra::test::ReferenceMove& r = reference.moves[i];
            const double tolerance = r.tolerance + 1e-9;
            ASSERT_TRUE(moves[i].kind == r.kind && std::fabs(moves[i].x - r.x) <= tolerance &&
                        std::fabs(moves[i].y - r.y) <= tolerance && std::fabs(moves[i].z - r.z) <= tolerance)
                << "move " << i << ": rs274 " << r.kind << " " << r.x << " " << r.y << " " << r.z << ", ours "
                << moves[i].kind << " " << moves[i].x << " " << moves[i].y << " " << moves[i].z << "\n"
                << what;
        }
        ASSERT_TRUE(program.EstimateTime());
        const ReferenceLengths lengths = RunRs274Lengths(rs274, path.string());
        EXPECT_NEAR(program.Totals().traverseLength, lengths.traverse, lengths.tolerance) << what;
        EXPECT_NEAR(program.Totals().feedLength, lengths.feed, lengths.tolerance) << what;
        EXPECT_NEAR(program.Totals().plungeLength, lengths.plunge, lengths.tolerance) << what;
        // The EXPECT checks above do not leave the test, so this stops at the first program that
        // differs.
        if (HasFailure()) return;
    }
    // Guards the comparison itself: without enough loops and calls in the drawn programs it would
    // prove little. A form never drawn reads as 0 and fails.
    for (const char* form : {"while", "repeat", "call"}) EXPECT_GT(forms[form], 20) << form;
}

TEST_F(LoadedProgram, GcodeEstimateRefusals) {
    const auto empty = environment_.root() / "empty.ngc";
    WriteProgram(empty, "\n(comment only)\n");
    const auto refused = environment_.root() / "refused.ngc";
    WriteProgram(refused, "G20 F10\nG1 X1\nG7.7\nG1 X2\n");
    struct Case {
        std::string arguments, message;
    };
    const Case cases[] = {
        {(environment_.root() / "absent.ngc").string(), "error cannot read"},
        {empty.string(), "error no canonical record"},
        {refused.string(), "error line 3 refused: " + InterpErrorReason(NCE_UNKNOWN_G_CODE)},
        {"", "error usage"},
    };
    for (const Case& c : cases) {
        const auto run = mivra::test::RunCommand(std::string(MIVRA_MVTOOL_PATH) + " gcode-estimate " + c.arguments);
        EXPECT_EQ(run.exitCode, 1) << c.arguments;
        // Searching backwards from position 0 can match only at the start, so the message must
        // open the output.
        EXPECT_EQ(run.output.rfind(c.message, 0), 0u) << run.output;
    }
}

}  // namespace
