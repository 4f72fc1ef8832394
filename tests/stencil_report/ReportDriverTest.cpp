// The report driver: pagination of many groups within the margins, the
// full header on the first page only, shading counted per page, and no
// file for an analysis without groups or a stopped report.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/ComputationCancelled.h"
#include "app/stencil/ReportDriver.h"
#include "app/stencil/ReportLayout.h"
#include "tests/stencil_pdf/PdfReferenceTools.h"
#include "tests/stencil_report/DrawnTexts.h"
#include "tests/stencil_report/HandMadeAnalysis.h"
#include "tests/support/TestEnvironment.h"

using namespace StencilReport;
using mivra::test::RunCommand;

namespace {

// Every "x y w h re" of the file's content streams, page by page (the
// streams are not compressed).
struct Rectangle {
    // Lower left corner and size in points. PDF's y axis points up, so y + height is the top edge.
    double x, y, width, height;
    std::string paint;  // f filled, S stroked, W clip
};

// Walks the raw bytes from one stream keyword to the next and keeps the streams that draw text,
// which gives one entry per page in file order. This works only while the writer puts each
// rectangle with its paint operator on a line of its own.
std::vector<std::vector<Rectangle>> RectanglesByPage(const std::string& pdf) {
    std::vector<std::vector<Rectangle>> pages;
    for (size_t at = pdf.find("stream\n"); at != std::string::npos; at = pdf.find("stream\n", at)) {
        const size_t end = pdf.find("\nendstream", at);
        if (end == std::string::npos) break;
        // 7 is the length of "stream" with its newline, so the content starts right after it.
        const std::string content = pdf.substr(at + 7, end - at - 7);
        // Moves past the ten characters of the closing keyword; otherwise the next search would
        // find the "stream" inside "endstream".
        at = end + 10;
        if (content.find(" Tj ET") == std::string::npos) continue;  // glyph procedures and maps
        pages.emplace_back();
        std::istringstream lines(content);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string x, y, width, height, op, paint;
            // All six words must be present, so shorter lines such as text colours drop out before
            // the operator is compared. For a clip, written "re W n", the paint read is W.
            if (words >> x >> y >> width >> height >> op >> paint && op == "re")
                pages.back().push_back({mivra::test::PdfNumber(x), mivra::test::PdfNumber(y),
                                        mivra::test::PdfNumber(width), mivra::test::PdfNumber(height), paint});
        }
    }
    return pages;
}

TEST(ReportDriverTest, ThousandGroupsStayWithinTheMargins) {
    MIVRA_REQUIRE_PDF_TOOLS();
    MIVRA_REQUIRE_REPORT_FACES();
    mivra::test::TestEnvironment environment;
    const std::string path = (environment.root() / "groups.pdf").string();
    std::vector<uint32_t> sizes;
    // Group sizes cycle through 1, 2 and 3.
    for (int i = 0; i < 1000; ++i) sizes.push_back(1 + i % 3);
    Analysis analysis = mivra::test::GroupsOfRectangles(sizes);
    // Some rows of three and four lines.
    for (int i = 0; i < 1000; i += 37) analysis.groups[i].name = "PAD PAD PAD PAD PAD PAD PAD";
    // Five words wrap to three lines and seven to four. Index 333 is reached by both loops (9 × 37
    // and 5 + 8 × 41) and keeps this shorter name.
    for (int i = 5; i < 1000; i += 41) analysis.groups[i].name = "PAD PAD PAD PAD PAD";
    analysis.projectTitle = "Thousand groups";
    const ReportSummary summary = WriteStencilReport(analysis, path, {});
    EXPECT_EQ(summary.groups, 1000u);
    // A row is at least 34 points high, so fifty pages would need twenty rows, or 680 points, on
    // each.
    EXPECT_GT(summary.pages, 50u);
    EXPECT_EQ(summary.bytes, std::filesystem::file_size(path));

    // The error stream is joined to the output so that qpdf's complaint shows in the failure
    // message.
    const auto check = RunCommand("qpdf --check '" + path + "' 2>&1");
    EXPECT_EQ(check.exitCode, 0) << check.output;
    const auto pages = RectanglesByPage(mivra::test::ReadWholeFile(path));
    // Stops here if the scan missed a page, since the loop below would then check too little
    // without failing.
    ASSERT_EQ(pages.size(), summary.pages);
    size_t rows = 0;
    for (size_t p = 0; p < pages.size(); ++p) {
        for (const auto& r : pages[p]) {
            // Coordinates are printed with six decimals, so an edge may be off by the rounding.
            EXPECT_GE(r.y, kReportMargin - 1e-6) << "page " << p + 1;  // bottom edge
            EXPECT_LE(r.y + r.height, kReportTopLine + 1e-6) << "page " << p + 1;
            EXPECT_GE(r.x, kReportMargin - 1e-6);
            EXPECT_LE(r.x + r.width, kReportMargin + kReportContentWidth + 1e-6);
            // Each row draws one bar exactly 2 points wide, so the count shows that no row was
            // lost or drawn twice at a page break.
            if (r.width == 2) ++rows;  // a status bar
        }
    }
    EXPECT_EQ(rows, 1000u);
    // The full header on the first page only.
    const std::string first = mivra::test::PdfText(path, "-layout -f 1 -l 1");
    const std::string second = mivra::test::PdfText(path, "-layout -f 2 -l 2");
    EXPECT_NE(first.find("Nominal volume per print (full stencil)."), std::string::npos);
    EXPECT_EQ(second.find("Nominal volume per print (full stencil)."), std::string::npos);
    // This note belongs to the short header, which replaces the long notes on later pages.
    EXPECT_NE(second.find("Result = Area + Aspect. Ratios are group minima. Pad previews are not to scale."),
              std::string::npos);
    EXPECT_NE(second.find("Thousand groups"), std::string::npos);
    const std::string last = mivra::test::PdfText(path, "-layout -f " + std::to_string(summary.pages));
    // Index 999 is 27 × 37, so the last group carries a PAD name instead of a number. R999, at
    // index 998, is the last numbered row.
    EXPECT_NE(last.find("R999 "), std::string::npos);
}

TEST(ReportDriverTest, ShadingStartsAgainOnEachPage) {
    MIVRA_REQUIRE_REPORT_FACES();
    mivra::test::TestEnvironment environment;
    const std::string path = (environment.root() / "shade.pdf").string();
    // Forty rows of 34 points make 1360 points, enough to need a second page.
    const Analysis analysis = mivra::test::GroupsOfRectangles(std::vector<uint32_t>(40, 1));
    WriteStencilReport(analysis, path, {});
    const auto pages = RectanglesByPage(mivra::test::ReadWholeFile(path));
    ASSERT_GE(pages.size(), 2u);
    for (const auto& page : pages) {
        // Rectangles after the title band: shading (even rows), bar, clip, border.
        std::vector<bool> shaded;
        // Starts at 1 because index 0 is the title band and each bar looks at the rectangle before
        // it. In a shaded row that is a fill at the same y; in an unshaded one it is the stroked
        // border of the row above.
        for (size_t i = 1; i < page.size(); ++i)
            if (page[i].width == 2) shaded.push_back(page[i - 1].paint == "f" && page[i - 1].y == page[i].y);
        ASSERT_FALSE(shaded.empty());
        // The row index restarts with each page, so the first row of every page must be shaded.
        for (size_t row = 0; row < shaded.size(); ++row) EXPECT_EQ(shaded[row], row % 2 == 0) << row;
    }
}

// Progress callback that records the stage it was called with and asks for a stop, by returning
// false, once two steps are done.
bool StopAtSecondRow(double stage, double done, double, void* data) {
    *static_cast<double*>(data) = stage;
    return done < 2;
}

TEST(ReportDriverTest, NothingIsWrittenWithoutGroupsOrWhenStopped) {
    MIVRA_REQUIRE_REPORT_FACES();
    mivra::test::TestEnvironment environment;
    const std::string path = (environment.root() / "none.pdf").string();
    Analysis empty = mivra::test::GroupsOfRectangles({});
    // Caught by hand rather than with EXPECT_THROW because the message is checked as well.
    try {
        WriteStencilReport(empty, path, {});
        ADD_FAILURE() << "a report without groups was written";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "No groups to export to PDF.");
    }
    EXPECT_FALSE(std::filesystem::exists(path));

    ReportOptions options;
    double stage = 0;
    options.progress = StopAtSecondRow;
    options.progressData = &stage;
    EXPECT_THROW(WriteStencilReport(mivra::test::GroupsOfRectangles({1, 1, 1}), path, options), Cancelled);
    EXPECT_EQ(stage, kWritingPdfStage);
    EXPECT_STREQ(kWritingPdfStageText, "Writing PDF");
    // Raises the global flag before the report starts, so it must stop without any callback.
    ComputationCancelled = 1;
    EXPECT_THROW(WriteStencilReport(mivra::test::GroupsOfRectangles({1}), path, {}), Cancelled);
    // The flag is shared by the whole process and would stop later tests; EXPECT_THROW does not
    // leave the test on failure, so this line is reached.
    ComputationCancelled = 0;
    // Looks at the whole directory rather than the one path, so a partial file left under another
    // name is found too.
    for (const auto& entry : std::filesystem::directory_iterator(environment.root()))
        EXPECT_TRUE(entry.is_directory()) << entry.path();
}

}  // namespace
