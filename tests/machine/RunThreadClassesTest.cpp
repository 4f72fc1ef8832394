// The run thread against rs274 by class of motion: programs of one class
// each (flat arcs of every sweep and radius, reference returns, G10 at any
// place, canned cycles, tool changes followed by arcs, programs after a
// program that set offsets, o-word programs of more than a thousand labels
// and with a label defined twice), drawn from seeds, run on the run thread
// and the simulated controller and compared with rs274 move by move.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "tests/machine/OwordProgramWriter.h"
#include "tests/machine/RandomPrograms.h"
#include "tests/machine/RunThreadFixtures.h"

namespace {

using mivra::test::OwordProgram;
using mivra::test::ProgramClass;
using mivra::test::RandomProgram;

// Programs of a class from seeds first .. first + count - 1, and rs274's
// readings of them.
struct ClassPrograms {
    std::vector<RandomProgram> programs;
    std::vector<ReferenceRun> references;
};

class RunThreadClassesAgainstRs274 : public RunThreadAgainstRs274 {
protected:
    ClassPrograms Draw(ProgramClass kind, uint32_t first, uint32_t count, const std::string& toolTable = "") {
        ClassPrograms drawn;
        std::vector<std::string> texts;
        for (uint32_t seed = first; seed < first + count; ++seed) {
            drawn.programs.push_back(mivra::test::MakeClassProgram(kind, seed));
            // A refused program is not compared: only its refusal is.
            const RandomProgram& program = drawn.programs.back();
            texts.push_back(program.refusedLine ? "M2\n" : program.text);
        }
        drawn.references = ReferenceRuns(texts, toolTable);
        return drawn;
    }
    // Runs them all from a fresh interpreter; the number that differ.
    int RunAll(const ClassPrograms& drawn, const std::string& what) {
        int failed = 0;
        for (size_t i = 0; i < drawn.programs.size(); ++i) {
            ProcessInterpreter().Reset();
            if (!RunAndCompare(drawn.programs[i], drawn.references[i], what + " " + std::to_string(i + 1)))
                if (++failed >= 3) break;
        }
        return failed;
    }
};

// Flat arcs of every sweep up to a full circle (near-full ones often) and
// of radii from 0.01 to 10 inches are cut on rs274's circle about rs274's
// centre, and end at its end, on a desk large enough for them: 300
// programs in three parts.
class FlatArcsAgainstRs274 : public RunThreadClassesAgainstRs274 {
protected:
    void RunPart(uint32_t part) {
        MachineLayerSettings settings = layer_.Settings();
        settings.deskWidthIn = settings.deskHeightIn = 24;
        layer_.SetSettings(settings);
        SimulatorDesk desk = sim_.Desk();
        desk.usableWidthIn = desk.usableHeightIn = 22.5;
        sim_.SetDesk(desk);
        sim_.SimSetSoftLimits();
        AtFeedSpeed();
        worstNearFull_ = 0;
        const ClassPrograms drawn = Draw(ProgramClass::FlatArc, 1 + 100 * part, 100);
        EXPECT_EQ(RunAll(drawn, "arc program"), 0);
        RecordProperty("worstNearFullRadialErrorInches", std::to_string(worstNearFull_));
        int nearFull = 0, full = 0, small = 0, large = 0;
        for (const RandomProgram& program : drawn.programs) {
            nearFull += program.sweepDegrees >= 345 && program.sweepDegrees < 360 ? 1 : 0;
            full += program.sweepDegrees == 360 ? 1 : 0;
            small += program.radiusInches < 0.05 ? 1 : 0;
            large += program.radiusInches > 2 ? 1 : 0;
        }
        EXPECT_GT(nearFull, 30);
        EXPECT_GT(full, 4);
        EXPECT_GT(small, 10);
        EXPECT_GT(large, 10);
    }
};

TEST_F(FlatArcsAgainstRs274, FollowRs274sCircleFirstHundred) {
    RunPart(0);
}
TEST_F(FlatArcsAgainstRs274, FollowRs274sCircleSecondHundred) {
    RunPart(1);
}
TEST_F(FlatArcsAgainstRs274, FollowRs274sCircleThirdHundred) {
    RunPart(2);
}

// G28 and G30 with and without axis words, in G90 and G91: through the
// point the words give, then only those axes (every axis without words)
// to the reference point, as rs274 moves.
TEST_F(RunThreadClassesAgainstRs274, ReferenceReturnsMoveAsRs274Moves) {
    AtFeedSpeed();
    const ClassPrograms drawn = Draw(ProgramClass::ReferenceReturn, 1, 150);
    EXPECT_EQ(RunAll(drawn, "G28/G30 program"), 0);
    int withWords = 0, incremental = 0;
    for (const RandomProgram& program : drawn.programs)
        withWords += program.returnsWithAxisWords, incremental += program.incremental;
    EXPECT_GT(withWords, 50);
    EXPECT_GT(150 - withWords, 10);
    EXPECT_GT(incremental, 50);
}

// G10 L1 (with G43), L2 and L20 anywhere among the moves run as in rs274;
// a G10 L10 anywhere is refused at its line before the first move.
TEST_F(RunThreadClassesAgainstRs274, G10AnywhereRunsAsRs274OrIsRefusedBeforeTheFirstMove) {
    AtFeedSpeed();
    const auto table = environment_.root() / "tools.tbl";
    mivra::test::WriteFileBytes(table, "T1 P1 D0.02\nT2 P2 D0.03\n");
    const ClassPrograms drawn = Draw(ProgramClass::G10AnyPlace, 1, 100, table.string());
    EXPECT_EQ(RunAll(drawn, "G10 program"), 0);
    int refused = 0, applied = 0;
    for (const RandomProgram& program : drawn.programs) refused += program.refusedLine ? 1 : 0, applied += program.g10;
    EXPECT_GT(refused, 12);
    EXPECT_GT(applied, 60);
}

// G81, G83 and G73 under G98 and G99 retract as rs274 retracts.
TEST_F(RunThreadClassesAgainstRs274, CannedCyclesUnderG98AndG99MoveAsRs274Moves) {
    AtFeedSpeed();
    const ClassPrograms drawn = Draw(ProgramClass::CannedCycle, 1, 150);
    EXPECT_EQ(RunAll(drawn, "cycle program"), 0);
}

// After a tool change the machine goes back to where the program was
// before the next motion: the arc and the feed after it start there.
TEST_F(RunThreadClassesAgainstRs274, ToolChangesFollowedByArcsMoveAsRs274Moves) {
    AtFeedSpeed();
    const auto table = environment_.root() / "tools.tbl";
    std::string tools;
    for (int tool = 1; tool <= 9; ++tool)
        tools += "T" + std::to_string(tool) + " P" + std::to_string(tool) + " D0.02\n";
    mivra::test::WriteFileBytes(table, tools);
    const ClassPrograms drawn = Draw(ProgramClass::ToolChangeThenArc, 1, 60, table.string());
    EXPECT_EQ(RunAll(drawn, "tool change program"), 0);
}

// A program run after one that set the offsets of coordinate system 1
// (G10 L2) moves as rs274 moves the two read as one: the pre-check and the
// run both start from the offsets left.
TEST_F(RunThreadClassesAgainstRs274, ProgramsAfterAProgramThatSetOffsetsMoveAsRs274Moves) {
    AtFeedSpeed();
    std::vector<RandomProgram> programs;
    std::vector<std::string> offsets, texts;
    for (uint32_t seed = 1001; programs.size() < 100; ++seed) {
        RandomProgram program = mivra::test::MakeRandomProgram(seed);
        if (program.refusedLine) continue;
        // The offsets in the program's own units, set on its first line's.
        const std::string units = program.text.substr(0, 3);
        const double scale = units == "G21" ? 25.4 : 1.0;
        char line[80];
        std::snprintf(line, sizeof line, "%s G90\nG10 L2 P1 X%.4f Y%.4f\n", units.c_str(),
                      (-0.5 + (seed % 11) * 0.1) * scale, (-0.5 + (seed % 7) * 0.15) * scale);
        offsets.push_back(line);
        texts.push_back(offsets.back() + program.text);
        programs.push_back(program);
    }
    const std::vector<ReferenceRun> references = ReferenceRuns(texts);
    int failed = 0;
    for (size_t i = 0; i < programs.size() && failed < 3; ++i) {
        ProcessInterpreter().Reset();
        ASSERT_TRUE(runner_.RunProgram(offsets[i] + "M2\n"));
        Serve();
        ASSERT_EQ(runner_.RunError(), "");
        if (!RunAndCompare(programs[i], references[i], "program after offsets " + std::to_string(i + 1))) ++failed;
    }
    EXPECT_EQ(failed, 0);
}

// O-word programs of 1,001 to 3,600 labels (numbered loops, conditions and
// a subroutine's calls with labels of their own) run on the run thread to
// their end, moving as rs274 moves them: twelve programs in three parts.
class ManyLabelsAgainstRs274 : public RunThreadClassesAgainstRs274 {
protected:
    void RunPart(uint32_t part) {
        AtFeedSpeed();
        std::vector<RandomProgram> programs;
        std::vector<std::string> texts;
        for (uint32_t seed = 1 + 4 * part; seed <= 4 + 4 * part; ++seed) {
            const OwordProgram drawn = mivra::test::ManyLabels(seed);
            EXPECT_GT(drawn.labels, 1000);
            RandomProgram program;
            program.text = drawn.text;
            programs.push_back(program);
            texts.push_back(drawn.text);
        }
        const std::vector<ReferenceRun> references = ReferenceRuns(texts);
        int failed = 0;
        for (size_t i = 0; i < programs.size() && failed < 3; ++i) {
            ProcessInterpreter().Reset();
            const std::string what = "many-label program " + std::to_string(1 + 4 * part + i);
            if (!RunAndCompare(programs[i], references[i], what)) ++failed;
        }
        EXPECT_EQ(failed, 0);
    }
};

TEST_F(ManyLabelsAgainstRs274, RunAsRs274RunsThemFirstPart) {
    RunPart(0);
}
TEST_F(ManyLabelsAgainstRs274, RunAsRs274RunsThemSecondPart) {
    RunPart(1);
}
TEST_F(ManyLabelsAgainstRs274, RunAsRs274RunsThemThirdPart) {
    RunPart(2);
}

// A label defined a second time is refused at that line, naming the first
// definition, before the run's first move; rs274 refuses the same line.
TEST_F(RunThreadClassesAgainstRs274, ALabelDefinedTwiceIsRefusedBeforeTheFirstMove) {
    AtFeedSpeed();
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        const OwordProgram drawn = mivra::test::DuplicateLabel(seed);
        const std::string what = "duplicate-label program " + std::to_string(seed);
        const ReferenceRun reference = Reference(drawn.text);
        ASSERT_TRUE(reference.refused) << what << "\n" << drawn.text;
        EXPECT_EQ(std::atoi(reference.error.c_str()), drawn.duplicateLine) << what << ": " << reference.error;
        EXPECT_NE(reference.error.find("duplicate O-word label"), std::string::npos) << reference.error;
        // The label the second definition names, from its line.
        size_t at = 0;
        for (int line = 1; line < drawn.duplicateLine; ++line) at = drawn.text.find('\n', at) + 1;
        const std::string label = drawn.text.substr(at + 1, drawn.text.find(' ', at) - at - 1);
        RandomProgram program;
        program.text = drawn.text;
        program.refusedLine = drawn.duplicateLine;
        ProcessInterpreter().Reset();
        EXPECT_TRUE(RunAndCompare(
            program, ReferenceRun{}, what,
            "duplicate O-word label o" + label + ": defined first at line " + std::to_string(drawn.firstLine)));
    }
}

// Programs met in the field, one of each class, as rs274 moves them: a
// nearly full arc (359.93 degrees, radius 1.439 in), "G91 G28 Z0.2" after a
// cut, an arc and a feed right after a tool change, a G83 under G98 from
// above R.
TEST_F(RunThreadClassesAgainstRs274, ProgramsFromTheFieldMoveAsRs274Moves) {
    const char* const programs[] = {
        "G20 G90 F60\nG00 Z0.1\nG00 X5.8261 Y3.8216\nG01 Z-0.01\nG03 X5.8248 Y3.8206 I-0.8261 J1.1784\nG00 Z0.1\nM2\n",
        "G20 G90 F30\nG00 X3 Y2 Z0.1\nG01 Z-0.05\nG01 X4\nG91 G28 Z0.2\nG90\nM2\n",
        "G20 G90 F30\nG00 X3 Y3 Z0.1\nG01 Z-0.05\nT2 M6\nG03 X3 Y3 I0.2 J0\nG01 X4\nG00 Z0.1\nM2\n",
        "G20 G90 F20\nG00 X1 Y1 Z0.3\nG98 G83 X2 Y2 Z-0.2 R0.1 Q0.05\nX3 Y2\nG80\nM2\n",
    };
    AtFeedSpeed();
    const auto table = environment_.root() / "tools.tbl";
    mivra::test::WriteFileBytes(table, "T1 P1 D0.02\nT2 P2 D0.03\n");
    std::vector<std::string> texts(std::begin(programs), std::end(programs));
    const std::vector<ReferenceRun> references = ReferenceRuns(texts, table.string());
    for (size_t i = 0; i < texts.size(); ++i) {
        ProcessInterpreter().Reset();
        RandomProgram program;
        program.text = texts[i];
        EXPECT_TRUE(RunAndCompare(program, references[i], "field program " + std::to_string(i + 1)));
    }
}

}  // namespace
