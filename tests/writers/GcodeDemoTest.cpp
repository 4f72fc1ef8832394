/*
 * Runs the gcode-demo command and has LinuxCNC's rs274 interpret the program it writes. The end
 * points of the feed moves are collected twice, once from the program text and once from the calls
 * rs274 prints, and are then compared in order. Both readers must therefore leave out rapid moves
 * and yield one point for each feed. Further tests cover a machine without rs274 and the error
 * line for bad arguments.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/machine/Rs274Reference.h"
#include "tests/support/CommandRun.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

// Shared by the skip and by the test that searches for it in the output, so the two texts cannot
// differ.
const char* const kRs274Missing =
    "LinuxCNC's rs274 is not installed (package linuxcnc-uspace, scripts/install-deps.sh --test)";

using ShellRun = mivra::test::CommandResult;
using mivra::test::RunCommand;

// The quotes keep a path with spaces together as one shell argument.
std::string QuotedPath(const fs::path& path) {
    return "'" + path.string() + "'";
}

// The rs274 program on PATH.
std::optional<fs::path> FindRs274OnPath() {
    const char* path = std::getenv("PATH");
    // getenv gives null when PATH is unset, and a string must not be built from null.
    std::stringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // An empty entry in PATH stands for the current folder.
        fs::path candidate = fs::path(folder.empty() ? "." : folder) / "rs274";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

struct Point {
    double x, y, z;
};

// End points of the feed moves that a program writes: every line with an
// axis word while G1, G2 or G3 is in force (comments left out).
std::vector<Point> WrittenFeedEnds(const std::string& program) {
    std::vector<Point> ends;
    std::istringstream lines(program);
    std::string line;
    // Position and motion mode carry over from line to line: a line with only Z keeps the last X
    // and Y, and a line without a G word keeps its motion.
    Point at{0, 0, 0};
    int motion = 0;
    static const std::regex word("([A-Z])(-?[0-9.]+)");
    static const std::regex comment("\\([^)]*\\)");
    while (std::getline(lines, line)) {
        // Comment text could hold a capital letter followed by digits, which would be read as a
        // word.
        line = std::regex_replace(line, comment, "");
        bool moved = false;
        for (auto it = std::sregex_iterator(line.begin(), line.end(), word); it != std::sregex_iterator(); ++it) {
            char letter = (*it)[1].str()[0];
            double value = std::stod((*it)[2].str());
            // Codes above 3, such as G17 or G21, leave the motion mode as it is.
            if (letter == 'G' && value <= 3) motion = static_cast<int>(value);
            if (letter == 'X') at.x = value, moved = true;
            if (letter == 'Y') at.y = value, moved = true;
            if (letter == 'Z') at.z = value, moved = true;
        }
        // Added after the whole line is read, so X, Y and Z on one line make a single point.
        if (moved && motion >= 1) ends.push_back(at);
    }
    return ends;
}

// End points of rs274's STRAIGHT_FEED and ARC_FEED calls (program units).
std::vector<Point> InterpretedFeedEnds(const std::string& canon) {
    std::vector<Point> ends;
    static const std::regex call("(STRAIGHT_FEED|ARC_FEED)\\(([^)]*)\\)");
    for (auto it = std::sregex_iterator(canon.begin(), canon.end(), call); it != std::sregex_iterator(); ++it) {
        std::vector<double> values;
        std::stringstream arguments((*it)[2].str());
        std::string value;
        while (std::getline(arguments, value, ',')) values.push_back(std::stod(value));
        if ((*it)[1] == "STRAIGHT_FEED" && values.size() >= 3) ends.push_back({values[0], values[1], values[2]});
        // An arc call lists its end in the plane, its centre and its turns before the end height,
        // so Z is the sixth value. X and Y come first because the program selects G17.
        if ((*it)[1] == "ARC_FEED" && values.size() >= 6) ends.push_back({values[0], values[1], values[5]});
    }
    return ends;
}

TEST(GcodeDemo, Rs274ReadsEveryProgramAndFeedsToTheWrittenPoints) {
    std::optional<fs::path> rs274 = FindRs274OnPath();
    if (!rs274) GTEST_SKIP() << kRs274Missing;
    mivra::test::TestEnvironment env;
    for (const char* units : {"", " --mm"}) {
        fs::path program = env.root() / (std::string("demo") + (*units ? "_mm" : "") + ".GNC");
        ShellRun demo = RunCommand(std::string(MVTOOL_PATH) + " gcode-demo " + QuotedPath(program) + units);
        ASSERT_EQ(demo.exitCode, 0) << demo.output;
        EXPECT_TRUE(std::regex_search(demo.output, std::regex("^file .*\nlines [0-9]+\nbytes [0-9]+\n$")))
            << demo.output;
        std::string text = mivra::test::ReadFileBytes(program);
        EXPECT_NE(text.find(*units ? "N2 G21\r\n" : "N2 G20\r\n"), std::string::npos);
        for (const char* form : {"\r\nG17 G40 G80\r\n", " R", " R-", " I", " G2 ", " G3 ", "M06", "( **END** )"})
            EXPECT_NE(text.find(form), std::string::npos) << form;

        const mivra::test::Rs274Output canon = mivra::test::RunRs274Output(rs274->string(), program.string());
        EXPECT_EQ(canon.exitCode, 0) << canon.text;
        // Matches both Error and error.
        EXPECT_EQ(canon.text.find("rror"), std::string::npos) << canon.text;
        std::vector<Point> written = WrittenFeedEnds(text);
        std::vector<Point> interpreted = InterpretedFeedEnds(canon.text);
        // The loop below indexes both lists by one size, so a mismatch has to stop the test here.
        ASSERT_EQ(interpreted.size(), written.size()) << canon.text;
        // Keeps two nearly empty lists from passing as equal.
        ASSERT_GT(written.size(), 10u);
        // rs274 prints 4 decimals of what was written with 5.
        for (size_t i = 0; i < written.size(); ++i) {
            // Rounding to 4 decimals moves a value by up to 5e-5; the rest allows for
            // floating-point error.
            EXPECT_NEAR(interpreted[i].x, written[i].x, 6e-5) << units << " move " << i;
            EXPECT_NEAR(interpreted[i].y, written[i].y, 6e-5) << units << " move " << i;
            EXPECT_NEAR(interpreted[i].z, written[i].z, 6e-5) << units << " move " << i;
        }
    }
}

// Starts this same test program again through its own process number, since /proc/self would name
// the child instead. The exit code is 0 because GoogleTest does not count a skip as a failure.
TEST(GcodeDemo, MissingRs274SkipsWithAMessage) {
    // The reference test run by itself with nothing on PATH.
    ShellRun run = RunCommand("PATH=/nonexistent /proc/" + std::to_string(getpid()) +
                              "/exe --gtest_filter=GcodeDemo.Rs274ReadsEveryProgramAndFeedsToTheWrittenPoints 2>&1");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("[  SKIPPED ]"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(kRs274Missing), std::string::npos) << run.output;
}

TEST(GcodeDemo, FailuresPrintOneErrorLine) {
    mivra::test::TestEnvironment env;
    for (std::string arguments : {std::string(""), std::string("a.GNC --inch"), std::string("a.GNC b.GNC"),
                                  QuotedPath(env.root() / "missing" / "demo.GNC")}) {
        // Standard error is dropped, so the error line must come on standard output.
        ShellRun run = RunCommand(std::string(MVTOOL_PATH) + " gcode-demo " + arguments + " 2>/dev/null");
        EXPECT_EQ(run.exitCode, 1) << arguments;
        EXPECT_EQ(run.output.rfind("error ", 0), 0u) << arguments << ": " << run.output;
    }
    // The failed run must not have created the folder.
    EXPECT_FALSE(fs::exists(env.root() / "missing"));
}

}  // namespace
