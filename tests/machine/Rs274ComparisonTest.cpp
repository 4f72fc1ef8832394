// Our interpreter against LinuxCNC's rs274 over programs of the dialect both
// accept (tests/data/machine/rs274) and over the sample programs that the
// LinuxCNC package ships.  End points agree within rs274's printing (4
// decimals in program units) plus 1e-5 inch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/machine/InterpreterSettings.h"
#include "tests/machine/Rs274Reference.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using mivra::test::OwnRun;
using mivra::test::ReferenceMove;
using mivra::test::ReferenceRun;

constexpr double kSlack = 1e-5;  // inch
const char* const kSampleFolder = "/usr/share/doc/linuxcnc/examples/nc_files";

std::vector<std::string> ProgramsIn(const fs::path& folder, bool recursive) {
    std::vector<std::string> programs;
    std::error_code error;
    if (!fs::is_directory(folder, error)) return programs;
    auto take = [&](const fs::directory_entry& entry) {
        if (entry.is_regular_file() && entry.path().extension() == ".ngc") programs.push_back(entry.path().string());
    };
    if (recursive) {
        for (const auto& entry :
             fs::recursive_directory_iterator(folder, fs::directory_options::follow_directory_symlink, error))
            take(entry);
    } else {
        for (const auto& entry : fs::directory_iterator(folder, error)) take(entry);
    }
    std::sort(programs.begin(), programs.end());
    return programs;
}

// Compares the first count moves; returns the number that disagree.
int CompareMoves(const std::vector<ReferenceMove>& ours, const std::vector<ReferenceMove>& theirs, size_t count,
                 const std::string& program) {
    int disagreements = 0;
    for (size_t i = 0; i < count; ++i) {
        const ReferenceMove& a = ours[i];
        const ReferenceMove& b = theirs[i];
        const double tolerance = b.tolerance + kSlack;
        const bool same = a.kind == b.kind && std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
                          std::fabs(a.z - b.z) <= tolerance && (a.kind != 'A' || a.turn == b.turn);
        if (!same && ++disagreements <= 5) {
            ADD_FAILURE() << program << " move " << i << ": ours " << a.kind << " " << a.x << " " << a.y << " " << a.z
                          << " " << a.turn << ", rs274 " << b.kind << " " << b.x << " " << b.y << " " << b.z << " "
                          << b.turn;
        }
    }
    return disagreements;
}

class Rs274Comparison : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        rs274_ = mivra::test::FindRs274();
        if (rs274_.empty()) GTEST_SKIP() << "rs274 (package linuxcnc-uspace) is not installed";
    }
    std::string rs274_;
};

// Programs of the common dialect: both interpret them whole and agree.
class Rs274CommonDialect : public Rs274Comparison {};

TEST_P(Rs274CommonDialect, EndPointsAgree) {
    const std::string program = GetParam();
    ReferenceRun reference;
    ASSERT_TRUE(mivra::test::RunRs274(rs274_, program, &reference));
    ASSERT_FALSE(reference.refused) << reference.error;
    const OwnRun own = mivra::test::RunOwnInterpreter(program);
    ASSERT_TRUE(own.done) << "error " << own.lastCode << " at line " << own.lineNumber;
    ASSERT_EQ(own.moves.size(), reference.moves.size());
    EXPECT_EQ(CompareMoves(own.moves, reference.moves, own.moves.size(), program), 0);
}

// The sample programs of the LinuxCNC package: where both interpret a
// program to its end, the moves agree.  Programs that compensate for the
// tool take its sizes from rs274's tool table; it gets one of zero sizes,
// as ours has.  A program that one or both cannot run to its end (outside
// the common dialect, refused, or a probing move, which ends a load here)
// is skipped with the reason.
class Rs274Samples : public Rs274Comparison {
protected:
    // Tools 0 to 99, all of zero diameter and length.
    std::string ZeroToolTable() {
        const fs::path table = environment_.root() / "zero.tbl";
        std::ofstream file(table);
        for (int tool = 0; tool < 100; ++tool) file << "T" << tool << " P" << tool << " D0 Z0\n";
        return table.string();
    }
    mivra::test::TestEnvironment environment_;
};

TEST_P(Rs274Samples, EndPointsAgreeWhereBothRunToTheEnd) {
    const std::string program = GetParam();
    ReferenceRun reference;
    ASSERT_TRUE(mivra::test::RunRs274(rs274_, program, &reference, ZeroToolTable())) << reference.error;
    const OwnRun own = mivra::test::RunOwnInterpreter(program);
    std::string rs274Error = reference.error.substr(0, reference.error.find('\n'));
    if (!own.done && reference.refused)
        GTEST_SKIP() << "both refuse it: ours " << InterpErrorReason(own.lastCode) << " at line " << own.lineNumber
                     << ", rs274 " << rs274Error;
    if (!own.done)
        GTEST_SKIP() << "outside the common dialect: ours refuses line " << own.lineNumber << " ("
                     << InterpErrorReason(own.lastCode) << ")";
    if (reference.refused) GTEST_SKIP() << "rs274 refuses it: " << rs274Error;
    ASSERT_EQ(own.moves.size(), reference.moves.size());
    EXPECT_EQ(CompareMoves(own.moves, reference.moves, own.moves.size(), program), 0);
}

// Programs of the G-code writers (mvtool gcode-demo, every move and arc form
// in both unit systems): ours interprets them to their end without an error,
// and rs274, when installed, agrees on every end point.
TEST(WriterPrograms, InterpretWithoutAnErrorAndAgreeWithRs274) {
    mivra::test::TestEnvironment environment;
    const std::string rs274 = mivra::test::FindRs274();
    for (const char* units : {"", " --mm"}) {
        const std::string program = (environment.root() / "demo.GNC").string();
        const std::string command = std::string(MIVRA_MVTOOL_PATH) + " gcode-demo " + program + units + " >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const OwnRun own = mivra::test::RunOwnInterpreter(program);
        EXPECT_TRUE(own.done) << units << ": error " << own.lastCode << " at line " << own.lineNumber;
        EXPECT_EQ(own.lastCode, INTERP_EXIT) << units;
        EXPECT_GT(own.moves.size(), 10u) << units;
        // Without rs274 both programs are still interpreted; the test then
        // skips for the comparison it could not make.
        if (rs274.empty()) continue;
        ReferenceRun reference;
        ASSERT_TRUE(mivra::test::RunRs274(rs274, program, &reference));
        ASSERT_FALSE(reference.refused) << reference.error;
        ASSERT_EQ(own.moves.size(), reference.moves.size()) << units;
        EXPECT_EQ(CompareMoves(own.moves, reference.moves, own.moves.size(), program + units), 0);
    }
    if (rs274.empty()) GTEST_SKIP() << "rs274 (package linuxcnc-uspace) is not installed: interpreted, not compared";
}

// The feed and arc end points of the demo program are the points the writers
// were given (machine inches), in the order given, within 1e-5 inch, in both
// unit systems.
TEST(WriterPrograms, FeedPointsAreThePointsWritten) {
    struct Point {
        double x, y;
    };
    const Point written[] = {{0.5, 0.5}, {1.5, 0.5},   {2.0, 1.0},   {1.5, 1.5},   {1.0, 1.0},   {1.0, 0.6},
                             {1.0, 0.6}, {0.25, 0.25}, {1.75, 0.25}, {1.75, 1.75}, {0.25, 1.75}, {0.25, 0.25}};
    mivra::test::TestEnvironment environment;
    for (const char* units : {"", " --mm"}) {
        const std::string program = (environment.root() / "demo.GNC").string();
        const std::string command = std::string(MIVRA_MVTOOL_PATH) + " gcode-demo " + program + units + " >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const OwnRun own = mivra::test::RunOwnInterpreter(program);
        ASSERT_TRUE(own.done) << units;
        size_t next = 0;
        for (const ReferenceMove& move : own.moves) {
            if (move.kind == 'T' || next == std::size(written)) continue;
            if (std::fabs(move.x - written[next].x) <= kSlack && std::fabs(move.y - written[next].y) <= kSlack) ++next;
        }
        EXPECT_EQ(next, std::size(written)) << units << ": point " << next << " was not fed to";
        for (const ReferenceMove& move : own.moves) {
            if (move.kind == 'T') continue;
            const bool onAPoint = std::any_of(std::begin(written), std::end(written), [&](const Point& p) {
                return std::fabs(move.x - p.x) <= kSlack && std::fabs(move.y - p.y) <= kSlack;
            });
            EXPECT_TRUE(onAPoint) << units << ": a feed to " << move.x << " " << move.y << " that was not written";
        }
    }
}

std::string TestName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = fs::path(info.param).stem().string() + "_" + std::to_string(info.index);
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Programs, Rs274CommonDialect,
                         ::testing::ValuesIn(ProgramsIn(fs::path(MIVRA_TEST_DATA_DIR) / "machine" / "rs274", false)),
                         TestName);
INSTANTIATE_TEST_SUITE_P(Samples, Rs274Samples, ::testing::ValuesIn(ProgramsIn(kSampleFolder, true)), TestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Rs274Samples);

}  // namespace
