/*
 * Runs mvtool's isolate command on a board and checks both its report and the SVG it writes. The
 * report is read strictly in order: a line for each tool, then the job count, the concurrency and
 * the time. Failing runs must leave one error line and no SVG. Each test has its own
 * TestEnvironment, whose folder holds the output.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/mvtool/RunMvtool.h"
#include "tests/mvtool/TestFiles.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::Result;
using mivra::test::RunMvtool;
using mivra::test::TestEnvironment;

TEST(IsolateCommand, PrintsEveryToolAndTheJobsAndWritesTheLayers) {
    TestEnvironment env;
    const std::string svg = (env.root() / "board.svg").string();
    Result result = RunMvtool("isolate " + SmallBoardGerber() + " --tools 8,16,32 --workers 2 " + svg);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::istringstream lines(result.output);
    std::string line;
    double lastLength = 0;
    for (const char* tool : {"8", "16", "32"}) {
        ASSERT_TRUE(std::getline(lines, line));
        std::istringstream words(line);
        std::string key, name, contours, lengthKey;
        int count = 0;
        double length = 0;
        // A line with too few words leaves count or length at 0, which the checks below then
        // reject.
        words >> key >> name >> contours >> count >> lengthKey >> length;
        EXPECT_EQ(key + " " + name + " " + contours + " " + lengthKey,
                  std::string("tool ") + tool + " contours length-in");
        EXPECT_GT(count, 0) << line;
        // A wider tool's path lies farther out, so it is longer.
        EXPECT_GT(length, lastLength) << line;
        // Carries this tool's length into the next pass, so the widths in the loop must stay in
        // ascending order.
        lastLength = length;
    }
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "jobs-run 7");  // the copper, three tools, two pairs and the joined copper
    ASSERT_TRUE(std::getline(lines, line));
    // Two workers are an upper limit: whether two jobs ever overlap depends on scheduling, so 1 is
    // accepted too.
    EXPECT_TRUE(line == "max-concurrent 1" || line == "max-concurrent 2") << line;
    ASSERT_TRUE(std::getline(lines, line));
    // The time differs from run to run, so only the key is compared.
    EXPECT_EQ(line.rfind("wall-ms ", 0), 0u) << line;

    std::ifstream written(svg);
    std::stringstream text;
    text << written.rdbuf();
    for (const char* id : {"id=\"copper\"", "id=\"tool-T1\"", "id=\"tool-T2\"", "id=\"tool-T3\""})
        EXPECT_NE(text.str().find(id), std::string::npos) << id;
}

TEST(IsolateCommand, FailuresPrintOneErrorLineAndWriteNothing) {
    TestEnvironment env;
    const std::string svg = (env.root() / "out.svg").string();
    const std::string notes = (env.root() / "notes.gbr").string();
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // mvtool opens the file.
    std::ofstream(notes) << "not a layer\n";
    for (const std::string& arguments :
         {"isolate " + (env.root() / "absent.gbr").string() + " --tools 8 " + svg,
          "isolate " + notes + " --tools 8 " + svg, "isolate " + SmallBoardGerber() + " " + svg,
          "isolate " + SmallBoardGerber() + " --tools 8,x " + svg,
          "isolate " + SmallBoardGerber() + " --tools 8 --workers 0 " + svg,
          // T1 outside the insulation widths the paths are computed for
          "isolate " + SmallBoardGerber() + " --tools 0.6 " + svg,
          "isolate " + SmallBoardGerber() + " --tools 251,300 " + svg}) {
        Result result = RunMvtool(arguments);
        EXPECT_EQ(result.exitCode, 1) << arguments;
        EXPECT_EQ(result.output.rfind("error ", 0), 0u) << result.output;
        EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
        // All cases name the same SVG, so one written by an early case would make the later ones
        // fail here too.
        EXPECT_FALSE(std::filesystem::exists(svg)) << arguments;
        // Only the two width cases must name the allowed range: 0.6 lies below 2.95 and 251 above
        // 250.
        if (arguments.find("--tools 0.6 ") != std::string::npos || arguments.find("--tools 251") != std::string::npos) {
            EXPECT_NE(result.output.find("(2.95 mil to 250.00 mil)"), std::string::npos) << result.output;
        }
    }
}

}  // namespace
