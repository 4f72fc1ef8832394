// Group results: each aperture's checks counted into PASS, FAIL and N/E,
// the member that stands for a group, the nine cell texts, the volume line,
// and the number formats under a comma-decimal locale.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "app/stencil/GroupResults.h"
#include "tests/stencil_report/HandMadeAnalysis.h"
#include "tests/support/CommaLocale.h"

using namespace StencilReport;
using mivra::test::ContourOutcome;
using mivra::test::MakeContour;

namespace {

// Builds small analyses with MakeContour and follows them through the report's text path:
// ClassifyContour decides which checks are usable, CountResults tallies them, and ResultText,
// GroupCellTexts and TotalVolumeText turn tallies and statistics into strings. Groups hold indices
// into the analysis's contours, so a contour's position must match the index stored for it. The
// number formats are tested separately, because the cell and volume texts depend on them.
TEST(GroupResultsTest, CountsAndResultTextsOfGroups) {
    const ContourOutcome pass;
    // The result code alone takes the area check away, although the ratio and its pass flag look
    // good; the aspect check still fails.
    const ContourOutcome aspectFailNoArea{ResultNotEvaluated, 1.0, true, 1.0, false};
    const ContourOutcome noArea{ResultPass, NAN, true, 2.0, true};
    const ContourOutcome areaFail{ResultAreaRatioFail, 0.5, false, 2.0, true};
    // An excluded contour enters no count, not even the total, so a group of two such members
    // reports a total of 0.
    const ContourOutcome excluded{ResultExcluded, 1.0, true, 2.0, true};
    // A negative ratio is unusable and counts as missing, whatever its pass flag says.
    const ContourOutcome negativeRatio{ResultPass, -0.1, true, 2.0, true};
    const struct {
        std::vector<ContourOutcome> members;
        // Pass, fail and notEvaluated add up to the total, while missing may overlap fail. In the
        // last case 1 + 2 + 1 = 4, and missing is 2 because one failing member also lacks its area
        // check.
        ResultCounts counts;  // total, pass, fail, notEvaluated, missing, areaFail, aspectFail
        // A known failure decides the first line, then any missing check, then PASS. The N/E line
        // appears only when something is missing, so an empty group has none.
        const char* text;
    } cases[] = {
        {{aspectFailNoArea}, {1, 0, 1, 0, 1, 0, 1}, "FAIL (1/1)\nN/E 1/1"},
        {{pass, pass, pass}, {3, 3, 0, 0, 0, 0, 0}, "PASS"},
        {{pass, noArea, pass}, {3, 2, 0, 1, 1, 0, 0}, "Not evaluated\nN/E 1/3"},
        {{excluded, excluded}, {0, 0, 0, 0, 0, 0, 0}, "Not evaluated"},
        {{}, {0, 0, 0, 0, 0, 0, 0}, "Not evaluated"},
        {{pass, areaFail, aspectFailNoArea, negativeRatio}, {4, 1, 2, 1, 2, 1, 1}, "FAIL (2/4)\nN/E 2/4"},
    };
    for (const auto& c : cases) {
        Analysis analysis;
        analysis.settings = mivra::test::ReportSettings();
        StencilGroup group;
        for (const ContourOutcome& outcome : c.members) {
            // The index is taken before the contour is appended, so it names the contour added by
            // the next statement.
            group.members.push_back(static_cast<uint32_t>(analysis.contours.size()));
            analysis.contours.push_back(MakeContour(outcome));
        }
        const ResultCounts n = CountResults(analysis, &group.members);
        EXPECT_EQ(std::vector<uint32_t>({n.total, n.pass, n.fail, n.notEvaluated, n.missing, n.areaFail, n.aspectFail}),
                  std::vector<uint32_t>({c.counts.total, c.counts.pass, c.counts.fail, c.counts.notEvaluated,
                                         c.counts.missing, c.counts.areaFail, c.counts.aspectFail}))
            << c.text;
        EXPECT_EQ(ResultText(n), c.text);
        // A null member list counts every contour. Here the group holds them all, so both totals
        // must agree.
        const ResultCounts all = CountResults(analysis, nullptr);
        EXPECT_EQ(all.total, n.total);
    }
}

TEST(GroupResultsTest, ThicknessZeroLeavesBothChecksMissing) {
    Settings settings = mivra::test::ReportSettings(0);
    const ContourChecks checks = ClassifyContour(settings, MakeContour({}));
    EXPECT_FALSE(checks.areaEvaluated);
    EXPECT_FALSE(checks.aspectEvaluated);
    settings.thickness = 0.125;
    Contour infinite = MakeContour({});
    // MakeContour has set both valid flags, so this shows that the values themselves must be
    // finite as well.
    infinite.evaluation.params.areaRatio = INFINITY;
    infinite.aspectRatio = NAN;
    const ContourChecks unusable = ClassifyContour(settings, infinite);
    EXPECT_FALSE(unusable.areaEvaluated);
    EXPECT_FALSE(unusable.aspectEvaluated);
}

TEST(GroupResultsTest, ShownMemberIsTheLowestAreaRatioThenOrderKeyThenIndex) {
    Analysis analysis;
    analysis.settings = mivra::test::ReportSettings();
    const struct {
        double ratio;
        uint32_t orderKey;
        // The area labels the member: it is the index plus one, and the perimeter is twice that,
        // so an area of 3 with a perimeter of 6 identifies member 2.
        double area;
    } members[] = {{0.9, 0, 1}, {0.8, 7, 2}, {0.8, 3, 3}, {0.8, 3, 4}, {NAN, 0, 5}, {1.2, 1, 6}};
    StencilGroup group;
    for (const auto& m : members) {
        Contour c = MakeContour({ResultPass, m.ratio, true, 2.0, true}, m.area, m.area * 2);
        c.orderKey = m.orderKey;
        group.members.push_back(static_cast<uint32_t>(analysis.contours.size()));
        analysis.contours.push_back(c);
    }
    // The lowest aspect ratio is put on a member that is not the shown one, which proves that the
    // ranges cover the whole group.
    analysis.contours[5].aspectRatio = 1.75;
    const GroupStatistics s = ComputeGroupStatistics(analysis, group);
    EXPECT_EQ(s.shownMember, 2);  // order key 3 before 7; index 2 before 3
    EXPECT_EQ(s.shownArea, 3);
    EXPECT_EQ(s.shownPerimeter, 6);
    // Exact comparison is sound because a range limit is one of the input values, not a computed
    // one.
    EXPECT_EQ(s.areaRatioRange.min, 0.8);
    EXPECT_EQ(s.areaRatioRange.max, 1.2);
    EXPECT_EQ(s.aspectRatioRange.min, 1.75);

    // A later member with the same ratio and a smaller key takes over.
    analysis.contours[5].evaluation.params.areaRatio = 0.8;
    // Member 5 now ties at 0.8, and its key 2 comes before the 3 of members 2 and 3.
    analysis.contours[5].orderKey = 2;
    EXPECT_EQ(ComputeGroupStatistics(analysis, group).shownMember, 5);
    // Result 4 keeps a member out of the area part only.
    for (Contour& c : analysis.contours) c.result = ResultNotEvaluated;
    const GroupStatistics none = ComputeGroupStatistics(analysis, group);
    // -1 means that no member has a usable area ratio, so there is nothing to show.
    EXPECT_EQ(none.shownMember, -1);
    EXPECT_FALSE(none.areaRatioRange.set);
    EXPECT_TRUE(none.aspectRatioRange.set);
}

TEST(GroupResultsTest, CellTextsOfARow) {
    Analysis analysis;
    analysis.settings = mivra::test::ReportSettings();
    analysis.contours.push_back(MakeContour({ResultPass, 1.23456, true, 1.6, true}, 0.1234567, 1.5));
    // This contour still has MakeContour's default area and perimeter, yet its row shows N/A for
    // both because no member can stand for the group.
    analysis.contours.push_back(MakeContour({ResultNotEvaluated, NAN, true, NAN, true}));
    // An empty name makes the row number the Shape ID, counted from one: index 0 becomes R001.
    analysis.groups.push_back({0, {0}, 1.25, 0.9, 0, ""});
    // A zero length is enough to turn the whole Dimensions cell into N/A, although the width is
    // usable.
    analysis.groups.push_back({1, {1}, 0, 0.5, 0, "Fiducial"});
    // The second cell stays empty because the pad image is drawn, not written. Dimensions and
    // ratios keep three decimals, while area and perimeter are trimmed.
    const std::array<std::string, kReportColumns> first = {"R001", "",      "1",     "1.250 x 0.900", "0.123457",
                                                           "1.5",  "1.235", "1.600", "PASS"};
    EXPECT_EQ(GroupCellTexts(analysis, 0), first);
    const std::array<std::string, kReportColumns> second = {
        "Fiducial", "", "1", "N/A", "N/A", "N/A", "N/A", "N/A", "Not evaluated\nN/E 1/1"};
    EXPECT_EQ(GroupCellTexts(analysis, 1), second);
}

TEST(GroupResultsTest, NumberFormatsIgnoreTheLocale) {
    mivra::test::CommaLocale comma;
    if (!comma.active()) GTEST_SKIP() << "no comma-decimal locale installed";
    EXPECT_EQ(FormatFixed(2.5, 3, true), "2.5");
    EXPECT_EQ(FormatFixed(2.0, 3, true), "2");
    EXPECT_EQ(FormatFixed(2.0, 3, false), "2.000");
    // Only an exact negative zero loses its sign; -0.0001 rounds to zero but keeps the minus.
    EXPECT_EQ(FormatFixed(-0.0, 2, false), "0.00");
    EXPECT_EQ(FormatFixed(-0.0001, 2, false), "-0.00");
    EXPECT_EQ(FormatFixed(INFINITY, 2, false), "N/A");
    EXPECT_EQ(FormatFixed(-INFINITY, 2, false), "N/A");
    EXPECT_EQ(FormatFixed(NAN, 2, false), "N/A");
    // The largest double has 309 digits before the point, and none may be cut off.
    EXPECT_EQ(FormatFixed(DBL_MAX, 0, false).size(), 309u);
    // Twelve decimals are asked for, but the precision stops at nine.
    EXPECT_EQ(FormatFixed(1.0 / 3, 12, false), "0.333333333");
    // Trimming must touch only a fraction; the last zero of 120 is part of the number.
    EXPECT_EQ(FormatFixed(120, 0, true), "120");
    // A positive volume too small to show is given as below a limit, so that it cannot be mistaken
    // for the true zero of the next check.
    EXPECT_EQ(FormatVolume(0.0004, 3), "<0.001");
    EXPECT_EQ(FormatVolume(0, 3), "0.000");
    EXPECT_EQ(FormatVolume(0.00004, 4), "<0.0001");
    // With five decimals the limit is still 0.0001, only printed one place longer.
    EXPECT_EQ(FormatVolume(0.00004, 5), "<0.00010");
    // The double nearest to 1.2345 lies just below the tie, so it rounds down.
    EXPECT_EQ(FormatVolume(1.2345, 3), "1.234");
    EXPECT_EQ(FormatMeasure(0), "N/A");
    EXPECT_EQ(FormatMeasure(-1), "N/A");
    EXPECT_EQ(FormatMeasure(INFINITY), "N/A");
    EXPECT_EQ(FormatMeasure(5e-7), "<0.000001");
    EXPECT_EQ(FormatMeasure(0.1234567), "0.123457");
    EXPECT_EQ(FormatMeasure(2), "2");
    EXPECT_EQ(FormatThreshold(0.7), "0.7");
    EXPECT_EQ(FormatThreshold(1.5), "1.5");
    EXPECT_EQ(FormatGeneral(-0.0, 9), "0");
    // The second argument counts significant digits, and large values switch to an exponent.
    EXPECT_EQ(FormatGeneral(1234567.891, 4), "1.235e+06");
}

TEST(GroupResultsTest, VolumeLines) {
    // No skip here: the texts must be the same whether or not the comma locale is installed.
    mivra::test::CommaLocale comma;
    Analysis analysis;
    EXPECT_EQ(TotalVolumeText(analysis), "Total aperture volume: N/A (not calculated).");
    // The reasons are tested in order: a volume never calculated is reported before an invalid
    // thickness.
    analysis.volumeCalculated = true;
    EXPECT_EQ(TotalVolumeText(analysis), "Total aperture volume: N/A (invalid stencil thickness).");
    analysis.thicknessValid = true;
    analysis.totalVolume = 1.234;
    analysis.totalVolumeMl = 0.0012;
    EXPECT_EQ(TotalVolumeText(analysis), "Total aperture volume: 1.234 mm\xC2\xB3 (0.0012 ml)");
    analysis.volumeMissing = 3;
    EXPECT_EQ(TotalVolumeText(analysis),
              "Total aperture volume: Partial sum 1.234 mm\xC2\xB3 (0.0012 ml) - incomplete: 3 aperture(s) not "
              "evaluated.");
    // Cleared so that the note on duplicates is seen without the partial-sum wording.
    analysis.volumeMissing = 0;
    analysis.duplicatesOmitted = 2;
    // Both volumes now fall below their display limits, 0.001 for mm³ and 0.0001 for ml.
    analysis.totalVolume = 0.0002;
    analysis.totalVolumeMl = 0.0000002;
    EXPECT_EQ(TotalVolumeText(analysis),
              "Total aperture volume: <0.001 mm\xC2\xB3 (<0.0001 ml) [2 coincident duplicate input(s) omitted]");
}

}  // namespace
