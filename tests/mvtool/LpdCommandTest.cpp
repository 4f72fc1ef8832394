/*
 * Runs the lpd command on a small Gerber file and holds its printed counts and area to values
 * worked out by hand, then looks at the start of the SVG it wrote. Bad arguments must give exit
 * code 1, a single error line on standard output and no SVG.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>

#include "tests/mvtool/RunMvtool.h"
#include "tests/mvtool/TestFiles.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::OutputValue;
using mivra::test::Result;
using mivra::test::RunMvtool;
using mivra::test::TestEnvironment;

TEST(LpdCommand, PrintsTheWidenedPolygonsAndWritesThem) {
    TestEnvironment env;
    const std::string svg = (env.root() / "pad.svg").string();
    Result result = RunMvtool("lpd " + PadAndRegionGerber() + " --tool-mil 8 " + svg);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(OutputValue(result.output, "polygons"), 2);
    EXPECT_EQ(OutputValue(result.output, "holes"), 0);
    EXPECT_GT(OutputValue(result.output, "arc-sources"), 0);
    // A 20-mil pad and a 100-mil square, each grown by 4 dots.
    const double pi = std::numbers::pi;
    // The 8-mil tool widens by 4: the pad's radius goes from 10 to 14, and the square gains four
    // strips of 100 by 4 and four quarter circles of radius 4. That is 615.8 + 10000 + 1600 +
    // 50.3, about 12266, with 61 either way allowed.
    const double area = pi * 14 * 14 + 100 * 100 + 4 * 100 * 4 + pi * 16;
    EXPECT_NEAR(OutputValue(result.output, "area-dots2"), area, area * 0.005);
    std::ifstream written(svg);
    std::string first;
    std::getline(written, first);
    EXPECT_EQ(first.rfind("<svg", 0), 0u);
}

TEST(LpdCommand, FailuresPrintOneErrorLine) {
    TestEnvironment env;
    const std::string svg = (env.root() / "out.svg").string();
    // An absent file, no tool width, a negative one.
    for (const std::string& arguments :
         {"lpd " + (env.root() / "absent.gbr").string() + " --tool-mil 8 " + svg,
          "lpd " + PadAndRegionGerber() + " " + svg, "lpd " + PadAndRegionGerber() + " --tool-mil -3 " + svg}) {
        Result result = RunMvtool(arguments);
        EXPECT_EQ(result.exitCode, 1) << arguments;
        EXPECT_EQ(result.output.rfind("error ", 0), 0u) << result.output;
        EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
    }
    EXPECT_FALSE(std::ifstream(svg).good()) << "nothing written on failure";
}

}  // namespace
