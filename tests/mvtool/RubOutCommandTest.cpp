/*
 * Runs the rubout command on a small board and reads its output in the order it is printed: one
 * line per tool, then the rubbed-out area and the covered part of it. The SVG must then hold one
 * element for the area and one per slot. Bad arguments must end in exit code 1 and an error line,
 * with no SVG left behind.
 */
#include <gtest/gtest.h>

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

TEST(RubOutCommand, PrintsEverySlotTheAreaAndItsCoverageAndWritesTheLayers) {
    TestEnvironment env;
    const std::string svg = (env.root() / "board.svg").string();
    Result result = RunMvtool("rubout " + SmallBoardGerber() + " --isolation 8 --rubout 62,16,32 --full " + svg);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // One stream is read throughout: the loop takes exactly three lines, so the area must be the
    // next word after them.
    std::istringstream lines(result.output);
    std::string line;
    // The tools are given as 62,16,32 but must be reported from the smallest to the largest.
    for (const char* tool : {"16", "32", "62"}) {
        ASSERT_TRUE(std::getline(lines, line));
        std::istringstream words(line);
        std::string slot, index, toolKey, name, pathsKey, lengthKey;
        int paths = 0;
        double length = 0;
        words >> slot >> index >> toolKey >> name >> pathsKey >> paths >> lengthKey >> length;
        EXPECT_EQ(slot + " " + toolKey + " " + name + " " + pathsKey + " " + lengthKey,
                  std::string("slot tool ") + tool + " paths length-in");
        EXPECT_GT(paths, 0) << line;
        EXPECT_GT(length, 0) << line;
    }
    double area = 0, covered = 0;
    std::string key;
    ASSERT_TRUE(lines >> key >> area);
    EXPECT_EQ(key, "area-in2");
    ASSERT_TRUE(lines >> key >> covered);
    EXPECT_EQ(key, "covered-in2");
    // The area is the whole layer; all of it but the copper and the narrow
    // isolation band is covered.
    EXPECT_GT(area, 0.15);
    // Covered area beyond the whole would mean that overlapping passes, or cuts outside the layer,
    // were counted.
    EXPECT_LE(covered, area);
    EXPECT_GT(covered, area * 0.9);

    std::ifstream written(svg);
    std::stringstream text;
    text << written.rdbuf();
    for (const char* id : {"id=\"rubout-area\"", "id=\"slot-0\"", "id=\"slot-1\"", "id=\"slot-2\""})
        EXPECT_NE(text.str().find(id), std::string::npos) << id;
}

TEST(RubOutCommand, FailuresPrintOneErrorLineAndWriteNothing) {
    TestEnvironment env;
    const std::string svg = (env.root() / "out.svg").string();
    const std::string missing = (env.root() / "missing.gbr").string();
    // In turn: an absent file, no isolation width, a tool list with a word in it, no tool list.
    for (const std::string& arguments : {"rubout " + missing + " --isolation 8 --rubout 16 " + svg,
                                         "rubout " + SmallBoardGerber() + " --rubout 16 " + svg,
                                         "rubout " + SmallBoardGerber() + " --isolation 8 --rubout 16,x " + svg,
                                         "rubout " + SmallBoardGerber() + " --isolation 8 " + svg}) {
        Result result = RunMvtool(arguments);
        EXPECT_EQ(result.exitCode, 1) << arguments;
        EXPECT_EQ(result.output.rfind("error ", 0), 0u) << result.output;
        // Checked after each run, as the runs share one path and a file left by one would be
        // blamed on the next.
        EXPECT_FALSE(std::filesystem::exists(svg)) << arguments;
    }
}

}  // namespace
