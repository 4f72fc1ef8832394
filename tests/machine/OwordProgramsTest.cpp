// O-word programs of every length against rs274: more labels than a table of
// a thousand held (numbered loops, conditions and subroutines, drawn from
// seeds), a label defined twice (refused at its second definition, naming
// the first), labels a subroutine and the main program share (allowed); a
// loop of 240,000 passes runs to its end, and a runaway still ends within
// its budget, in the interpreter and in the run's pre-check.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/machine/InterpreterDriver.h"
#include "app/machine/RunPreCheck.h"
#include "tests/machine/OwordProgramWriter.h"
#include "tests/machine/Rs274Reference.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::DuplicateLabel;
using mivra::test::ManyLabels;
using mivra::test::OwnRun;
using mivra::test::OwordProgram;
using mivra::test::ReferenceMove;
using mivra::test::ReferenceRun;

// Our moves equal rs274's, in order, within its printed digits.
void ExpectSameMoves(const std::vector<ReferenceMove>& reference, const std::vector<ReferenceMove>& own,
                     const std::string& what) {
    ASSERT_EQ(own.size(), reference.size()) << what;
    for (size_t i = 0; i < own.size(); ++i) {
        const ReferenceMove& r = reference[i];
        const ReferenceMove& o = own[i];
        const double tolerance = r.tolerance + 1e-9;
        ASSERT_TRUE(r.kind == o.kind && std::fabs(r.x - o.x) <= tolerance && std::fabs(r.y - o.y) <= tolerance &&
                    std::fabs(r.z - o.z) <= tolerance)
            << what << ": move " << i << " rs274 " << r.kind << " " << r.x << " " << r.y << " " << r.z << ", ours "
            << o.kind << " " << o.x << " " << o.y << " " << o.z;
    }
}

class OwordPrograms : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& text) {
        const auto path = environment_.root() / name;
        mivra::test::WriteFileBytes(path, text);
        return path.string();
    }
    // The program's moves from rs274, or a skip when it is not installed.
    bool Reference(const std::string& path, ReferenceRun* run) {
        if (rs274_.empty()) return false;
        EXPECT_TRUE(mivra::test::RunRs274(rs274_, path, run)) << run->error;
        return true;
    }

    mivra::test::TestEnvironment environment_;
    const std::string rs274_ = mivra::test::FindRs274();
};

// The pre-check of a run from the origin on a desk that holds the programs.
RunPreCheckResult PreCheck(const std::string& program) {
    MachineTravel travel;
    for (int axis = 0; axis < 3; ++axis) {
        travel.min[axis] = -100000;
        travel.max[axis] = 100000;
    }
    return PreCheckRun(program, RunPreCheckSetup{}, travel);
}

}  // namespace

TEST_F(OwordPrograms, MoreThanAThousandLabelsRunAsRs274RunsThem) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        const OwordProgram program = ManyLabels(seed);
        const std::string what = "seed " + std::to_string(seed) + " (" + std::to_string(program.labels) + " labels)";
        const std::string path = Write("labels" + std::to_string(seed) + ".ngc", program.text);
        const OwnRun own = mivra::test::RunOwnInterpreter(path);
        EXPECT_TRUE(own.done) << what << ": " << InterpErrorReason(own.lastCode) << " at line " << own.lineNumber;
        EXPECT_GT(own.moves.size(), static_cast<size_t>(program.labels)) << what;
        EXPECT_LT(PreCheck(program.text).line, 0) << what;
        ReferenceRun reference;
        if (!Reference(path, &reference)) continue;
        ASSERT_FALSE(reference.refused) << what << ": " << reference.error;
        ExpectSameMoves(reference.moves, own.moves, what);
    }
    if (rs274_.empty()) GTEST_SKIP() << "rs274 (package linuxcnc-uspace) is not installed: run, not compared";
}

// The class of a 3,571-loop program of 50,000 lines, as one program.
TEST_F(OwordPrograms, ThreeThousandFiveHundredNumberedLoopsRunToTheEnd) {
    std::string text = "G20 G90 F60\nG00 Z0.1\n";
    for (int k = 0; k < 3571; ++k) {
        const std::string o = "o" + std::to_string(1000 + k);
        text += "#1 = 0\n" + o + " while [#1 LT 2]\nG01 X[#1 * 0.001] Y" + std::to_string((k % 100) * 0.01) +
                "\n#1 = [#1 + 1]\n" + o + " endwhile\n";
    }
    text += "M2\n";
    const std::string path = Write("loops3571.ngc", text);
    const OwnRun own = mivra::test::RunOwnInterpreter(path);
    ASSERT_TRUE(own.done) << InterpErrorReason(own.lastCode) << " at line " << own.lineNumber;
    EXPECT_EQ(own.moves.size(), 1u + 3571u * 2u);
    ReferenceRun reference;
    if (!Reference(path, &reference)) GTEST_SKIP() << "rs274 (package linuxcnc-uspace) is not installed";
    ExpectSameMoves(reference.moves, own.moves, "3,571 loops");
}

// A label defined on a second line is refused there, naming the first, as
// rs274 refuses it; what ran before moved as rs274 moved.  The run's
// pre-check refuses it before the first move.
TEST_F(OwordPrograms, ALabelDefinedTwiceIsRefusedAtItsSecondDefinition) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        const OwordProgram program = DuplicateLabel(seed);
        const std::string what = "seed " + std::to_string(seed) + "\n" + program.text;
        const std::string path = Write("duplicate" + std::to_string(seed) + ".ngc", program.text);
        auto interpreter = std::make_unique<Interpreter>();
        ProgramRun run;
        EXPECT_FALSE(InterpretProgram(*interpreter, path.c_str(), &run)) << what;
        delete run.records;
        EXPECT_EQ(run.lastCode, NCE_DUPLICATE_OWORD) << what;
        EXPECT_EQ(run.lineNumber, program.duplicateLine) << what;
        const std::string reason = interpreter->interp_error_reason(run.lastCode);
        EXPECT_NE(reason.find("duplicate O-word label o"), std::string::npos) << reason;
        EXPECT_NE(reason.find("defined first at line " + std::to_string(program.firstLine)), std::string::npos)
            << what << reason;
        const RunPreCheckResult checked = PreCheck(program.text);
        EXPECT_EQ(checked.line + 1, program.duplicateLine) << what;
        EXPECT_EQ(checked.reason, reason) << what;
        ReferenceRun reference;
        if (!Reference(path, &reference)) continue;
        ASSERT_TRUE(reference.refused) << what;
        EXPECT_EQ(std::atoi(reference.error.c_str()), program.duplicateLine) << what << reference.error;
        EXPECT_NE(reference.error.find("duplicate O-word label"), std::string::npos) << reference.error;
        ExpectSameMoves(reference.moves, mivra::test::RunOwnInterpreter(path).moves, what);
    }
    if (rs274_.empty()) GTEST_SKIP() << "rs274 (package linuxcnc-uspace) is not installed: refused, not compared";
}

// A finite loop of 240,000 passes (720,000 moves, beyond a budget that
// counted moves) runs to its end under the default budget, in the
// interpreter and in the run's pre-check.
TEST_F(OwordPrograms, AFiniteLoopOf240000PassesRuns) {
    const std::string text =
        "G20 G90 F60\n#1 = 0\no100 while [#1 LT 240000]\nG01 X[[#1 MOD 2] * 0.01]\nG01 Y[[#1 MOD 3] * 0.01]\n"
        "G01 Z[[#1 MOD 5] * -0.001]\n#1 = [#1 + 1]\no100 endwhile\nM2\n";
    const std::string path = Write("passes.ngc", text);
    const OwnRun own = mivra::test::RunOwnInterpreter(path);
    ASSERT_TRUE(own.done) << InterpErrorReason(own.lastCode) << " at line " << own.lineNumber;
    EXPECT_EQ(own.moves.size(), 720000u);
    const RunPreCheckResult checked = PreCheck(text);
    EXPECT_LT(checked.line, 0) << checked.reason;
    ReferenceRun reference;
    if (!Reference(path, &reference)) GTEST_SKIP() << "rs274 (package linuxcnc-uspace) is not installed";
    EXPECT_FALSE(reference.refused) << reference.error;
    ExpectSameMoves(reference.moves, own.moves, "240,000 passes");
}

// An endless loop, moving or not, still ends within the default budget:
// the pre-check refuses it with its line.
TEST_F(OwordPrograms, ARunawayLoopStillEndsWithinItsBudget) {
    const char* const programs[] = {
        "G20 G90\no100 while [1]\n#1 = [#1 + 1]\no100 endwhile\nM2\n",
        "G20 G90 F60\no100 while [1]\nG01 X1\nG01 X0\no100 endwhile\nM2\n",
    };
    for (const char* program : programs) {
        const auto start = std::chrono::steady_clock::now();
        const RunPreCheckResult checked = PreCheck(program);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("runaway refused by the pre-check after %.2f s\n", seconds);
        EXPECT_EQ(checked.code, NCE_EXECUTION_BUDGET) << program;
        EXPECT_GE(checked.line, 1) << program;
        EXPECT_LE(checked.line, 3) << program;
        EXPECT_EQ(checked.reason, InterpErrorReason(NCE_EXECUTION_BUDGET));
        // The default budget's time and a loaded machine's slack.
        EXPECT_LT(seconds, 30.0) << program;
    }
}
