// mvtool voronoi: the forced insulation of a Gerber layer, counted and drawn.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/mvtool/RunMvtool.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::OutputValue;
using mivra::test::Result;
using mivra::test::RunMvtool;
using mivra::test::TestEnvironment;

// The cell and edge counts are checked by lower bounds only, while the one polygon and the one
// path must match exactly.
TEST(VoronoiCommand, TwoPadsGiveOnePathBetweenThem) {
    TestEnvironment env;
    const std::string svg = (env.root() / "pads.svg").string();
    const std::string pads = mivra::test::TestDataPath("toolpath/two-pads.gbr").string();
    Result result = RunMvtool("voronoi " + pads + " --tool-mil 16 " + svg);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(OutputValue(result.output, "polygons"), 1);
    EXPECT_GT(OutputValue(result.output, "cells"), 100);
    EXPECT_GT(OutputValue(result.output, "edges"), 50);
    EXPECT_EQ(OutputValue(result.output, "paths"), 1);
    // The gap between the pads is 0.07 - 0.03 - 0.03 inch wide and about
    // as long as the square pad's side is tall.
    EXPECT_GT(OutputValue(result.output, "length-in"), 0.02);
    // The gap is 0.01 inch wide, so these bounds accept a path along it and reject one that runs
    // on far past the pads or around them.
    EXPECT_LT(OutputValue(result.output, "length-in"), 0.09);
    std::ifstream file(svg);
    std::stringstream text;
    text << file.rdbuf();
    // At least one line has to be drawn: an SVG file with a header alone would fail here.
    EXPECT_NE(text.str().find("<polyline"), std::string::npos);
}

TEST(VoronoiCommand, BadInputSaysWhy) {
    TestEnvironment env;
    const std::string svg = (env.root() / "out.svg").string();
    // The first element is spelled as std::string because a braced list in a range-for needs one
    // common element type.
    for (const std::string& arguments : {std::string("voronoi"), "voronoi missing.gbr " + svg,
                                         "voronoi x.gbr --tool-mil 0 " + svg, "voronoi x.gbr --bad " + svg}) {
        Result result = RunMvtool(arguments);
        EXPECT_EQ(result.exitCode, 1) << arguments;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(result.output.rfind("error ", 0), 0u) << arguments << ": " << result.output;
    }
    // Checked after the loop, so it covers all four refused runs at once.
    EXPECT_FALSE(std::filesystem::exists(svg));
}

}  // namespace
