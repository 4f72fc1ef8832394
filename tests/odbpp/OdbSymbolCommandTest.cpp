// mvtool odb-symbol: the lines it prints and the Gerber file of one flash.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/CommandRun.h"
#include "tests/support/TestEnvironment.h"

namespace mivra::test {
namespace {

// Runs mvtool odb-symbol through the shell and compares what it prints, its exit code and the
// Gerber file it leaves. OdbSymbol builds the command line and splits the output into lines, and
// FileLines reads the written file back. The tests name an output file in their TestEnvironment
// folder and pass it as the last argument, so a failing command can also be checked for having
// written nothing.
struct SymbolRun {
    std::vector<std::string> lines;
    int exitCode;
};

// Standard error is dropped, so only standard output is compared. The arguments reach the shell
// unquoted, so a space separates two arguments.
SymbolRun OdbSymbol(const std::string& arguments) {
    const CommandResult result = RunCommand(std::string(MVTOOL_PATH) + " odb-symbol " + arguments + " 2>/dev/null");
    SymbolRun run{{}, result.exitCode};
    std::istringstream text(result.output);
    for (std::string line; std::getline(text, line);) run.lines.push_back(line);
    return run;
}

// Binary mode keeps the carriage return, which lets each line be checked for a CR LF ending before
// it is stripped. A file that cannot be opened gives no lines.
std::vector<std::string> FileLines(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        EXPECT_EQ(line.back(), '\r');
        line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

TEST(OdbSymbolCommand, PrintsTheApertureAndWritesOneFlash) {
    TestEnvironment env;
    const std::filesystem::path out = env.root() / "rect.gbr";
    const SymbolRun run = OdbSymbol("rect20x10 --orient 1 " + out.string());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"kind 1", "params 2", "dcode 10", "macro none", "primitives 0"}));
    // Orientation 1 swaps the sides: 20 by 10 mils becomes an aperture of 0.01 by 0.02 inch.
    EXPECT_EQ(FileLines(out), (std::vector<std::string>{"%FSLAX26Y26*%", "%MOIN*%", "%IPPOS*%", "G70*", "G75*", "G90*",
                                                        "G01*", "%ADD10R,0.01000X0.02000*%", "G54D10*", "%LPD*%",
                                                        "G01X000000Y000000D02*", "D03*", "M02*"}));
}

TEST(OdbSymbolCommand, MacrosWarningsAndMillimetres) {
    TestEnvironment env;
    const std::filesystem::path out = env.root() / "symbol.gbr";
    struct Case {
        std::string arguments;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"thr60x40x45x4x10 --orient 8 --angle 30",
         {"kind 10", "params 5", "dcode 10", "macro THERMD10", "primitives 4"}},
        {"s_thr100x80x30x4x10 --orient 9 --angle 15",
         {"kind 21", "params 5", "dcode 10", "macro SOPEND10", "primitives 4",
          "diagnostic s_thr D10 normally requires angle=45 and 4 spokes; rendering best effort"}},
        {"hplate2540x1524x762xra254 --mm",
         {"kind 1001", "params 5", "dcode 10", "macro STENCILD10", "primitives 2"}},  // one outline in two pieces
        {"rect2540x1270 --mm", {"kind 1", "params 2", "dcode 10", "macro none", "primitives 0"}},
    };
    for (const Case& c : cases) {
        // Without this, a file left by the previous case would satisfy the existence check below.
        std::filesystem::remove(out);
        const SymbolRun run = OdbSymbol(c.arguments + " " + out.string());
        EXPECT_EQ(run.exitCode, 0) << c.arguments;
        EXPECT_EQ(run.lines, c.lines) << c.arguments;
        EXPECT_TRUE(std::filesystem::exists(out)) << c.arguments;
    }
    // The file left is the last case's. With --mm the numbers are microns: 2540 is 0.1 inch and
    // 1270 is 0.05 inch.
    EXPECT_EQ(FileLines(out)[7], "%ADD10R,0.10000X0.05000*%");
}

TEST(OdbSymbolCommand, FailuresAreErrorsWithoutAFile) {
    TestEnvironment env;
    const std::filesystem::path out = env.root() / "none.gbr";
    struct Case {
        std::string arguments;
        std::vector<std::string> lines;
    };
    // A name that does not parse prints the error alone; el0x10 parses, so its kind and parameter
    // count come out before the refusal.
    const Case cases[] = {
        {"moire10x20", {"error symbol name does not parse: moire10x20"}},
        {"hplate10x20", {"error symbol name does not parse: hplate10x20"}},
        {"el0x10", {"kind 17", "params 2", "diagnostic invalid ellipse D10", "error symbol refused: el0x10"}},
        {"r10 --orient 10", {"error --orient needs a code from 0 to 9"}},
        {"r10 --angle 30", {"error --angle needs --orient"}},
        {"r10 --orient 8 --angle x", {"error --angle needs a number of degrees"}},
        {"r10 --inch", {"error unknown option --inch"}},
    };
    for (const Case& c : cases) {
        const SymbolRun run = OdbSymbol(c.arguments + " " + out.string());
        EXPECT_EQ(run.exitCode, 1) << c.arguments;
        EXPECT_EQ(run.lines, c.lines) << c.arguments;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.arguments;
    }
    const SymbolRun missing = OdbSymbol("r10");
    EXPECT_EQ(missing.exitCode, 1);
    ASSERT_EQ(missing.lines.size(), 1u);
    EXPECT_EQ(missing.lines[0].rfind("error usage: odb-symbol", 0), 0u);
}

}  // namespace
}  // namespace mivra::test
