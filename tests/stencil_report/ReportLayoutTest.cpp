// The report's page layout: header texts and their order, the project-line
// limit, row heights, shading, result colours, and the pad outline's scale.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/stencil/ReportLayout.h"
#include "tests/stencil_pdf/PdfReferenceTools.h"
#include "tests/stencil_report/DrawnTexts.h"
#include "tests/stencil_report/HandMadeAnalysis.h"
#include "tests/support/CommaLocale.h"

using namespace StencilReport;
using mivra::test::ContourOutcome;
using mivra::test::MakeContour;

namespace {

// Draws headers and rows into PdfDocument objects in memory and checks the content streams, either
// as text read back by DrawnTexts or as literal operators. Header tests go through
// StartReportPage, which puts its texts on a page in reading order. Row tests go through BuildRow,
// which wraps the cells and fixes the height, and then DrawRow, which needs that row and an
// existing page. Expected positions are in points with y pointing up, so a row drawn from a top
// edge of 400 extends downwards.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// An analysis of `pass` passing, `fail` failing and `missing` unevaluated
// apertures in `groups` groups, with `excluded` excluded ones.
Analysis CountedAnalysis(int pass, int fail, int missing, int groups, uint32_t excluded) {
    Analysis analysis;
    analysis.settings = mivra::test::ReportSettings();
    for (int i = 0; i < pass; ++i) analysis.contours.push_back(MakeContour({}));
    // Only the area check fails; the aspect ratio keeps its passing default.
    for (int i = 0; i < fail; ++i) analysis.contours.push_back(MakeContour({ResultAreaRatioFail, 0.5, false}));
    // The aspect check still passes, so each of these contours lacks just one check, which is
    // enough to leave it unevaluated.
    for (int i = 0; i < missing; ++i) analysis.contours.push_back(MakeContour({ResultNotEvaluated, NAN}));
    // Every group points at contour 0. That is enough for the header, which takes its results from
    // the contours and needs only the number of groups.
    for (int g = 0; g < groups; ++g) analysis.groups.push_back({0, {0}, 1, 0.5, 0, ""});
    // Only the number is set; no excluded contours are added, so the tallies of the others stay as
    // asked.
    analysis.excludedCount = excluded;
    return analysis;
}

// Returns the header's lines in the order they are drawn, from the first page of a fresh document.
// The null member list makes the counts cover every contour.
std::vector<std::string> HeaderTexts(const Analysis& analysis, bool full) {
    PdfDocument document;
    StartReportPage(document, analysis, CountResults(analysis, nullptr), full);
    return mivra::test::TextsOnly(mivra::test::DrawnTexts(document, 0));
}

TEST(ReportHeaderTest, ThicknessLines) {
    MIVRA_REQUIRE_REPORT_FACES();
    mivra::test::CommaLocale comma;
    Analysis analysis = CountedAnalysis(1, 0, 0, 1, 0);
    // One mil is 0.0254 mm, so 0.125 mm is 4.921 mil. The mil value has three decimals, while the
    // thickness and the limits are trimmed.
    EXPECT_TRUE(Contains(HeaderTexts(analysis, false),
                         "Stencil thickness: 0.125 mm (4.921 mil) | Area Ratio >= 0.7 | Aspect Ratio >= 1.5"));
    analysis.settings.thickness = 0.1;
    analysis.settings.minAreaRatio = 0.66;
    EXPECT_TRUE(Contains(HeaderTexts(analysis, false),
                         "Stencil thickness: 0.1 mm (3.937 mil) | Area Ratio >= 0.66 | Aspect Ratio >= 1.5"));
}

TEST(ReportHeaderTest, FullHeaderInOrderWithAndWithoutMissingChecks) {
    MIVRA_REQUIRE_REPORT_FACES();
    // Ten evaluated apertures are 8 passing plus 2 failing; the excluded one is reported apart
    // from them.
    Analysis analysis = CountedAnalysis(8, 2, 0, 3, 1);
    analysis.projectTitle = "Board";
    analysis.headerText = "Paste layer: F.Paste";
    const std::vector<std::string> full = HeaderTexts(analysis, true);
    const std::vector<std::string> expected = {
        "Mivra Stencil Aperture Report",
        "Board",
        "Paste layer: F.Paste",
        "Stencil thickness: 0.125 mm (4.921 mil) | Area Ratio >= 0.7 | Aspect Ratio >= 1.5",
        "Total aperture volume: N/A (not calculated).",
        "Nominal volume per print (full stencil).",
        "Evaluated 10 | Groups 3 | Area + Aspect: PASS 8 / FAIL 2 | Excluded 1",
    };
    // The slice of seven lines below would run past the end of a shorter header.
    ASSERT_GE(full.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(full.begin(), full.begin() + 7), expected);
    EXPECT_TRUE(Contains(full, "For each group, Area and Perimeter refer to the aperture with the lowest Area Ratio."));
    EXPECT_TRUE(Contains(full,
                         "Area Ratio = Area / (Perimeter \xC3\x97 Stencil thickness). Use mm\xC2\xB2 for Area and "
                         "mm for Perimeter and thickness."));
    EXPECT_TRUE(Contains(full, "Displayed values are rounded; calculations use full precision."));
    // With no check missing, the note that explains N/E is left out, as is the N/E count in the
    // summary line.
    EXPECT_FALSE(Contains(full, "N/E counts missing evaluations, including any aperture that also has a known FAIL."));
    // The column titles follow the notes.
    const std::vector<std::string> titles = {"Shape ID", "Pad image",  "Qty",          "Dimensions",
                                             "(mm)",     "Area",       "(mm\xC2\xB2)", "Perimeter",
                                             "(mm)",     "Area Ratio", "Aspect Ratio", "Result"};
    EXPECT_EQ(std::vector<std::string>(full.end() - 12, full.end()), titles);
    // In numbers, 7 + 5 + 12 = 24 lines, so an extra or lost line fails even if every expected
    // text is present.
    EXPECT_EQ(full.size(), expected.size() + 5 + titles.size());  // the first note takes two lines

    // The three apertures without an area ratio are left out of Evaluated, which is 5 + 2 = 7, and
    // are counted under N/E instead.
    const std::vector<std::string> missing = HeaderTexts(CountedAnalysis(5, 2, 3, 3, 0), true);
    EXPECT_TRUE(Contains(missing, "Evaluated 7 | Groups 3 | Area + Aspect: PASS 5 / FAIL 2 | N/E 3 | Excluded 0"));
    EXPECT_TRUE(
        Contains(missing, "N/E counts missing evaluations, including any aperture that also has a known FAIL."));

    const std::vector<std::string> brief = HeaderTexts(analysis, false);
    EXPECT_TRUE(Contains(brief, "Result = Area + Aspect. Ratios are group minima. Pad previews are not to scale."));
    EXPECT_FALSE(Contains(brief, "Nominal volume per print (full stencil)."));
}

TEST(ReportHeaderTest, ColumnTitlesInTheirBand) {
    MIVRA_REQUIRE_REPORT_FACES();
    mivra::test::CommaLocale comma;
    PdfDocument document;
    const Analysis analysis = CountedAnalysis(1, 0, 0, 1, 0);
    // The returned value is the lower edge of the title band, as the fill checked below shows: its
    // y is this value and its height is 32.
    const double top = StartReportPage(document, analysis, CountResults(analysis, nullptr), false);
    const std::vector<mivra::test::DrawnText> texts = mivra::test::DrawnTexts(document, 0);
    const std::vector<std::string> titles = {"Shape ID", "Pad image",  "Qty",          "Dimensions",
                                             "(mm)",     "Area",       "(mm\xC2\xB2)", "Perimeter",
                                             "(mm)",     "Area Ratio", "Aspect Ratio", "Result"};
    // Each title starts 4 points inside its column; the first column begins at the margin, 28.35.
    // A title and the unit beneath it share one x, which is why some values occur twice.
    const std::vector<double> xs = {32.35,  97.35,  202.35, 242.35, 242.35, 359.35,
                                    359.35, 450.35, 450.35, 541.35, 626.35, 711.35};
    ASSERT_GE(texts.size(), titles.size());
    for (size_t i = 0; i < titles.size(); ++i) {
        // No rows have been drawn yet, so the titles are the last texts on the page.
        const mivra::test::DrawnText& t = texts[texts.size() - titles.size() + i];
        EXPECT_EQ(t.text, titles[i]);
        EXPECT_NEAR(t.x, xs[i], 1e-6) << titles[i];
        EXPECT_EQ(t.size, 10);
    }
    const std::string& content = document.Pages()[0].content;
    // The band is found as literal operators, so a comma in any number would fail the test as
    // well.
    EXPECT_NE(
        content.find("0.910000 0.940000 0.960000 rg\n28.350000 " + FormatOperand(top) + " 785.189764 32.000000 re f\n"),
        std::string::npos)
        << content;
    // Unlike FormatPdfNumber, this form keeps all six decimals and trims nothing.
    EXPECT_EQ(FormatOperand(0.1), "0.100000");
    EXPECT_THROW(FormatOperand(NAN), std::runtime_error);
}

TEST(ReportHeaderTest, BoardSideShownOnlyWhenExactlyTopOrBottom) {
    MIVRA_REQUIRE_REPORT_FACES();
    Analysis analysis = CountedAnalysis(1, 0, 0, 1, 0);
    analysis.projectTitle = "Board";
    // The comparison is case-sensitive: "Top" is ignored and the line stays as the bare title.
    analysis.boardSide = "Top";
    EXPECT_EQ(HeaderTexts(analysis, false)[1], "Board");
    analysis.boardSide = "TOP";
    EXPECT_EQ(HeaderTexts(analysis, false)[1], "Board | TOP");
    analysis.boardSide = "BOTTOM";
    EXPECT_EQ(HeaderTexts(analysis, false)[1], "Board | BOTTOM");
}

TEST(ReportHeaderTest, ProjectLineOfTenLinesFitsAndElevenDoNot) {
    MIVRA_REQUIRE_REPORT_FACES();
    Analysis analysis = CountedAnalysis(1, 0, 0, 1, 0);
    PdfDocument measure;
    // Grown to the very edge of the limit: whole words until the title takes ten lines, then
    // single letters until one more would start an eleventh. Font size and width must be those the
    // header wraps with, or the edge would lie elsewhere.
    std::string title;
    while (measure.WrapText(title, 9, kReportContentWidth).size() < 10) title += "Stencil-board ";
    while (measure.WrapText(title + "x", 9, kReportContentWidth).size() == 10) title += "x";
    analysis.projectTitle = title;
    ASSERT_EQ(measure.WrapText(title, 9, kReportContentWidth).size(), 10u);
    PdfDocument accepted;
    // The empty counts are enough, since only the project line matters here.
    StartReportPage(accepted, analysis, {}, true);
    // Index 0 is the report title and 1 to 10 are the project lines, so the last letter of the
    // tenth line proves that nothing was cut.
    EXPECT_EQ(mivra::test::DrawnTexts(accepted, 0)[10].text.back(), 'x');

    // A single added letter needs the eleventh line and must be refused, not shortened.
    analysis.projectTitle = title + "x";
    PdfDocument refused;
    try {
        StartReportPage(refused, analysis, {}, true);
        ADD_FAILURE() << "an 11-line project line was accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Project name is too long for the PDF page header.");
    }
}

TEST(ReportRowTest, HeightFollowsTheLongestCell) {
    MIVRA_REQUIRE_REPORT_FACES();
    PdfDocument document;
    Analysis analysis = mivra::test::GroupsOfRectangles({3});
    // Shape ID cells of 1, 2, 3 and 4 lines in 57 points.
    const struct {
        // Two PAD words fit on a line, so 3, 5 and 7 words take 2, 3 and 4 lines. An empty name
        // leaves the row number, which takes one.
        const char* name;
        size_t lines;
        // Each line takes 12 points, with 10 more for the row: 3 × 12 + 10 = 46 and 4 × 12 + 10 =
        // 58. Two lines come to exactly 34, which is also the least height, so one line gives 34
        // too.
        double height;
    } cases[] = {
        {"", 1, 34}, {"PAD PAD PAD", 2, 34}, {"PAD PAD PAD PAD PAD", 3, 46}, {"PAD PAD PAD PAD PAD PAD PAD", 4, 58}};
    for (const auto& c : cases) {
        analysis.groups[0].name = c.name;
        const Row row = BuildRow(document, analysis, analysis.groups[0], 0);
        EXPECT_EQ(row.cells[0].size(), c.lines) << c.name;
        EXPECT_EQ(row.height, c.height) << c.name;
        // The Area cell keeps its text size of 10 points however tall the row becomes.
        EXPECT_EQ(row.textSizes[4], 10);
    }
    analysis.contours[1].aspectValid = false;  // "PASS" becomes two lines of N/E
    analysis.groups[0].name = "";
    const Row twoLines = BuildRow(document, analysis, analysis.groups[0], 0);
    // One of the three members now lacks its aspect check, so the group can no longer be called a
    // pass.
    EXPECT_EQ(twoLines.cells[8], std::vector<std::string>({"Not evaluated", "N/E 1/3"}));
    EXPECT_EQ(twoLines.height, 34);
}

// The rectangles ("x y w h re") and fill colours of a row as drawn.
struct DrawnRow {
    std::string content;
    // Fill colours as printed, in drawing order, so that tests can compare the first and count
    // repeats.
    std::vector<std::string> colours;
};

// Draws the first group alone on a new page with its top edge at y 400, so a 34-point row has its
// lower edge at 366. The number only stands for the row's place on the page, which decides the
// shading. The analysis is a copy, so callers can go on changing theirs.
DrawnRow DrawOneRow(Analysis analysis, uint32_t number) {
    PdfDocument document;
    // DrawRow writes to a page, so one must exist before it is called.
    document.AddPage();
    const Row row = BuildRow(document, analysis, analysis.groups[0], 0);
    DrawRow(document, analysis, analysis.groups[0], row, number, 400);
    DrawnRow drawn{document.Pages()[0].content, {}};
    // Matches the fill operator rg only; the border's stroke colour uses RG and is not collected.
    static const std::regex fill(R"((\S+ \S+ \S+) rg)");
    for (auto it = std::sregex_iterator(drawn.content.begin(), drawn.content.end(), fill); it != std::sregex_iterator();
         ++it)
        drawn.colours.push_back((*it)[1]);
    return drawn;
}

TEST(ReportRowTest, ShadingOfEvenRowsAndColoursOfResults) {
    MIVRA_REQUIRE_REPORT_FACES();
    // Colours are compared as printed text, so they need all six decimals.
    const std::string shade = "0.975000 0.980000 0.985000", text = "0.100000 0.140000 0.170000";
    const std::string green = "0.129412 0.545098 0.447059", red = "0.807843 0.207843 0.262745",
                      purple = "0.400000 0.333333 0.658824";
    Analysis analysis = mivra::test::GroupsOfRectangles({3});
    const DrawnRow even = DrawOneRow(analysis, 0);
    ASSERT_GE(even.colours.size(), 4u);
    EXPECT_EQ(even.colours[0], shade);
    // Adding 4 keeps the "re f" itself in the slice. Comparing from position 0 also proves that
    // the shading comes first, since anything drawn before it would be covered.
    EXPECT_EQ(even.content.substr(0, even.content.find("re f") + 4),
              shade + " rg\n28.350000 366.000000 785.189764 34.000000 re f");
    EXPECT_EQ(even.colours[1], green);  // the status bar
    // The bar lies on the row's left edge, 2 points wide and as high as the row.
    EXPECT_NE(even.content.find(green + " rg\n28.350000 366.000000 2.000000 34.000000 re f\n"), std::string::npos);
    EXPECT_EQ(std::count(even.colours.begin(), even.colours.end(), green), 2);  // bar and outline
    EXPECT_EQ(std::count(even.colours.begin(), even.colours.end(), text), kReportColumns);
    // The border is stroked around the full row, over the same rectangle as the shading.
    EXPECT_NE(even.content.find("0.83 0.86 0.88 RG 0.35 w\n28.350000 366.000000 785.189764 34.000000 re S\n"),
              std::string::npos);
    const DrawnRow odd = DrawOneRow(analysis, 1);
    // Without shading, the status bar is the first thing filled.
    EXPECT_EQ(odd.colours[0], green);
    EXPECT_EQ(std::count(odd.colours.begin(), odd.colours.end(), shade), 0);

    // One failing member out of three is enough to turn both bar and outline red.
    analysis.contours[1].evaluation.params.areaRatioPass = false;
    const DrawnRow failing = DrawOneRow(analysis, 1);
    EXPECT_EQ(std::count(failing.colours.begin(), failing.colours.end(), red), 2);
    EXPECT_EQ(std::count(failing.colours.begin(), failing.colours.end(), green), 0);
    // The failure has to be undone first, because a known FAIL would outrank the missing check and
    // keep the row red.
    analysis.contours[1].evaluation.params.areaRatioPass = true;
    analysis.contours[2].aspectValid = false;
    const DrawnRow missing = DrawOneRow(analysis, 1);
    EXPECT_EQ(std::count(missing.colours.begin(), missing.colours.end(), purple), 2);
    // A group without members counts as not evaluated. Its outline is still drawn and coloured, as
    // the count of two shows, although no member is left to supply it.
    analysis.groups[0].members = {};
    const DrawnRow empty = DrawOneRow(analysis, 1);
    EXPECT_EQ(std::count(empty.colours.begin(), empty.colours.end(), purple), 2);
}

TEST(ReportRowTest, PadOutlineScaledToItsCell) {
    MIVRA_REQUIRE_REPORT_FACES();
    const Analysis analysis = mivra::test::GroupsOfRectangles({1});
    const DrawnRow drawn = DrawOneRow(analysis, 1);
    // Clipped to the cell less 4 points on each side.
    EXPECT_NE(drawn.content.find("q\n97.350000 370.000000 97.000000 26.000000 re W n\n"), std::string::npos);
    // Picks out the path's points: one move (m) and then lines (l), each on its own line.
    static const std::regex point(R"((\S+) (\S+) ([ml])\n)");
    std::vector<double> xs, ys;
    for (auto it = std::sregex_iterator(drawn.content.begin(), drawn.content.end(), point);
         it != std::sregex_iterator(); ++it) {
        xs.push_back(mivra::test::PdfNumber((*it)[1]));
        ys.push_back(mivra::test::PdfNumber((*it)[2]));
    }
    // A rectangle gives one move and three lines; the closing h adds no point.
    ASSERT_EQ(xs.size(), 4u);
    // 1 × 0.5 mm in a 34-point row: min(93 / 1, 22 / 0.5) = 44 points per mm.
    EXPECT_NEAR(*std::max_element(xs.begin(), xs.end()) - *std::min_element(xs.begin(), xs.end()), 44, 1e-6);
    // The height is 0.5 × 44 = 22 points, so here the row's height limits the scale, not the
    // cell's width. The usable 93 × 22 is the 105 × 34 cell less 6 points on each side, 2 more
    // than the clip leaves.
    EXPECT_NEAR(*std::max_element(ys.begin(), ys.end()) - *std::min_element(ys.begin(), ys.end()), 22, 1e-6);
    // Centred in the cell: x 93.35 + 52.5, y 400 - 17.
    EXPECT_NEAR((*std::max_element(xs.begin(), xs.end()) + *std::min_element(xs.begin(), xs.end())) / 2, 145.85, 1e-6);
    EXPECT_NEAR((*std::max_element(ys.begin(), ys.end()) + *std::min_element(ys.begin(), ys.end())) / 2, 383, 1e-6);
    // The outline is closed and filled, and Q then ends the clip, which would otherwise cut off
    // whatever is drawn next.
    EXPECT_NE(drawn.content.find("h f\nQ\n"), std::string::npos);

    // Turned a quarter: the long side stands upright.
    Analysis turned = analysis;
    // The angle is in radians and turns only the preview; length and width of the group stay as
    // they were.
    turned.groups[0].previewAngle = M_PI / 2;
    std::vector<Point> points;
    double box[4];
    // The box comes back as least x, least y, greatest x, greatest y, still in millimetres:
    // scaling to the cell happens later. The 1 × 0.5 pad therefore measures 0.5 across and 1.0 up.
    PreviewOutline(turned, turned.groups[0], points, box);
    EXPECT_NEAR(box[2] - box[0], 0.5, 1e-9);
    EXPECT_NEAR(box[3] - box[1], 1.0, 1e-9);
}

}  // namespace
