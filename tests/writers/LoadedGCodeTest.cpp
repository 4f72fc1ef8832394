// Loaded programs written back in the board's placement: the record table,
// the tool change block, and round trips of real programs through our
// interpreter and LinuxCNC's rs274.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <vector>

#include "app/machine/TGCode.h"
#include "app/toolpath/MachineCommandTexts.h"
#include "app/writers/DrillData.h"
#include "app/writers/DrillHits.h"
#include "app/writers/LoadedGCode.h"
#include "app/writers/OperationProfile.h"
#include "tests/machine/Rs274Reference.h"
#include "tests/support/CommandRun.h"
#include "tests/support/TestEnvironment.h"
#include "tests/writers/WriterFixture.h"

namespace {

using mivra::test::ReferenceMove;

// Fields that are not given stay zero, so a record carries just the values its case is about.
CanonRecord Record(int code, double d0 = 0, double d1 = 0, double d2 = 0) {
    CanonRecord r{};
    r.Code = code;
    r.D0 = d0, r.D1 = d1, r.D2 = d2;
    return r;
}
// Tool records carry their number in the integer field I0, not in D0.
CanonRecord ToolCallRecord(int code, int tool) {
    CanonRecord r{};
    r.Code = code;
    r.I0 = tool;
    return r;
}

// Gives the writer's layer a loaded program made from hand-written records, with line numbers off
// so that the expected texts hold no N words.
class LoadedGCodeWriter : public mivra::test::WriterTest {
protected:
    LoadedGCodeWriter() {
        GCodeLoadSettings() = TGCodeSettings{};
        format.IncludeN = false;
        // As start-up leaves the command texts: "M05 " and " M06".
        SpindleStopCommandSpaced();
        ToolChangeCommandSpaced();
        layer.LoadedProgram = &program;
        layer.ProgramLoaded = 1;
    }
    // The feed extents are passed in, not worked out from the records, so a case can place a rapid
    // outside them. The list is allocated here and handed to the program; nothing in this class
    // deletes it.
    void Load(const std::vector<CanonRecord>& records, double minX, double maxX, double minY, double maxY) {
        auto* array = new CanonRecordList();
        for (const CanonRecord& r : records) array->Append(r);
        program.AdoptRecords(array, minX, maxX, minY, maxY);
    }
    TGCode program;
};

TEST_F(LoadedGCodeWriter, RecordTable) {
    CanonRecord tinyArc{};
    tinyArc.Code = CANON_ARC_FEED;
    // The arc runs from (1, 1) to (1.0004, 1), with D4 halfway between, so start and end are only
    // 0.0004 in apart. The expected line shows D2 and D3 as the end point and D6 as Z.
    tinyArc.D0 = 1, tinyArc.D1 = 1, tinyArc.D2 = 1.0004, tinyArc.D3 = 1, tinyArc.D4 = 1.0002, tinyArc.D5 = 1;
    tinyArc.D6 = -0.01;
    tinyArc.I1 = 1;
    struct Case {
        const char* name;
        std::vector<CanonRecord> records;
        const char* written;
        bool result;
    };
    // In the first case the rapid to (5, 5) lies outside X 1 to 2 and Y 0 to 1.5 and leaves no
    // line. The feed record holds inches per second, so 0.5 is written as F30.000. Y is turned
    // over within the board: 1.5 comes out as 0.5, while 1 stays 1.
    const std::vector<Case> cases = {
        {"park rapid outside the feed extents is dropped",
         {Record(100, 1, 1, 0.1), Record(100, 5, 5, 1), Record(122, 0.5), Record(101, 1.5, 1.5, -0.01)},
         "G0 Z0.10000 \r\nX1.00000 Y1.00000\r\nG1 X1.50000 Y0.50000 Z-0.01000 F30.000\r\n",
         true},
        {"arc below one dot is a feed move",
         {Record(122, 1), tinyArc},
         "G1 X1.00040 Y1.00000 Z-0.01000 F60.000\r\n",
         true},
        {"dwell, spindle and coolant lines; nothing cut",
         {Record(104, 0.5), Record(105, 12000), Record(106, -9000), Record(107), Record(111), Record(114), Record(110)},
         "G4 P0.50\r\nM3 S12000\r\nM4 S9000\r\nM5\r\nM8\r\nM7\r\nM9\r\n",
         false},
        {"tool change to tool 2 at 12000 rpm",
         {Record(124, 12000), ToolCallRecord(109, 2), ToolCallRecord(108, 2)},
         "M05 T2 M06 S12000\r\nM03\r\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The writer leaves out words that repeat its last position or feed, so each case starts
        // from reset globals. The reset also touches the line number setting, which is why it is
        // switched off again.
        ResetWriterGlobals();
        format.IncludeN = false;
        Load(c.records, 1, 2, 0, 1.5);
        // The result tells whether anything was cut; lines may well have been written when it is
        // false.
        EXPECT_EQ(layer.WriteLoadedGCode(false), c.result);
        EXPECT_EQ(Written(), c.written);
    }
    layer.LoadedProgram = nullptr;
    EXPECT_FALSE(layer.WriteLoadedGCode(false));
}

TEST_F(LoadedGCodeWriter, ToolChangeBlockWithNumbersOffsetAndRepeatedTool) {
    format.IncludeN = true;
    format.StepN = 10;
    state.LineNumber = 10;
    output.ToolNumberOffset = 100;
    WriteToolChangeBlock(2, 12000);
    // The line number is raised before it is used, so 10 with a step of 10 starts at N20. The
    // offset of 100 appears only in the written T word, while the state keeps the plain tool 2.
    EXPECT_EQ(Written(), "N20 M05 T102 M06 S12000\r\nN30 M03\r\n");
    EXPECT_EQ(state.LastTool, 2);
    // Feed and position are forgotten after a change, so the next move has to write them in full.
    EXPECT_EQ(state.LastFeed, -1.0);
    EXPECT_EQ(state.LastX, UnknownCoordinate);
    // The same tool: nothing written and no line number used, but the speed
    // is taken.
    WriteToolChangeBlock(2, 9000);
    // The text of the first block is gone as well: reading the written text also empties the
    // buffer.
    EXPECT_EQ(Written(), "");
    EXPECT_EQ(state.LastSpindleSpeed, 9000);
    EXPECT_EQ(state.LineNumber, 30);
}

// ---- round trips -------------------------------------------------------------

struct Placement {
    const char* name;
    bool bottom;
    bool arcIJ;
    double angle;      // radians about (centreX, centreY) dots
    double lineY = 0;  // the bottom side turns over about this board Y (inches)
};

// Rapids are left out because the writer may drop or split them, so they cannot be matched one to
// one with the source.
std::vector<ReferenceMove> Cuts(const std::vector<ReferenceMove>& moves) {
    std::vector<ReferenceMove> cuts;
    for (const ReferenceMove& m : moves)
        if (m.kind != 'T') cuts.push_back(m);
    return cuts;
}

TEST_F(LoadedGCodeWriter, RoundTripOfIsolationProgramsKeepsEveryEndMovedByThePlacement) {
    mivra::test::TestEnvironment environment;
    const std::string original = (environment.root() / "isolation.GNC").string();
    const auto made = mivra::test::RunCommand(std::string(MVTOOL_PATH) + " gcode-isolate " +
                                              mivra::test::TestDataPath("toolpath/pad-and-region.gbr").string() +
                                              " --tools 8,16 " + original + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const mivra::test::OwnRun source = mivra::test::RunOwnInterpreter(original);
    ASSERT_TRUE(source.done);
    const std::vector<ReferenceMove> sourceCuts = Cuts(source.moves);
    // The sample has to be rich enough. With no arcs in it the arc tolerance below would pass
    // without testing anything.
    ASSERT_GT(sourceCuts.size(), 20u);
    int arcs = 0;
    for (const ReferenceMove& m : sourceCuts) arcs += m.kind == 'A';
    ASSERT_GT(arcs, 0);

    const std::string rs274 = mivra::test::FindRs274();
    // Positions and the centre are in dots at 1000 to the inch, so the placement moves the board
    // by 0.25 and 0.125 in.
    const double height = 3, resolution = 1000, placeX = 250, placeY = 125, centreX = 1200, centreY = 900;
    // With the height of 3 the bottom lines at 1.5, 1.05 and 2.2 give bottom offsets of 0, -0.9
    // and 1.4, so zero and both signs are tried.
    const Placement placements[] = {
        {"top, R arcs", false, false, 0},
        {"top, IJ arcs", false, true, 0},
        {"top, turned 90 degrees", false, false, std::numbers::pi / 2},
        {"bottom, IJ arcs, line at half the height", true, true, 0, 1.5},
        {"bottom, turned 90 degrees, line below the middle", true, false, std::numbers::pi / 2, 1.05},
        {"bottom, line above the middle", true, false, 0, 2.2},
    };
    for (const Placement& p : placements) {
        SCOPED_TRACE(p.name);
        // As the main window imports a program: interpreted, mirrored in Y
        // within the board height, placed.
        TGCode loaded(original.c_str());
        ASSERT_TRUE(loaded.Interpret());
        loaded.MirrorY(height);
        ResetWriterGlobals();
        output.ArcIJ = p.arcIJ;
        CNCVector board(0, nullptr, nullptr, nullptr, "board.gbr", nullptr, 0, 0, 0, 0);
        board.Resolution = resolution;
        board.LayerHeight = height;
        // As the layer's placement on the machine gives it (the top side's
        // Y is height - dots / resolution).
        board.BottomOffsetY = 2 * p.lineY - height;
        board.PositionX = placeX;
        board.PositionY = placeY;
        board.ProgramLoaded = 1;
        board.LoadedProgram = &loaded;
        board.UpdateRotation(p.angle, centreX, centreY);
        ClearGcodeBuffer();
        ASSERT_TRUE(board.WriteLoadedGCode(p.bottom));
        const std::string written = (environment.root() / "written.GNC").string();
        // The writer gives only the body, so the units, plane and absolute mode are set in front
        // and an end is put behind, to make a program that both interpreters can run alone.
        std::ofstream(written, std::ios::binary) << "G20 G17 G90 G40 G49 G80\r\n" << Written() << "M2\r\n";

        // Where a mirrored record point must land on the machine (inches).
        auto expected = [&](double x, double y, double* mx, double* my) {
            // Y is turned over because dots count downwards. The point (1, 1) goes to dots (1250,
            // 2125), which is (1.25, 0.875) on the top side; turned over about the line at 1.5 its
            // Y becomes 2.125.
            double px = x * resolution + placeX, py = (height - y) * resolution + placeY;
            // The turn is about a whole dot: a centre is rounded to the nearest one, and an exact
            // half goes down, so 1200.5 would become 1200.
            const double dx = px - std::ceil(centreX - 0.5), dy = py - std::ceil(centreY - 0.5);
            const double c = std::cos(p.angle), s = std::sin(p.angle);
            if (p.angle != 0) {
                px = std::ceil(centreX - 0.5) + dx * c + dy * s;
                py = std::ceil(centreY - 0.5) + dy * c - dx * s;
            }
            *mx = px / resolution;
            // The bottom side: the top side's point turned over about the line.
            const double top = height - py / resolution;
            *my = p.bottom ? 2 * p.lineY - top : top;
        };
        const mivra::test::OwnRun own = mivra::test::RunOwnInterpreter(written);
        ASSERT_TRUE(own.done) << own.lastCode << " at line " << own.lineNumber;
        const std::vector<ReferenceMove> cuts = Cuts(own.moves);
        // Both lists are walked forward together. The written program may hold extra moves between
        // two source ends, but every source end has to turn up, in the same order.
        size_t next = 0;
        // Lines and arcs are kept apart because their limits differ. An unturned line may be off
        // by half of the fifth decimal, 0.000005 in, plus a little for floating point; turned
        // lines and arcs may be off by 0.00001.
        double worstLine = 0, worstArc = 0;
        for (const ReferenceMove& want : sourceCuts) {
            double mx, my;
            expected(want.x, want.y, &mx, &my);
            while (next < cuts.size() && std::hypot(cuts[next].x - mx, cuts[next].y - my) > 2e-5) ++next;
            ASSERT_LT(next, cuts.size()) << "end " << mx << ", " << my << " was not reached";
            const double error = std::max(std::fabs(cuts[next].x - mx), std::fabs(cuts[next].y - my));
            (want.kind == 'A' ? worstArc : worstLine) = std::max(want.kind == 'A' ? worstArc : worstLine, error);
            // A move that has been matched is used up, so it cannot stand for a second source end.
            ++next;
        }
        // Lines to the last printed digit (5 decimals), arcs within 1e-5 in.
        EXPECT_LE(worstLine, p.angle == 0 ? 0.5e-5 + 1e-9 : 1e-5);
        EXPECT_LE(worstArc, 1e-5);

        // A drill hit at the same board point lands on the same machine point.
        TDrill drill;
        DrillHole hole{};
        hole.X = sourceCuts[0].x;
        // The drill hole gets the same turn in Y that the loaded program got from its mirroring,
        // so both describe one board point.
        hole.Y = height - sourceCuts[0].y;
        drill.Holes()->Put(&hole, 1);
        Tarray hits(sizeof(DrillHole), 1, 10);
        CollectDrillHits(board, &drill, p.bottom, hits, false);
        DrillHole hit{};
        ASSERT_TRUE(hits.GetAt(0, &hit));
        double mx, my;
        expected(sourceCuts[0].x, sourceCuts[0].y, &mx, &my);
        // The hit is compared as a number that was never printed, so the limit is far tighter than
        // for the written moves.
        EXPECT_NEAR(hit.X, mx, 1e-9);
        EXPECT_NEAR(hit.Y, my, 1e-9);

        if (rs274.empty()) {
            std::printf("[ SKIPPED  ] rs274 (package linuxcnc-uspace) is not installed: no comparison\n");
            // The comparison is the last step of the loop, so without rs274 the checks above still
            // run for each placement.
            continue;
        }
        mivra::test::ReferenceRun reference;
        ASSERT_TRUE(mivra::test::RunRs274(rs274, written, &reference));
        EXPECT_FALSE(reference.refused) << reference.error;
        const std::vector<ReferenceMove> referenceCuts = Cuts(reference.moves);
        // Both interpreters read the same written file, so here the cuts have to agree one by one,
        // with no extra moves skipped.
        ASSERT_EQ(referenceCuts.size(), cuts.size());
        for (size_t i = 0; i < cuts.size(); ++i) {
            EXPECT_NEAR(referenceCuts[i].x, cuts[i].x, referenceCuts[i].tolerance + 1e-9) << i;
            EXPECT_NEAR(referenceCuts[i].y, cuts[i].y, referenceCuts[i].tolerance + 1e-9) << i;
        }
    }
}

}  // namespace
