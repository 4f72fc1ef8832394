/*
 * Mills a small Gerber, one round pad and one square, through mvtool contours and checks the
 * printed counts and lengths together with the SVG written. Expected lengths are worked out from
 * the geometry, and the direction of milling is read from the arc flags in the SVG text. Refused
 * options must give one error line and no file.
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
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::OutputValue;
using mivra::test::Result;
using mivra::test::RunMvtool;
using mivra::test::TestEnvironment;

// Counts part in text. The search goes on one character after each hit, so overlapping hits count
// too: "aa" is twice in "aaa".
size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(ContoursCommand, PrintsTheContoursOfEachPassAndWritesThem) {
    TestEnvironment env;
    const std::string svg = (env.root() / "contours.svg").string();
    const double pi = std::numbers::pi;
    // A 20-mil pad and a 100-mil square; the 8-mil tool runs 4 dots out,
    // a second pass 6 dots further.
    const double first = 2 * pi * 14 + 400 + 2 * pi * 4;
    // An outline moved out by d has the pad's circle with radius 10 + d, and the square's 400 plus
    // rounded corners that make up one circle of radius d. For d = 4 that is about 513.1 dots, for
    // d = 10 about 588.5, so two passes give about 1101.6.
    const double second = 2 * pi * 20 + 400 + 2 * pi * 10;
    struct Case {
        int passes;
        int contours;
        double lengthDots;
    };
    for (const Case& test : {Case{1, 2, first}, Case{2, 4, first + second}}) {
        Result result = RunMvtool("contours " + PadAndRegionGerber() + " --tool-mil 8 --passes " +
                                  std::to_string(test.passes) + " " + svg);
        ASSERT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(OutputValue(result.output, "contours"), test.contours);
        // The count stays 4 with two passes, so only the pad of the first pass is put out as arcs;
        // the other round parts count as lines.
        EXPECT_EQ(OutputValue(result.output, "arcs"), 4) << "the pad of the first pass";
        EXPECT_GT(OutputValue(result.output, "lines"), 4);
        EXPECT_EQ(OutputValue(result.output, "max-depth"), 0);
        // A dot is a thousandth of an inch. The half percent leaves room for curves that are made
        // of short lines.
        EXPECT_NEAR(OutputValue(result.output, "length-in"), test.lengthDots / 1000, test.lengthDots / 1000 * 0.005);
        const std::string written = mivra::test::ReadFileBytes(svg);
        EXPECT_EQ(written.rfind("<svg", 0), 0u);
        // Each contour is a closed path, so the Z that ends a line counts the contours in the
        // file.
        EXPECT_EQ(Occurrences(written, "Z\n"), static_cast<size_t>(test.contours));
    }
}

TEST(ContoursCommand, BottomSideMillsTheOtherWayRound) {
    TestEnvironment env;
    std::string written[2];
    for (int bottom : {0, 1}) {
        const std::string svg = (env.root() / ("side" + std::to_string(bottom) + ".svg")).string();
        Result result = RunMvtool("contours " + PadAndRegionGerber() + " --tool-mil 8 --side " +
                                  (bottom ? "bottom " : "top ") + svg);
        ASSERT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(OutputValue(result.output, "arcs"), 4);
        written[bottom] = mivra::test::ReadFileBytes(svg);
    }
    // The pad's four arcs turn one way on the top and the other on the bottom.
    EXPECT_EQ(Occurrences(written[0], " 0 0 0 ") + Occurrences(written[1], " 0 0 0 "), 4u);
    // The three figures in an SVG arc are rotation, large-arc flag and sweep flag, so the last one
    // is the direction. Four arcs with sweep 0 on one side must face four with sweep 1 on the
    // other; which side has which is left open.
    EXPECT_EQ(Occurrences(written[0], " 0 0 0 "), Occurrences(written[1], " 0 0 1 "));
}

TEST(ContoursCommand, FailuresPrintOneErrorLine) {
    TestEnvironment env;
    const std::string svg = (env.root() / "out.svg").string();
    const std::string absent = (env.root() / "absent.gbr").string();
    // The cases are an absent layer, no tool, a pass count of zero or with a fraction, an unknown
    // side, and an option without its value. In the last one the SVG path appended below lands
    // where the number of passes belongs.
    for (const std::string& options :
         {absent + " --tool-mil 8", PadAndRegionGerber(), PadAndRegionGerber() + " --tool-mil 8 --passes 0",
          PadAndRegionGerber() + " --tool-mil 8 --passes 1.5", PadAndRegionGerber() + " --tool-mil 8 --side left",
          PadAndRegionGerber() + " --tool-mil 8 --passes"}) {
        Result result = RunMvtool("contours " + options + " " + svg);
        EXPECT_EQ(result.exitCode, 1) << options;
        EXPECT_EQ(result.output.rfind("error ", 0), 0u) << result.output;
        EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
    }
    // All cases share one output path, so a file left by any of them shows here.
    EXPECT_FALSE(std::ifstream(svg).good()) << "nothing written on failure";
}

}  // namespace
