/*
 * Tests the search that works out an Excellon file's format by reading it with a list of
 * candidates and comparing the holes with a board outline. FindExcellonFormat fills the list with
 * what each candidate gave and returns the index of the best, or -1 when it cannot choose. Small
 * drill files written on the spot cover a plain match, ties, decimal points and the cases without
 * an answer. The last test feeds a detected format back into TDrill and compares the holes with
 * those of a fuller file of the same board.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "app/gerber/Gerber.h"
#include "app/importers/ExcellonFormatSearch.h"
#include "tests/importers/ExcellonTestSupport.h"

using namespace excellon_test;

namespace {

// Holes at file (1, 1) and (3, 2) inches; the outline's extents in the
// board view's frame (Y negated).
LayerExtents Outline() {
    // The order is min X, max X, min Y, max Y, Known. Negating file Y 1 and 2 gives -1 and -2, so
    // the larger file Y becomes the minimum.
    return LayerExtents{1.0, 3.0, -2.0, -1.0, true};
}

}  // namespace

TEST(ExcellonCandidates, SearchOrderAndIndex) {
    const auto candidates = ExcellonCandidates();
    // Two units, three zero modes, integer digits 0 to 5 and decimal digits 1 to 6 make 2 * 3 * 6
    // * 6 = 216.
    ASSERT_EQ(candidates.size(), 216u);
    EXPECT_EQ(candidates[0].Inches, 0);
    EXPECT_EQ(candidates[0].ZeroMode, 0);
    EXPECT_EQ(candidates[0].IntegerDigits, 0);
    EXPECT_EQ(candidates[0].DecimalDigits, 1);
    // inches * 108 + zero mode * 36 + integer * 6 + decimal - 1
    const ExcellonCandidate& c = candidates[108 + 36 + 2 * 6 + 3];
    EXPECT_EQ(c.Inches, 1);
    EXPECT_EQ(c.ZeroMode, 'L');
    EXPECT_EQ(c.IntegerDigits, 2);
    EXPECT_EQ(c.DecimalDigits, 4);
    EXPECT_EQ(candidates.back().ZeroMode, 'T');
    EXPECT_EQ(candidates.back().IntegerDigits, 5);
    EXPECT_EQ(candidates.back().DecimalDigits, 6);
}

TEST_F(ExcellonTest, SearchFindsTheFormatThatMatchesTheOutline) {
    // Neither units nor digits are named here. Read as 1:4 in inches, X10000 is 1.0 and Y20000 is
    // 2.0, which meets the outline.
    const std::string drill = Write("bare.drl", "M48\nT1C0.03\n%\nT1\nX10000Y10000\nX30000Y20000\nM30\n");
    std::vector<ExcellonCandidate> tried;
    const int best = FindExcellonFormat(drill, "", Outline(), tried);
    ASSERT_GE(best, 0);
    const ExcellonCandidate& c = tried[static_cast<size_t>(best)];
    EXPECT_EQ(c.Inches, 1);
    EXPECT_EQ(c.IntegerDigits + c.DecimalDigits, 5);  // no field wider than the numbers
    EXPECT_DOUBLE_EQ(c.MinX, 1.0);
    EXPECT_DOUBLE_EQ(c.MinY, -2.0);
    EXPECT_EQ(c.HoleCount, 2);
    EXPECT_EQ(c.LongestIntegerPart, 5);
}

TEST_F(ExcellonTest, HeaderSetCandidatesTieAndTheLastWins) {
    // METRIC makes the inch and millimetre candidates read alike; the
    // applied one is the last of them, carrying what the header set.
    const std::string drill = Write("metric.drl", "M48\nMETRIC,TZ\nT1C0.8\n%\nT1\nX25400Y25400\nX76200Y50800\nM30\n");
    std::vector<ExcellonCandidate> tried;
    const int best = FindExcellonFormat(drill, "", Outline(), tried);
    ASSERT_GE(best, 108);  // an inch candidate, read in millimetres
    const ExcellonCandidate& c = tried[static_cast<size_t>(best)];
    EXPECT_EQ(c.Inches, 0);
    // TZ says that trailing zeros are kept, so leading ones are dropped, which is 'L'. With three
    // decimals X25400 is 25.4 mm, the outline's 1 inch.
    EXPECT_EQ(c.ZeroMode, 'L');
    double first, last;
    // 108 places earlier stands the millimetre twin with the same zero mode and digits. Both read
    // the same numbers, so the scores must be equal exactly, not just nearly.
    ASSERT_TRUE(ScoreExcellonCandidate(tried[static_cast<size_t>(best - 108)], Outline(), first));
    ASSERT_TRUE(ScoreExcellonCandidate(c, Outline(), last));
    EXPECT_EQ(first, last);
}

TEST_F(ExcellonTest, DecimalPointFilesSkipWideFields) {
    const std::string drill = Write("points.drl", "M48\nT1C0.03\n%\nT1\nX1.0Y1.0\nX3.0Y2.0\nM30\n");
    std::vector<ExcellonCandidate> tried;
    const int best = FindExcellonFormat(drill, "", Outline(), tried);
    ASSERT_GE(best, 0);
    for (const ExcellonCandidate& c : tried) {
        double score;
        // Decimal digits start at 1, so only 0:1 gets a score here, once for each pair of units
        // and zero mode.
        EXPECT_EQ(ScoreExcellonCandidate(c, Outline(), score), c.IntegerDigits + c.DecimalDigits <= 1);
    }
    EXPECT_EQ(tried[static_cast<size_t>(best)].Inches, 1);
}

TEST_F(ExcellonTest, NoExtentsOrNoEndLineKeepsTheFormat) {
    const std::string good = Write("good.drl", "M48\nT1C0.03\n%\nT1\nX10000Y10000\nM30\n");
    const std::string open = Write("open.drl", "M48\nT1C0.03\n%\nT1\nX10000Y10000\n");
    std::vector<ExcellonCandidate> tried;
    EXPECT_EQ(FindExcellonFormat(good, "", LayerExtents{}, tried), -1);
    // The candidates are listed even when there is no outline to score them against.
    EXPECT_EQ(tried.size(), 216u);
    EXPECT_EQ(FindExcellonFormat(open, "", Outline(), tried), -1);
    for (const ExcellonCandidate& c : tried) EXPECT_EQ(c.Success, 0);
    EXPECT_EQ(FindExcellonFormat((env_.root() / "missing.drl").string(), "", Outline(), tried), -1);
}

namespace {

// The outline's extents as the browser passes them: inches, Y negated.
LayerExtents EdgeCuts() {
    constexpr double kDpi = 10000.0;
    const std::string path = mivra::test::TestDataPath("excellon/board-Edge_Cuts.gbr").string();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // EXPECT, not ASSERT, because gtest's ASSERT macros need a function that returns void. The
    // empty extents returned next are not Known, which stops the calling test.
    EXPECT_NE(file, nullptr);
    if (!file) return {};
    Gerber layer(file, kDpi, 0.0, false, false, false, 0, false);
    std::fclose(file);
    return LayerExtents{layer.minX / kDpi, layer.maxX / kDpi, layer.minY / kDpi, layer.maxY / kDpi, !layer.failed};
}

}  // namespace

TEST_F(ExcellonTest, DetectedFormatOfABareKiCadDrillReproducesTheHoles) {
    const struct {
        const char* bare;
        const char* full;
        ExcellonFormat format;  // the full file's digits (its lines name units and zeros)
    } cases[] = {
        {"board-mm-leading-bare.drl", "board-mm-leading.drl", {'L', 3, 3, 1, 0}},
        {"board-mm-trailing-bare.drl", "board-mm-trailing.drl", {'L', 3, 3, 1, 0}},
        {"board-mm-decimal-bare.drl", "board-mm-decimal.drl", {'L', 3, 3, 1, 0}},
        {"board-in-leading-bare.drl", "board-in-leading.drl", {'L', 2, 4, 1, 1}},
        {"board-in-trailing-bare.drl", "board-in-trailing.drl", {'L', 2, 4, 1, 1}},
        {"board-in-decimal-bare.drl", "board-in-decimal.drl", {'L', 2, 4, 1, 1}},
    };
    const LayerExtents outline = EdgeCuts();
    ASSERT_TRUE(outline.Known);
    for (const auto& c : cases) {
        const std::string bare = mivra::test::TestDataPath(std::string("excellon/") + c.bare).string();
        std::vector<ExcellonCandidate> tried;
        const int best = FindExcellonFormat(bare, "", outline, tried);
        ASSERT_GE(best, 0) << c.bare;
        const ExcellonCandidate& found = tried[static_cast<size_t>(best)];
        TDrill detected(bare.c_str(), 0);
        // The holes are compared, not the formats, since different candidates may read a file
        // alike.
        detected.SetFormat(
            ExcellonFormat{found.ZeroMode, found.IntegerDigits, found.DecimalDigits, found.Absolute, found.Inches});
        ASSERT_TRUE(detected.Read()) << c.bare;
        TDrill reference(mivra::test::TestDataPath(std::string("excellon/") + c.full).string().c_str(), 0);
        reference.SetFormat(c.format);
        ASSERT_TRUE(reference.Read()) << c.full;
        const auto a = Holes(detected), b = Holes(reference);
        // Equal counts must hold before the loop, which uses one index for both lists.
        ASSERT_EQ(a.size(), b.size()) << c.bare;
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_NEAR(a[i].X, b[i].X, 1e-5) << c.bare << " hole " << i;
            EXPECT_NEAR(a[i].Y, b[i].Y, 1e-5) << c.bare << " hole " << i;
            EXPECT_NEAR(a[i].EndX, b[i].EndX, 1e-5) << c.bare << " hole " << i;
        }
    }
}
