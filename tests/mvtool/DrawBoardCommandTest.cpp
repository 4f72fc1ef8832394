/*
 * Runs mvtool draw-board through RunMvtool and judges it by exit code, printed report and the PNG
 * it writes. Value picks single numbers out of the report, so two pictures can be compared by
 * their counted copper pixels. The drawing tests stop at a failing exit code, since the later
 * checks read a report that a failed run does not give. Each test writes into the folder of its
 * own TestEnvironment.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <string>

#include "tests/mvtool/RunMvtool.h"
#include "tests/mvtool/TestFiles.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::Result;
using mivra::test::RunMvtool;

// Reads the integer after the first "name " in the output, so "elements 12" gives 12. An absent
// name gives -1, which fails the greater-than-zero checks.
long long Value(const std::string& output, const std::string& name) {
    const size_t at = output.find(name + " ");
    return at == std::string::npos ? -1 : std::stoll(output.substr(at + name.size() + 1));
}

}  // namespace

TEST(DrawBoardCommand, DrawsTheLayerFilledAndScalesWithTheZoom) {
    mivra::test::TestEnvironment env;
    const std::string png = (env.root() / "board.png").string();
    Result one = RunMvtool("draw-board " + GerberFile("TwoPads.gbx") + " " + png);
    ASSERT_EQ(one.exitCode, 0) << one.output;
    EXPECT_GT(Value(one.output, "elements"), 0);
    EXPECT_NE(one.output.find("paint-ms "), std::string::npos);
    const long long copper = Value(one.output, "copper-pixels");
    EXPECT_GT(copper, 0);
    // Loaded before the second run writes to the same path, so the printed size is compared with
    // the picture it belongs to.
    QImage image(QString::fromStdString(png));
    ASSERT_FALSE(image.isNull());
    EXPECT_NE(one.output.find("size " + std::to_string(image.width()) + " " + std::to_string(image.height())),
              std::string::npos);
    Result two = RunMvtool("draw-board " + GerberFile("TwoPads.gbx") + " " + png + " --zoom 2");
    ASSERT_EQ(two.exitCode, 0) << two.output;
    // Doubling the zoom doubles the width and height of a filled shape, so its pixels grow by 2 x
    // 2 = 4. Bare outlines would grow only about twofold. Edge pixels do not scale exactly, hence
    // the margin of 0.5.
    const double ratio = static_cast<double>(Value(two.output, "copper-pixels")) / copper;
    EXPECT_NEAR(ratio, 4.0, 0.5);
}

TEST(DrawBoardCommand, RefusesBadArgumentsWithAnError) {
    mivra::test::TestEnvironment env;
    const std::string png = (env.root() / "x.png").string();
    // Covers an absent input, a zoom of zero, a missing output name, a region without --tool and a
    // region of three numbers instead of four.
    for (const std::string& arguments :
         {"draw-board " + (env.root() / "absent.gbr").string() + " " + png,
          "draw-board " + GerberFile("TwoPads.gbx") + " " + png + " --zoom 0",
          "draw-board " + GerberFile("TwoPads.gbx"),
          "draw-board " + GerberFile("TwoPads.gbx") + " " + png + " --region 0,0,10,10",
          "draw-board " + GerberFile("TwoPads.gbx") + " " + png + " --tool 8 --region 0,0,10"}) {
        Result result = RunMvtool(arguments);
        EXPECT_EQ(result.exitCode, 1) << arguments;
        EXPECT_EQ(result.output.rfind("error ", 0), 0u) << result.output;
    }
    EXPECT_FALSE(std::filesystem::exists(png));
}

TEST(DrawBoardCommand, JobLayerDrawsToolPathsAndRegionMarkersOverTheCopper) {
    mivra::test::TestEnvironment env;
    const std::string png = (env.root() / "job.png").string();
    const std::string board = mivra::test::TestDataPath("joblayer/small-board.gbr").string();
    Result plain = RunMvtool("draw-board " + board + " " + png);
    ASSERT_EQ(plain.exitCode, 0) << plain.output;
    // Overwrites the plain picture, which does no harm: the comparison below uses the counts each
    // run printed.
    Result job =
        RunMvtool("draw-board " + board + " " + png + " --tool 8 --region 0,-300,200,-100 --region 300,-200,500,0");
    ASSERT_EQ(job.exitCode, 0) << job.output;
    EXPECT_EQ(Value(job.output, "tool-paths"), 6);
    EXPECT_EQ(Value(job.output, "regions"), 2);
    // The tool paths and the markers add pixels to the copper picture.
    EXPECT_GT(Value(job.output, "copper-pixels"), Value(plain.output, "copper-pixels"));
}
